// Text fields: editing at a caret, the first-responder hand-over and the one-line drawing.
#include "platform/ui/controls/TextField.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/controls/ControlDrawing.h"
#include "platform/ui/controls/TextLayout.h"

namespace orvo::ui {
namespace {

// Edits one line of UTF-8 text around three values that must agree: text_, the byte index caret_
// and the horizontal scroll scrollX_. Typed text and deletions change text_ and caret_ first and
// then call edited, which scrolls the caret into view, redraws and reports the change. Caret keys
// and touches go through setCaret, which does the same without reporting. Gaining and losing
// first-responder status is passed on to the control's actions first and to the delegate after
// them. draw and endTracking place the text by the same rule.
constexpr float kBorderedInset = 7.0f;  // points between a border and the text
constexpr float kCaretWidth = 2.0f;     // points
constexpr float kRoundedRadius = 6.0f;  // points
const Color kCaretColor = Color::rgb(0.26f, 0.42f, 0.95f);
const Color kPlaceholderColor = Color::rgb(0.70f, 0.70f, 0.72f);
const Color kBorderColor = Color::rgb(0.55f, 0.57f, 0.62f);

// Bytes of multi-byte UTF-8 characters are 0x80 or above, so insertText can filter byte by byte
// without splitting a character. Tabs and line breaks are dropped.
bool isControlByte(unsigned char c) { return c < 0x20u || c == 0x7Fu; }

}  // namespace

TextField::TextField(const Rect& frame) : Control(frame) {}

TextField::~TextField() = default;

void TextField::setText(std::string text) {
    text_ = std::move(text);
    caret_ = text_.size();
    // A field at rest shows its text from the start; only an edited one follows the caret (and
    // measures the text: a list of many names sets them all at once).
    if (isFirstResponder())
        keepCaretVisible();
    else
        scrollX_ = 0.0f;
    setNeedsDisplay();
}

void TextField::setPlaceholder(std::string placeholder) {
    placeholder_ = std::move(placeholder);
    setNeedsDisplay();
}

void TextField::setFont(Font font) {
    font_ = std::move(font);
    // The new font changes the text's width, so the old scroll position may no longer fit.
    keepCaretVisible();
    setNeedsDisplay();
}

void TextField::setTextColor(Color color) {
    textColor_ = color;
    setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle style) {
    border_ = style;
    setNeedsDisplay();
}

void TextField::setCaret(size_t index) {
    index = std::min(index, text_.size());
    // Snap to a character start.
    while (index > 0 && index < text_.size() && (static_cast<unsigned char>(text_[index]) & 0xC0u) == 0x80u) --index;
    caret_ = index;
    keepCaretVisible();
    setNeedsDisplay();
}

void TextField::setEnabled(bool enabled) {
    if (!enabled && isFirstResponder()) {
        // While this is set, shouldResignFirstResponder agrees without asking the delegate, so a
        // disabled field cannot stay in editing. It is cleared again so that later requests do
        // ask.
        forceResign_ = true;
        resignFirstResponder();
        forceResign_ = false;
    }
    Control::setEnabled(enabled);
    setNeedsDisplay();
}

bool TextField::canBecomeFirstResponder() const {
    if (!isEnabled() || isHidden()) return false;
    // The delegate is asked only once the field is enabled and visible; without a delegate the
    // answer is yes. The cast is needed because this method is const and the delegate takes a
    // changeable field.
    return delegate_ == nullptr || delegate_->textFieldShouldBeginEditing(const_cast<TextField&>(*this));
}

bool TextField::shouldResignFirstResponder() {
    if (forceResign_ || delegate_ == nullptr) return true;
    return delegate_->textFieldShouldEndEditing(*this);
}

void TextField::didBecomeFirstResponder() {
    keepCaretVisible();
    setNeedsDisplay();
    sendActions(events(ControlEvent::EditingDidBegin));
    if (delegate_ != nullptr) delegate_->textFieldDidBeginEditing(*this);
}

void TextField::didResignFirstResponder() {
    setNeedsDisplay();
    sendActions(events(ControlEvent::EditingDidEnd));
    if (delegate_ != nullptr) delegate_->textFieldDidEndEditing(*this);
}

void TextField::edited() {
    // Relies on caret_ already matching the changed text, since the text before it is measured
    // here.
    keepCaretVisible();
    setNeedsDisplay();
    sendActions(events(ControlEvent::EditingChanged));
}

void TextField::insertText(std::string_view utf8) {
    if (!isFirstResponder()) return;
    std::string clean;
    clean.reserve(utf8.size());
    for (char c : utf8) {
        if (!isControlByte(static_cast<unsigned char>(c))) clean.push_back(c);
    }
    // Input made up of control bytes alone counts as no edit, so no EditingChanged is sent.
    if (clean.empty()) return;
    text_.insert(caret_, clean);
    caret_ += clean.size();
    edited();
}

void TextField::keyDown(Key key) {
    if (!isFirstResponder()) return;
    switch (key) {
        case Key::Backspace:
            if (caret_ > 0) {
                // Removes a whole character, not a byte: with the caret at 3 at the end of "aé",
                // from is 1, two bytes go and the caret lands on 1.
                const size_t from = prevCharBoundary(text_, caret_);
                text_.erase(from, caret_ - from);
                caret_ = from;
                edited();
            }
            break;
        case Key::Delete:
            if (caret_ < text_.size()) {
                // The caret stays where it is, as the bytes removed lie after it.
                text_.erase(caret_, nextCharBoundary(text_, caret_) - caret_);
                edited();
            }
            break;
        case Key::Left:
            setCaret(prevCharBoundary(text_, caret_));
            break;
        case Key::Right:
            setCaret(nextCharBoundary(text_, caret_));
            break;
        case Key::Home:
            setCaret(0);
            break;
        case Key::End:
            setCaret(text_.size());
            break;
        case Key::Return: {
            // Leaves before the delegate is asked, so an empty field neither reports Return nor
            // ends its editing.
            if (returnAuto_ && text_.empty()) break;
            // Keep the field alive through the delegate's answer: it may take the field away.
            std::shared_ptr<View> keep = weak_from_this().lock();
            const bool end = delegate_ == nullptr || delegate_->textFieldShouldReturn(*this);
            if (end) {
                sendActions(events(ControlEvent::EditingDidEndOnExit));
                // Checked again, because the delegate or an action may already have ended the
                // editing.
                if (isFirstResponder()) resignFirstResponder();
            }
            break;
        }
        default:
            break;
    }
}

Rect TextField::textRect() const {
    const float inset = border_ == TextBorderStyle::None ? 0.0f : kBorderedInset;
    return bounds().insetBy(inset, 0.0f);
}

void TextField::keepCaretVisible() {
    const Rect tr = textRect();
    const float total = textWidth(text_, font_);
    // The caret's own width is set aside, so that a caret after the last character still fits.
    if (total <= tr.width() - kCaretWidth) {
        scrollX_ = 0.0f;
        return;
    }
    const float caretX = textWidth(std::string_view(text_).substr(0, caret_), font_);
    // Scrolls just far enough to bring the caret to the right edge. With a room of 100, a text of
    // 150 and the caret at its end, scrollX_ becomes 150 - 100 + 2 = 52. Moving the caret to 30
    // then takes the next line, which sets 30.
    if (caretX - scrollX_ > tr.width() - kCaretWidth) scrollX_ = caretX - tr.width() + kCaretWidth;
    if (caretX - scrollX_ < 0.0f) scrollX_ = caretX;
    // After a deletion this pulls the text back to the right edge: at a width of 120 the limit
    // falls from 52 to 22.
    scrollX_ = std::clamp(scrollX_, 0.0f, std::max(0.0f, total - tr.width() + kCaretWidth));
}

size_t TextField::indexAt(float x) const {
    // The character start whose left edge lies nearest to x (in the text's own space).
    size_t best = 0;
    float bestDistance = std::fabs(x);
    for (size_t i = nextCharBoundary(text_, 0); i > 0; i = nextCharBoundary(text_, i)) {
        const float d = std::fabs(textWidth(std::string_view(text_).substr(0, i), font_) - x);
        // The strict comparison keeps the earlier index on a tie. With characters 10 wide and x at
        // 14, the distances are 14, 4 and 6, so the second character's start wins. The end of the
        // text is compared too, before the loop stops.
        if (d < bestDistance) best = i, bestDistance = d;
        if (i >= text_.size()) break;
    }
    return best;
}

void TextField::endTracking(const Touch& touch, const TouchEvent& event) {
    if (!isInsideForTracking(touch.location(this))) return;
    // When the field cannot take the focus, for instance because the delegate refuses, the caret
    // stays put.
    if (!isFirstResponder() && !becomeFirstResponder()) return;
    const Rect tr = textRect();
    float origin = tr.minX() - scrollX_;
    const float total = textWidth(text_, font_);
    // Alignment counts only while the text fits; a longer one is placed by scrollX_. A centred
    // text of 80 in a room of 200 starts 60 points in.
    if (total <= tr.width() && alignment_ != TextAlignment::Left) {
        origin = alignment_ == TextAlignment::Center ? tr.midX() - total * 0.5f : tr.maxX() - total;
    }
    setCaret(indexAt(touch.location(this).x - origin));
}

void TextField::draw(DrawContext& ctx, const Rect& dirty) {
    const Rect r = bounds();
    switch (border_) {
        case TextBorderStyle::None:
            break;
        case TextBorderStyle::Line:
            ctx.setStrokeColor(Color::black());
            ctx.setLineWidth(1.0f);
            ctx.strokeRect(r.insetBy(0.5f, 0.5f));
            break;
        case TextBorderStyle::Bezel:
            ctx.setFillColor(Color::white());
            ctx.fillRect(r);
            ctx.setStrokeColor(kBorderColor);
            ctx.setLineWidth(1.0f);
            ctx.strokeRect(r.insetBy(0.5f, 0.5f));
            break;
        case TextBorderStyle::RoundedRect:
            drawRoundedPanel(ctx, r, kRoundedRadius, Color::white(), kBorderColor);
            break;
    }

    const Rect tr = textRect();
    const float line = lineHeight(font_);
    // Centres the line's height and then goes down by the ascent: a middle of 20, a line of 20 and
    // an ascent of 15 put the baseline at 25.
    const float baseline = tr.midY() - line * 0.5f + lineAscent(font_);
    const bool showPlaceholder = text_.empty();
    const std::string_view shown = showPlaceholder ? std::string_view(placeholder_) : std::string_view(text_);
    const float total = shown.empty() ? 0.0f : textWidth(shown, font_);
    // The placeholder ignores scrollX_, which belongs to the typed text.
    float origin = tr.minX() - (showPlaceholder ? 0.0f : scrollX_);
    if (total <= tr.width() && alignment_ != TextAlignment::Left) {
        origin = alignment_ == TextAlignment::Center ? tr.midX() - total * 0.5f : tr.maxX() - total;
    }

    ctx.save();
    // Keeps scrolled text out of the border's inset. The extra caret width on each side leaves
    // room for a caret just past right-aligned text.
    ctx.clipToRect(tr.insetBy(-kCaretWidth, 0.0f));
    if (!shown.empty()) {
        Color color = showPlaceholder ? kPlaceholderColor : textColor_;
        if (!isEnabled() && !showPlaceholder) color = color.withAlpha(color.a * 0.5f);
        ctx.setFillColor(color);
        ctx.drawText(shown, Point{origin, baseline}, font_);
    }
    if (isFirstResponder()) {
        // With no text typed, the caret stands at the placeholder's left edge, wherever the
        // alignment puts it.
        const float caretX = showPlaceholder ? origin
                                             : origin + textWidth(std::string_view(text_).substr(0, caret_), font_);
        ctx.setFillColor(kCaretColor);
        ctx.fillRect(Rect{caretX, tr.midY() - line * 0.5f, kCaretWidth, line});
    }
    ctx.restore();
}

}  // namespace orvo::ui
