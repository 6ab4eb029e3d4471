// The common base of the master section's effect stages: safe parameter reads, the dry/wet law,
// feedback shaping, the limit of delay-line writes and the guard against non-finite output.
//
// A stage reads its parameters by index from its group on every calc and never writes them.
// Values read from programs may be anything, so every read goes through unitValue first: the
// stage then maps a value in 0..1 and all derived lengths, phases and designs stay in range.
// A stage whose output of a chunk is not finite (a NaN or infinity reached it or grew inside
// it) clears its state and zeroes those samples, so the fault lasts one chunk.
//
// Stages expect flush-to-zero and denormals-are-zero to be set by their caller (OVMaster::calc
// sets them), so decaying tails cost no more than signal.
#pragma once

#include <cstdint>

#include "engine/core/AudioGenerator.h"
#include "engine/core/AudioParam.h"
#include "engine/dsp/Float4.h"

namespace orvo {

// Frames in one block of the engine's buffer layout, and floats per block (two channels).
constexpr uint32_t kBlockFrames = 4;
constexpr uint32_t kBlockFloats = 8;

// The value limited to 0..1; NaN gives 0.
inline float unitValue(float v) noexcept { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// x limited to lo..hi; NaN gives lo.
inline float limit(float x, float lo, float hi) noexcept { return x > lo ? (x < hi ? x : hi) : lo; }

// The dry/wet law of every stage: at m = 0.5 both gains are 0.75.
inline float wetGain(float m) noexcept { return 2.0f * m - m * m; }
inline float dryGain(float m) noexcept { return 2.0f * (1.0f - m) - (1.0f - m) * (1.0f - m); }

// Feedback shaping of the phaser and flanger: p = 0.5 gives 0, p = 1 gives scale, p = 0 -scale.
inline float shapedFeedback(float p, float scale) noexcept {
    const float x = 2.0f * p - 1.0f;
    const float s = x >= 0.0f ? 1.0f - (1.0f - x) * (1.0f - x) : (1.0f - (-x)) * (1.0f - (-x)) - 1.0f;
    return s * scale;
}

// Largest magnitude written into a delay line: a feedback loop above unity gain saturates there
// instead of growing to infinity (a signal of 8 is 18 dB above full scale).
constexpr float kMaxLineValue = 8.0f;

// A value to write into a delay line: limited to +-kMaxLineValue; not finite gives 0.
inline float lineValue(float v) noexcept {
    if (v >= -kMaxLineValue && v <= kMaxLineValue) return v;
    if (v > kMaxLineValue && v - v == 0.0f) return kMaxLineValue;
    if (v < -kMaxLineValue && v - v == 0.0f) return -kMaxLineValue;
    return 0.0f;
}

// True when every sample of the blocks that calc processes is finite.
bool allFinite(const float* buffer, uint32_t frames) noexcept;
// Sets every non-finite sample of those blocks to 0.
void zeroNonFinite(float* buffer, uint32_t frames) noexcept;

// Calls f(left, right) with references to the two samples of every frame of the blocks that a
// stage processes, in frame order.
template <typename F>
inline void forEachFrame(float* buffer, uint32_t frames, F&& f) {
    const uint32_t blocks = frames / kBlockFrames;
    for (uint32_t b = 0; b < blocks; ++b) {
        float* const left = buffer + b * kBlockFloats;
        float* const right = left + kBlockFrames;
        for (uint32_t i = 0; i < kBlockFrames; ++i) f(left[i], right[i]);
    }
}

// The modulation wave of the phaser, flanger and chorus: a table and its length (32,768 for the
// full-resolution sub-table of a WaveTable).
struct ModulationWave {
    const float* table = nullptr;
    int32_t length = 0;
};

class EffectStage : public AudioGenerator {
public:
    // Clears the stage's signal state (lines, filter memories, feedback values); parameters,
    // designs and oscillator phases stay.
    virtual void reset() = 0;

protected:
    EffectStage(float rate, int16_t numChannels, AudioParamGroup* group) noexcept {
        sampleRate = rate;
        channels = numChannels;
        paramGroup = group;
    }

    // The current value of parameter idx of the group, limited to 0..1 (NaN gives 0).
    float unit(int32_t idx) const { return unitValue(paramGroup->param(idx).getValue()); }
    bool changed(int32_t idx) const { return paramGroup->param(idx).isChanged(); }

    // Run at the end of calc: when an output sample is not finite, clears the state and zeroes
    // those samples. True when it did.
    bool guardOutput(float* buffer, uint32_t frames) {
        if (allFinite(buffer, frames)) return false;
        reset();
        zeroNonFinite(buffer, frames);
        return true;
    }
};

}  // namespace orvo
