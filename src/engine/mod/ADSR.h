// The four-segment envelope of the voices (attack, decay, sustain, release) with four slope shapes.
//
// How it works: the envelope counts in control steps. init turns the normalised segment times
// A, D, R into step counts (rate * 5 * t^2, so a segment lasts up to 5 s) and per-step
// increments of an unshaped linear value; every step adds the increment of the running segment
// and shapes the linear value into the output with the slope (flat 2x - x^2, normal x, square
// x^2, steep x^4). The attack and decay counts keep counting below zero once their segment is
// over; a decay count of 0 or below means the decay is over. After the decay the linear value
// rests at the sustain level until update or the release.
#pragma once

#include <cstdint>

#include "engine/mod/NoteOperator.h"

namespace orvo {

enum class ADSRSlope : int32_t { Flat = 0, Normal = 1, Square = 2, Steep = 3 };
constexpr int32_t kADSRSlopeCount = 4;

// The slope of a stored slope parameter: floor(x * 4) limited to 0..3.
ADSRSlope adsrSlopeFromValue(float x);
// The output of a slope for the linear value x.
inline float adsrShape(ADSRSlope slope, float x) {
    switch (slope) {
        case ADSRSlope::Flat: return 2.0f * x - x * x;
        case ADSRSlope::Normal: return x;
        case ADSRSlope::Square: return x * x;
        case ADSRSlope::Steep: {
            const float x2 = x * x;
            return x2 * x2;
        }
    }
    return x;
}

// "flat", "normal", "square" or "steep" for a slope parameter value; any value gives one of them.
void ADSRSlopeTypeDisplayFunction(float value, char* buffer);

class ADSREnvelope final : public NoteOperator {
public:
    // Starts a note. rate: control steps per second; attack, decay, sustain, release: the
    // program's normalised values; slope: the slope parameter, or negative for "normal".
    // The output is set by the first step.
    void init(float rate, float attack, float decay, float sustain, float release, float slope);
    // Takes a changed sustain or release while the note is held.
    void update(float rate, float sustain, float release);
    // One control step while the note is held (attack, decay, sustain).
    void calcOn() {
        if (attackCount >= 1) {
            linear += attackIncrement;
        } else {
            if (decayCount >= 1) linear += decayIncrement;
            decayCount = countDown(decayCount);
        }
        attackCount = countDown(attackCount);
        output = adsrShape(slope, linear);
    }
    // One release step.
    void calcOff() override {
        if (releaseCount >= 1) linear += releaseIncrement;
        releaseCount = countDown(releaseCount);
        output = adsrShape(slope, linear);
    }
    void startOffPhase() override;
    bool offPhaseFinished() const override { return releaseCount < 1; }

    // The shaped value, 0..1: the one value that other parts read. The voice scales it in place
    // after the step (matrix amounts); the next step recomputes it from the linear value.
    float output = 0.0f;

    float getLinearValue() const { return linear; }
    int32_t getAttackCount() const { return attackCount; }
    int32_t getDecayCount() const { return decayCount; }
    int32_t getReleaseCount() const { return releaseCount; }
    float getDecayIncrement() const { return decayIncrement; }
    ADSRSlope getSlope() const { return slope; }

private:
    // Counts keep going below zero, but stop short of the int32 limit (a note held for months).
    static int32_t countDown(int32_t n) { return n > INT32_MIN + 1 ? n - 1 : n; }

    float attackIncrement = 1.0f;
    float decayIncrement = 0.0f;
    float releaseIncrement = 0.0f;
    float linear = 0.0f;
    int32_t releaseCount = 0;
    int32_t attackCount = 0;
    int32_t decayCount = 0;
    ADSRSlope slope = ADSRSlope::Normal;
};

}  // namespace orvo
