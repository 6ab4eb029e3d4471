// The one-button toggle.
#include "app/OrvoDigiToggle.h"

namespace orvo::app {

// The button is built on wake-up, not in the constructor, so the other methods check for it first.
// A press changes no value here: it goes to the target, and the title follows in setValue.
OrvoDigiToggle::OrvoDigiToggle(const ui::Rect& frame) : OrvoControl(frame) {}

void OrvoDigiToggle::awakeFromNib() {
    OrvoControl::awakeFromNib();
    // Without this, a second wake-up would leave the old button in the view beneath the new one.
    if (button_) button_->removeFromSuperview();
    button_ = std::make_shared<DigiButton>(bounds());
    button_->setCentered(true);
    button_->setShowsTouchWhenHighlighted(true);
    button_->setDigiTitle(valueStr_);
    button_->addTarget(this, "toggleAction", ui::events(ui::ControlEvent::TouchDown),
                       [this](ui::Control&, const ui::TouchEvent*) { toggleAction(); });
    addSubview(button_);
}

void OrvoDigiToggle::setValue(float value) {
    OrvoControl::setValue(value);
    if (button_) button_->setDigiTitle(valueStr_);
}

void OrvoDigiToggle::setDark(bool dark) {
    if (button_) button_->setDark(dark);
}

void OrvoDigiToggle::toggleAction() {
    if (target_ != nullptr) target_->toggleValueFrom(this);
}

}  // namespace orvo::app
