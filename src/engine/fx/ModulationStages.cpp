// The phaser, flanger and chorus stages.
#include "engine/fx/ModulationStages.h"

#include <cmath>

#include "engine/core/SaturatingIndex.h"

namespace orvo {


// Runs three sweeping effects in place on whole blocks: an all-pass chain with feedback, a
// delay-line pair with feedback and a delay-line pair without. Each calc reads its parameters
// once, turns the speed into a table step, brings the phases back into the table and works on
// local copies. Every frame then advances both phases and uses the wave values as pole radii or
// delays. The phases return to the members after the loop, and the non-finite guard comes last
// because it may clear the signal state just stored.
float LfoPhase::increment(float len, float sampleRate, float rateHz) {
    // Table entries per sample: a table of 32,768 at 44,100 Hz and 1 Hz gives a step of about
    // 0.743.
    float inc = len / (sampleRate / rateHz);
    // The negated test also catches NaN. A step of a whole table or more keeps its remainder, and
    // NaN or a negative step becomes 0, because advance subtracts the length only once.
    if (!(inc >= 0.0f && inc < len)) inc = inc >= len ? std::fmod(inc, len) : 0.0f;
    return inc;
}

float LfoPhase::wrap(float phase, float len) {
    // One subtraction covers sums below two lengths: in a table of 32,768, 30,000 + 16,384 =
    // 46,384 becomes 13,616.
    if (phase >= len) phase -= len;
    // A sum rounded up to the table's end, or a phase that was never valid.
    if (!(phase >= 0.0f && phase < len)) phase = 0.0f;
    return phase;
}

// Keeps the pointer to the wave and not a copy, so the table must outlive the stage. The step
// starts at one table pass per second, and each calc replaces it before its first frame.
ModulatedStage::ModulatedStage(float rate, int16_t numChannels, AudioParamGroup* group, ModulationWave wave,
                               float rightStart)
    : EffectStage(rate, numChannels, group),
      increment(static_cast<float>(wave.length) / rate),
      tableLength(static_cast<float>(wave.length)),
      table(wave.table),
      phaseRight(rightStart) {
    ORVO_ASSERT(wave.table != nullptr && wave.length > 0);
}

// Both lines get the same length, fixed here from the sample rate; parameters later move only the
// read delay.
SweptDelayStage::SweptDelayStage(float rate, int16_t numChannels, AudioParamGroup* group, ModulationWave wave,
                                 float rightStart, float lineSeconds)
    : ModulatedStage(rate, numChannels, group, wave, rightStart),
      leftLine(truncToInt(rate * lineSeconds)),
      rightLine(truncToInt(rate * lineSeconds)) {}

// Both lines are emptied together, since old samples left in either would still be heard after the
// reset.
void SweptDelayStage::reset() {
    leftLine.clear();
    rightLine.clear();
}

namespace {

// One step of a phase that is in 0 .. len with an increment below len.
inline float advance(float phase, float inc, float len) {
    // Phase and step are both below the length, so their sum is below twice the length and one
    // subtraction is enough.
    phase += inc;
    return phase >= len ? phase - len : phase;
}

// Truncates to the entry at or below the phase, without interpolation. A phase equal to the length
// would read past the table.
inline int32_t tableIndex(float phase) { return static_cast<int32_t>(phase); }

// The all-pass coefficients at frequency 0 for radius r in each lane: as
// SecondOrderBase::setAllPass(0, r) (cos 0 = 1).
BiquadLanes allPassAtZero(Float4 r) {
    // The factors of 1 stand where setAllPass multiplies by its cosine. For r = 0.5 the result is
    // b = 0.25, -1, 1 and c = 1, -0.25.
    return {r * r, splat4(-2.0f) * r * splat4(1.0f), splat4(1.0f), splat4(2.0f) * r * splat4(1.0f), -r * r};
}

}  // namespace

// ---- Phaser ----

Phaser::Phaser(float rate, int16_t numChannels, AudioParamGroup* group, int32_t speed, int32_t feedback, int32_t q,
               int32_t phase, int32_t depth, int32_t dryWet, ModulationWave wave)
    : ModulatedStage(rate, numChannels, group, wave, 0.0f),
      speedIdx(speed),
      feedbackIdx(feedback),
      qIdx(q),
      phaseIdx(phase),
      depthIdx(depth),
      dryWetIdx(dryWet) {}

Phaser::Phaser(float rate, int16_t numChannels, AudioParamGroup* group, int32_t speed, int32_t feedback, int32_t q,
               int32_t phase, int32_t depth, int32_t dryWet, WaveTable* wave)
    : Phaser(rate, numChannels, group, speed, feedback, q, phase, depth, dryWet, modulationWaveOf(wave)) {}

// Each channel runs through its own chain of equal all-pass sections, whose pole radius follows
// the wave. Mixing the phase-shifted result with the input makes the moving notches.
void Phaser::calc(float* buffer, uint32_t frames, int32_t /*quality*/) {
    if (frames < kBlockFrames) return;
    const float s = unit(speedIdx);
    const float len = tableLength;
    // The square gives finer control of slow speeds: s = 0.5 gives 1.26 Hz, and the range is 0.01
    // to 5.01 Hz.
    increment = LfoPhase::increment(len, sampleRate, 5.0f * s * s + 0.01f);
    phaseLeft = LfoPhase::wrap(phaseLeft, len);
    // The right phase is derived from the left on every calc, so the offset follows its parameter
    // at once and cannot drift.
    phaseRight = LfoPhase::wrap(phaseLeft + len * unit(phaseIdx), len);
    const float g = shapedFeedback(unit(feedbackIdx), kFeedbackScale);
    const float c = unit(dryWetIdx);
    const float wet = wetGain(c);
    const float dry = dryGain(c);
    const float q = unit(qIdx);
    const float d = unit(depthIdx);
    // The radius is base plus sweep times the wave: q = 0.3 and d = 0.5 give 0.7 and 0.25, so a
    // wave value of 0.4 asks for 0.8 before the limits.
    const float base = 1.0f - q;
    const float sweep = d * d;

    // Both chains side by side: lane 0 the left chain, lane 1 the right (sections k and 4 + k).
    BiquadStateLanes chain[kSectionsPerChannel];
    for (int32_t k = 0; k < kSectionsPerChannel; ++k) chain[k].load(sections[k], sections[kSectionsPerChannel + k]);
    Float4 fb = stereo(feedbackLeft, feedbackRight);
    float pl = phaseLeft, pr = phaseRight;
    const float inc = increment;
    const float* const tab = table;
    // These zeros are never stored as a design, because the early return guarantees at least one
    // block, which sets both radii.
    float radiusLeft = 0.0f, radiusRight = 0.0f;
    const Float4 gain = splat4(g), inputGain = splat4(kInputGain), wetLanes = splat4(wet), dryLanes = splat4(dry);

    forEachFrame(buffer, frames, [&](float& left, float& right) {
        pl = advance(pl, inc, len);
        radiusLeft = limit(base + sweep * tab[tableIndex(pl)], kMinRadius, kMaxRadius);
        pr = advance(pr, inc, len);
        radiusRight = limit(base + sweep * tab[tableIndex(pr)], kMinRadius, kMaxRadius);
        const BiquadLanes c = allPassAtZero(stereo(radiusLeft, radiusRight));
        const Float4 in = stereo(left, right);
        // The feedback is the chain output of the previous frame, taken before the dry/wet mix.
        Float4 u = gain * fb + inputGain * in;
#pragma GCC unroll 4
        for (int32_t k = 0; k < kSectionsPerChannel; ++k) u = chain[k].process(u, c);
        fb = u;
        const Float4 out = wetLanes * u + dryLanes * in;
        left = out[0];
        right = out[1];
    });

    // Must come before guardOutput, or this store would bring back the state that a reset had
    // cleared.
    for (int32_t k = 0; k < kSectionsPerChannel; ++k) chain[k].store(sections[k], sections[kSectionsPerChannel + k]);
    // The sections carry the last design, as if designed frame by frame.
    sections[0].setAllPass(0.0f, radiusLeft);
    sections[kSectionsPerChannel].setAllPass(0.0f, radiusRight);
    for (int32_t k = 1; k < kSectionsPerChannel; ++k) {
        sections[k].copyCoefficientsFrom(sections[0]);
        sections[kSectionsPerChannel + k].copyCoefficientsFrom(sections[kSectionsPerChannel]);
    }
    feedbackLeft = fb[0];
    feedbackRight = fb[1];
    phaseLeft = pl;
    phaseRight = pr;
    guardOutput(buffer, frames);
}

void Phaser::reset() {
    // Clears the filter memories only; the coefficients stay.
    for (SecondOrderDirect1& s : sections) s.reset();
    feedbackLeft = feedbackRight = 0.0f;
}

// ---- Flanger ----

Flanger::Flanger(float rate, int16_t numChannels, AudioParamGroup* group, int32_t speed, int32_t depth,
                 int32_t center, int32_t feedback, int32_t dryWet, int32_t phase, ModulationWave wave)
    : SweptDelayStage(rate, numChannels, group, wave, 0.0f, kLineSeconds),
      speedIdx(speed),
      depthIdx(depth),
      centerIdx(center),
      feedbackIdx(feedback),
      dryWetIdx(dryWet),
      phaseIdx(phase) {}

Flanger::Flanger(float rate, int16_t numChannels, AudioParamGroup* group, int32_t speed, int32_t depth,
                 int32_t center, int32_t feedback, int32_t dryWet, int32_t phase, WaveTable* wave)
    : Flanger(rate, numChannels, group, speed, depth, center, feedback, dryWet, phase, modulationWaveOf(wave)) {}

// Each channel is mixed with a delayed copy of itself, and that copy is also fed back into its
// line.
void Flanger::calc(float* buffer, uint32_t frames, int32_t /*quality*/) {
    if (frames < kBlockFrames) return;
    const float s = unit(speedIdx);
    const float d = unit(depthIdx);
    const float e = unit(centerIdx);
    const float len = tableLength;
    // The fourth power favours slow sweeps: s = 0.5 gives 0.626 Hz, s = 1 gives 10.001 Hz.
    increment = LfoPhase::increment(len, sampleRate, 10.0f * s * s * s * s + 0.001f);
    phaseLeft = LfoPhase::wrap(phaseLeft, len);
    phaseRight = LfoPhase::wrap(phaseLeft + len * unit(phaseIdx), len);
    const float sweep = d * d * d * d * sampleRate * kMaxSweepSeconds;
    // At e = 0 the centre is sweep + 1, so a wave value of -1 still leaves a delay of 1 sample.
    // With a sweep of 100, a full centre of 500 and e = 0.5 it is 100 + 200 + 1 = 301.
    const float center = sweep + e * (sampleRate * kCenterSeconds - sweep) + 1.0f;
    const float g = shapedFeedback(unit(feedbackIdx), kFeedbackScale);
    const float c = unit(dryWetIdx);
    const float wet = wetGain(c);
    const float dry = dryGain(c);

    float pl = phaseLeft, pr = phaseRight;
    const float inc = increment;
    const float* const tab = table;
    forEachFrame(buffer, frames, [&](float& left, float& right) {
        const float inL = left;
        const float inR = right;
        pl = advance(pl, inc, len);
        const float wl = leftLine.read(center + sweep * tab[tableIndex(pl)]);
        pr = advance(pr, inc, len);
        const float delayRight = center + sweep * tab[tableIndex(pr)];
        // The line is read before this write because the written value contains the sample just
        // read. The limit keeps a loop with high gain from growing without bound.
        leftLine.write(lineValue(g * wl + kInputGain * inL));
        const float wr = rightLine.read(delayRight);
        rightLine.write(lineValue(kInputGain * inR + g * wr));
        left = dry * inL + wet * wl;
        right = wet * wr + dry * inR;
    });
    phaseLeft = pl;
    phaseRight = pr;
    guardOutput(buffer, frames);
}

// ---- Chorus ----

Chorus::Chorus(float rate, int16_t numChannels, AudioParamGroup* group, int32_t depth, int32_t speed,
               ModulationWave wave)
    : SweptDelayStage(rate, numChannels, group, wave, static_cast<float>(wave.length) * 0.5f, kLineSeconds),
      depthIdx(depth),
      speedIdx(speed) {}

Chorus::Chorus(float rate, int16_t numChannels, AudioParamGroup* group, int32_t depth, int32_t speed,
               WaveTable* wave)
    : Chorus(rate, numChannels, group, depth, speed, modulationWaveOf(wave)) {}

// Each channel is mixed with one swept delay of its own input; the two sweeps run at the same
// speed from different phases.
void Chorus::calc(float* buffer, uint32_t frames, int32_t /*quality*/) {
    if (frames < kBlockFrames) return;
    const float d = unit(depthIdx);
    const float s = unit(speedIdx);
    const float len = tableLength;
    increment = LfoPhase::increment(len, sampleRate, 20.0f * s * s + 0.1f);
    phaseLeft = LfoPhase::wrap(phaseLeft, len);
    // Wrapped from its own value, not derived from the left: both phases take equal steps, so the
    // half-table offset set at construction persists.
    phaseRight = LfoPhase::wrap(phaseRight, len);
    const float center = sampleRate * kCenterSeconds;
    const float sweep = d * sampleRate * kSweepSeconds;
    // Above the full depth the mix is the wet sum; below it fades in from the dry signal.
    const bool full = d > kFullDepth;
    // With d = 0.02, k is 0.4, so the output is 40% mix and 60% input; at d = 0 it is the input
    // alone.
    const float k = full ? 1.0f : 20.0f * d;

    float pl = phaseLeft, pr = phaseRight;
    const float inc = increment;
    const float* const tab = table;
    forEachFrame(buffer, frames, [&](float& left, float& right) {
        const float inL = left;
        const float inR = right;
        pl = advance(pl, inc, len);
        const float ml = (leftLine.read(center + sweep * tab[tableIndex(pl)]) + inL) * kMixGain;
        pr = advance(pr, inc, len);
        const float mr = (rightLine.read(center + sweep * tab[tableIndex(pr)]) + inR) * kMixGain;
        left = full ? ml : k * ml + (1.0f - k) * inL;
        right = full ? mr : k * mr + (1.0f - k) * inR;
        // Only the input is written, so there is no feedback. The lines fill even at depth 0, so
        // raising the depth finds recent signal in them.
        leftLine.write(lineValue(inL));
        rightLine.write(lineValue(inR));
    });
    phaseLeft = pl;
    phaseRight = pr;
    guardOutput(buffer, frames);
}

}  // namespace orvo
