// The distortion stage.
#include "engine/fx/Distortion.h"

namespace orvo {


// Scales each sample by the drive, clips it between two unequal limits and mixes it with the
// untouched input, in place and with no signal memory between calls, then hands the buffer to the
// shared non-finite guard.
Distortion::Distortion(float rate, int16_t numChannels, AudioParamGroup* group, int32_t drive, int32_t dryWet)
    : EffectStage(rate, numChannels, group), driveIdx(drive), dryWetIdx(dryWet) {}

void Distortion::calc(float* buffer, uint32_t frames, int32_t /*quality*/) {
    if (frames < kBlockFrames) return;
    const float c = unit(dryWetIdx);
    const float g = unit(driveIdx) * kDriveScale;
    const float wet = wetGain(c);
    const float dry = dryGain(c);
    // Four samples at a time.
    const Float4 gain = splat4(g), wetLanes = splat4(wet), dryLanes = splat4(dry);
    const Float4 upper = splat4(kUpperLimit), lower = splat4(kLowerLimit);
    // Counts whole blocks only, in floats: 10 frames hold 2 blocks, so 16 floats go through in
    // four steps of 4.
    const uint32_t n = frames / kBlockFrames * kBlockFloats;
    for (uint32_t i = 0; i < n; i += kBlockFrames) {
        const Float4 x = load4(buffer + i);
        Float4 t = gain * x;
        t = t > upper ? upper : t;
        t = t < lower ? lower : t;
        const Float4 out = dryLanes * x + wetLanes * t;
        store4(buffer + i, out);
    }
    guardOutput(buffer, frames);
}

}  // namespace orvo
