// The distortion stage: an asymmetric hard clipper (+0.4, -0.2) with drive and dry/wet mix.
#pragma once

#include <cstdint>

#include "engine/fx/EffectStage.h"

namespace orvo {

class Distortion : public EffectStage {
public:
    Distortion(float sampleRate, int16_t channels, AudioParamGroup* group, int32_t driveIdx, int32_t dryWetIdx);

    // Per sample: t = 100 drive x limited to -0.2 .. 0.4; out = dry x + wet t.
    void calc(float* buffer, uint32_t frames, int32_t quality) override;
    void reset() override {}

    static constexpr float kDriveScale = 100.0f;
    static constexpr float kUpperLimit = 0.4f;
    static constexpr float kLowerLimit = -0.2f;

private:
    int32_t driveIdx;
    int32_t dryWetIdx;
};

}  // namespace orvo
