// The soft clip stage.
#include "engine/fx/Clip.h"

namespace orvo {

Clip::Clip(float rate, int16_t numChannels, AudioParamGroup* group) : EffectStage(rate, numChannels, group) {}

void Clip::calc(float* buffer, uint32_t frames, int32_t /*quality*/) {
    // shape() on four samples at a time.
    const Float4 minusSixth = splat4(kMinusSixth);
    const Float4 zero = splat4(0.0f);
    const uint32_t n = frames / kBlockFrames * kBlockFloats;
    for (uint32_t i = 0; i < n; i += kBlockFrames) {
        const Float4 x = load4(buffer + i);
        const Float4 y = x + (x * minusSixth) * x * x;
        const Float4 out = y - y == zero ? y : zero;
        store4(buffer + i, out);
    }
}

}  // namespace orvo
