// The XY page: the pad, whose two targets are re-read from the current program on every
// refresh (voice parameters 68 "XParam" and 69 "YParam" hold them as coded references), and the
// page's pitch and modulation wheels when its interface file has them.
#pragma once

#include <array>
#include <memory>

#include "app/ElementViewController.h"
#include "app/OrvoWheel.h"
#include "app/PerformWheels.h"
#include "app/XYView.h"

namespace orvo::app {

class XYViewController : public ElementViewController {
public:
    XYViewController() : ElementViewController("XYView") {}

    void declareConnections(ui::InterfaceConnections& connections) override;
    // The base's loading, the wheels, then updateController.
    void viewDidLoad() override;
    // The pad gets the main screen and its targets from the current program, and shows their
    // values; a reference that names no parameter leaves its axis unbound (logged once until a
    // valid one comes). The modulation wheel's target likewise.
    void updateController() override;
    // The base's refresh, then the wheels.
    void updateGuiFromParams() override;

    bool isPerformPage() const override { return true; }
    void updateWheels() override;

    // The wheels' moves to the rack; the other controls as on any page.
    void setValue(float value, OrvoControl* sender) override;

    // The page's view as the pad; null when the interface file made another view.
    XYView* pad() const;

    // Pages built by code (and tests) put their wheels in before the view loads.
    void setWheelOutlets(std::shared_ptr<OrvoWheel> pitch, std::shared_ptr<OrvoWheel> mod);

private:
    int32_t currentInstrument() const { return getInstrument(kCurrentInstrument); }

    std::shared_ptr<OrvoWheel> pitchWheel_;
    std::shared_ptr<OrvoWheel> modWheel_;
    PerformWheels wheels_;
    std::array<bool, 2> loggedBadAxis_{};
};

}  // namespace orvo::app
