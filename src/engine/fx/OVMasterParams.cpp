// The master parameter table and its group definer.
#include "engine/fx/OVMasterParams.h"

#include "engine/fx/Delay.h"

namespace {

constexpr AudioParamDisplayFunction kDefault = AudioParamDefaultDisplayFunction;
constexpr AudioParamDisplayFunction kOnOff = OnOffDisplayFunction;
constexpr AudioParamDisplayFunction kSync = DelaySyncDisplayFunction;

// clang-format off
constexpr AudioParamSpec kTable[kMasterParamCount] = {
    {kMasterParamMasterVolume,     "MasterVolume",     "Volume",   0.75f, 0.75f, 0,  kDefault},
    {kMasterParamMasterPan,        "MasterPan",        "Pan",      0.5f,  0.5f,  0,  kDefault},
    {kMasterParamDelayLeft,        "DelayLeft",        "Delay L",  0.15f, 0.0f,  0,  kDefault},
    {kMasterParamDelayRight,       "DelayRight",       "Delay R",  0.17f, 0.0f,  0,  kDefault},
    {kMasterParamDelayFeedback,    "DelayFeedback",    "Feed",     0.35f, 0.0f,  0,  kDefault},
    {kMasterParamDelayXFeedback,   "DelayXFeedback",   "X-Feed",   0.25f, 0.0f,  0,  kDefault},
    {kMasterParamDelayHiCut,       "DelayHiCut",       "HiCut",    0.0f,  0.0f,  0,  kDefault},
    {kMasterParamDelayMix,         "DelayMix",         "Dry/Wet",  0.4f,  0.0f,  0,  kDefault},
    {kMasterParamDelaySync,        "DelaySync",        "Sync",     0.0f,  0.0f,  2,  kOnOff},
    {kMasterParamDelayLeftSync,    "DelayLeftSync",    "Delay L",  0.0f,  0.0f,  14, kSync},
    {kMasterParamDelayRightSync,   "DelayRightSync",   "Delay R",  0.0f,  0.0f,  14, kSync},
    {kMasterParamDelayDecouple,    "DelayDecouple",    "Decouple", 0.0f,  0.0f,  0,  kDefault},
    {kMasterParamChorusSpeed,      "ChorusSpeed",      "Speed",    0.2f,  0.2f,  0,  kDefault},
    {kMasterParamChorusDepth,      "ChorusDepth",      "Depth",    0.5f,  0.5f,  0,  kDefault},
    {kMasterParamDistortionDrive,  "DistortionDrive",  "Drive",    0.0f,  0.0f,  0,  kDefault},
    {kMasterParamDistortionDryWet, "DistortionDryWet", "Dry/Wet",  0.0f,  0.0f,  0,  kDefault},
    {kMasterParamLowShelfFreq,     "LowShelfFreq",     "Freq",     0.1f,  0.1f,  0,  kDefault},
    {kMasterParamLowShelfGain,     "LowShelfGain",     "Gain",     0.5f,  0.5f,  0,  kDefault},
    {kMasterParamHighShelfFreq,    "HighShelfFreq",    "Freq",     0.9f,  0.9f,  0,  kDefault},
    {kMasterParamHighShelfGain,    "HighShelfGain",    "Gain",     0.5f,  0.5f,  0,  kDefault},
    {kMasterParamPeak1Freq,        "Peak1Freq",        "Freq",     0.3f,  0.3f,  0,  kDefault},
    {kMasterParamPeak1Gain,        "Peak1Gain",        "Gain",     0.5f,  0.5f,  0,  kDefault},
    {kMasterParamPeak1Q,           "Peak1Q",           "Q",        0.5f,  0.5f,  0,  kDefault},
    {kMasterParamPeak2Freq,        "Peak2Freq",        "Freq",     0.7f,  0.7f,  0,  kDefault},
    {kMasterParamPeak2Gain,        "Peak2Gain",        "Gain",     0.5f,  0.5f,  0,  kDefault},
    {kMasterParamPeak2Q,           "Peak2Q",           "Q",        0.5f,  0.5f,  0,  kDefault},
    {kMasterParamEQBypass,         "EQBypass",         "Bypass",   0.0f,  0.0f,  2,  kOnOff},
    {kMasterParamReverbSize,       "ReverbSize",       "Size",     0.5f,  0.5f,  0,  kDefault},
    {kMasterParamReverbDamp,       "ReverbDamp",       "Damp",     0.5f,  0.5f,  0,  kDefault},
    {kMasterParamReverbDry,        "ReverbDry",        "Dry",      0.6f,  0.6f,  0,  kDefault},
    {kMasterParamReverbWet,        "ReverbWet",        "Wet",      0.3f,  0.3f,  0,  kDefault},
    {kMasterParamReverbWidth,      "ReverbWidth",      "Width",    1.0f,  1.0f,  0,  kDefault},
    {kMasterParamReverbMode,       "ReverbMode",       "Mode",     0.0f,  0.0f,  2,  kOnOff},
    {kMasterParamReverbBypass,     "ReverbBypass",     "Bypass",   0.0f,  0.0f,  2,  kOnOff},
    {kMasterParamPFCMode,          "PFCMode",          "Mode",     1.0f,  1.0f,  3,  kDefault},
    {kMasterParamPFCBypass,        "PFCBypass",        "Bypass",   0.0f,  0.0f,  2,  kOnOff},
    {kMasterParamFlangerSpeed,     "FlangerSpeed",     "Speed",    0.4f,  0.4f,  0,  kDefault},
    {kMasterParamFlangerDepth,     "FlangerDepth",     "Depth",    0.45f, 0.45f, 0,  kDefault},
    {kMasterParamFlangerCenter,    "FlangerCenter",    "Center",   0.0f,  0.0f,  0,  kDefault},
    {kMasterParamFlangerFeedback,  "FlangerFeedback",  "Feedback", 0.9f,  0.9f,  0,  kDefault},
    {kMasterParamFlangerDryWet,    "FlangerDryWet",    "DryWet",   1.0f,  1.0f,  0,  kDefault},
    {kMasterParamFlangerPhase,     "FlangerPhase",     "Phase",    0.5f,  0.5f,  0,  kDefault},
    {kMasterParamPhaserSpeed,      "PhaserSpeed",      "Speed",    0.2f,  0.2f,  0,  kDefault},
    {kMasterParamPhaserDepth,      "PhaserDepth",      "Depth",    0.5f,  0.5f,  0,  kDefault},
    {kMasterParamPhaserFeedback,   "PhaserFeedback",   "Feedback", 0.8f,  0.8f,  0,  kDefault},
    {kMasterParamPhaserQ,          "PhaserQ",          "Q",        0.4f,  0.4f,  0,  kDefault},
    {kMasterParamPhaserDryWet,     "PhaserDryWet",     "DryWet",   1.0f,  1.0f,  0,  kDefault},
    {kMasterParamPhaserPhase,      "PhaserPhase",      "Phase",    0.5f,  0.5f,  0,  kDefault},
    {kMasterParamReserved,         "",                 "",         0.0f,  0.0f,  0,  kDefault},
    {kMasterParamShaperBypass,     "ShaperBypass",     "Bypass",   0.0f,  0.0f,  2,  kOnOff},
};
// clang-format on

constexpr bool rowsInIndexOrder() {
    for (int32_t i = 0; i < kMasterParamCount; ++i)
        if (kTable[i].index != i) return false;
    return true;
}
static_assert(rowsInIndexOrder(), "every row of the master table sits at its own index");

}  // namespace

const AudioParamSpec& masterParamSpec(int32_t idx) {
    ORVO_ASSERT(idx >= 0 && idx < kMasterParamCount);
    return kTable[idx];
}

void defineOVMasterParamGroup(AudioParamGroup& group) {
    defineParamGroup(group, "OVMasterParamGroup", kTable, kMasterParamCount);
}
