// The voices' envelope: segment counts, increments, sustain and release changes, slope texts.
#include "engine/mod/ADSR.h"

#include <cmath>
#include <cstdio>

#include "engine/core/AudioParam.h"
#include "engine/core/SaturatingIndex.h"

namespace orvo {

namespace {

const char* const kSlopeNames[kADSRSlopeCount] = {"flat", "normal", "square", "steep"};

// Control steps of a segment of normalised time t: int(rate * 5 * t^2) (t = 1 is 5 seconds).
int32_t segmentSteps(float rate, float t, float extra = 0.0f) {
    return truncToInt(rate * 5.0f * (t * t) + extra);
}

int32_t releaseSteps(float rate, float release) {
    const int32_t n = segmentSteps(rate, release);
    return n < 1 ? 1 : n;
}

}  // namespace

ADSRSlope adsrSlopeFromValue(float x) {
    return static_cast<ADSRSlope>(toIndex(std::floor(x * 4.0f), kADSRSlopeCount));
}

void ADSRSlopeTypeDisplayFunction(float value, char* buffer) {
    std::snprintf(buffer, kDisplayBufferSize, "%s", kSlopeNames[static_cast<int32_t>(adsrSlopeFromValue(value))]);
}

void ADSREnvelope::init(float rate, float attack, float decay, float sustain, float release, float slopeValue) {
    slope = slopeValue < 0.0f ? ADSRSlope::Normal : adsrSlopeFromValue(slopeValue);

    attackCount = segmentSteps(rate, attack);
    attackIncrement = attackCount < 1 ? 1.0f : 1.0f / static_cast<float>(attackCount);

    // At least one step: only a non-finite decay could give fewer.
    decayCount = segmentSteps(rate, decay, 1.0f);
    if (decayCount < 1) decayCount = 1;
    decayIncrement = (sustain - 1.0f) / static_cast<float>(decayCount);

    releaseCount = releaseSteps(rate, release);
    linear = attackCount > 0 ? 0.0f : 1.0f;
}

void ADSREnvelope::update(float rate, float sustain, float release) {
    if (decayCount <= 0) {
        // The decay is over (a count of exactly 0 is the step right after its last increment).
        linear = sustain;
    } else {
        const float from = attackCount < 0 ? linear : 1.0f;
        decayIncrement = (sustain - from) / static_cast<float>(decayCount);
    }
    releaseCount = releaseSteps(rate, release);
}

void ADSREnvelope::startOffPhase() {
    releaseIncrement = releaseCount >= 1 ? -linear / static_cast<float>(releaseCount) : -linear;
}

}  // namespace orvo
