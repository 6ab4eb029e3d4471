// The XY page: the pad, whose two targets are re-read from the current program on every
// refresh (voice parameters 68 "XParam" and 69 "YParam" hold them as coded references), and the
// page's pitch and modulation wheels when its interface file has them.
#pragma once

#include <array>
#include <memory>

#include "app/PerformViewController.h"
#include "app/XYView.h"

namespace orvo::app {

class XYViewController : public PerformViewController {
public:
    XYViewController() : PerformViewController("XYView") {}

    // The performance page's loading (the wheels), the pad's rack, then updateController.
    void viewDidLoad() override;
    // The wheels' target, then the pad gets the main screen and its targets from the current
    // program, and shows their values; a reference that names no parameter leaves its axis
    // unbound (logged once until a valid one comes).
    void updateController() override;

    // The page's view as the pad; null when the interface file made another view.
    XYView* pad() const;

protected:
    bool refreshesOnLoad() const override { return false; }

private:
    std::array<bool, 2> loggedBadAxis_{};
};

}  // namespace orvo::app
