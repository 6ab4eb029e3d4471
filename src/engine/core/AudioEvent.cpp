// Note events and the equal-tempered pitch table.
#include "engine/core/AudioEvent.h"

#include <cmath>
#include <cstring>

#include "engine/core/SaturatingIndex.h"

namespace orvo {

float AudioEvent::masterTune440 = 440.0f;
int32_t AudioEvent::nextId = 0;

namespace {
struct ScaleInit {
    ScaleInit() {
        for (int k = 0; k < 128; ++k) {
            // Exponent in double, rounded to float; the power in float.
            const float e = static_cast<float>(static_cast<double>(k - 69) / 12.0);
            AudioEvent::scale[k] = std::pow(2.0f, e);
        }
    }
};
}  // namespace

float AudioEvent::scale[128];
static const ScaleInit scaleInit;

void AudioEvent::clear() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    type = kEventCleared;
    status = kEventIdle;
}

float AudioEvent::keyFrequency(int32_t k) { return masterTune440 * scale[clampIndex(k, 128)]; }

float AudioEvent::frequency() const { return keyFrequency(key) * pitchFactor; }

float AudioEvent::slideFrequency() const { return slideKey >= 1 ? keyFrequency(slideKey) * pitchFactor : 0.0f; }

}  // namespace orvo
