// The voice's low-frequency oscillator: wave selection, rate, start phase, fade-in, random wave.
#include "engine/mod/LFO.h"

#include <cmath>
#include <cstdio>

#include "engine/core/AudioParam.h"
#include "engine/core/SaturatingIndex.h"
#include "engine/dsp/WaveTable.h"

namespace orvo {

namespace {

const char* const kWaveNames[kLFOWaveCount] = {"sin", "saw", "sqr", "tri", "rand"};
// The store's wave (the oscillators' numbering: 0 saw, 1 sqr, 2 tri, 3 sin) for each table wave.
constexpr int32_t kStoreWave[kLFOWaveCount - 1] = {3, 0, 1, 2};
constexpr int32_t kSineWave = 3;

}  // namespace

uint32_t LFO::randSeedIdx = 0;

int32_t lfoWaveIndex(float w) {
    const float f = std::floor(w * 5.0f);
    if (f < 0.0f) return -1;
    return toIndex(f, kLFOWaveCount);  // NaN gives 0
}

void LFOWaveDisplayFunction(float value, char* buffer) {
    const int32_t idx = lfoWaveIndex(value);
    std::snprintf(buffer, kDisplayBufferSize, "%s", idx < 0 ? "" : kWaveNames[idx]);
}

LFO::LFO(WaveTable* store) : store(store) {
    ORVO_ASSERT(store != nullptr);
    store->selectWave(kSineWave);
    table = store->getTable(0);
    tableLength = store->getTableLen(0);
    length = static_cast<float>(tableLength);
}

void LFO::selectWave(float wave) {
    const int32_t idx = lfoWaveIndex(wave);
    if (idx < 0) {
        random = false;
        return;
    }
    random = idx == static_cast<int32_t>(LFOWave::Rand);
    if (!random) store->selectWave(kStoreWave[idx]);
}

void LFO::setRate(float rate, float frequency) {
    period = rate / (40.0f * frequency * frequency);
    increment = length / period;
    if (!std::isfinite(increment)) increment = 0.0f;
}

void LFO::init(float rate, float frequency, float wave, float delay, double time) {
    selectWave(wave);
    table = store->getTable(0);
    tableLength = store->getTableLen(0);
    length = static_cast<float>(tableLength);
    setRate(rate, frequency);

    // The phase of a cycle that has run since time 0, in double: the note time grows for days.
    const double cycles = time / static_cast<double>(period);
    const double start = static_cast<double>(length) * (cycles - std::floor(cycles));
    phase = std::isfinite(start) ? static_cast<float>(start) : 0.0f;
    if (!(phase >= 0.0f && phase < length)) phase = 0.0f;

    if (delay > 0.0f) {
        const int32_t steps = truncToInt(delay * rate * 4.0f);
        delayIncrement = 1.0f / static_cast<float>(steps < 1 ? 1 : steps);
        ramp = 0.0f;
    } else {
        delayIncrement = 0.0f;
        ramp = 1.0f;
    }

    // Each random note takes a new seed from the shared one; the held value carries over, so the
    // first cycle plays the value of the LFO's previous note.
    if (random) {
        randSeedIdx = lfoRandomStep(randSeedIdx);
        seed = randSeedIdx;
    }
}

void LFO::update(float rate, float frequency, float wave) {
    selectWave(wave);
    const int32_t newLength = store->getTableLen(0);
    table = store->getTable(0);
    if (newLength != tableLength) {
        phase *= static_cast<float>(newLength) / static_cast<float>(tableLength);
        tableLength = newLength;
        length = static_cast<float>(newLength);
        if (!(phase >= 0.0f && phase < length)) phase = 0.0f;
    }
    setRate(rate, frequency);
}

void LFO::wrap() {
    phase -= length;
    // More than one cycle per step (a rate far above the control rate): back into the table.
    if (!(phase < length)) phase = std::fmod(phase, length);
    if (!(phase >= 0.0f)) phase = 0.0f;
    if (random) {
        seed = lfoRandomStep(seed);
        randomValue = lfoRandomValue(seed);
    }
}

}  // namespace orvo
