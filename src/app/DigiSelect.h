// The selector: a text supplied by its target between "-" and "+" buttons; optionally the text
// itself can be pressed to select. The target holds the value; the selector only asks and shows.
#pragma once

#include <string>

#include "app/DigiStepper.h"
#include "app/KVTView.h"
#include "platform/ui/controls/InterfaceFile.h"

namespace orvo::app {

class DigiSelect;

class DigiSelectTarget {
public:
    virtual ~DigiSelectTarget() = default;
    virtual std::string getValueString(DigiSelect* sender) = 0;
    virtual void incValue(DigiSelect* sender) = 0;
    virtual void decValue(DigiSelect* sender) = 0;
    virtual void didSelect(DigiSelect* sender) = 0;
};

class DigiSelect : public KVTView, public ui::InterfaceAwake {
public:
    DigiSelect() : DigiSelect(ui::Rect{}) {}
    // Made in code: wakes at once.
    explicit DigiSelect(const ui::Rect& frame);

    void awakeFromNib();
    void awakeFromInterface() override { awakeFromNib(); }

    // Stores the target and shows its text.
    void setTarget(DigiSelectTarget* target);
    DigiSelectTarget* target() const { return target_; }
    // Shows the target's text again (nothing without a target).
    void updateLabel();
    void setRepeat(bool repeat) { stepper_.setRepeat(repeat); }
    // Makes the text pressable (enabled, framed, highlighting) exactly when selectable.
    void setSelectable(bool selectable);
    bool isSelectable() const { return isSelectable_; }
    // Shows the text in the dark (selected) style.
    void setSelected(bool selected);

    void incAction() { stepper_.incAction(); }
    void decAction() { stepper_.decAction(); }
    void incActionEnd() { stepper_.incActionEnd(); }
    void decActionEnd() { stepper_.decActionEnd(); }
    // Sends didSelect to the target.
    void select();

    const DigiButtonPtr& digiLabel() const { return stepper_.label(); }
    const DigiButtonPtr& digiInc() const { return stepper_.inc(); }
    const DigiButtonPtr& digiDec() const { return stepper_.dec(); }
    const DigiStepper& stepper() const { return stepper_; }

private:
    void step(bool up);

    DigiStepper stepper_;
    bool isSelectable_ = false;
    DigiSelectTarget* target_ = nullptr;
};

}  // namespace orvo::app
