// The soft clip of the master section: y = x - x^3 / 6, and 0 for a result that is not finite.
//
// The curve peaks at 0.943 for x = sqrt(2) and folds back beyond it; there is no further bound.
// It reads no parameter and keeps no state.
#pragma once

#include <cstdint>

#include "engine/fx/EffectStage.h"

namespace orvo {

class Clip : public EffectStage {
public:
    Clip(float sampleRate, int16_t channels, AudioParamGroup* group);

    void calc(float* buffer, uint32_t frames, int32_t quality) override;
    void reset() override {}

    // The curve for one sample.
    static float shape(float x) {
        const float y = x + (x * kMinusSixth) * x * x;
        return y - y == 0.0f ? y : 0.0f;  // y - y is NaN exactly when y is NaN or infinite
    }

    static constexpr float kMinusSixth = -0.16666667f;
};

}  // namespace orvo
