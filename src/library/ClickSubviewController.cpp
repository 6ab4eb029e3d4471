// The click panel.
#include "library/ClickSubviewController.h"

#include "app/DigiButton.h"
#include "host/audio/AudioManager.h"
#include "host/rack/AudioRack.h"

namespace orvo::library {

// Binds the click panel's controls to the host's click instrument and steps its click mode.
// viewDidLoad settles the audio host and reads the instrument index first, because the slot
// bindings and the tap-tempo parameter are built from it. Later changes are shown through
// updateController or updateGuiFromParams.
void ClickSubviewController::declareConnections(ui::InterfaceConnections& c) {
    ElementViewController::declareConnections(c);
    c.outlet("modeButton", modeButton_);
    c.outlet("volLabel", volLabel_);
    c.action("mode", [this](ui::Control& sender) { mode(&sender); });
}

void ClickSubviewController::viewDidLoad() {
    ElementViewController::viewDidLoad();
    if (audio_ == nullptr) audio_ = &AudioManager::sharedManager();
    clickInstrumentIdx_ = audio_->clickInstrumentIdx();
    if (volLabel_) {
        volLabel_->setDigiTitle("Vol");
        volLabel_->setHasFrame(false);
        volLabel_->setCentered(true);
    }
    if (modeButton_) modeButton_->setCentered(true);
    tapTempo_.reset();
    setControlIdx(kVolumeSlot, kVolumeParam, kVolumeGroup, clickInstrumentIdx_);
    setControlIdx(kPatternSlot, kPatternParam, kClickGroup, clickInstrumentIdx_);
    setControlIdx(kTempoSlot, kTempoParam, kClickGroup, clickInstrumentIdx_);
    // The cast gives null when the slot is empty or holds another kind of control, and the panel
    // then works without taps.
    if (auto* tempo = dynamic_cast<app::OrvoDigiControl*>(control(kTempoSlot))) {
        tempo->setRepeat(true);
        tempo->setTapTarget(this);
    }
    updateController();
}

void ClickSubviewController::updateController() {
    ElementViewController::updateController();
    updateGuiFromParams();
    if (modeButton_ && audio_ != nullptr) {
        const int32_t m = audio_->getClickMode();
        modeButton_->setDigiTitle(m >= 0 && m < kModes ? kModeTitles[m] : kModeTitles[0]);
    }
}

void ClickSubviewController::tapAt(double t) {
    // The controls are refreshed only when tapParam returns true.
    if (tapTempo_.tapParam(t, rack(), {kTempoParam, kClickGroup, clickInstrumentIdx_})) updateGuiFromParams();
}

void ClickSubviewController::mode(ui::Control*) {
    if (audio_ == nullptr) return;
    const int32_t m = audio_->getClickMode();
    // A mode outside the three counts as off.
    audio_->setClickMode(m >= 0 && m < kModes ? (m + 1) % kModes : 1);
    updateController();
}

}  // namespace orvo::library
