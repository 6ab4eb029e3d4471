// The arpeggiator panel of the keys page: the arpeggiator's parameters, with tap tempo on the
// tempo control.
//
// How it works: slots 0..10 are bound to the arpeggiator group's parameters in the order of
// kArpSlotParams (slot 0 the on switch, slot 3 the tempo, slot 10 the transposer). Taps on the
// tempo control follow the tap-tempo rule (TapTempo) and store its estimate as the tempo.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "app/ElementViewController.h"
#include "app/OrvoDigiControl.h"
#include "app/TapTempo.h"

namespace orvo::app {

class DigiButton;
class KeysViewController;
class MainViewController;

class ArpSubviewController : public ElementViewController, public OrvoDigiControlTarget {
public:
    static constexpr std::array<int32_t, 11> kArpSlotParams{0, 1, 3, 2, 5, 4, 6, 7, 8, 9, 10};
    static constexpr int32_t kOnSlot = 0;
    static constexpr int32_t kModeSlot = 1;
    static constexpr int32_t kTempoSlot = 3;
    static constexpr int32_t kTransposeSlot = 10;
    static constexpr int32_t kTempoParam = 2;  // bpm = value x 280 + 40 (TapTempo's mapping)

    ArpSubviewController() : ElementViewController("ArpSubview") {}

    // The keys page that shows this panel; not owned (the page owns its panels).
    void setKeysViewController(KeysViewController* keys) { keysViewController_ = keys; }
    KeysViewController* keysViewController() const { return keysViewController_; }

    void declareConnections(ui::InterfaceConnections& connections) override;
    void viewDidLoad() override;
    void updateController() override;

    void exit(ui::Control* sender);
    // A tap on the tempo control at time seconds (the touch's up-time stamp).
    void tapAt(double time) override;
    void toggleValueFrom(OrvoControl* sender) override;

    double lastTap() const { return tapTempo_.lastTap(); }
    float bpm() const { return tapTempo_.bpm(); }
    DigiButton* exitButton() const { return exitButton_.get(); }

private:
    MainViewController* main() const;

    TapTempo tapTempo_;
    KeysViewController* keysViewController_ = nullptr;
    std::shared_ptr<DigiButton> exitButton_;
};

}  // namespace orvo::app
