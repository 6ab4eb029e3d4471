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

// The lanes moved up by one (two) places, zeros coming in: {0, a0, a1, a2} ({0, 0, a0, a1}).
inline Float4 lanesUp1(Float4 a) {
#if defined(__clang__)
    return __builtin_shufflevector(a, Float4{}, 4, 0, 1, 2);
#else
    return __builtin_shuffle(a, Float4{}, Int4{4, 0, 1, 2});
#endif
}
inline Float4 lanesUp2(Float4 a) {
#if defined(__clang__)
    return __builtin_shufflevector(a, Float4{}, 4, 5, 0, 1);
#else
    return __builtin_shuffle(a, Float4{}, Int4{4, 5, 0, 1});
#endif
}
// Lane 3 of a in every lane.
inline Float4 lane3(Float4 a) {
#if defined(__clang__)
    return __builtin_shufflevector(a, a, 3, 3, 3, 3);
#else
    return __builtin_shuffle(a, Int4{3, 3, 3, 3});
#endif
}
// a with lane 0 replaced by lane 0 of b.
inline Float4 withLane0(Float4 a, Float4 b) {
#if defined(__clang__)
    return __builtin_shufflevector(a, b, 4, 1, 2, 3);
#else
    return __builtin_shuffle(a, b, Int4{4, 1, 2, 3});
#endif
}

}  // namespace orvo
