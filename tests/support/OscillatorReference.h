// The oscillator's table reading four frames at a time, written plainly: the reference that the
// voice renderer's inlined readings must match, and the oscillator benchmarks' unit.
#pragma once

#include <cstdint>

#include "engine/dsp/Float4.h"
#include "engine/dsp/VCO.h"

using namespace orvo;

namespace dsptest {

// The phase step of one frame's increment of `samples` table samples (VCORun::phaseSteps of one lane).
inline uint32_t phaseStep(float samples, float cyclesPerSample) {
    return VCORun::phaseSteps(orvo::splat4(samples), cyclesPerSample)[0];
}

// out[f] = T[index(phase)], then phase += the step of frame f.
inline void readSteps(VCORun& run, orvo::UInt4 steps, float* out) {
    uint32_t step[4];
    orvo::store4(step, steps);
    uint32_t p = run.phase;
#pragma GCC unroll 4
    for (int f = 0; f < 4; ++f) {
        out[f] = run.table[run.indexOf(p)];
        p += step[f];
    }
    run.phase = p;
}

// Plain wave: out[f] = T[index(phase)], then phase += inc[f].
inline void readPlain(VCORun& run, const float* inc, float* out) {
    readSteps(run, VCORun::phaseSteps(orvo::load4(inc), run.cyclesPerSample), out);
}

// Pulse from two readings of the saw, offset[f] table samples apart:
// out[f] = T[phase] - T[phase + offset] + corr[f], then phase += inc[f].
inline void readPulse(VCORun& run, const float* inc, const float* offset, const float* corr, float* out) {
    uint32_t step[4], apart[4];
    orvo::store4(step, VCORun::phaseSteps(orvo::load4(inc), run.cyclesPerSample));
    orvo::store4(apart, VCORun::phaseSteps(orvo::load4(offset), run.cyclesPerSample));
    uint32_t p = run.phase;
#pragma GCC unroll 4
    for (int f = 0; f < 4; ++f) {
        out[f] = run.table[run.indexOf(p)] - run.table[run.indexOf(p + apart[f])] + corr[f];
        p += step[f];
    }
    run.phase = p;
}

// Frequency modulation by mod (the modulator's samples of the same frames) at depth[f] table
// samples per unit: out[f] = T[phase], then phase += inc[f] + mod[f] * depth[f].
inline void readFM(VCORun& run, const float* inc, const float* depth, const float* mod, float* out) {
    readSteps(run, VCORun::phaseSteps(orvo::load4(inc) + orvo::load4(mod) * orvo::load4(depth), run.cyclesPerSample),
              out);
}

}  // namespace dsptest
