// The phaser/flanger/chorus sub-page.
#include "app/PFCViewController.h"

#include "app/DigiButton.h"
#include "engine/fx/OVMaster.h"
#include "engine/synth/ProgramLayout.h"
#include "host/rack/AudioRack.h"

namespace orvo::app {

namespace {

// One mode: the value its button writes and its slots.
struct PfcMode {
    float value;
    // A view of the header's static tables, which last for the whole program; nothing is copied.
    std::span<const EffectSlotBinding> bindings;
};
// The rows must stay in the order kPhaser, kFlanger, kChorus, because the mode number is used
// directly as the index.
constexpr std::array<PfcMode, PFCViewController::kModes> kModeTable{{
    {0.0f, PFCViewController::kPhaserBindings},
    {0.5f, PFCViewController::kFlangerBindings},
    {1.0f, PFCViewController::kChorusBindings},
}};

}  // namespace

void PFCViewController::declareConnections(ui::InterfaceConnections& connections) {
    EffectSubviewController::declareConnections(connections);
    connections.outlet("chorusButton", chorusButton_);
    connections.outlet("phaserButton", phaserButton_);
    connections.outlet("flangerButton", flangerButton_);
    // The actions capture this, so they must not be run after the controller is gone.
    connections.action("phaser", [this](ui::Control& sender) { phaser(&sender); });
    connections.action("flanger", [this](ui::Control& sender) { flanger(&sender); });
    connections.action("chorus", [this](ui::Control& sender) { chorus(&sender); });
}

void PFCViewController::viewDidLoad() {
    for (auto [button, title] : {std::pair{phaserButton_.get(), "Phaser"}, std::pair{flangerButton_.get(), "Flanger"},
                                 std::pair{chorusButton_.get(), "Chorus"}}) {
        // A button that was not connected is left out, and the others still get their titles.
        if (button == nullptr) continue;
        button->setDigiTitle(title);
        button->setCentered(true);
    }
    EffectSubviewController::viewDidLoad();
}

void PFCViewController::phaser(ui::Control*) { setMode(kPhaser); }

void PFCViewController::flanger(ui::Control*) { setMode(kFlanger); }

void PFCViewController::chorus(ui::Control*) { setMode(kChorus); }

// Writes the mode to the rack and lets updateGuiFromParams read it back, so mode_ is never set
// here and the page shows what the rack holds. For kFlanger, row 1 gives 0.5, which is written for
// the current instrument and then decoded again. Without a rack, or with a mode outside 0..2,
// nothing is written or redrawn.
void PFCViewController::setMode(int32_t mode) {
    if (rack() == nullptr || mode < 0 || mode >= kModes) return;
    rack()->setParam({kMasterParamPFCMode, kMasterGroup, currentInstrument()},
                     kModeTable[static_cast<size_t>(mode)].value);
    updateGuiFromParams();
}

void PFCViewController::updateGuiFromParams() {
    if (rack() == nullptr) return;
    // The mode the master section plays, whatever the stored value.
    const float stored = rack()->getParam({kMasterParamPFCMode, kMasterGroup, currentInstrument()});
    mode_ = static_cast<int32_t>(OVMaster::modulationMode(stored));
    // Each button is set on every pass, so the one that was dark before is cleared as well.
    if (phaserButton_) phaserButton_->setDark(mode_ == kPhaser);
    if (flangerButton_) flangerButton_->setDark(mode_ == kFlanger);
    if (chorusButton_) chorusButton_->setDark(mode_ == kChorus);
    // Guards the table index below.
    if (mode_ >= 0 && mode_ < kModes) {
        applyBindings(kModeTable[static_cast<size_t>(mode_)].bindings);
    } else {
        // No mode: the slots keep their bindings and are all shown.
        for (int32_t slot = 0; slot < kSubviewSlots; ++slot) showSlot(slot, true);
    }
    // Comes after the binding so that the values are loaded for the slots just bound. It names
    // ElementViewController directly, so an override in EffectSubviewController would not run from
    // here.
    ElementViewController::updateGuiFromParams();
}

}  // namespace orvo::app
