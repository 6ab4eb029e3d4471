// The exact step count of the auto-players.
#include "host/arp/AutoPlayClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/AudioTime.h"
#include "engine/core/OrvoAssert.h"

namespace orvo {

namespace {

// int64(x) toward zero, saturating; NaN gives 0.
int64_t truncToInt64(double x) {
    if (!(x == x)) return 0;
    constexpr double kLimit = 9.2e18;  // below 2^63, so the conversion is defined
    return static_cast<int64_t>(std::clamp(x, -kLimit, kLimit));
}

// Samples: far below anything audible, far above the rounding of the products of a long run
// (about 1e-5 samples at 10^11 samples).
constexpr double kWholeSampleTolerance = 1e-4;

}  // namespace

AutoPlayClock::AutoPlayClock(AudioTime* c) : clock(c) {
    ORVO_ASSERT(c);
    segmentSample = c->sampleCount;
}

void AutoPlayClock::startSegment() {
    segmentSteps = total;
    segmentSample = clock->sampleCount;
}

double AutoPlayClock::totalNow() const {
    return segmentSteps +
           static_cast<double>(clock->sampleCount - segmentSample) / static_cast<double>(clock->samplesPerStep);
}

void AutoPlayClock::rebase(int64_t sampleTime, float sampleRate, float stepsPerBeat) {
    const float oldRate = clock->sampleRate;
    clock->sampleCount = sampleTime;
    clock->sampleRate = sampleRate;
    if (!clock->setTempo(clock->tempo, stepsPerBeat)) {
        clock->sampleRate = oldRate;
        clock->setTempo(clock->tempo, stepsPerBeat);
    }
    total = 0.0;
    oldTotal = 0.0;
    startSegment();
    clock->position = 0.0f;
}

bool AutoPlayClock::setTempo(float beatsPerMinute, float stepsPerBeat) {
    total = totalNow();
    startSegment();
    return clock->setTempo(beatsPerMinute, stepsPerBeat);
}

void AutoPlayClock::restart() {
    total = 0.0;
    startSegment();
    clock->position = 0.0f;
}

void AutoPlayClock::advance(uint32_t frames) {
    oldTotal = total;
    clock->sampleCount += frames;
    total = totalNow();
    clock->position = static_cast<float>(total);
}

int64_t AutoPlayClock::sampleAt(double steps) const {
    const double sps = static_cast<double>(clock->samplesPerStep);
    // (steps - total) x sps, taken from the segment's start so that no rounding of the total
    // enters: (steps - segment steps) x sps - frames in the segment.
    double offset = (steps - segmentSteps) * sps - static_cast<double>(clock->sampleCount - segmentSample);
    // A time that is a whole sample in exact arithmetic (0.9 beat of 22,050 samples) must not
    // lose that sample to the binary rounding of a step like 16.9 before it is truncated.
    const double whole = std::round(offset);
    if (std::fabs(offset - whole) < kWholeSampleTolerance) offset = whole;
    return clock->sampleCount + truncToInt64(offset);
}

}  // namespace orvo
