// Text views: incremental line layout and drawing of the visible lines.
#include "platform/ui/controls/TextView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/DrawContext.h"

namespace orvo::ui {

// Keeps one string and the byte ranges of its wrapped lines. A change of text, font, inset or size
// breaks lines again and sets the content size from their count; drawing divides the dirty area by
// the fixed line height to find the lines to show. Lines are offsets into the string, not copies,
// so each text change must be followed by a layout before they are read. Only appending keeps the
// earlier lines.
TextView::TextView(const Rect& frame) : ScrollView(frame) { setBackgroundColor(Color::white()); }

// At least one point, so a frame narrower than both insets still gives a positive width to break
// at.
float TextView::wrapWidth() const { return std::max(1.0f, bounds().width() - 2.0f * inset_); }

void TextView::layoutAll() {
    lines_ = breakLines(text_, font_, wrapWidth());
    layoutValid_ = true;
    updateContentSize();
}

// paragraphStart must be 0 or the byte after a line feed: earlier lines are kept as they are, and
// a start inside a paragraph would keep breaks that the new text may have moved.
void TextView::layoutFrom(size_t paragraphStart) {
    if (!layoutValid_) {
        layoutAll();
        return;
    }
    while (!lines_.empty() && lines_.back().start >= paragraphStart) lines_.pop_back();
    std::vector<TextLine> tail = breakLines(std::string_view(text_).substr(paragraphStart), font_, wrapWidth());
    for (TextLine& line : tail) {
        // The tail was broken as a text of its own: "cd" appended to "ab\n" comes back at 0 and
        // belongs at byte 3.
        line.start += paragraphStart;
        lines_.push_back(line);
    }
    updateContentSize();
}

void TextView::updateContentSize() {
    const float h = lineHeight(font_) * static_cast<float>(lines_.size()) + 2.0f * inset_;
    setContentSize(Size{bounds().width(), h});
}

const std::vector<TextLine>& TextView::lines() {
    if (!layoutValid_) layoutAll();
    return lines_;
}

Rect TextView::lineRect(size_t index) {
    const float h = lineHeight(font_);
    return Rect{0.0f, inset_ + h * static_cast<float>(index), bounds().width(), h};
}

void TextView::setText(std::string text) {
    text_ = std::move(text);
    layoutAll();
    setNeedsDisplay();
}

void TextView::appendText(std::string_view text) {
    // The last paragraph of the old text may continue with the new one: lay out from there.
    const size_t lastFeed = text_.rfind('\n');
    const size_t paragraphStart = lastFeed == std::string::npos ? 0 : lastFeed + 1;
    text_.append(text);
    text_.push_back('\n');
    layoutFrom(paragraphStart);
    setNeedsDisplay();
    // Steps back over the line feed just added: "ab\n" has 3 bytes, so this is index 1, the b.
    scrollToCharacter(text_.size() >= 2 ? text_.size() - 2 : 0);
}

void TextView::replaceText(std::string_view text) {
    text_.assign(text);
    text_.push_back('\n');
    layoutAll();
    setNeedsDisplay();
    scrollToCharacter(text_.size() >= 2 ? text_.size() - 2 : 0);
}

void TextView::scrollToCharacter(size_t index) {
    const std::vector<TextLine>& all = lines();
    if (all.empty()) return;
    // The last line that starts at or before index.
    auto it = std::upper_bound(all.begin(), all.end(), index,
                               [](size_t i, const TextLine& line) { return i < line.start; });
    const size_t line = it == all.begin() ? 0 : static_cast<size_t>(it - all.begin()) - 1;
    Rect r = lineRect(line);
    // Keep the inset below the last line visible too.
    if (line + 1 == all.size()) r.size.height += inset_;
    scrollRectToVisible(r);
}

void TextView::setFont(Font font) {
    font_ = std::move(font);
    layoutValid_ = false;
    layoutAll();
    setNeedsDisplay();
}

void TextView::setTextColor(Color color) {
    textColor_ = color;
    setNeedsDisplay();
}

void TextView::setTextInset(float inset) {
    if (!std::isfinite(inset)) return;
    inset_ = std::max(0.0f, inset);
    layoutAll();
    setNeedsDisplay();
}

void TextView::didResize() {
    ScrollView::didResize();
    layoutAll();
}

void TextView::draw(DrawContext& ctx, const Rect& dirty) {
    const std::vector<TextLine>& all = lines();
    if (all.empty()) return;
    const float h = lineHeight(font_);
    const float ascent = lineAscent(font_);
    if (!(h > 0.0f)) return;
    const Rect area = dirty.intersection(bounds());
    const float firstF = std::floor((area.minY() - inset_) / h);
    const float lastF = std::ceil((area.maxY() - inset_) / h);
    const size_t first = firstF <= 0.0f ? 0 : static_cast<size_t>(firstF);
    // One past the last line to draw: with h 15 and inset 8, an area from 100 to 160 gives first 6
    // and end 12. Negative quotients become 0 before the cast, which is undefined for them.
    const size_t end = lastF <= 0.0f ? 0 : std::min(all.size(), static_cast<size_t>(lastF) + 1);
    ctx.setFillColor(textColor_);
    for (size_t i = first; i < end; ++i) {
        const TextLine& line = all[i];
        if (line.length == 0) continue;
        const float baseline = inset_ + h * static_cast<float>(i) + ascent;
        ctx.drawText(std::string_view(text_).substr(line.start, line.length), Point{inset_, baseline}, font_);
    }
}

}  // namespace orvo::ui
