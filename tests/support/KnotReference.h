// The pair writer of the control ramps four frames at a time: the reference that the voice's
// whole-step pair writer (AudioKnotFillPairs) must match.
#pragma once

#include <cstdint>

#include "engine/mod/ControlRamp.h"

using namespace orvo;

namespace orvotest {

// Four frames of two knots interleaved per frame (a f0, b f0, a f1, b f1, ...), the layout of a
// filter's coefficient pair in the control buffer.
inline void writeKnotPairs(AudioKnot& a, AudioKnot& b, float* out, int32_t quality) {
    float va[4], vb[4];
    AudioKnotWrite4(a, va, quality);
    AudioKnotWrite4(b, vb, quality);
    for (int f = 0; f < 4; ++f) {
        out[2 * f] = va[f];
        out[2 * f + 1] = vb[f];
    }
}

}  // namespace orvotest
