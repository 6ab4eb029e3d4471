// The arpeggiator panel.
#include "app/ArpSubviewController.h"

#include <algorithm>
#include <cmath>

#include "app/DigiButton.h"
#include "app/KeyboardView.h"
#include "app/KeysViewController.h"
#include "app/MainViewController.h"
#include "app/OrvoDigiToggle.h"
#include "engine/mod/OVArpeggioParams.h"
#include "engine/synth/ProgramLayout.h"
#include "host/rack/AudioRack.h"

namespace orvo::app {

namespace {

// A tempo inside the tap range; not a number gives the start tempo.
float limitBpm(float bpm) {
    using A = ArpSubviewController;
    return std::isnan(bpm) ? A::kStartBpm : std::clamp(bpm, A::kMinBpm, A::kMaxBpm);
}

}  // namespace

void ArpSubviewController::declareConnections(ui::InterfaceConnections& c) {
    ElementViewController::declareConnections(c);
    c.outlet("exitButton", exitButton_);
    c.action("exit", [this](ui::Control& sender) { exit(&sender); });
}

MainViewController* ArpSubviewController::main() const { return dynamic_cast<MainViewController*>(mainViewController()); }

void ArpSubviewController::viewDidLoad() {
    ElementViewController::viewDidLoad();
    lastTap_ = kNoTap;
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

float ArpSubviewController::storedBpm() const {
    if (rack() == nullptr) return kStartBpm;
    const float value = rack()->getParam({kTempoParam, kAutoPlayGroup, getInstrument(kTempoSlot)});
    return limitBpm(value * kBpmRange + kMinBpm);
}

void ArpSubviewController::tapAt(double t) {
    if (lastTap_ != kNoTap && std::isfinite(t) && t >= lastTap_) {
        const double dt = t - lastTap_;
        // Two taps with one time stamp are as fast as taps can count: the fastest tempo.
        const double beats = dt > 0.0 ? 60.0 / dt : 0.0;
        if (dt <= 0.0 || beats >= kMinTapBpm) {
            bpm_ = dt > 0.0 ? limitBpm(static_cast<float>(0.5 * std::min(beats, 1e6) + 0.5 * limitBpm(bpm_))) : kMaxBpm;
            if (rack() != nullptr)
                rack()->setParam({kTempoParam, kAutoPlayGroup, getInstrument(kTempoSlot)}, (bpm_ - kMinBpm) / kBpmRange);
            lastTap_ = t;
            updateGuiFromParams();
            return;
        }
    }
    // The first tap, a long pause or a clock that went back: measure again from the stored tempo.
    lastTap_ = std::isfinite(t) ? t : kNoTap;
    bpm_ = storedBpm();
}

void ArpSubviewController::toggleValueFrom(OrvoControl* sender) {
    ElementViewController::toggleValueFrom(sender);
    const int32_t slot = findSlot(sender);
    MainViewController* m = main();
    if (m == nullptr) return;
    if (slot == kOnSlot || slot == kTransposeSlot) {
        m->updateKeyboards();
        const int32_t inst = m->currentInstrument();
        AudioRack& r = m->rack();
        const bool both = arpeggiatorIsOn(r.getParam({kArpParamOn, kAutoPlayGroup, inst})) &&
                          transposerIsOn(r.getParam({kArpParamTranspose, kAutoPlayGroup, inst}));
        KeyboardView* keys = m->keysView();
        KeyboardView* dual = m->dualKeysView();
        if (both && keys != nullptr && dual != nullptr && dual->countKeysDown() > 0) {
            // The transposing keyboard takes over the chord's lowest note and the dual's place.
            const int32_t lowest = dual->getLowestKeyDownNumber();
            if (lowest >= 0) keys->pressKey(lowest, KeySource::Program);
            keys->setVirtualCenter(dual->getVirtualCenter());
        }
    }
    if (slot == kOnSlot || slot == kModeSlot) m->adjustEngineToHardwareAndParams();
}

}  // namespace orvo::app
