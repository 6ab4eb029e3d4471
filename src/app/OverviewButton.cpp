// The octave overview strip.
#include "app/OverviewButton.h"

#include "app/DigiColor.h"
#include "app/KeyboardView.h"

namespace orvo::app {

// Shades the keyboard's visible window on the strip and turns drags into octave scrolls. Drawing
// reads left_ and width_, which change only in viewportChangedLeft; a drag calls the keyboard and
// does not move the shade itself.
OverviewButton::OverviewButton(const ui::Rect& frame) : DigiButton(frame) {}

void OverviewButton::viewportChangedLeft(float left, float width) {
    left_ = left;
    width_ = width;
    setNeedsDisplay();
}

ui::Rect OverviewButton::windowRect() const {
    const ui::Rect r = innerRect();
    const float z = r.size.width / kPictureUnits;
    // left_ is the fraction of the room left over, width_ a number of octaves. With width 2 the
    // room is 246 - 76 = 170 units, so left 1 starts at 182 and ends at 258, the last key's edge.
    return ui::Rect{r.origin.x + z * (left_ * (kKeysUnits - kOctaveUnits * width_) + kKeysLeftUnits), r.origin.y,
                    z * kOctaveUnits * width_, r.size.height};
}

void OverviewButton::draw(ui::DrawContext& ctx, const ui::Rect& dirty) {
    DigiButton::draw(ctx, dirty);
    octaveWidth_ = kOctaveUnits * innerRect().size.width / kPictureUnits;
    ctx.setFillColor(DigiColor::shadowColor());
    ctx.fillRect(windowRect());
}

void OverviewButton::touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) {
    DigiButton::touchesBegan(touches, event);
    if (!touches.empty()) lastPoint_ = touches.front()->location(this);
    // The width is still 0 before the first draw, and touchesMoved divides by it.
    if (octaveWidth_ <= 0.0f) octaveWidth_ = kOctaveUnits * innerRect().size.width / kPictureUnits;
}

void OverviewButton::touchesMoved(const ui::TouchList& touches, const ui::TouchEvent& event) {
    DigiButton::touchesMoved(touches, event);
    if (touches.empty()) return;
    const ui::Point p = touches.front()->location(this);
    KeyboardView* keys = mainViewController_ != nullptr ? mainViewController_->keysView() : nullptr;
    // With a panel 270 points wide an octave takes 38, so a 19-point step scrolls half an octave.
    if (keys != nullptr && octaveWidth_ > 0.0f) keys->scrollOctaves((p.x - lastPoint_.x) / octaveWidth_);
    lastPoint_ = p;
}

void OverviewButton::touchesEnded(const ui::TouchList& touches, const ui::TouchEvent& event) {
    DigiButton::touchesEnded(touches, event);
}

void OverviewButton::touchesCancelled(const ui::TouchList& touches, const ui::TouchEvent& event) {
    DigiButton::touchesCancelled(touches, event);
}

}  // namespace orvo::app
