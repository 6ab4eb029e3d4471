// The step-value control.
#include "app/OrvoDigiControl.h"

#include "platform/ui/Touch.h"

namespace orvo::app {

// Passes button presses to the target as step requests and taps to the tap receiver; the shown
// text changes only through setValue.
OrvoDigiControl::OrvoDigiControl(const ui::Rect& frame) : OrvoControl(frame) {}

void OrvoDigiControl::awakeFromNib() {
    OrvoControl::awakeFromNib();
    stepper_.build(
        *this, [this] { if (target_ != nullptr) target_->incValueFrom(this); },
        [this] { if (target_ != nullptr) target_->decValueFrom(this); });
    tapTarget_ = nullptr;
    // The label exists only after build, hence this order; setValue checks for it because it may
    // run earlier.
    stepper_.label()->setDigiTitle(valueStr_);
}

void OrvoDigiControl::setValue(float value) {
    OrvoControl::setValue(value);
    if (stepper_.label()) stepper_.label()->setDigiTitle(valueStr_);
}

void OrvoDigiControl::touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) {
    if (tapTarget_ != nullptr) tapTarget_->tapAt(event.timestamp());
}

}  // namespace orvo::app
