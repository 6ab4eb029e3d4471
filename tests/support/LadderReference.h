// The voice filter's ladder run four frames at a time, one filter after the other: the reference
// that the voice renderer's interleaved filters must match, and the filter benchmarks' unit.
#pragma once

#include <cstdint>

#include "engine/dsp/Float4.h"
#include "engine/dsp/VCF.h"

using namespace orvo;

namespace dsptest {

// Four frames of the ladder of one type: input x[0..3], g and r interleaved per frame in
// gr[0..7] (g f0, r f0, g f1, ...), output y[0..3]. "OFF" passes x and keeps the state.
template <VCFType kType>
inline void ladderBlock(LadderState& st, const float* x, const float* gr, float* y) {
    if constexpr (kType == VCFType::Off) {
        for (int f = 0; f < 4; ++f) y[f] = x[f];
    } else {
        const orvo::LadderBlockCoefficients k(gr);
        const orvo::Float4 in = k.input<kType>(orvo::load4(x));
        LadderState s = st;
        orvo::forEachFrame([&](auto f) { y[f] = k.frame<kType, f>(s, in); });
        st = s;
    }
}

// ladderBlock of a type number (VCFType, 0..7; any other number is "OFF").
inline void runLadderBlock(int32_t type, LadderState& st, const float* x, const float* gr, float* y) {
    switch (static_cast<VCFType>(type)) {
        case VCFType::LP4: ladderBlock<VCFType::LP4>(st, x, gr, y); break;
        case VCFType::LP2: ladderBlock<VCFType::LP2>(st, x, gr, y); break;
        case VCFType::HP4: ladderBlock<VCFType::HP4>(st, x, gr, y); break;
        case VCFType::HP2: ladderBlock<VCFType::HP2>(st, x, gr, y); break;
        case VCFType::BP4: ladderBlock<VCFType::BP4>(st, x, gr, y); break;
        case VCFType::BP2: ladderBlock<VCFType::BP2>(st, x, gr, y); break;
        case VCFType::LPv1: ladderBlock<VCFType::LPv1>(st, x, gr, y); break;
        default: ladderBlock<VCFType::Off>(st, x, gr, y); break;
    }
}

}  // namespace dsptest
