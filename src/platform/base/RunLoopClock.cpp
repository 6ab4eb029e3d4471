// The up-time clock (CLOCK_MONOTONIC) and the scripted clock.
#include "platform/base/RunLoopClock.h"

#include <cmath>
#include <time.h>

namespace orvo {

// Reads monotonic time as seconds in a double, and moves a hand-set time forward by
// compare-and-swap, so racing callers cannot turn it back.
double upTime() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

namespace {

class SystemUpTimeClock final : public RunLoopClock {
public:
    double now() const noexcept override { return upTime(); }
};

// Constant-initialised, so dynamic initialisers elsewhere can already use it.
constinit SystemUpTimeClock gSystemUpTimeClock;

}  // namespace

RunLoopClock& systemUpTimeClock() noexcept { return gSystemUpTimeClock; }

void ScriptedClock::set(double seconds) noexcept {
    if (!std::isfinite(seconds)) return;
    double old = now_.load(std::memory_order_relaxed);
    // A failed exchange reloads old, so the loop also ends once another thread has reached
    // seconds.
    while (seconds > old && !now_.compare_exchange_weak(old, seconds, std::memory_order_acq_rel)) {
    }
}

void ScriptedClock::advance(double seconds) noexcept {
    if (!std::isfinite(seconds) || seconds <= 0.0) return;
    double old = now_.load(std::memory_order_relaxed);
    // A retry adds to the reloaded time: concurrent advances of 1 and 2 from 10 end at 13.
    while (!now_.compare_exchange_weak(old, old + seconds, std::memory_order_acq_rel)) {
    }
}

}  // namespace orvo
