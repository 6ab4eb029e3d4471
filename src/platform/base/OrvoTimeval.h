// Wall-clock times as seconds and microseconds, and their sums and differences.
#pragma once

#include <cstdint>

struct OrvoTimeval {
    int32_t seconds;
    int32_t microseconds;  // 0 ..< 1,000,000 in a normalised value
};

// a + b, with microseconds of a million or more carried into seconds.
OrvoTimeval OrvoTimevalAdd(OrvoTimeval a, OrvoTimeval b);

// b - a, with microseconds borrowed from seconds so they end up in 0 ..< 1,000,000.
OrvoTimeval OrvoTimevalDiff(OrvoTimeval a, OrvoTimeval b);

// The current wall-clock time (CLOCK_REALTIME).
OrvoTimeval OrvoTimevalNow();
