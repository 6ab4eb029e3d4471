// Four-lane float and integer vectors for the four-frame blocks of the voice (GCC/Clang vector
// extensions: SSE2 on x86-64, NEON on ARM), with unaligned loads and stores.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvo {

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));
using UInt4 = uint32_t __attribute__((vector_size(16)));

inline Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }
inline void store4(uint32_t* p, UInt4 v) { std::memcpy(p, &v, sizeof v); }
inline Float4 splat4(float x) { return Float4{x, x, x, x}; }

// Lane-wise a < b ? a : b and a > b ? a : b; a NaN lane of a gives b.
#if defined(__SSE2__)
inline Float4 min4(Float4 a, Float4 b) { return _mm_min_ps(a, b); }
inline Float4 max4(Float4 a, Float4 b) { return _mm_max_ps(a, b); }
#else
inline Float4 min4(Float4 a, Float4 b) { return a < b ? a : b; }
inline Float4 max4(Float4 a, Float4 b) { return a > b ? a : b; }
#endif

// Lanes picked from the eight lanes of a and b (a0..a3 are 0..3, b0..b3 are 4..7): lane k of
// the result is lane Ik.
template <int I0, int I1, int I2, int I3>
inline Float4 pickLanes(Float4 a, Float4 b) {
    static_assert(I0 >= 0 && I0 < 8 && I1 >= 0 && I1 < 8 && I2 >= 0 && I2 < 8 && I3 >= 0 && I3 < 8);
#if defined(__clang__)
    return __builtin_shufflevector(a, b, I0, I1, I2, I3);
#else
    return __builtin_shuffle(a, b, Int4{I0, I1, I2, I3});
#endif
}

// The lanes moved up by one (two) places, zeros coming in: {0, a0, a1, a2} ({0, 0, a0, a1}).
inline Float4 lanesUp1(Float4 a) { return pickLanes<4, 0, 1, 2>(a, Float4{}); }
inline Float4 lanesUp2(Float4 a) { return pickLanes<4, 5, 0, 1>(a, Float4{}); }
// Lane kLane of a in every lane.
template <int kLane>
inline Float4 splatLane(Float4 a) {
    return pickLanes<kLane, kLane, kLane, kLane>(a, a);
}
inline Float4 lane3(Float4 a) { return splatLane<3>(a); }
// a with lane 0 replaced by lane 0 of b.
inline Float4 withLane0(Float4 a, Float4 b) { return pickLanes<4, 1, 2, 3>(a, b); }

// Lanes 0 and 2 of a, then lanes 0 and 2 of b: {a0, a2, b0, b2} (oddLanes: {a1, a3, b1, b3}).
inline Float4 evenLanes(Float4 a, Float4 b) { return pickLanes<0, 2, 4, 6>(a, b); }
inline Float4 oddLanes(Float4 a, Float4 b) { return pickLanes<1, 3, 5, 7>(a, b); }

// The 4 x 4 transpose: lane j of row i becomes lane i of row j.
inline void transpose4(Float4& a, Float4& b, Float4& c, Float4& d) {
    const Float4 ab0 = pickLanes<0, 4, 1, 5>(a, b), ab1 = pickLanes<2, 6, 3, 7>(a, b);
    const Float4 cd0 = pickLanes<0, 4, 1, 5>(c, d), cd1 = pickLanes<2, 6, 3, 7>(c, d);
    a = pickLanes<0, 1, 4, 5>(ab0, cd0);
    b = pickLanes<2, 3, 6, 7>(ab0, cd0);
    c = pickLanes<0, 1, 4, 5>(ab1, cd1);
    d = pickLanes<2, 3, 6, 7>(ab1, cd1);
}

// |a| lane by lane (the sign bits cleared; a NaN stays a NaN).
inline Float4 abs4(Float4 a) {
    return __builtin_bit_cast(Float4, __builtin_bit_cast(Int4, a) & Int4{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff});
}

}  // namespace orvo
