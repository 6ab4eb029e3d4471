// Ring buffers of the delay, flanger and chorus.
#include "engine/fx/DelayLines.h"

#include <algorithm>

namespace orvo {

DelayLine::DelayLine(int32_t length) : bufferLen(length) {
    // The valid delays run from 1 to length - 1, so a shorter line would have none.
    ORVO_ASSERT(length >= 2);
    buffer = makeZeroedArray<float>(static_cast<size_t>(length));
}

void DelayLine::clear() { std::fill_n(buffer.get(), bufferLen, 0.0f); }

InterpolatingDelayLine::InterpolatingDelayLine(int32_t length) : bufferLen(length) {
    // With 3 samples maxDelay is 1, the smallest delay a read uses; fewer would put the limit
    // below it.
    ORVO_ASSERT(length >= 3);
    buffer = makeZeroedArray<float>(static_cast<size_t>(length));
}

void InterpolatingDelayLine::clear() { std::fill_n(buffer.get(), bufferLen, 0.0f); }

}  // namespace orvo
