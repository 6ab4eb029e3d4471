// The voice's wavetable oscillator: wave and sub-table choice per note.
#include "engine/dsp/VCO.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/SaturatingIndex.h"

namespace orvo {

void VCOWaveDisplayFunction(float value, char* buffer) {
    std::snprintf(buffer, kDisplayBufferSize, "%s", VCOWaveNames[toIndex(value * 20.0f, OVWaveCount)]);
}

VCO::VCO(WaveTable* waveStore) : BlockOperator(kInputs, 2, 0, 1), waveStore(waveStore) {
    ORVO_ASSERT(waveStore != nullptr);
}

float VCO::freqLimitFor(int32_t subIdx, float sampleRate) {
    ORVO_ASSERT(subIdx >= 0 && subIdx < OVSubTableCount);
    return sampleRate * 0.5f / static_cast<float>(OVPartTab[subIdx]) - 1.0f;
}

void VCO::init(float sampleRate, float frequency, float velocity) {
    phase = 0;
    BlockOperator::init(sampleRate, frequency, velocity);
}

void VCO::calcVars() {
    if (limitsRate != sampleRate) {
        for (int32_t i = 0; i < OVSubTableCount; ++i) freqLimits[i] = freqLimitFor(i, sampleRate);
        limitsRate = sampleRate;
    }

    const int32_t wave = toIndex(inputValue(kInputWave) * 20.0f, waveStore->getWaveCount());
    if (pulseCapable && wave == kWaveSquare) {
        vars[kVarPulse] = 1.0f;
        waveStore->selectWave(kWaveSaw);
    } else {
        vars[kVarPulse] = 0.0f;
        waveStore->selectWave(wave);
    }

    // 2^(4p - 2 + (d - 0.5) / 12), in the float arithmetic of the original formula.
    oscFrequency = frequency * std::exp2(inputValue(kInputDetune) * 0.083333336f + inputValue(kInputPitch) * 4.0f -
                                         2.0416667f);
    const float fm = inputValue(kInputFM);
    const float effective = oscFrequency + kFMBandMargin * fm * fm;

    // The sub-table with the most partials whose limit lies above the effective frequency; the
    // last one when none does (also for a NaN frequency).
    const int32_t count = std::min(OVSubTableCount, waveStore->getSubTableCount());
    int32_t chosen = count - 1;
    for (int32_t i = 0; i < count; ++i) {
        if (freqLimits[i] > effective) {
            chosen = i;
            break;
        }
    }
    const int32_t len = waveStore->getTableLen(chosen);
    ORVO_ASSERT(len >= 1);
    subTable = chosen;
    tables[0] = waveStore->getTable(chosen);
    tableLength = len;
    vars[kVarLength] = static_cast<float>(len);
}

// The phase is a fraction of the cycle, so it keeps its position across a change of length.
void VCO::update(float frequency, float velocity) {
    if (!(frequency > 0.0f)) {
        applyChangedInputs();
        return;
    }
    this->frequency = frequency;
    this->velocity = velocity;
    calcVars();
}

void VCO::applyChangedInputs() {
    if (inputChanged(kInputPitch) || inputChanged(kInputDetune) || inputChanged(kInputWave) || inputChanged(kInputFM))
        calcVars();
}

double VCO::getPhaseInSamples() const {
    return tableLength > 0 ? static_cast<double>(phase) / 4294967296.0 * tableLength : 0.0;
}

VCORun VCO::beginRender() const {
    ORVO_ASSERT(tables[0] != nullptr && tableLength > 0);
    VCORun run;
    run.table = tables[0];
    run.phase = phase;
    run.length = static_cast<uint64_t>(tableLength);
    run.cyclesPerSample = 1.0f / static_cast<float>(tableLength);
    return run;
}

}  // namespace orvo
