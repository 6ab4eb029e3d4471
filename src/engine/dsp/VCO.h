// The voice's wavetable oscillator: wave and sub-table choice per note, and the renderer's read head.
//
// How it works: a VCO plays one of the twenty waves of its wave store, shared by the same
// oscillator of all voices. At a note or when pitch, detune, wave or FM amount change, calcVars
// picks the band-limited sub-table with the most partials whose highest partial stays below
// Nyquist at the oscillator's frequency (widened by the FM amount), and hands the voice its
// length (vars[0]), the pulse flag (vars[1]) and the table (tables[0]). The control step turns
// the frequency into a phase increment in table samples per frame; the block renderer reads the
// table with a VCORun (VCO::beginRender), four frames at a time.
//
// The phase is a 32-bit unsigned fraction of the cycle (2^32 = one cycle): the wrap-around of
// unsigned arithmetic is the exact wrap of the cycle, however large the step, the FM depth or the
// pitch modulation, and the table index floor(phase * length / 2^32) (for the power-of-two
// lengths of the sub-tables, the top bits of the phase) always lies inside the table. A change
// of sub-table keeps the position in the cycle as it is (the rescaling of a phase counted in
// table samples by new length / old length is implicit).
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/AudioParam.h"
#include "engine/dsp/BlockOperator.h"
#include "engine/dsp/Float4.h"
#include "engine/dsp/WaveTable.h"

namespace orvo {

// The waves by wave number: the display texts of the wave parameters, in wave-file order.
inline constexpr const char* VCOWaveNames[OVWaveCount] = {"saw", "sqr", "tri",  "sin", "raz", "org1", "org2",
                                                          "mod5", "fly", "stk", "mod4", "fiz", "fuz", "zir",
                                                          "qra", "nui", "p&p", "1qq", "uil", "off"};

// Display text of a wave parameter: the name of wave floor(value * 20), limited to 0..19.
void VCOWaveDisplayFunction(float value, char* buffer);

// One oscillator's read head during a render call: the block renderer copies it into a local
// (VCO::beginRender), reads four frames per call and writes it back (VCO::endRender).
struct VCORun {
    const float* table = nullptr;  // the chosen sub-table
    uint32_t phase = 0;            // fraction of the cycle, 2^32 = one cycle
    uint64_t length = 0;           // of the table
    float cyclesPerSample = 0.0f;  // 1 / table length

    // The phase steps for steps of `samples` table samples (one frame's increment, a pulse
    // offset or an FM deviation, four frames at once): the fraction of a cycle that remains after
    // whole cycles, as 32 bits. Any float gives a defined step: beyond +-2^30 cycles (and NaN)
    // the step is 0.
    static UInt4 phaseSteps(Float4 samples, float cyclesPerSample) {
        const Float4 whole = splat4(1073741824.0f);  // 2^30: every float this large is whole
        const Float4 c = samples * cyclesPerSample;
#if defined(__SSE2__)
        // The lanes beyond +-2^30 (whole, so their step is 0) and NaN lanes are masked at the
        // end, off the conversions' path; the processor's conversion gives them a defined value.
        const Int4 inRange = abs4(c) <= whole;
        const Float4 frac = c - _mm_cvtepi32_ps(_mm_cvttps_epi32(c));
        // Within the range frac is exact and lies in (-1, 1), so frac * 2^31 fits an int32.
        const Int4 fixed = __builtin_bit_cast(Int4, _mm_cvttps_epi32(frac * 2147483648.0f)) & inRange;
#else
        const Float4 cc = max4(min4(c, whole), -whole);  // NaN goes to the limit too
        const Float4 frac = cc - __builtin_convertvector(__builtin_convertvector(cc, Int4), Float4);
        // frac is exact and lies in (-1, 1), so frac * 2^31 fits an int32.
        const Int4 fixed = __builtin_convertvector(frac * 2147483648.0f, Int4);
#endif
        return __builtin_convertvector(fixed, UInt4) << 1;
    }

    // The index of a phase: floor(phase * length / 2^32), always inside the table.
    uint32_t indexOf(uint32_t p) const { return static_cast<uint32_t>((static_cast<uint64_t>(p) * length) >> 32); }
};

class VCO : public BlockOperator {
public:
    // Inputs, in order.
    static constexpr int32_t kInputPitch = 0;       // value p: 4p - 2 octaves
    static constexpr int32_t kInputDetune = 1;      // value d: (d - 0.5) / 12 octave
    static constexpr int32_t kInputFM = 2;          // FM amount a: widens the band-limit margin by 11000 a^2 Hz
    static constexpr int32_t kInputVolume = 3;      // wired, read by the voice
    static constexpr int32_t kInputWave = 4;        // floor(w * 20), limited to 0..19
    static constexpr int32_t kInputPulseWidth = 5;  // wired, read by the voice's control step
    static constexpr int32_t kInputs = 6;
    // Vars.
    static constexpr int32_t kVarLength = 0;  // the chosen sub-table's length, as float
    static constexpr int32_t kVarPulse = 1;   // 1 when the pulse is played from the saw, else 0
    // The wave played as a pulse by a pulse-capable oscillator, and the saw it is made from.
    static constexpr int32_t kWaveSquare = 1;
    static constexpr int32_t kWaveSaw = 0;
    // Margin of the band limit per FM amount squared, in Hz.
    static constexpr float kFMBandMargin = 11000.0f;

    // The store is not owned and must outlive the oscillator.
    explicit VCO(WaveTable* waveStore);

    void calcVars() override;
    // Phase 0, then the base's init (which chooses wave and sub-table).
    void init(float sampleRate, float frequency, float velocity) override;
    // frequency > 0: a new note frequency (recomputes); otherwise as applyChangedInputs. The
    // position in the cycle is kept.
    void update(float frequency, float velocity) override;
    // Recomputes when pitch, detune, wave or FM amount changed, keeping the position in the cycle.
    void applyChangedInputs() override;

    static AudioParamDisplayFunction getWaveDisplayFunction() { return VCOWaveDisplayFunction; }
    // The highest fundamental that sub-table subIdx serves: sampleRate / 2 / OVPartTab[subIdx] - 1.
    static float freqLimitFor(int32_t subIdx, float sampleRate);

    void setPulseCapable(bool capable) { pulseCapable = capable; }
    bool isPulseCapable() const { return pulseCapable; }
    bool isPulseMode() const { return vars[kVarPulse] != 0.0f; }
    WaveTable* getWaveStore() const { return waveStore; }
    // The chosen sub-table, its length (-1 before the first choice) and the table itself.
    int32_t getSubTable() const { return subTable; }
    int32_t getTableLength() const { return tableLength; }
    const float* getTable() const { return tables[0]; }
    // The note frequency after pitch and detune, in Hz.
    float getOscFrequency() const { return oscFrequency; }

    // The phase as a fraction of the cycle (2^32 = one cycle), and as table samples of the
    // chosen sub-table: for the tests, as the renderer takes and returns the phase through
    // beginRender and endRender.
    uint32_t getPhase() const { return phase; }
    void setPhase(uint32_t p) { phase = p; }
    double getPhaseInSamples() const;

    // The read head for the block renderer (after init), and its write-back.
    VCORun beginRender() const;
    void endRender(const VCORun& run) { phase = run.phase; }

private:
    WaveTable* waveStore = nullptr;
    int32_t tableLength = -1;
    float oscFrequency = 0.0f;
    bool pulseCapable = false;
    int32_t subTable = -1;
    uint32_t phase = 0;
    // Highest fundamental per sub-table at limitsRate (computed per oscillator, not shared).
    std::array<float, OVSubTableCount> freqLimits{};
    float limitsRate = 0.0f;
};

}  // namespace orvo
