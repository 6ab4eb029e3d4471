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

namespace orvo::app {

class MainViewController;

class PerformViewController : public ElementViewController {
public:
    static constexpr int32_t kPitchParam = 66;      // "Pitch"
    static constexpr int32_t kWheelParam = 67;      // "WheelParam": the modulation wheel's target
    static constexpr int32_t kModController = 1;    // the modulation wheel's MIDI controller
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

    OrvoControl* pitchWheel() const { return pitchWheel_.get(); }
    OrvoControl* modWheel() const { return modWheel_.get(); }
    // The modulation wheel's target; paramIdx kUnbound when voice parameter 67 names none.
    int32_t wheelParam() const { return wheelParam_; }
    int32_t wheelGroup() const { return wheelGroup_; }

protected:
    // Whether loading the page runs updateController (the pages built on this one refresh
    // themselves when they are ready).
    virtual bool refreshesOnLoad() const { return true; }
    MainViewController* main() const;
    int32_t currentInstrument() const;

private:
    std::shared_ptr<OrvoControl> pitchWheel_;
    std::shared_ptr<OrvoControl> modWheel_;
    int32_t wheelParam_ = kUnbound;
    int32_t wheelGroup_ = 0;
};

}  // namespace orvo::app
