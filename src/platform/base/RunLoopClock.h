// The up-time clock of the main loop (seconds since boot, monotonic) and a scripted clock for tests.
//
// Timers, delayed calls and touch time stamps all read the clock of their RunLoop, so a test
// that gives the loop a ScriptedClock controls every one of them at once.
#pragma once

#include <atomic>

namespace orvo {

// Seconds of CLOCK_MONOTONIC: it never jumps when the date is set. Safe on any thread, no lock.
double upTime() noexcept;

class RunLoopClock {
public:
    virtual ~RunLoopClock() = default;

    // Seconds on this clock; never decreasing. Callable from any thread.
    virtual double now() const noexcept = 0;

    // True when the time only moves when a test moves it: a waiter then need not sleep for real.
    virtual bool isScripted() const noexcept { return false; }
};

// The system's up-time clock (upTime()).
RunLoopClock& systemUpTimeClock() noexcept;

// A clock that shows what the test sets; readable from any thread.
class ScriptedClock final : public RunLoopClock {
public:
    explicit ScriptedClock(double start = 0.0) noexcept : now_(start) {}

    double now() const noexcept override { return now_.load(std::memory_order_acquire); }
    bool isScripted() const noexcept override { return true; }

    // Sets the time; an earlier time than the current one is ignored (the clock never goes back).
    void set(double seconds) noexcept;
    // Lets seconds pass (negative or non-finite values are ignored).
    void advance(double seconds) noexcept;

private:
    std::atomic<double> now_;
};

}  // namespace orvo
