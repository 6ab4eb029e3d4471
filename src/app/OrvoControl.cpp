// The value control base: value rules, value text and the caption.
#include "app/OrvoControl.h"

#include <cmath>
#include <cstring>

#include "platform/ui/DrawContext.h"
#include "platform/ui/Font.h"

namespace orvo::app {

namespace {
// Holds the value, its formatted text and the caption for the controls built on it. Setters store
// their input and, where the caption's width may change, mark its position stale; drawTitle
// measures again only then. awakeFromNib clears title, display function and steps, so a control is
// bound after waking.
constexpr float kFontHeightRatio = 14.0f / 96.0f;  // a 96-point high control gets a 14-point caption
}

OrvoControl::OrvoControl(const ui::Rect& frame) : KVTView(frame) {}

void OrvoControl::setValue(float value) {
    value_ = value;
    if (displayFunction_ != nullptr) {
        displayFunction_(value, valueStr_);
        valueStr_[kValueStrSize - 1] = '\0';
    }
    setNeedsDisplay();
}

float OrvoControl::displayValue() const {
    // Written as a negation because comparisons with NaN are false; -0.2 also gives 0, and 1.7
    // gives 1 below.
    if (!(value_ > 0.0f)) return 0.0f;  // also NaN
    return value_ < 1.0f ? value_ : 1.0f;
}

void OrvoControl::setTitle(const char* title) {
    title_ = title;
    needsRecalcTitleLength_ = true;
    setNeedsDisplay();
}

void OrvoControl::setDiscreteSteps(int32_t n) {
    discreteSteps_ = true;
    // Step positions are value * (numSteps - 1): fewer than 2 steps have no positions.
    numSteps_ = n < 2 ? 2 : n;
}

void OrvoControl::setContinuous() {
    discreteSteps_ = false;
    numSteps_ = kDefaultSteps;
}

void OrvoControl::setFontSize(int32_t size) {
    fontSize_ = size < 1 ? 1 : size;
    needsRecalcTitleLength_ = true;
}

void OrvoControl::drawTitle(ui::DrawContext& ctx, const ui::Rect& rect) {
    if (title_ == nullptr) return;
    const ui::Font font{"Arial Bold", static_cast<float>(fontSize_)};
    const ui::Rect b = bounds();
    if (needsRecalcTitleLength_) {
        const float w = ui::textWidth(title_, font);
        // Centres the caption: 40 points of text in a width of 96 start 28 points from the left
        // edge.
        titleX_ = b.origin.x + (b.size.width - w) / 2.0f;
        needsRecalcTitleLength_ = false;
    }
    ctx.save();
    ctx.setFillColor(ui::Color{1.0f, 1.0f, 1.0f, 1.0f});
    ctx.drawText(title_, ui::Point{titleX_, b.size.height - kTitleBaselineInset}, font);
    ctx.restore();
}

// value_, defaultValue_ and target_ are left as they were; a subclass that needs them reset does
// so after this call.
void OrvoControl::awakeFromNib() {
    valueBack_ = ui::Image::named("value_back.png");
    title_ = nullptr;
    displayFunction_ = nullptr;
    discreteSteps_ = false;
    numSteps_ = kDefaultSteps;
    fontSize_ = static_cast<int32_t>(std::ceil(bounds().size.height * kFontHeightRatio));
    // A view without height would otherwise get font size 0.
    if (fontSize_ < 1) fontSize_ = 1;
    needsRecalcTitleLength_ = true;
    valueStr_[0] = '\0';
    setBackgroundColor(ui::Color{0.0f, 0.0f, 0.0f, 0.0f});
    setNeedsDisplay();
}

}  // namespace orvo::app
