// The sizes of the synthesizer programs' parameter groups, and the checked decode of a coded
// parameter reference (the modulation wheel's and the XY pad's targets stored in a program).
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core/AudioParam.h"

namespace orvo {

// The number of parameters of group (voice, master, auto-play); 0 for a group that does not exist.
int32_t groupParamCount(int32_t group) noexcept;

// The parameter a coded reference names, when it names one: the value is finite and decodes
// to group 0 or 1 with an index inside that group. References come unchecked from banks, patch
// files, links and MIDI files (0.9 decodes to parameter 400 of the 50 of the master group).
std::optional<CodedParamRef> decodeValidParamRef(float value) noexcept;

}  // namespace orvo
