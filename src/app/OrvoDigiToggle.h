// The one-button toggle: shows the value text; each press asks the target for the next step.
#pragma once

#include "app/DigiButton.h"
#include "app/OrvoControl.h"

namespace orvo::app {

class OrvoDigiToggle : public OrvoControl {
public:
    OrvoDigiToggle() : OrvoDigiToggle(ui::Rect{}) {}
    explicit OrvoDigiToggle(const ui::Rect& frame);

    void awakeFromNib() override;
    // Base behaviour, then the button shows valueStr.
    void setValue(float value) override;
    void setDark(bool dark);
    // Sends toggleValueFrom to the target.
    void toggleAction();

    const DigiButtonPtr& button() const { return button_; }

private:
    DigiButtonPtr button_;
};

}  // namespace orvo::app
