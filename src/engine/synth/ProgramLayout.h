// The group indices of the synthesizer's programs, and the parameter indices that code outside
// the groups' own tables (the bank migration) has to name.
#pragma once

#include <cstdint>

#include "engine/fx/OVMasterParams.h"  // kMasterParamEQBypass, kMasterParamReverbBypass
#include "engine/mod/OVSynthParams.h"  // kVoiceParamSynthVolume, kVoiceParamSynthPan

namespace orvo {

constexpr int32_t kVoiceGroup = 0;     // "OVSynthParamGroup"
constexpr int32_t kMasterGroup = 1;    // "OVMasterParamGroup"
constexpr int32_t kAutoPlayGroup = 2;  // "OVArpeggioParamGroup"
constexpr int32_t kSynthParamGroups = 3;

constexpr int32_t kSynthProgramCount = 288;

}  // namespace orvo
