// Load control of the render callback: measures the render thread's own load and caps the voices.
#include "host/audio/LoadControl.h"

#include "engine/render/AudioEngine.h"

namespace orvo {

void LoadControl::start() noexcept {
    thread = std::this_thread::get_id();
    lastWall = clocks->wallMicros();
    lastCpu = clocks->threadCpuMicros();
    counter = 0;
    started = true;
}

int32_t LoadControl::run(AudioEngine& engine) noexcept {
    if (!started || thread != std::this_thread::get_id()) {
        start();
        return kNormalQuality;
    }
    if (++counter < kMeasureEvery) return kNormalQuality;
    counter = 0;

    const int64_t wall = clocks->wallMicros();
    const int64_t cpu = clocks->threadCpuMicros();
    const int64_t wallDelta = wall - lastWall;
    const int64_t cpuDelta = cpu - lastCpu;
    lastWall = wall;
    lastCpu = cpu;
    // No time passed, or a clock went backwards: nothing to compare this time.
    if (wallDelta <= 0 || cpuDelta < 0) return kNormalQuality;
    ratio = static_cast<double>(cpuDelta) / static_cast<double>(wallDelta);

    if (!throttled) {
        if (ratio > kThrottleAbove) {
            savedVoices = engine.getMaxVoicesActive();
            engine.setMaxVoicesActive(kThrottledVoices);
            throttled = true;
            return kThrottledQuality;
        }
    } else if (ratio < kRestoreBelow) {
        engine.setMaxVoicesActive(savedVoices);
        throttled = false;
    }
    return kNormalQuality;
}

}  // namespace orvo
