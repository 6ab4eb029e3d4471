// Driving a run loop in tests: until a condition holds or a deadline passes, never unbounded.
#pragma once

#include <chrono>
#include <functional>

#include "platform/base/RunLoop.h"

namespace orvo::test {

// Runs the loop until done() holds or seconds have passed; whether done() held. A 10 ms ticker
// keeps the loop from sleeping past the deadline while nothing else is due.
inline bool runLoopUntil(RunLoop& loop, const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    TimerPtr ticker = loop.scheduleTimer(0.01, true, [](Timer&) {});
    bool held = done();
    while (!held && std::chrono::steady_clock::now() < until) {
        loop.runOnce(true);
        held = done();
    }
    ticker->invalidate();
    return held;
}

}  // namespace orvo::test
