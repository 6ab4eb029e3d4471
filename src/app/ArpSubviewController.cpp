// The arpeggiator panel.
#include "app/ArpSubviewController.h"

#include "app/DigiButton.h"
#include "app/KeyboardView.h"
#include "app/KeysViewController.h"
#include "app/MainViewController.h"
#include "app/OrvoDigiToggle.h"
#include "engine/mod/OVArpeggioParams.h"
#include "engine/synth/ProgramLayout.h"
#include "host/rack/AudioRack.h"

namespace orvo::app {

void ArpSubviewController::declareConnections(ui::InterfaceConnections& c) {
    ElementViewController::declareConnections(c);
    c.outlet("exitButton", exitButton_);
    c.action("exit", [this](ui::Control& sender) { exit(&sender); });
}

// Null when the main screen is unset or of another type, so callers must check the result.
MainViewController* ArpSubviewController::main() const { return dynamic_cast<MainViewController*>(mainViewController()); }

void ArpSubviewController::viewDidLoad() {
    ElementViewController::viewDidLoad();
    tapTempo_.reset();
    // Slot and parameter numbers differ: the table gives slot 2 parameter 3 and slot 3 parameter
    // 2, which is why kTempoSlot is 3 while kTempoParam is 2.
    for (int32_t slot = 0; slot < static_cast<int32_t>(kArpSlotParams.size()); ++slot)
        setControlIdx(slot, kArpSlotParams[static_cast<size_t>(slot)], kAutoPlayGroup, kCurrentInstrument);
    if (auto* on = dynamic_cast<OrvoDigiToggle*>(control(kOnSlot))) on->setDark(true);
    if (auto* tempo = dynamic_cast<OrvoDigiControl*>(control(kTempoSlot))) {
        tempo->setRepeat(true);
        tempo->setTapTarget(this);
    }
    if (exitButton_) {
        exitButton_->setDark(true);
        exitButton_->setDigiTitle("Exit");
    }
    updateController();
}

void ArpSubviewController::updateController() {
    ElementViewController::updateController();
    updateGuiFromParams();
}

void ArpSubviewController::exit(ui::Control*) {
    if (keysViewController_ != nullptr) keysViewController_->showKeysSubview();
}

void ArpSubviewController::tapAt(double t) {
    // The tap goes to the instrument the tempo slot is bound to; the controls are refreshed only
    // when tapParam returns true.
    if (tapTempo_.tapParam(t, rack(), {kTempoParam, kAutoPlayGroup, getInstrument(kTempoSlot)})) updateGuiFromParams();
}

void ArpSubviewController::toggleValueFrom(OrvoControl* sender) {
    // The base handles the toggle first, because the code below reads the switches back from the
    // rack, not from sender.
    ElementViewController::toggleValueFrom(sender);
    const int32_t slot = findSlot(sender);
    MainViewController* m = main();
    if (m == nullptr) return;
    if (slot == kOnSlot || slot == kTransposeSlot) {
        m->updateKeyboards();
        const int32_t inst = m->currentInstrument();
        AudioRack& r = m->rack();
        // Both switches are read again, so the handover works whichever was turned on second; with
        // only one on, no key or centre moves.
        const bool both = arpeggiatorIsOn(r.getParam({kArpParamOn, kAutoPlayGroup, inst})) &&
                          transposerIsOn(r.getParam({kArpParamTranspose, kAutoPlayGroup, inst}));
        KeyboardView* keys = m->keysView();
        KeyboardView* dual = m->dualKeysView();
        if (both && keys != nullptr && dual != nullptr && dual->countKeysDown() > 0) {
            // The transposing keyboard takes over the chord's lowest note and the dual's place.
            const int32_t lowest = dual->getLowestKeyDownNumber();
            // With keys 48, 52 and 55 held on the dual keyboard, 48 is pressed here. A negative
            // number is skipped, yet the centre is still copied.
            if (lowest >= 0) keys->pressKey(lowest, KeySource::Program);
            keys->setVirtualCenter(dual->getVirtualCenter());
        }
    }
    // The transposer slot does not come here: it changes the keyboards only.
    if (slot == kOnSlot || slot == kModeSlot) m->adjustEngineToHardwareAndParams();
}

}  // namespace orvo::app
