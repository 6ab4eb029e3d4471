// The smoothed parameter ramps of the synthesizer voice.
#include "engine/mod/ControlRamp.h"

#include "engine/core/OrvoAssert.h"

namespace orvo {

void ParamRamp::change(float newTarget, int64_t now, int64_t maxElapsed, int32_t raster) {
    ORVO_ASSERT(raster > 0);
    target = newTarget;
    int64_t elapsed = now - changeTime;
    if (maxElapsed >= 0 && elapsed > maxElapsed) elapsed = maxElapsed;
    // With 1000 frames elapsed, a cap of 480 and a raster of 64, this gives 7 steps; the remainder
    // is dropped.
    const int64_t steps = elapsed > 0 ? elapsed / raster : 0;
    // Measured from the current value, not the old target, so a change in mid-ramp glides on from
    // where the ramp stands.
    increment = steps > 0 ? (target - value) / static_cast<float>(steps) : 0.0f;
    stepsLeft = steps;
    changeTime = now;
}

void AudioKnotFill(AudioKnot& k, float* out, int32_t blocks, int32_t stride, int32_t quality) {
    using namespace knotdetail;
    if (quality < kKnotRampQuality) {
        const Vec4 v = splat(k.value);
        for (int32_t b = 0; b < blocks; ++b) store(out + b * stride, v);
        return;
    }
    // The frame numbers count in integers: no chain of float additions between the blocks.
    const Vec4 start = splat(k.start), inc = splat(k.increment);
    // Counting resumes at k.done, so a step may be filled over several calls.
    Vec4i n = frameNumbersInt(k.done);
    Vec4 v = start;
    for (int32_t b = 0; b < blocks; ++b) {
        // From start 0 with increment 0.25 and done 0, the first block is 0.25, 0.5, 0.75, 1.
        v = start + inc * __builtin_convertvector(n, Vec4);
        store(out + b * stride, v);
        n += 4;
    }
    // Without a block, v still holds the start, and storing it would rewind k.value in mid-step.
    if (blocks > 0) {
        k.value = v[3];
        k.done += 4 * blocks;
    }
}

void AudioKnotFillPairs(AudioKnot& a, AudioKnot& b, float* out, int32_t blocks, int32_t stride, int32_t quality) {
    using namespace knotdetail;
    const bool ramp = quality >= kKnotRampQuality;
    // Below the ramp quality a zero increment makes the same loop write the held value.
    const Vec4 startA = splat(ramp ? a.start : a.value), incA = splat(ramp ? a.increment : 0.0f);
    const Vec4 startB = splat(ramp ? b.start : b.value), incB = splat(ramp ? b.increment : 0.0f);
    Vec4i na = frameNumbersInt(a.done), nb = frameNumbersInt(b.done);
    Vec4 va = startA, vb = startB;
    for (int32_t i = 0; i < blocks; ++i) {
        va = startA + incA * __builtin_convertvector(na, Vec4);
        vb = startB + incB * __builtin_convertvector(nb, Vec4);
        // Indices 0 to 3 pick from va and 4 to 7 from vb: this store writes a1 b1 a2 b2, the next
        // a3 b3 a4 b4.
        store(out + i * stride, __builtin_shufflevector(va, vb, 0, 4, 1, 5));
        store(out + i * stride + 4, __builtin_shufflevector(va, vb, 2, 6, 3, 7));
        na += 4;
        nb += 4;
    }
    if (ramp && blocks > 0) {
        a.value = va[3];
        b.value = vb[3];
        a.done += 4 * blocks;
        b.done += 4 * blocks;
    }
}

}  // namespace orvo
