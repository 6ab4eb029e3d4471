// The step-value control: the value text between "-" and "+" buttons, with optional auto-repeat
// and taps on the value reported to a tap receiver (tap tempo).
#pragma once

#include <memory>

#include "app/DigiStepper.h"
#include "app/OrvoControl.h"

namespace orvo::app {

// Receiver of taps on an OrvoDigiControl's value area.
class OrvoDigiControlTarget {
public:
    virtual ~OrvoDigiControlTarget() = default;
    // time: the touch's time stamp in seconds.
    virtual void tapAt(double time) = 0;
};

class OrvoDigiControl : public OrvoControl {
public:
    OrvoDigiControl() : OrvoDigiControl(ui::Rect{}) {}
    explicit OrvoDigiControl(const ui::Rect& frame);

    void awakeFromNib() override;
    // Base behaviour, then the label shows valueStr.
    void setValue(float value) override;
    void setRepeat(bool repeat) { stepper_.setRepeat(repeat); }
    void setTapTarget(OrvoDigiControlTarget* target) { tapTarget_ = target; }
    OrvoDigiControlTarget* tapTarget() const { return tapTarget_; }

    // Button actions: a press steps (incValueFrom / decValueFrom to the target) and starts the
    // repeat; the end actions stop it.
    void incAction() { stepper_.incAction(); }
    void decAction() { stepper_.decAction(); }
    void incActionEnd() { stepper_.incActionEnd(); }
    void decActionEnd() { stepper_.decActionEnd(); }

    const DigiButtonPtr& digiLabel() const { return stepper_.label(); }
    const DigiButtonPtr& digiInc() const { return stepper_.inc(); }
    const DigiButtonPtr& digiDec() const { return stepper_.dec(); }
    const DigiStepper& stepper() const { return stepper_; }

    void touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesMoved(const ui::TouchList&, const ui::TouchEvent&) override {}
    void touchesEnded(const ui::TouchList&, const ui::TouchEvent&) override {}
    void touchesCancelled(const ui::TouchList&, const ui::TouchEvent&) override {}

private:
    DigiStepper stepper_;
    OrvoDigiControlTarget* tapTarget_ = nullptr;
};

}  // namespace orvo::app
