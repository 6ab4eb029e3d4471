// The tempo clock of an instrument: the time base of its auto-player and of tempo-synced effects.
//
// A plain record. The auto-player (arpeggiator, click) advances the sample count and the
// position once per chunk and sets tempo, division and samples per step from its parameters;
// the master section's delay reads samples per step. Every clock starts at 120 beats per
// minute with one step per beat.
#pragma once

#include <cstdint>

namespace orvo {

class AudioTime {
public:
    static constexpr float kDefaultTempo = 120.0f;        // beats per minute
    static constexpr float kDefaultSampleRate = 44100.0f; // Hz

    AudioTime() = default;
    explicit AudioTime(float rate) : sampleRate(rate), samplesPerStep(stepLength(rate, kDefaultTempo, 1.0f)) {}

    // Sets tempo and samples per step for a division of stepsPerBeat steps per beat. Values
    // from parameters may be anything: a tempo or step count that is not a positive finite
    // number, or a step length that would not be finite, changes nothing and gives false.
    bool setTempo(float beatsPerMinute, float stepsPerBeat);

    // sample rate x 60 / (tempo x steps per beat), in float as written.
    static constexpr float stepLength(float rate, float beatsPerMinute, float stepsPerBeat) {
        return rate * 60.0f / (beatsPerMinute * stepsPerBeat);
    }

    int64_t sampleCount = 0;         // frames counted by the auto-player
    float tempo = kDefaultTempo;     // beats per minute
    float position = 0.0f;           // steps played since the auto-player started
    float sampleRate = kDefaultSampleRate;
    float samplesPerStep = stepLength(kDefaultSampleRate, kDefaultTempo, 1.0f);  // 22,050
    int32_t division = 0;            // index of the beat division in the arpeggiator's table
};

}  // namespace orvo
