// Ring buffers of the master section's delay, flanger and chorus: a line read at a whole delay
// and a line read between two samples. Both are allocated once and zeroed at construction.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/OrvoAssert.h"
#include "engine/core/ZeroedArray.h"

namespace orvo {

// A ring buffer read at a whole delay of 1 .. length - 1 samples.
class DelayLine {
public:
    explicit DelayLine(int32_t length);

    // Requires 1 <= delay < length; callers limit derived delays with clampDelay first.
    void setDelay(int32_t delay) {
        ORVO_ASSERT(delay < bufferLen);
        ORVO_ASSERT(delay >= 1);
        this->delay = delay;
    }
    // A delay limited to the line: 1 .. length - 1.
    int32_t clampDelay(int64_t d) const {
        return static_cast<int32_t>(d < 1 ? 1 : (d > bufferLen - 1 ? bufferLen - 1 : d));
    }
    void clear();

    int32_t length() const { return bufferLen; }
    int32_t getDelay() const { return delay; }

    ZeroedArray<float> buffer;  // zero until written
    int32_t bufferLen;
    int32_t writeIndex = 0;
    int32_t delay = 1;
};

// A ring buffer read between the samples A and A + 1 frames old for a delay D = A + phi.
class InterpolatingDelayLine {
public:
    explicit InterpolatingDelayLine(int32_t length);

    // The largest delay a read accepts: the farther sample must not be the one about to be
    // written.
    float maxDelay() const { return static_cast<float>(bufferLen - 2); }

    // Reads at delay d (limited to 1 .. length - 2; NaN gives 1) before the frame is written.
    float read(float d) const {
        d = d > 1.0f ? (d < maxDelay() ? d : maxDelay()) : 1.0f;
        const int32_t a = static_cast<int32_t>(d);
        const float phi = d - static_cast<float>(a);
        int32_t i = writeIndex - a;
        if (i < 0) i += bufferLen;
        const int32_t j = i < 1 ? bufferLen + i - 1 : i - 1;
        return phi * buffer[j] + (1.0f - phi) * buffer[i];
    }
    // Writes the frame at the write index and advances it.
    void write(float v) {
        buffer[writeIndex] = v;
        if (++writeIndex >= bufferLen) writeIndex = 0;
    }
    void clear();

    int32_t length() const { return bufferLen; }

    ZeroedArray<float> buffer;  // zero until written
    int32_t bufferLen;
    int32_t writeIndex = 0;
};

}  // namespace orvo
