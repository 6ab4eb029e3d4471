// The auto-players' tempo mapping and its display text.
#include "engine/mod/AutoPlayTempo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/AudioParam.h"
#include "engine/core/SaturatingIndex.h"

namespace orvo {

float autoPlayTempo(float x, float fallback) {
    const float v = std::isfinite(x) ? x : fallback;
    const float bpm = kAutoPlayTempoSpan * v + kAutoPlayMinTempo;
    // std::clamp would pass NaN through, so a fallback that is not finite ends at 40; so does a
    // finite x whose product overflows, not at 320.
    return std::isfinite(bpm) ? std::clamp(bpm, kAutoPlayMinTempo, kAutoPlayMaxTempo) : kAutoPlayMinTempo;
}

void autoPlayTempoDisplay(float x, float fallback, char* buffer) {
    // Adding 0.5 before truncation rounds the positive tempo: 124.56 becomes 125.06 and prints
    // 125.
    std::snprintf(buffer, kDisplayBufferSize, "%d/m\n(Tap)", truncToInt(autoPlayTempo(x, fallback) + 0.5f));
}

}  // namespace orvo
