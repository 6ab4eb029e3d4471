// The synthesizer instrument's construction and its answers to the performer.
#include "engine/synth/OVInstrument.h"

#include "engine/fx/OVMaster.h"
#include "engine/fx/OVMasterParams.h"
#include "engine/mod/OVArpeggioParams.h"
#include "engine/mod/OVSynthParams.h"
#include "engine/synth/OVMigrate.h"
#include "engine/voice/OVSynth.h"
#include "engine/synth/ProgramLayout.h"

namespace orvo {

// Builds the synthesizer instrument around one edit program of three groups. The constructor works
// from the inside out: program, wave stores, voices, master section, bank. Voices and master
// receive raw pointers into the program and the stores, which the instrument owns, and createBank
// copies the finished program, so it comes last. The unison and auto-play answers read the edit
// program at the time of the call.
void defineSynthProgram(AudioProgram& prg) {
    ORVO_ASSERT(prg.getNumParamGroups() == kSynthParamGroups);
    defineOVSynthParamGroup(prg.group(kVoiceGroup));
    defineOVMasterParamGroup(prg.group(kMasterGroup));
    defineOVArpeggioParamGroup(prg.group(kAutoPlayGroup));
}

// Loads the text into a throwaway bank, so no instrument's programs are touched. The migration
// hook has to be set before loadText, which would otherwise read old values without it.
int32_t readableSynthBankPrograms(std::string_view text) {
    AudioProgram layout(kSynthParamGroups);
    layout.setName("default");
    defineSynthProgram(layout);
    AudioBank bank(OVInstrument::kBankPrograms, layout);
    bank.setMigrationHook(OVMigrateKV);
    return bank.loadText(text, 0);
}

OVInstrument::OVInstrument(int32_t voiceCount, float sampleRate, int16_t channels, uint32_t maxFrames,
                           uint32_t raster, AudioTime* clock, WaveTablePathFunction pathFunction)
    : AudioInstrument(voiceCount, sampleRate, channels, static_cast<int32_t>(maxFrames), clock) {
    auto prg = std::make_unique<AudioProgram>(kSynthParamGroups);
    prg->setName("default");
    defineSynthProgram(*prg);
    // Taken before the move, which leaves prg null; the program object itself stays at its
    // address, so the group pointers handed out below remain good.
    AudioProgram* edit = prg.get();
    setProgram(std::move(prg));

    // Stores 0, 1, 4 and 5 feed oscillators (ten band-limited sub-tables), the others LFOs (one).
    const int32_t oneTable[1] = {OVSubTabLength[0]};
    for (int32_t i = 0; i < 8; ++i) {
        const bool oscillator = i == 0 || i == 1 || i == 4 || i == 5;
        stores[static_cast<size_t>(i)] = oscillator
            ? std::make_unique<WaveTable>(OVWaveCount, OVSubTableCount, OVSubTabLength, pathFunction)
            : std::make_unique<WaveTable>(OVWaveCount, 1, oneTable, pathFunction);
    }
    // Positional, in the store order 0 to 7. The same eight pointers go to each voice, so the
    // number of wave stores does not grow with voiceCount.
    const OVSynthWaveStores voiceStores{stores[0].get(), stores[1].get(), stores[2].get(), stores[3].get(),
                                        stores[4].get(), stores[5].get(), stores[6].get(), stores[7].get()};
    for (int32_t v = 0; v < voiceCount; ++v)
        setGenerator(v, std::make_unique<OVSynth>(sampleRate, channels, maxFrames, raster,
                                                  &edit->group(kVoiceGroup), voiceStores));

    // The master's modulation wave: the triangle (wave 2), whose peak is exactly 1.
    stores[8] = std::make_unique<WaveTable>(OVWaveCount, 1, oneTable, pathFunction);
    stores[8]->selectWave(2);
    setMaster(std::make_unique<OVMaster>(sampleRate, channels, maxFrames, &edit->group(kMasterGroup), clock,
                                         stores[8].get()));

    createBank(kBankPrograms);
    getBank()->setMigrationHook(OVMigrateKV);
}

OVInstrument::~OVInstrument() = default;

// Accepts 0 to 8; the instrument keeps ownership of the store.
WaveTable* OVInstrument::getWaveStore(int32_t idx) const {
    ORVO_ASSERT(idx >= 0 && idx < kStores);
    return stores[static_cast<size_t>(idx)].get();
}

int32_t OVInstrument::getUnisono() { return ovUnisono(getProgram()->group(kVoiceGroup)); }
int32_t OVInstrument::getUnisonoDelay() { return ovUnisonoDelay(getProgram()->group(kVoiceGroup)); }
float OVInstrument::getUnisonoPan() { return ovUnisonoPan(getProgram()->group(kVoiceGroup)); }
float OVInstrument::getUnisonoDetune() { return ovUnisonoDetune(getProgram()->group(kVoiceGroup)); }

// Goes through the shared predicate, so a value of exactly 0.5 counts as on here as it does
// elsewhere.
bool OVInstrument::isAutoPlay() { return arpeggiatorIsOn(getProgram()->group(kAutoPlayGroup)); }

}  // namespace orvo
