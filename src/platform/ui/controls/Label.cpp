// Labels: shortened or wrapped text, laid out once per change and drawn from that layout.
#include "platform/ui/controls/Label.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/controls/TextLayout.h"

namespace orvo::ui {
namespace {
// Keeps the broken or shortened lines between draws. Setters that affect where lines break clear
// layoutValid_, while colour, alignment, shadow and the enabled state only ask for a redraw. The
// layout is rebuilt lazily: draw calls displayedLines, which runs relayout when the flag is down
// or the text measurer is a different one. displayed_ and widths_ are filled together with one
// entry per line, so draw can align each line without measuring it again.
const Color kDisabledText = Color::rgb(0.55f, 0.55f, 0.55f);
}

Label::Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

void Label::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    layoutValid_ = false;
    setNeedsDisplay();
}

void Label::setFont(Font font) {
    font_ = std::move(font);
    layoutValid_ = false;
    setNeedsDisplay();
}

void Label::setTextColor(Color color) {
    textColor_ = color;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    // A negative count becomes 0, so the height then decides how many lines are shown.
    lines_ = std::max(0, lines);
    layoutValid_ = false;
    setNeedsDisplay();
}

void Label::setEnabled(bool enabled) {
    enabled_ = enabled;
    setNeedsDisplay();
}

void Label::setShadow(std::optional<Color> color, Size offset) {
    shadowColor_ = color;
    shadowOffset_ = offset;
    setNeedsDisplay();
}

void Label::didResize() { layoutValid_ = false; }

void Label::relayout() {
    const float width = bounds().width();
    // At least 1, because the height is divided by it below.
    const float line = std::max(1.0f, lineHeight(font_));
    if (lines_ == 1) {
        displayed_.assign(1, truncateTail(text_, font_, width));
    } else {
        size_t maxLines = static_cast<size_t>(lines_);
        // Counts whole lines: a height of 50 with 20-point lines gives floor(2.5) = 2. One line is
        // kept even when the view is lower than a line.
        if (lines_ == 0) maxLines = static_cast<size_t>(std::max(1.0f, std::floor(bounds().height() / line)));
        displayed_ = wrapText(text_, font_, width, maxLines);
    }
    widths_.clear();
    for (const std::string& l : displayed_) widths_.push_back(textWidth(l, font_));
    layoutValid_ = true;
    layoutMeasurer_ = &textMeasurer();
}

const std::vector<std::string>& Label::displayedLines() {
    if (!layoutValid_ || layoutMeasurer_ != &textMeasurer()) relayout();
    return displayed_;
}

Size Label::textSize() const {
    return Size{textWidth(text_, font_), lineHeight(font_)};
}

void Label::draw(DrawContext& ctx, const Rect& dirty) {
    if (text_.empty()) return;
    const std::vector<std::string>& lines = displayedLines();
    const Rect r = bounds();
    const float line = lineHeight(font_);
    const float ascent = lineAscent(font_);
    // Centres the block: two 16-point lines in a height of 40 start 4 points below the top edge.
    const float top = r.midY() - line * static_cast<float>(lines.size()) * 0.5f;
    ctx.save();
    if (shadowColor_) ctx.setShadow(shadowOffset_, 0.0f, *shadowColor_);
    ctx.setFillColor(enabled_ ? textColor_ : kDisabledText);
    for (size_t i = 0; i < lines.size(); ++i) {
        const float baseline = top + line * static_cast<float>(i) + ascent;
        float x = r.minX();
        if (alignment_ != TextAlignment::Left) {
            const float w = widths_[i];
            x = alignment_ == TextAlignment::Center ? r.midX() - w * 0.5f : r.maxX() - w;
        }
        ctx.drawText(lines[i], Point{x, baseline}, font_);
    }
    ctx.restore();
}

}  // namespace orvo::ui
