// The modulation stages of the master section: Phaser, Flanger and Chorus, one of which runs
// per chunk (chosen by the master section).
//
// How they work: each keeps a left and a right oscillator phase in positions of the shared
// modulation wave (a triangle of 32,768 values with peaks of exactly 1), read at the truncated
// phase without interpolation. Increments and gains follow the parameters once per chunk; per
// frame the phaser sweeps the pole radius of four second-order all-passes per channel inside a
// feedback loop, the flanger sweeps a short delay inside a feedback loop and the chorus sweeps a
// short delay mixed with the dry signal. Phases always stay inside the table and derived delays
// inside their lines, whatever the parameter values.
#pragma once

#include <cstdint>

#include "engine/fx/DelayLines.h"
#include "engine/fx/EffectStage.h"
#include "engine/fx/FilterSections.h"

namespace orvo {

class WaveTable;

// Sub-table 0 of a wave store (its wave already selected) as a modulation wave.
ModulationWave modulationWaveOf(WaveTable* wave);

// Phase bookkeeping shared by the three stages.
struct LfoPhase {
    // An increment of rate Hz per frame, in positions of a table of length len, kept below len.
    static float increment(float len, float sampleRate, float rateHz);
    // A phase brought into 0 .. len (not included); anything else (NaN) gives 0.
    static float wrap(float phase, float len);
};

// A stage with a left and a right oscillator over the modulation wave.
class ModulatedStage : public EffectStage {
public:
    float leftPhase() const { return phaseLeft; }
    float rightPhase() const { return phaseRight; }
    float getIncrement() const { return increment; }

protected:
    // The left phase starts at 0, the right one at rightStart (table positions); the increment
    // at 1 Hz.
    ModulatedStage(float sampleRate, int16_t channels, AudioParamGroup* group, ModulationWave wave, float rightStart);

    float phaseLeft = 0.0f;
    float increment;
    float tableLength;
    const float* table;
    float phaseRight;
};

// A modulated stage that sweeps a delay line per channel (lines of lineSeconds).
class SweptDelayStage : public ModulatedStage {
public:
    // Clears both lines.
    void reset() override;
    int32_t lineLength() const { return leftLine.length(); }

protected:
    SweptDelayStage(float sampleRate, int16_t channels, AudioParamGroup* group, ModulationWave wave,
                    float rightStart, float lineSeconds);

    InterpolatingDelayLine leftLine;
    InterpolatingDelayLine rightLine;
};

class Phaser : public ModulatedStage {
public:
    static constexpr int32_t kSectionsPerChannel = 4;
    static constexpr float kFeedbackScale = -0.96f;
    static constexpr float kInputGain = 0.8f;
    static constexpr float kMinRadius = 0.01f;
    static constexpr float kMaxRadius = 0.99f;

    // Parameter indices in this order: speed, feedback, Q, phase, depth, dry/wet.
    Phaser(float sampleRate, int16_t channels, AudioParamGroup* group, int32_t speedIdx, int32_t feedbackIdx,
           int32_t qIdx, int32_t phaseIdx, int32_t depthIdx, int32_t dryWetIdx, ModulationWave wave);
    Phaser(float sampleRate, int16_t channels, AudioParamGroup* group, int32_t speedIdx, int32_t feedbackIdx,
           int32_t qIdx, int32_t phaseIdx, int32_t depthIdx, int32_t dryWetIdx, WaveTable* wave);

    void calc(float* buffer, uint32_t frames, int32_t quality) override;
    // Clears the all-pass states and the feedback values.
    void reset() override;

    const SecondOrderDirect1& section(int32_t i) const { return sections[i]; }

private:
    SecondOrderDirect1 sections[2 * kSectionsPerChannel];  // 0..3 left chain, 4..7 right chain
    float feedbackLeft = 0.0f;
    float feedbackRight = 0.0f;
    int32_t speedIdx;
    int32_t feedbackIdx;
    int32_t qIdx;
    int32_t phaseIdx;
    int32_t depthIdx;
    int32_t dryWetIdx;
};

class Flanger : public SweptDelayStage {
public:
    static constexpr float kLineSeconds = 0.2f;
    static constexpr float kFeedbackScale = -0.98f;
    static constexpr float kInputGain = 0.7f;
    static constexpr float kMaxSweepSeconds = 0.032f;
    static constexpr float kCenterSeconds = 0.035f;

    // Parameter indices in this order: speed, depth, center, feedback, dry/wet, phase.
    Flanger(float sampleRate, int16_t channels, AudioParamGroup* group, int32_t speedIdx, int32_t depthIdx,
            int32_t centerIdx, int32_t feedbackIdx, int32_t dryWetIdx, int32_t phaseIdx,
            ModulationWave wave);
    Flanger(float sampleRate, int16_t channels, AudioParamGroup* group, int32_t speedIdx, int32_t depthIdx,
            int32_t centerIdx, int32_t feedbackIdx, int32_t dryWetIdx, int32_t phaseIdx, WaveTable* wave);

    void calc(float* buffer, uint32_t frames, int32_t quality) override;

private:
    int32_t speedIdx;
    int32_t depthIdx;
    int32_t centerIdx;
    int32_t feedbackIdx;
    int32_t dryWetIdx;
    int32_t phaseIdx;
};

class Chorus : public SweptDelayStage {
public:
    static constexpr float kLineSeconds = 0.01f;
    static constexpr float kCenterSeconds = 0.00355f;
    static constexpr float kSweepSeconds = 0.00185f;
    static constexpr float kMixGain = 0.75f;
    static constexpr float kFullDepth = 0.05f;  // the wet mix is fully in above this depth

    // The right oscillator starts half a cycle after the left.
    Chorus(float sampleRate, int16_t channels, AudioParamGroup* group, int32_t depthIdx, int32_t speedIdx,
           ModulationWave wave);
    Chorus(float sampleRate, int16_t channels, AudioParamGroup* group, int32_t depthIdx, int32_t speedIdx,
           WaveTable* wave);

    void calc(float* buffer, uint32_t frames, int32_t quality) override;

private:
    int32_t depthIdx;
    int32_t speedIdx;
};

}  // namespace orvo
