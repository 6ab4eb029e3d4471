// The low-frequency oscillator of the synthesizer voice: four table waves, a random wave, a
// fade-in delay and an optional phase taken from the note's start time.
//
// How it works: the LFO steps once per control step. It reads the full-resolution sub-table of
// its wave store (shared by the same LFO of every voice of the instrument) at an integer phase,
// without interpolation, and advances the phase by length / period table samples, where the
// period is rate / (40 f^2) control steps (0..40 Hz for f in 0..1). The random wave holds one
// value per cycle, drawn from the LFO's own 32-bit generator at every wrap. A delay fades the
// output in linearly over 4 d seconds. With a start time (the note time in control steps) the
// phase starts where a cycle running since time 0 would be, so synced notes move in step.
#pragma once

#include <cstdint>

#include "engine/mod/NoteOperator.h"

namespace orvo {

class WaveTable;

// The waves of an LFO by the index of its wave parameter.
enum class LFOWave : int32_t { Sin = 0, Saw = 1, Sqr = 2, Tri = 3, Rand = 4 };
constexpr int32_t kLFOWaveCount = 5;

// The wave index of a stored wave parameter: floor(w * 5), at most 4; -1 when negative (selects
// nothing).
int32_t lfoWaveIndex(float w);
// "sin", "saw", "sqr", "tri" or "rand" for a wave parameter value; an empty text when negative.
void LFOWaveDisplayFunction(float value, char* buffer);

// The random generators' step (32-bit unsigned wrap-around).
constexpr uint32_t lfoRandomStep(uint32_t seed) { return seed * 1103515345u + 12957u; }
// A generator state as a value in -1..1.
inline float lfoRandomValue(uint32_t seed) { return static_cast<float>(static_cast<int32_t>(seed)) * 4.6566e-10f; }

class LFO final : public NoteOperator {
public:
    // store: the wave store of this LFO position (one sub-table), not owned; selects the sine.
    explicit LFO(WaveTable* store);

    // Starts a note. rate: control steps per second; frequency, wave, delay: the program's
    // normalised values; time: 0 to start the cycle at the note, or the note's start time in
    // control steps (double, so that the phase stays exact after days of running).
    virtual void init(float rate, float frequency, float wave, float delay, double time);
    // Takes a new rate or wave while the note plays; the phase continues.
    virtual void update(float rate, float frequency, float wave);
    // One control step (held or released alike).
    void calcOff() override {
        if (ramp < 1.0f) ramp += delayIncrement;
        if (random) {
            output = ramp * randomValue;
        } else {
            // The phase stays in 0 .. length; the index is limited to the table all the same.
            int32_t i = static_cast<int32_t>(phase);
            if (i > tableLength - 1) i = tableLength - 1;
            output = ramp * table[i < 0 ? 0 : i];
        }
        phase += increment;
        if (phase >= length) wrap();
    }

    // The current value, -1..1 times the fade-in ramp: the one value that other parts read. The
    // voice scales it in place after the step; the next step recomputes it.
    float output = 0.0f;

    float getPhase() const { return phase; }
    float getIncrement() const { return increment; }
    float getPeriod() const { return period; }
    float getRamp() const { return ramp; }
    float getDelayIncrement() const { return delayIncrement; }
    bool isRandom() const { return random; }
    uint32_t getSeed() const { return seed; }
    float getRandomValue() const { return randomValue; }

    // The seed shared by all LFOs of the process; each random note draws its LFO's seed from it.
    static uint32_t randSeedIdx;

private:
    // Wave selection of init and update; a negative index keeps the wave.
    void selectWave(float wave);
    // Period and increment for a rate and frequency; a rate that gives no finite increment holds.
    void setRate(float rate, float frequency);
    // The phase passed the length: back into the table, and a new random value.
    void wrap();

    WaveTable* store;
    const float* table = nullptr;
    int32_t tableLength = 0;
    float phase = 0.0f;
    float increment = 0.0f;
    float length = 0.0f;
    float period = 0.0f;
    float delayIncrement = 0.0f;
    float ramp = 1.0f;
    bool random = false;
    uint32_t seed = 0;
    float randomValue = 0.0f;
};

}  // namespace orvo
