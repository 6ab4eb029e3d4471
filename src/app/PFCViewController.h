// The phaser/flanger/chorus sub-page: three mode buttons and the six slots of the chosen mode.
//
// How it works: the mode is the one the master section plays (OVMaster::modulationMode of
// "PFCMode", which saturates any stored value into the three modes); its button is dark and the
// slots are bound from its table, the slots it leaves out hidden. The mode buttons write the
// mode's value (0, 0.5, 1) and show the page anew. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "app/EffectSubviewController.h"
#include "engine/fx/OVMasterParams.h"

namespace orvo::app {

class PFCViewController : public EffectSubviewController {
public:
    static constexpr int32_t kPhaser = 0;
    static constexpr int32_t kFlanger = 1;
    static constexpr int32_t kChorus = 2;
    static constexpr int32_t kModes = 3;
    // The feedback slot: shaped feedback is bipolar, 0.5 none.
    static constexpr int32_t kFeedbackSlot = 3;

    static constexpr std::array<EffectSlotBinding, 6> kPhaserBindings{{
        {0, kMasterParamPhaserSpeed, "Speed", false},
        {1, kMasterParamPhaserDepth, "Depth", false},
        {2, kMasterParamPhaserQ, "Color", false},
        {kFeedbackSlot, kMasterParamPhaserFeedback, "Feed", true},
        {4, kMasterParamPhaserPhase, "Phase", false},
        {5, kMasterParamPhaserDryWet, "Dry/Wet", false},
    }};
    static constexpr std::array<EffectSlotBinding, 5> kFlangerBindings{{
        {0, kMasterParamFlangerSpeed, "Speed", false},
        {1, kMasterParamFlangerDepth, "Depth", false},
        {2, kMasterParamFlangerPhase, "Phase", false},
        {kFeedbackSlot, kMasterParamFlangerFeedback, "Feed", true},
        {4, kMasterParamFlangerDryWet, "Dry/Wet", false},
    }};
    static constexpr std::array<EffectSlotBinding, 2> kChorusBindings{{
        {0, kMasterParamChorusSpeed, "Speed", false},
        {1, kMasterParamChorusDepth, "Depth", false},
    }};

    PFCViewController() : EffectSubviewController("PFCView", {}) {}

    void declareConnections(ui::InterfaceConnections& connections) override;
    // Titles "Phaser", "Flanger", "Chorus", then the base behaviour.
    void viewDidLoad() override;

    // Write "PFCMode" 0.0, 0.5 or 1.0 and show the page anew.
    void phaser(ui::Control* sender);
    void flanger(ui::Control* sender);
    void chorus(ui::Control* sender);

    // The mode's button dark, the mode's slots bound and shown, the values loaded.
    void updateGuiFromParams() override;

    int32_t mode() const { return mode_; }
    DigiButton* phaserButton() const { return phaserButton_.get(); }
    DigiButton* flangerButton() const { return flangerButton_.get(); }
    DigiButton* chorusButton() const { return chorusButton_.get(); }

private:
    void setMode(int32_t mode);

    std::shared_ptr<DigiButton> chorusButton_;
    std::shared_ptr<DigiButton> phaserButton_;
    std::shared_ptr<DigiButton> flangerButton_;
    int32_t mode_ = kPhaser;
};

}  // namespace orvo::app
