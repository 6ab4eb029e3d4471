// The tempo clock's step length.
#include "engine/core/AudioTime.h"

#include <cmath>

namespace orvo {

// Derives the step length and stores it with the tempo only once inputs and result pass: 44100 Hz,
// 120 beats and 4 steps give 2646000 / 480 = 5512.5 samples.
bool AudioTime::setTempo(float beatsPerMinute, float stepsPerBeat) {
    if (!(beatsPerMinute > 0.0f) || !(stepsPerBeat > 0.0f) || !std::isfinite(beatsPerMinute) ||
        !std::isfinite(stepsPerBeat))
        return false;
    const float step = stepLength(sampleRate, beatsPerMinute, stepsPerBeat);
    if (!std::isfinite(step) || !(step > 0.0f)) return false;
    tempo = beatsPerMinute;
    samplesPerStep = step;
    return true;
}

}  // namespace orvo
