// The bar slider of the digital look.
#include "app/DigiSlider.h"

#include <algorithm>
#include <cmath>

#include "app/DigiColor.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Touch.h"

namespace orvo::app {

namespace {
constexpr float kBarAlpha = 0.5f;
constexpr float kMiddleLineWidth = 2.0f;  // points

// Every comparison with NaN is false, so the negated test sends NaN to 0 along with negative
// values; testing v <= 0 would let it through.
float limitUnit(float v) {
    if (!(v > 0.0f)) return 0.0f;  // also NaN
    return v < 1.0f ? v : 1.0f;
}
}  // namespace

DigiSlider::DigiSlider(const ui::Rect& frame) : KVTView(frame) { setup(); }

void DigiSlider::setup() {
    value_ = 0.75f;
    isVertical_ = true;
    isCentered_ = false;
    // Runs from the constructor and again on awakeFromInterface: the layer is made once, or a
    // second bar would lie on the first. The value and both flags go back to their defaults each
    // time, so settings made before waking are lost.
    if (!valLayer_) {
        valLayer_ = ui::Layer::make();
        layer().addSublayer(valLayer_);
    }
    valLayer_->setBackgroundColor(DigiColor::foregroundColor().withAlpha(kBarAlpha));
    setOpaque(false);
    setBackgroundColor(std::nullopt);
    layoutBar();
}

ui::Rect DigiSlider::track() const {
    const ui::Rect b = bounds();
    return {b.origin.x, b.origin.y, b.size.width - DigiColor::kShadowInset, b.size.height - DigiColor::kShadowInset};
}

ui::Rect DigiSlider::barFrame() const {
    const ui::Rect t = track();
    const float tw = std::max(t.size.width, 0.0f), th = std::max(t.size.height, 0.0f);
    const float v = value_;
    if (isVertical_) {
        if (!isCentered_) return {0.0f, (1.0f - v) * th, tw, v * th};
        const float h = std::fabs(v - 0.5f) * th;
        const float top = v >= 0.5f ? 0.5f * th - h : 0.5f * th;
        return {0.0f, top, tw, h};
    }
    if (!isCentered_) return {0.0f, 0.0f, v * tw, th};
    return {std::min(v, 0.5f) * tw, 0.0f, std::fabs(v - 0.5f) * tw, th};
}

void DigiSlider::layoutBar() {
    if (valLayer_) valLayer_->setFrame(barFrame());
    setNeedsDisplay();
}

void DigiSlider::setValue(float v) {
    value_ = limitUnit(v);
    layoutBar();
}

void DigiSlider::setIsVertical(bool vertical) {
    isVertical_ = vertical;
    layoutBar();
}

void DigiSlider::setIsCentered(bool centered) {
    isCentered_ = centered;
    layoutBar();
}

// Paints only the outline and the middle line; the bar is a layer and moves without this code.
// Save and restore keep the shadow and colours out of later drawing.
void DigiSlider::draw(ui::DrawContext& ctx, const ui::Rect& dirty) {
    const ui::Rect t = track();
    ctx.save();
    DigiColor::applyShadow(ctx);
    ctx.setStrokeColor(DigiColor::foregroundColor());
    ctx.setLineWidth(1.0f);
    ctx.strokeRect(t);
    if (isCentered_) {
        ctx.setFillColor(ui::Color::black());
        if (isVertical_) {
            // Half the line's width is taken off to centre it: on a track 100 high it covers 49 to
            // 51.
            ctx.fillRect({t.origin.x, t.origin.y + t.size.height / 2.0f - kMiddleLineWidth / 2.0f, t.size.width,
                          kMiddleLineWidth});
        } else {
            ctx.fillRect({t.origin.x + t.size.width / 2.0f - kMiddleLineWidth / 2.0f, t.origin.y, kMiddleLineWidth,
                          t.size.height});
        }
    }
    ctx.restore();
}

void DigiSlider::touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) {
    if (touches.empty()) return;
    const ui::Point p = touches.front()->location(this);
    lastX_ = p.x;
    lastY_ = p.y;
}

void DigiSlider::touchesMoved(const ui::TouchList& touches, const ui::TouchEvent& event) {
    if (touches.empty()) return;
    const ui::Point p = touches.front()->location(this);
    const ui::Rect t = track();
    // A track without length has no movement to measure (and no division by zero).
    const float length = isVertical_ ? t.size.height : t.size.width;
    if (length > 0.0f) {
        if (isVertical_) {
            // Minus because y grows downwards: 20 points up on a track of 100 adds 0.2.
            value_ -= (p.y - lastY_) / length;
        } else {
            value_ += (p.x - lastX_) / length;
        }
        // Limiting at every move while the last point still follows the finger makes a drag past
        // the end turn at once: from 0.9, a move of +0.3 stops at 1, and the next of -0.1 gives
        // 0.9.
        value_ = limitUnit(value_);
    }
    lastX_ = p.x;
    lastY_ = p.y;
    // The target hears of a move even if the value stayed the same. It may call setValue on the
    // sender: that does not report back, and the layout below uses whatever value is then stored.
    if (target_ != nullptr) target_->setValue(value_, this);
    layoutBar();
}

}  // namespace orvo::app
