// The performance page: the pitch and modulation wheels and the assignable knobs (four on a
// phone, eight on a tablet). The base of the keys, XY and recorder pages.
//
// How it works: the knobs are slots 0..7 of the parameter page, bound by updateController to the
// settings "Performance Parameter/Group 1..8" (5..8 on a tablet only); knobs 1..4 send their
// MIDI controllers ("Perf1..4 Controller v2"), 5..8 none. The pitch wheel writes voice parameter
// 66 and sends pitch bend; the modulation wheel writes the parameter voice parameter 67 names
// (a coded reference, checked: an invalid one leaves the wheel unbound) and sends controller 1.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "app/ElementViewController.h"
#include "app/OrvoWheel.h"
#include "app/PerformWheels.h"

namespace orvo::app {

class MainViewController;

class PerformViewController : public ElementViewController {
public:
    static constexpr int32_t kWheelParam = 67;      // "WheelParam": the modulation wheel's target
    static constexpr int32_t kMidiKnobs = 4;        // knobs that send MIDI controllers
    static constexpr int32_t kPhoneKnobs = 4;
    static constexpr int32_t kTabletKnobs = 8;

    PerformViewController() : ElementViewController("PerformView") {}
    explicit PerformViewController(std::string interfaceName) : ElementViewController(std::move(interfaceName)) {}

    void declareConnections(ui::InterfaceConnections& connections) override;
    void viewDidLoad() override;

    bool isPerformPage() const override { return true; }
    void setValue(float value, OrvoControl* sender) override;
    void updateController() override;
    void updateGuiFromParams() override;
    void updateWheels() override;

    // Pages built by code (and tests) put their wheels in before the view loads.
    void setWheelOutlets(std::shared_ptr<OrvoWheel> pitch, std::shared_ptr<OrvoWheel> mod);
    OrvoWheel* pitchWheel() const { return pitchWheel_.get(); }
    OrvoWheel* modWheel() const { return modWheel_.get(); }
    // The modulation wheel's target; kUnbound when voice parameter 67 names none.
    int32_t wheelParam() const { return wheels_.modTarget() ? wheels_.modTarget()->index : kUnbound; }
    int32_t wheelGroup() const { return wheels_.modTarget() ? wheels_.modTarget()->group : 0; }

protected:
    // Whether loading the page runs updateController (the pages built on this one refresh
    // themselves when they are ready).
    virtual bool refreshesOnLoad() const { return true; }
    MainViewController* main() const;

private:
    std::shared_ptr<OrvoWheel> pitchWheel_;
    std::shared_ptr<OrvoWheel> modWheel_;
    PerformWheels wheels_;
};

}  // namespace orvo::app
