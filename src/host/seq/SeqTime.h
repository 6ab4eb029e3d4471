// Overflow-safe arithmetic on the sequencer's 64-bit frame times, which callers and files may
// set to any value.
#pragma once

#include <cstdint>
#include <limits>

namespace orvo {

namespace seqtime {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// a + b and a - b, held at the int64 range.
inline int64_t addSat(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
    return r;
}
inline int64_t subSat(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
    return r;
}
// a + b and a - b modulo 2^64: for offsets that cancel out again (origin and mapped times).
inline int64_t addWrap(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t subWrap(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

}  // namespace seqtime

}  // namespace orvo
