// The master parameters of a synthesizer program (its group 1, "OVMasterParamGroup"): their
// index constants and the one table of keys, labels, initial and default values, steps and
// display functions.
#pragma once

#include <cstdint>

#include "engine/core/AudioParam.h"

// Index constants of the master parameters, named after their keys.
enum OVMasterParam : int32_t {
    kMasterParamMasterVolume = 0,
    kMasterParamMasterPan = 1,
    kMasterParamDelayLeft = 2,
    kMasterParamDelayRight = 3,
    kMasterParamDelayFeedback = 4,
    kMasterParamDelayXFeedback = 5,
    kMasterParamDelayHiCut = 6,
    kMasterParamDelayMix = 7,
    kMasterParamDelaySync = 8,
    kMasterParamDelayLeftSync = 9,
    kMasterParamDelayRightSync = 10,
    kMasterParamDelayDecouple = 11,
    kMasterParamChorusSpeed = 12,
    kMasterParamChorusDepth = 13,
    kMasterParamDistortionDrive = 14,
    kMasterParamDistortionDryWet = 15,
    kMasterParamLowShelfFreq = 16,
    kMasterParamLowShelfGain = 17,
    kMasterParamHighShelfFreq = 18,
    kMasterParamHighShelfGain = 19,
    kMasterParamPeak1Freq = 20,
    kMasterParamPeak1Gain = 21,
    kMasterParamPeak1Q = 22,
    kMasterParamPeak2Freq = 23,
    kMasterParamPeak2Gain = 24,
    kMasterParamPeak2Q = 25,
    kMasterParamEQBypass = 26,
    kMasterParamReverbSize = 27,
    kMasterParamReverbDamp = 28,
    kMasterParamReverbDry = 29,
    kMasterParamReverbWet = 30,
    kMasterParamReverbWidth = 31,
    kMasterParamReverbMode = 32,
    kMasterParamReverbBypass = 33,
    kMasterParamPFCMode = 34,
    kMasterParamPFCBypass = 35,
    kMasterParamFlangerSpeed = 36,
    kMasterParamFlangerDepth = 37,
    kMasterParamFlangerCenter = 38,
    kMasterParamFlangerFeedback = 39,
    kMasterParamFlangerDryWet = 40,
    kMasterParamFlangerPhase = 41,
    kMasterParamPhaserSpeed = 42,
    kMasterParamPhaserDepth = 43,
    kMasterParamPhaserFeedback = 44,
    kMasterParamPhaserQ = 45,
    kMasterParamPhaserDryWet = 46,
    kMasterParamPhaserPhase = 47,
    kMasterParamReserved = 48,  // empty key and label; nothing reads it
    kMasterParamShaperBypass = 49,
    kMasterParamCount = 50,
};

// The row of master parameter idx (0 .. kMasterParamCount - 1).
const AudioParamSpec& masterParamSpec(int32_t idx);

// Defines group as "OVMasterParamGroup" with the table's 50 parameters, unless it is already
// defined (then it is left as it is).
void defineOVMasterParamGroup(AudioParamGroup& group);
