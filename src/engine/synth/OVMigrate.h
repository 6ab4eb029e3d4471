// The synthesizer's bank migration: adapts values stored by older versions of the bank format.
#pragma once

#include "engine/core/AudioProgram.h"

namespace orvo {

void OVMigrateKV(AudioProgram* program, AudioParamGroup* group, const char* version, const char* key, float& value,
                 std::optional<std::vector<uint8_t>>& blob);

}  // namespace orvo
