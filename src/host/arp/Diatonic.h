// The diatonic scales of the arpeggiator's transposition, generated from the circle of fifths.
//
// A diatonic scale is seven neighbouring positions on the circle of fifths (position i is pitch
// class 7i mod 12: C, G, D, A, E, B, F#, C#, G#, D#, A#, F). Scale row s is the scale whose lowest
// position is s (row 0 G major, row 11 C major, each row a fifth further). The tables are
// computed at compile time from that rule.
#pragma once

#include <array>
#include <cstdint>

namespace orvo {

namespace diatonic_detail {

constexpr int32_t kPitchClasses = 12;
constexpr int32_t kScaleSteps = 7;
using Row7 = std::array<int32_t, kScaleSteps>;
using Row12 = std::array<int32_t, kPitchClasses>;

constexpr Row12 makeCy5Map() {
    Row12 m{};
    for (int32_t p = 0; p < kPitchClasses; ++p) m[p] = p * 7 % kPitchClasses;  // 7 is its own inverse mod 12
    return m;
}

constexpr std::array<Row7, kPitchClasses> makeStep2Note() {
    std::array<Row7, kPitchClasses> t{};
    for (int32_t s = 0; s < kPitchClasses; ++s) {
        Row7 r{};
        for (int32_t i = 0; i < kScaleSteps; ++i) r[i] = (s + i) * 7 % kPitchClasses;
        for (int32_t i = 1; i < kScaleSteps; ++i)  // ascending
            for (int32_t j = i; j > 0 && r[j - 1] > r[j]; --j) {
                const int32_t x = r[j];
                r[j] = r[j - 1];
                r[j - 1] = x;
            }
        t[s] = r;
    }
    return t;
}

constexpr std::array<Row12, kPitchClasses> makeNote2Step() {
    const std::array<Row7, kPitchClasses> scale = makeStep2Note();
    std::array<Row12, kPitchClasses> t{};
    for (int32_t s = 0; s < kPitchClasses; ++s)
        for (int32_t p = 0; p < kPitchClasses; ++p) {
            int32_t idx = -1;  // below the scale's first pitch class
            for (int32_t i = 0; i < kScaleSteps; ++i)
                if (scale[s][i] <= p) idx = i;
            t[s][p] = idx;
        }
    return t;
}

}  // namespace diatonic_detail

class Diatonic {
public:
    static constexpr int32_t kPitchClasses = diatonic_detail::kPitchClasses;
    static constexpr int32_t kScaleSteps = diatonic_detail::kScaleSteps;

    // Circle-of-fifths position of each pitch class.
    static constexpr diatonic_detail::Row12 cy5Map = diatonic_detail::makeCy5Map();
    // Row s: the seven pitch classes of scale row s, ascending.
    static constexpr std::array<diatonic_detail::Row7, kPitchClasses> step2note = diatonic_detail::makeStep2Note();
    // Row s, pitch class p: the index of p in row s of step2note; a pitch class outside the
    // scale gets the index of the scale note below it, and -1 below the scale's first one.
    static constexpr std::array<diatonic_detail::Row12, kPitchClasses> note2step = diatonic_detail::makeNote2Step();

    // Pitch class p (0..11) belongs to scale row s (0..11).
    static constexpr bool inScale(int32_t s, int32_t p) {
        int32_t d = cy5Map[p] - s;
        if (d < 0) d += kPitchClasses;
        return d < kScaleSteps;
    }
    // The scale row for held pitch classes that lie on the circle from position lo to hi: a row
    // starting one fifth below lo when the arc spans at most 5 fifths (the held notes then sit
    // in the middle of the scale), else the row starting at lo.
    static constexpr int32_t scaleRow(int32_t lo, int32_t hi) {
        int32_t span = hi - lo;
        if (hi < lo) span += kPitchClasses;
        return span <= 5 ? (lo + kPitchClasses - 1) % kPitchClasses : lo;
    }
};

}  // namespace orvo
