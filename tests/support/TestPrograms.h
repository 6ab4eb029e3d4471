// A program layout shaped like the synthesizer's (voice, master and arpeggiator groups), for
// tests and fuzz targets of programs and banks before the real groups are defined.
#pragma once

#include <cstdint>

#include "engine/core/AudioBank.h"

using namespace orvo;

namespace orvotest {

constexpr int32_t kVoiceParams = 142;
constexpr int32_t kMasterParams = 50;
constexpr int32_t kArpParams = 11;
constexpr int32_t kArpOnParam = 0;       // "ArpOn", a switch carrying the 16-byte held-key map
constexpr int32_t kArpOnDataLen = 16;
constexpr int32_t kVoiceSwitchParam = 5; // "Osc1Sync", a discrete 2-step parameter

// Defines the three groups of prg (which must have 3 undefined groups).
void defineSynthLikeProgram(AudioProgram& prg);
// A bank of n programs of that layout with the synthesizer's migration hook.
AudioBank makeSynthLikeBank(int32_t n);

}  // namespace orvotest
