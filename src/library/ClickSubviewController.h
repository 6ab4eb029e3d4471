// The click panel of the recorder screen: the metronome click's mode, tempo (with tap tempo),
// pattern and volume.
//
// How it works: slot 0 is bound to the click sampler's volume, slot 1 to the click pattern and
// slot 2 to the click tempo, all on the host's click instrument. Taps on the tempo control go to
// the shared tap-tempo rule and the result is stored through the rack. The mode button steps
// the host's click mode through off, on and "only while recording". Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "app/ElementViewController.h"
#include "app/OrvoDigiControl.h"
#include "app/TapTempo.h"

namespace orvo {
class AudioManager;
}

namespace orvo::app {
class DigiButton;
}

namespace orvo::library {

class ClickSubviewController : public app::ElementViewController, public app::OrvoDigiControlTarget {
public:
    static constexpr int32_t kVolumeSlot = 0;   // group 1, parameter 0: the sampler's volume
    static constexpr int32_t kPatternSlot = 1;  // group 2, parameter 1: the click pattern
    static constexpr int32_t kTempoSlot = 2;    // group 2, parameter 0: the click tempo
    static constexpr int32_t kVolumeGroup = 1;
    static constexpr int32_t kVolumeParam = 0;
    static constexpr int32_t kClickGroup = 2;
    static constexpr int32_t kPatternParam = 1;
    static constexpr int32_t kTempoParam = 0;
    static constexpr int32_t kModes = 3;  // 0 off, 1 on, 2 only while recording
    static constexpr const char* kModeTitles[kModes] = {"Off", "On", "Rec"};

    ClickSubviewController() : ElementViewController("ClickSubview") {}

    // The audio host whose click this panel sets; AudioManager::sharedManager() when none is
    // set before the view loads. Not owned.
    void setAudioManager(AudioManager* audio) { audio_ = audio; }
    AudioManager* audioManager() const { return audio_; }

    void declareConnections(ui::InterfaceConnections& connections) override;
    void viewDidLoad() override;
    // The base's update, the controls from the parameters, the mode button's title.
    void updateController() override;

    // A tap on the tempo control at time seconds (the touch's up-time stamp).
    void tapAt(double time) override;
    // Steps the host's click mode to the next one, wrapping round after "Rec".
    void mode(ui::Control* sender);

    double lastTap() const { return tapTempo_.lastTap(); }
    float bpm() const { return tapTempo_.bpm(); }
    int32_t clickInstrumentIdx() const { return clickInstrumentIdx_; }
    app::DigiButton* modeButton() const { return modeButton_.get(); }
    app::DigiButton* volLabel() const { return volLabel_.get(); }

private:
    std::shared_ptr<app::DigiButton> modeButton_;
    std::shared_ptr<app::DigiButton> volLabel_;
    app::TapTempo tapTempo_;
    int32_t clickInstrumentIdx_ = 1;
    AudioManager* audio_ = nullptr;
};

}  // namespace orvo::library
