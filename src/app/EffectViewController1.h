// The delay page: the master section's delay on eight control slots.
//
// How it works: one table names each slot's master parameter in free mode and in sync mode;
// only the two delay times differ (seconds, or one of 14 beat divisions). Every refresh binds
// the slots for the mode "DelaySync" selects (the delay's own test), so a slot that changes
// between a continuous time and a stepped division takes the other kind at once, with its display
// function. A change of the sync switch refreshes the page at once. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "app/ElementViewController.h"
#include "engine/fx/OVMasterParams.h"

namespace orvo::app {

class EffectViewController1 : public ElementViewController {
public:
    struct DelaySlot {
        int32_t slot;
        int32_t freeParam;    // master parameter while "DelaySync" is off
        int32_t syncedParam;  // and while it is on
    };
    static constexpr int32_t kSyncSlot = 8;
    static constexpr std::array<DelaySlot, 8> kBindings{{
        {0, kMasterParamDelayLeft, kMasterParamDelayLeftSync},
        {1, kMasterParamDelayRight, kMasterParamDelayRightSync},
        {2, kMasterParamDelayFeedback, kMasterParamDelayFeedback},
        {3, kMasterParamDelayXFeedback, kMasterParamDelayXFeedback},
        {4, kMasterParamDelayHiCut, kMasterParamDelayHiCut},
        {7, kMasterParamDelayDecouple, kMasterParamDelayDecouple},
        {kSyncSlot, kMasterParamDelaySync, kMasterParamDelaySync},
        {9, kMasterParamDelayMix, kMasterParamDelayMix},
    }};

    EffectViewController1() : ElementViewController("EffectView1") {}

    void viewDidLoad() override;
    // The base behaviour; a change of the sync switch then shows the page anew.
    void setValue(float value, OrvoControl* sender) override;
    // Binds the slots for the sync mode, then loads the values.
    void updateGuiFromParams() override;
};

}  // namespace orvo::app
