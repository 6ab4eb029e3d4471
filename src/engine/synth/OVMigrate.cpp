// Migration of bank values from format versions 1.0 to 2.x.
#include "engine/synth/OVMigrate.h"

#include <cmath>
#include <cstring>

#include "engine/core/SaturatingIndex.h"
#include "engine/synth/ProgramLayout.h"

namespace orvo {

namespace {

bool isKey(const char* key, const char* a, const char* b = nullptr) {
    return std::strcmp(key, a) == 0 || (b && std::strcmp(key, b) == 0);
}

// A parameter write into another parameter of the program, when the layout has it.
void writeParam(AudioParamGroup* group, int32_t idx, float v) {
    if (group && group->isInitialized() && idx < group->getNumParams()) group->param(idx).setValue(v);
}

// Held-key maps of versions before 2.4 started three octaves lower: keys 0..76 move up 36.
std::vector<uint8_t> shiftKeyMap(const std::vector<uint8_t>& old) {
    std::vector<uint8_t> map(16, 0);
    const size_t oldWords = old.size() / 4;
    for (int k = 0; k <= 76; ++k) {
        const size_t w = static_cast<size_t>(k) / 32;
        if (w >= oldWords) break;
        // 32-bit words in the machine's (little-endian) byte order: key k is bit k % 32 of word k / 32.
        const uint32_t word = static_cast<uint32_t>(old[4 * w]) | static_cast<uint32_t>(old[4 * w + 1]) << 8 |
                              static_cast<uint32_t>(old[4 * w + 2]) << 16 | static_cast<uint32_t>(old[4 * w + 3]) << 24;
        if (word & (1u << (k % 32))) {
            const int n = k + 36;
            map[static_cast<size_t>(n / 8)] |= static_cast<uint8_t>(1u << (n % 8));
        }
    }
    return map;
}

}  // namespace

void OVMigrateKV(AudioProgram* program, AudioParamGroup* group, const char* version, const char* key, float& value,
                 std::optional<std::vector<uint8_t>>& blob) {
    const bool v10 = std::strcmp(version, "1.0") == 0;
    const bool v11or12 = std::strcmp(version, "1.1") == 0 || std::strcmp(version, "1.2") == 0;

    if (v10 && isKey(key, "Osc1Pitch", "Osc2Pitch")) value = value * 0.5f + 0.25f;
    if (v10 && isKey(key, "Lfo1Wave", "Lfo2Wave")) value = value * 3.0f * 0.25f;
    // Version 1.0 had four waves: the old step is read as a discrete parameter reads it
    // (int(3 v + 0.001)), so that "0.333333" in a file is still wave 1 and not 0.99999 of it.
    if (v10 && isKey(key, "Osc1Wave", "Osc2Wave"))
        value = static_cast<float>(truncToInt(value * 3.0f + 0.001f)) / 20.0f;
    if (v10 && isKey(key, "OscMix")) value = 1.0f - value;
    if (v11or12 && isKey(key, "Osc1Wave", "Osc2Wave")) {
        const float n = std::floor(value * 10.0f);
        value = n >= 9.0f ? 1.0f : n / 20.0f;
    }
    if ((v10 || v11or12) && isKey(key, "VcfEnvelope")) value = value * 0.25f + 0.5f;
    if ((v10 || v11or12) && isKey(key, "VcfType")) value = 6.0f / 7.0f;
    if (std::strncmp(version, "2.4", 3) < 0 && isKey(key, "ArpOn") && blob) blob = shiftKeyMap(*blob);

    const bool v1or2 = std::strncmp(version, "1.", 2) == 0 || std::strncmp(version, "2.", 2) == 0;
    if (v1or2 && isKey(key, "MasterVolume")) {
        if (program && program->getNumParamGroups() > kVoiceGroup)
            writeParam(&program->group(kVoiceGroup), kVoiceParamSynthVolume, value);
        writeParam(group, kMasterParamEQBypass, 1.0f);
        writeParam(group, kMasterParamReverbBypass, 1.0f);
    }
    if (v1or2 && isKey(key, "MasterPan") && program && program->getNumParamGroups() > kVoiceGroup)
        writeParam(&program->group(kVoiceGroup), kVoiceParamSynthPan, value);
}

}  // namespace orvo
