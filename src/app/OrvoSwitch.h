// The on/off switch: a touch flips the value between 0 and 1 and reports it.
#pragma once

#include "app/OrvoControl.h"
#include "platform/ui/Image.h"

namespace orvo::app {

class OrvoSwitch : public OrvoControl {
public:
    OrvoSwitch() : OrvoSwitch(ui::Rect{}) {}
    explicit OrvoSwitch(const ui::Rect& frame) : OrvoControl(frame) {}

    // The base wake-up, then "switch_on.png" and "switch_off.png".
    void awakeFromNib() override;

    // A touch-down sets 0 when the value is above 0, else 1, and reports it; the end and cancel
    // only redraw.
    void touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesEnded(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesCancelled(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    // Nothing without a title; else the on or off image over the bounds, then the title.
    void draw(ui::DrawContext& ctx, const ui::Rect& dirty) override;

private:
    ui::ImagePtr switchOnImg_;
    ui::ImagePtr switchOffImg_;
};

}  // namespace orvo::app
