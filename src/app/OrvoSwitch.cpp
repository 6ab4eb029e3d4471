// The two-image on/off switch.
#include "app/OrvoSwitch.h"

#include "platform/ui/DrawContext.h"
#include "platform/ui/Touch.h"

namespace orvo::app {

// Loads two images on wake-up and draws one of them by the sign of the value. A touch-down alone
// changes the value and informs the target.
void OrvoSwitch::awakeFromNib() {
    OrvoControl::awakeFromNib();
    switchOnImg_ = ui::Image::named("switch_on.png");
    switchOffImg_ = ui::Image::named("switch_off.png");
}

void OrvoSwitch::touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) {
    // NaN is not above 0: a switch showing a damaged value turns on.
    setValue(value_ > 0.0f ? 0.0f : 1.0f);
    // Sent after setValue, so the target reads the new value_, not the old one.
    if (target_ != nullptr) target_->setValue(value_, this);
}

void OrvoSwitch::touchesEnded(const ui::TouchList& touches, const ui::TouchEvent& event) { setNeedsDisplay(); }

void OrvoSwitch::touchesCancelled(const ui::TouchList& touches, const ui::TouchEvent& event) { setNeedsDisplay(); }

void OrvoSwitch::draw(ui::DrawContext& ctx, const ui::Rect& dirty) {
    if (title_ == nullptr) return;
    const ui::Rect b = bounds();
    // The same test as in touchesBegan, so NaN draws the off image and the next touch turns it on.
    const ui::ImagePtr& img = value_ > 0.0f ? switchOnImg_ : switchOffImg_;
    if (img) ctx.drawImage(*img, b);
    drawTitle(ctx, b);
}

}  // namespace orvo::app
