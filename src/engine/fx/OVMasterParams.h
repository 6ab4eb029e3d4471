// The master parameters of a synthesizer program (its group 1, "OVMasterParamGroup"): the one
// table of keys, labels, starting and default values, steps and display functions, and the index
// constants generated from it.
#pragma once

#include <cstdint>

#include "engine/core/AudioParam.h"

namespace orvo {

// The table, one row per parameter in index order (see ORVO_PARAM_INDEX):
//   X(index constant, key, label, starting value, default value, steps (0: continuous), display)
// The starting value is what the first program of a new instrument holds, the default what a
// reset restores. Display: kDefault AudioParamDefaultDisplayFunction, kOnOff OnOffDisplayFunction,
// kSync DelaySyncDisplayFunction.
// clang-format off
#define OV_MASTER_PARAM_TABLE(X) \
    X(kMasterParamMasterVolume,     "MasterVolume",     "Volume",   0.75f, 0.75f, 0,  kDefault) /*  0 */ \
    X(kMasterParamMasterPan,        "MasterPan",        "Pan",      0.5f,  0.5f,  0,  kDefault) /*  1 */ \
    X(kMasterParamDelayLeft,        "DelayLeft",        "Delay L",  0.15f, 0.0f,  0,  kDefault) /*  2 */ \
    X(kMasterParamDelayRight,       "DelayRight",       "Delay R",  0.17f, 0.0f,  0,  kDefault) /*  3 */ \
    X(kMasterParamDelayFeedback,    "DelayFeedback",    "Feed",     0.35f, 0.0f,  0,  kDefault) /*  4 */ \
    X(kMasterParamDelayXFeedback,   "DelayXFeedback",   "X-Feed",   0.25f, 0.0f,  0,  kDefault) /*  5 */ \
    X(kMasterParamDelayHiCut,       "DelayHiCut",       "HiCut",    0.0f,  0.0f,  0,  kDefault) /*  6 */ \
    X(kMasterParamDelayMix,         "DelayMix",         "Dry/Wet",  0.4f,  0.0f,  0,  kDefault) /*  7 */ \
    X(kMasterParamDelaySync,        "DelaySync",        "Sync",     0.0f,  0.0f,  2,  kOnOff)   /*  8 */ \
    X(kMasterParamDelayLeftSync,    "DelayLeftSync",    "Delay L",  0.0f,  0.0f,  14, kSync)    /*  9 */ \
    X(kMasterParamDelayRightSync,   "DelayRightSync",   "Delay R",  0.0f,  0.0f,  14, kSync)    /* 10 */ \
    X(kMasterParamDelayDecouple,    "DelayDecouple",    "Decouple", 0.0f,  0.0f,  0,  kDefault) /* 11 */ \
    X(kMasterParamChorusSpeed,      "ChorusSpeed",      "Speed",    0.2f,  0.2f,  0,  kDefault) /* 12 */ \
    X(kMasterParamChorusDepth,      "ChorusDepth",      "Depth",    0.5f,  0.5f,  0,  kDefault) /* 13 */ \
    X(kMasterParamDistortionDrive,  "DistortionDrive",  "Drive",    0.0f,  0.0f,  0,  kDefault) /* 14 */ \
    X(kMasterParamDistortionDryWet, "DistortionDryWet", "Dry/Wet",  0.0f,  0.0f,  0,  kDefault) /* 15 */ \
    X(kMasterParamLowShelfFreq,     "LowShelfFreq",     "Freq",     0.1f,  0.1f,  0,  kDefault) /* 16 */ \
    X(kMasterParamLowShelfGain,     "LowShelfGain",     "Gain",     0.5f,  0.5f,  0,  kDefault) /* 17 */ \
    X(kMasterParamHighShelfFreq,    "HighShelfFreq",    "Freq",     0.9f,  0.9f,  0,  kDefault) /* 18 */ \
    X(kMasterParamHighShelfGain,    "HighShelfGain",    "Gain",     0.5f,  0.5f,  0,  kDefault) /* 19 */ \
    X(kMasterParamPeak1Freq,        "Peak1Freq",        "Freq",     0.3f,  0.3f,  0,  kDefault) /* 20 */ \
    X(kMasterParamPeak1Gain,        "Peak1Gain",        "Gain",     0.5f,  0.5f,  0,  kDefault) /* 21 */ \
    X(kMasterParamPeak1Q,           "Peak1Q",           "Q",        0.5f,  0.5f,  0,  kDefault) /* 22 */ \
    X(kMasterParamPeak2Freq,        "Peak2Freq",        "Freq",     0.7f,  0.7f,  0,  kDefault) /* 23 */ \
    X(kMasterParamPeak2Gain,        "Peak2Gain",        "Gain",     0.5f,  0.5f,  0,  kDefault) /* 24 */ \
    X(kMasterParamPeak2Q,           "Peak2Q",           "Q",        0.5f,  0.5f,  0,  kDefault) /* 25 */ \
    X(kMasterParamEQBypass,         "EQBypass",         "Bypass",   0.0f,  0.0f,  2,  kOnOff)   /* 26 */ \
    X(kMasterParamReverbSize,       "ReverbSize",       "Size",     0.5f,  0.5f,  0,  kDefault) /* 27 */ \
    X(kMasterParamReverbDamp,       "ReverbDamp",       "Damp",     0.5f,  0.5f,  0,  kDefault) /* 28 */ \
    X(kMasterParamReverbDry,        "ReverbDry",        "Dry",      0.6f,  0.6f,  0,  kDefault) /* 29 */ \
    X(kMasterParamReverbWet,        "ReverbWet",        "Wet",      0.3f,  0.3f,  0,  kDefault) /* 30 */ \
    X(kMasterParamReverbWidth,      "ReverbWidth",      "Width",    1.0f,  1.0f,  0,  kDefault) /* 31 */ \
    X(kMasterParamReverbMode,       "ReverbMode",       "Mode",     0.0f,  0.0f,  2,  kOnOff)   /* 32 */ \
    X(kMasterParamReverbBypass,     "ReverbBypass",     "Bypass",   0.0f,  0.0f,  2,  kOnOff)   /* 33 */ \
    X(kMasterParamPFCMode,          "PFCMode",          "Mode",     1.0f,  1.0f,  3,  kDefault) /* 34 */ \
    X(kMasterParamPFCBypass,        "PFCBypass",        "Bypass",   0.0f,  0.0f,  2,  kOnOff)   /* 35 */ \
    X(kMasterParamFlangerSpeed,     "FlangerSpeed",     "Speed",    0.4f,  0.4f,  0,  kDefault) /* 36 */ \
    X(kMasterParamFlangerDepth,     "FlangerDepth",     "Depth",    0.45f, 0.45f, 0,  kDefault) /* 37 */ \
    X(kMasterParamFlangerCenter,    "FlangerCenter",    "Center",   0.0f,  0.0f,  0,  kDefault) /* 38 */ \
    X(kMasterParamFlangerFeedback,  "FlangerFeedback",  "Feedback", 0.9f,  0.9f,  0,  kDefault) /* 39 */ \
    X(kMasterParamFlangerDryWet,    "FlangerDryWet",    "DryWet",   1.0f,  1.0f,  0,  kDefault) /* 40 */ \
    X(kMasterParamFlangerPhase,     "FlangerPhase",     "Phase",    0.5f,  0.5f,  0,  kDefault) /* 41 */ \
    X(kMasterParamPhaserSpeed,      "PhaserSpeed",      "Speed",    0.2f,  0.2f,  0,  kDefault) /* 42 */ \
    X(kMasterParamPhaserDepth,      "PhaserDepth",      "Depth",    0.5f,  0.5f,  0,  kDefault) /* 43 */ \
    X(kMasterParamPhaserFeedback,   "PhaserFeedback",   "Feedback", 0.8f,  0.8f,  0,  kDefault) /* 44 */ \
    X(kMasterParamPhaserQ,          "PhaserQ",          "Q",        0.4f,  0.4f,  0,  kDefault) /* 45 */ \
    X(kMasterParamPhaserDryWet,     "PhaserDryWet",     "DryWet",   1.0f,  1.0f,  0,  kDefault) /* 46 */ \
    X(kMasterParamPhaserPhase,      "PhaserPhase",      "Phase",    0.5f,  0.5f,  0,  kDefault) /* 47 */ \
    X(kMasterParamReserved,         "",                 "",         0.0f,  0.0f,  0,  kDefault) /* 48: empty key and label; nothing reads it */ \
    X(kMasterParamShaperBypass,     "ShaperBypass",     "Bypass",   0.0f,  0.0f,  2,  kOnOff)   /* 49 */
// clang-format on

// Index constants of the master parameters, named after their keys.
enum OVMasterParam : int32_t { OV_MASTER_PARAM_TABLE(ORVO_PARAM_INDEX) kMasterParamCount };
static_assert(kMasterParamCount == 50, "the master group has 50 parameters");

// The row of master parameter idx (0 .. kMasterParamCount - 1).
const AudioParamSpec& masterParamSpec(int32_t idx);

// Defines group as "OVMasterParamGroup" with the table's 50 parameters, unless it is already
// defined (then it is left as it is).
void defineOVMasterParamGroup(AudioParamGroup& group);

}  // namespace orvo
