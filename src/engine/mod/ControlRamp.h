// Control ramps of the synthesizer voice: the per-frame knots of its control values and the
// smoothed parameter ramps (pitch bend, cutoffs).
//
// How it works: the voice computes its control values once per control step of `raster`
// frames. Each value goes into an AudioKnot as the step's target; at the start of the next step
// the knot ramps linearly from the previous target to the new one, so a value computed in step k
// is reached on the last frame of step k + 1. The voice writes the ramped values into its
// control buffer a whole step at a time (AudioKnotFill, AudioKnotFillPairs). At a quality below
// kKnotRampQuality the ramps are held: every frame gets the step's start value.
//
// A ParamRamp smooths a parameter that a controller moves in jumps: a change glides to the new
// target over as many control steps as fit into the time since the previous change.
#pragma once

#include <cstdint>

namespace orvo {

// Render quality from which knots ramp per frame (10 normally, 4 when the host sheds load).
constexpr int32_t kKnotRampQuality = 6;

// A linear ramp of one control value across one control step.
struct AudioKnot {
    bool jump = false;       // the next step starts at the target instead of the previous target
    float target = 0.0f;     // the value computed for the current control step
    float previous = 0.0f;   // the target of the step before
    float frames = 0.0f;     // frames per control step (the raster)
    float increment = 0.0f;  // per-frame increment within the step
    float value = 0.0f;      // the current per-frame value (the last one written)
    float start = 0.0f;      // where the step's ramp starts
    int32_t done = 0;        // frames of the step written so far

    // The writer's half, once per control step: the old target becomes the previous one.
    void set(float newTarget) {
        previous = target;
        target = newTarget;
    }
    // Starts the step's ramp: from the target when jump is set, else from the previous target.
    // A knot without frames has nothing to ramp over: its increment is 0.
    void startStep() {
        start = jump ? target : previous;
        value = start;
        increment = frames > 0.0f ? (target - start) / frames : 0.0f;
        done = 0;
        jump = false;
    }
};

// The writers below put frame n (1, 2, ... of the step) at start + increment * n: the ramp that
// adds the increment once per frame, computed from its start so that four frames come at once
// and the last frame lands on the target without accumulated rounding. Below kKnotRampQuality
// every frame gets the start and the knot does not advance.
namespace knotdetail {
using Vec4 = float __attribute__((vector_size(16)));
using Vec4i = int32_t __attribute__((vector_size(16)));
inline Vec4 splat(float x) { return Vec4{x, x, x, x}; }
// The numbers of the next four frames, done + 1 .. done + 4 (whole, so exact as floats).
inline Vec4i frameNumbersInt(int32_t done) { return Vec4i{done + 1, done + 2, done + 3, done + 4}; }
inline Vec4 frameNumbers(int32_t done) { return __builtin_convertvector(frameNumbersInt(done), Vec4); }
inline void store(float* out, Vec4 v) { __builtin_memcpy(out, &v, sizeof v); }
}  // namespace knotdetail

// The block writers, four frames at a time. The voice does not call them: they are the
// reference that the tests hold the whole-step writers to (AudioKnotInterpol3 is also the
// three-knot writer of the control interface).

// Four frames of one knot into out[0..3].
inline void AudioKnotWrite4(AudioKnot& k, float* out, int32_t quality) {
    using namespace knotdetail;
    if (quality < kKnotRampQuality) {
        store(out, splat(k.value));
        return;
    }
    const Vec4 v = splat(k.start) + splat(k.increment) * frameNumbers(k.done);
    store(out, v);
    k.value = v[3];
    k.done += 4;
}

// Four frames of three knots: out[0..3] = a, out[4..7] = b, out[8..11] = c; returns out + 12.
inline float* AudioKnotInterpol3(AudioKnot* a, AudioKnot* b, AudioKnot* c, float* out, int32_t quality) {
    AudioKnotWrite4(*a, out, quality);
    AudioKnotWrite4(*b, out + 4, quality);
    AudioKnotWrite4(*c, out + 8, quality);
    return out + 12;
}

// A whole step of one knot at once: `blocks` groups of four frames, the groups `stride` floats
// apart (84 in the voice's control buffer). The fastest way to fill a control buffer is knot by
// knot with these; the results equal those of the block writers.
void AudioKnotFill(AudioKnot& k, float* out, int32_t blocks, int32_t stride, int32_t quality);
// The same for a pair of knots interleaved per frame (eight floats per block).
void AudioKnotFillPairs(AudioKnot& a, AudioKnot& b, float* out, int32_t blocks, int32_t stride, int32_t quality);

// A parameter smoothed over control steps: value follows target in steps-left equal increments.
struct ParamRamp {
    float value = 0.0f;
    float target = 0.0f;
    float increment = 0.0f;
    int64_t changeTime = 0;  // frame counter at the last change
    int64_t stepsLeft = 0;   // control steps left in the ramp

    // At a note's start: value and target at v, no ramp, time counted from the note's start.
    void start(float v) {
        value = target = v;
        increment = 0.0f;
        stepsLeft = 0;
        changeTime = 0;
    }
    // A new target at frame counter now: the ramp spans the time since the previous change (at
    // most maxElapsed frames when maxElapsed >= 0) in whole control steps. With no whole step
    // (a change within one raster of the last) the increment is 0 and the next step jumps.
    void change(float newTarget, int64_t now, int64_t maxElapsed, int32_t raster);
    // One control step: the next value of the ramp.
    float step() {
        if (stepsLeft <= 0) {
            value = target;
        } else {
            value += increment;
            --stepsLeft;
        }
        return value;
    }
};

}  // namespace orvo
