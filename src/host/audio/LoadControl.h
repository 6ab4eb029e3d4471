// Load control of the render callback: caps the engine's active voices while the render thread is overloaded.
//
// How it works: every fifth call the render thread compares the processor time it used itself
// (its own thread's CPU time, so the process's other threads do not count) with the wall time
// that passed since the last measurement. Above kThrottleAbove it saves the engine's
// active-voice limit, sets it to kThrottledVoices and renders that one call at
// kThrottledQuality; below kRestoreBelow it puts the saved limit back. When the callback moves
// to another thread (a lost device's stand-in pulls it), the thread's CPU time cannot be
// compared with the old thread's, so measuring starts afresh. Touched only by the render thread;
// allocates nothing.
#pragma once

#include <cstdint>
#include <thread>

#include "platform/base/Clocks.h"

namespace orvo {

class AudioEngine;

class LoadControl {
public:
    static constexpr int32_t kMeasureEvery = 5;        // calls between two measurements
    static constexpr double kThrottleAbove = 0.65;     // CPU time / wall time that throttles
    static constexpr double kRestoreBelow = 0.5;       // CPU time / wall time that restores
    static constexpr int32_t kThrottledVoices = 4;     // active voices while throttled
    static constexpr int32_t kNormalQuality = 10;
    static constexpr int32_t kThrottledQuality = 4;

    explicit LoadControl(Clocks& clocks = systemClocks()) : clocks(&clocks) {}

    // Not while the render callback runs.
    void setClocks(Clocks& c) { clocks = &c; }

    // One render call: measures when due, throttles or restores engine's active-voice limit,
    // and gives the quality for this call.
    int32_t run(AudioEngine& engine) noexcept;

    bool isThrottled() const { return throttled; }
    // The ratio of the last measurement (0 before the first).
    double lastRatio() const { return ratio; }

private:
    void start() noexcept;

    Clocks* clocks;
    bool started = false;
    std::thread::id thread;
    int64_t lastWall = 0;
    int64_t lastCpu = 0;
    int32_t counter = 0;
    bool throttled = false;
    int32_t savedVoices = 0;
    double ratio = 0.0;
};

}  // namespace orvo
