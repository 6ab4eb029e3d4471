// The synthesizer instrument: synth voices sharing eight wave stores, the master chain, the
// three-group program and its 288-program bank.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/render/AudioInstrument.h"
#include "engine/dsp/WaveTable.h"

namespace orvo {

// Defines the synthesizer's parameter groups (voice, master, auto-play) in prg, a program of
// kSynthParamGroups groups: the layout of the edit program and of every program of the bank.
void defineSynthProgram(AudioProgram& prg);

// How many programs of a bank text read in full, read as the instrument reads its bank (into
// kBankPrograms programs of the synthesizer's layout, old versions migrated); 0 when its header
// cannot be read.
int32_t readableSynthBankPrograms(std::string_view text);

class OVInstrument final : public AudioInstrument {
public:
    static constexpr int32_t kBankPrograms = 288;  // nine banks of 32

    // pathFunction maps wave 0..19 to its file.
    OVInstrument(int32_t voiceCount, float sampleRate, int16_t channels, uint32_t maxFrames, uint32_t raster,
                 AudioTime* clock, WaveTablePathFunction pathFunction);
    ~OVInstrument() override;

    // Unison answers from the edit program's voice parameters, and the arpeggiator's switch.
    int32_t getUnisono() override;
    int32_t getUnisonoDelay() override;
    float getUnisonoPan() override;
    float getUnisonoDetune() override;
    bool isAutoPlay() override;

    // Store 0..7 of the voices (oscillators 1, 2, LFOs 1, 2, oscillators 3, 4, LFOs 3, 4) and 8,
    // the master section's modulation wave.
    WaveTable* getWaveStore(int32_t idx) const;

private:
    static constexpr int32_t kStores = 9;
    std::array<std::unique_ptr<WaveTable>, kStores> stores;
};

}  // namespace orvo
