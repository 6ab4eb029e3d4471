// The synthesizer-shaped program layout of the tests.
#include "support/TestPrograms.h"

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/synth/OVMigrate.h"
#include "engine/synth/ProgramLayout.h"

using namespace orvo;

namespace orvotest {

namespace {

// Keys are literals in the real tables; generated ones live as long as the process.
const char* keyFor(const char* prefix, int i) {
    // The map is never destroyed, so the pointers handed out stay usable even while other static
    // objects are being torn down.
    static auto* keys = new std::map<std::string, std::string>();  // nodes never move
    std::string k = std::string(prefix) + std::to_string(i);
    // A repeated prefix and index finds the existing entry, so every program of a bank gets the
    // same pointer for "Voice20".
    return keys->try_emplace(k, k).first->second.c_str();
}

struct Named {
    int32_t idx;
    const char* key;
};

const Named kVoiceNames[] = {
    {0, "Osc1Pitch"}, {1, "Osc2Pitch"}, {2, "Osc1Wave"},   {3, "Osc2Wave"},        {4, "OscMix"},
    {5, "Osc1Sync"},  {6, "Lfo1Wave"},  {7, "Lfo2Wave"},   {8, "VcfEnvelope"},     {9, "VcfType"},
    {kVoiceParamSynthVolume, "SynthVolume"}, {kVoiceParamSynthPan, "SynthPan"},
};
const Named kMasterNames[] = {
    {0, "MasterVolume"}, {1, "MasterPan"}, {kMasterParamEQBypass, "EQBypass"}, {kMasterParamReverbBypass, "ReverbBypass"},
};

// Names come from the table where it has an entry, otherwise from prefix and index. Defaults
// repeat every seven parameters: index 9 gets 2/7, and none reaches 1.
void defineGroup(AudioParamGroup& g, const char* name, int32_t n, const char* prefix, const Named* names,
                 size_t nameCount) {
    g.allocate(n, name);
    std::vector<const char*> keys(static_cast<size_t>(n), nullptr);
    // The index is not checked, so each entry of a names table must lie in 0..n-1.
    for (size_t i = 0; i < nameCount; ++i) keys[static_cast<size_t>(names[i].idx)] = names[i].key;
    for (int32_t i = 0; i < n; ++i) {
        const char* key = keys[static_cast<size_t>(i)];
        if (!key) key = keyFor(prefix, i);
        // Defaults spread over 0..1 so that round trips see distinct values.
        g.param(i).define(static_cast<float>(i % 7) / 7.0f, key, key);
    }
    g.setInitialized();
}

}  // namespace

void defineSynthLikeProgram(AudioProgram& prg) {
    defineGroup(prg.group(kVoiceGroup), "OVSynthParamGroup", kVoiceParams, "Voice", kVoiceNames,
                std::size(kVoiceNames));
    // Must follow defineGroup, which gave this parameter the continuous default 5/7; the second
    // define makes it a two-step switch that starts at 0.
    prg.group(kVoiceGroup).param(kVoiceSwitchParam).define(0.0f, "Osc1Sync", "Sync", 2, OnOffDisplayFunction);
    defineGroup(prg.group(kMasterGroup), "OVMasterParamGroup", kMasterParams, "Master", kMasterNames,
                std::size(kMasterNames));

    AudioParamGroup& arp = prg.group(kAutoPlayGroup);
    arp.allocate(kArpParams, "OVArpeggioParamGroup");
    arp.param(kArpOnParam).define(0.0f, "ArpOn", "On", 2, OnOffDisplayFunction);
    arp.param(kArpOnParam).defineData(kArpOnDataLen);
    // Starts at 1 to leave the switch at index 0 as defined above; the generated keys run from
    // "Arp1" to "Arp10".
    for (int32_t i = 1; i < kArpParams; ++i) {
        const char* key = keyFor("Arp", i);
        arp.param(i).define(0.5f, key, key);
    }
    arp.setInitialized();
}

// Programs in the bank are defined identically, defaults included.
AudioBank makeSynthLikeBank(int32_t n) {
    AudioBank bank(n, kSynthParamGroups);
    for (int32_t i = 0; i < n; ++i) defineSynthLikeProgram(bank.program(i));
    bank.setMigrationHook(OVMigrateKV);
    return bank;
}

}  // namespace orvotest
