// The effect frame's fixed sub-pages: reverb, the two equaliser pages and the distortion, each a
// binding table of master parameters. (The phaser/flanger/chorus page binds by mode:
// PFCViewController.h.)
#pragma once

#include <array>

#include "app/EffectSubviewController.h"
#include "engine/fx/OVMasterParams.h"

namespace orvo::app {

// Defines sub-pages that differ only in their data: each hands a constant table to
// EffectSubviewController, which binds and captions the listed slots when the view loads. The base
// keeps a span and not a copy, so a table must outlive its page, as a static constexpr member
// does. Slots without a row are hidden, which makes gaps in the slot numbers part of the layout.
class ReverbViewController : public EffectSubviewController {
public:
    // "Wdith" is the caption the instrument has always shown.
    static constexpr std::array<EffectSlotBinding, 5> kBindings{{
        {0, kMasterParamReverbSize, "Size", false},
        {1, kMasterParamReverbDamp, "Damp", false},
        {2, kMasterParamReverbWidth, "Wdith", false},
        {3, kMasterParamReverbDry, "Dry", false},
        {4, kMasterParamReverbWet, "Wet", false},
    }};
    ReverbViewController() : EffectSubviewController("ReverbView", kBindings) {}
};

class Eq1ViewController : public EffectSubviewController {
public:
    // Slots 2 and 5 have no row and are hidden, which leaves the low shelf in slots 0 and 1 and
    // the high shelf in 3 and 4.
    static constexpr std::array<EffectSlotBinding, 4> kBindings{{
        {0, kMasterParamLowShelfFreq, "LowFreq", false},
        {1, kMasterParamLowShelfGain, "LowGain", true},
        {3, kMasterParamHighShelfFreq, "HighFreq", false},
        {4, kMasterParamHighShelfGain, "HighGain", true},
    }};
    Eq1ViewController() : EffectSubviewController("Eq1View", kBindings) {}
};

class Eq2ViewController : public EffectSubviewController {
public:
    // Fills all six slots, three for each peak. Only the two gains are centred.
    static constexpr std::array<EffectSlotBinding, 6> kBindings{{
        {0, kMasterParamPeak1Freq, "Pk1Frq", false},
        {1, kMasterParamPeak1Gain, "Pk1Gain", true},
        {2, kMasterParamPeak1Q, "Pk1Q", false},
        {3, kMasterParamPeak2Freq, "Pk2Frq", false},
        {4, kMasterParamPeak2Gain, "Pk2Gain", true},
        {5, kMasterParamPeak2Q, "Pk2Q", false},
    }};
    Eq2ViewController() : EffectSubviewController("Eq2View", kBindings) {}
};

class ShaperViewController : public EffectSubviewController {
public:
    // Only slots 2 and 3 are shown.
    static constexpr std::array<EffectSlotBinding, 2> kBindings{{
        {2, kMasterParamDistortionDrive, "Dist", false},
        {3, kMasterParamDistortionDryWet, "Dry/Wet", false},
    }};
    ShaperViewController() : EffectSubviewController("ShaperView", kBindings) {}
};

}  // namespace orvo::app
