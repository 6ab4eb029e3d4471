// The parameter control made of one bar slider.
#include "app/OrvoDigiSlider.h"

namespace orvo::app {

// Wraps a bar slider so that it acts as a parameter control: values set from outside go down to
// the slider, and the user's changes come back through the two-argument setValue and on to the
// target.
OrvoDigiSlider::OrvoDigiSlider(const ui::Rect& frame) : OrvoControl(frame) {}

void OrvoDigiSlider::awakeFromNib() {
    OrvoControl::awakeFromNib();
    value_ = kInitialValue;
    if (slider_) {
        slider_->setTarget(nullptr);
        slider_->removeFromSuperview();
    }
    slider_ = std::make_shared<DigiSlider>(bounds());
    slider_->setTarget(this);
    addSubview(slider_);
    // Waking drops the target, so it has to be set afterwards.
    target_ = nullptr;
    setValue(kInitialValue);
}

void OrvoDigiSlider::setValue(float value) {
    value_ = value;
    if (slider_) slider_->setValue(value);
    setNeedsDisplay();
}

void OrvoDigiSlider::setValue(float value, DigiSlider* sender) {
    // Only the current slider may change the value.
    if (sender == nullptr || sender != slider_.get()) return;
    value_ = value;
    if (target_ != nullptr) target_->setValue(value, this);
}

void OrvoDigiSlider::setVertical(bool vertical) {
    if (slider_) slider_->setIsVertical(vertical);
}

void OrvoDigiSlider::setCentered(bool centered) {
    if (slider_) slider_->setIsCentered(centered);
}

}  // namespace orvo::app
