// How the main loop sleeps: a waiter blocks until woken or until a deadline on the loop's clock.
//
// The default waiter polls the loop's eventfd together with the descriptors the loop watches; a
// window backend whose events arrive elsewhere (SDL) bridges the eventfd (RunLoop::wakeFd) and
// the watched descriptors (RunLoop::watchedDescriptors) into its event queue.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

namespace orvo {

class RunLoopClock;
class ScriptedClock;

class RunLoopWaiter {
public:
    virtual ~RunLoopWaiter() = default;

    // Blocks the main thread until wake() was called (also before this call, since the last
    // return), an event of the waiter's own source arrived, or the loop's clock reached
    // deadline (seconds on that clock; none: no time limit), or one of watched (the loop's
    // watched descriptors, with their poll(2) events) became ready. May return early.
    virtual void waitUntil(std::optional<double> deadline, std::span<pollfd> watched) = 0;

    // Ends the current or the next waitUntil. Callable from any thread except the render
    // thread (which signals the eventfd itself).
    virtual void wake() noexcept = 0;
};

// Waits in poll(2) on an eventfd (opened non-blocking), which wake() and the real-time post
// signal, and on the watched descriptors; the counter is read back (cleared) when the wait ends. With a scripted clock a wait
// with a deadline does not sleep: it sets the clock to the deadline (the test's time jumps).
class EventFdWaiter final : public RunLoopWaiter {
public:
    // fd stays owned by the caller (the RunLoop).
    EventFdWaiter(int eventFd, RunLoopClock& clock) noexcept : fd_(eventFd), clock_(clock) {}

    void waitUntil(std::optional<double> deadline, std::span<pollfd> watched) override;
    void wake() noexcept override;

    // Times waitUntil returned, and how many of those returns found the eventfd signalled.
    uint64_t waits() const noexcept { return waits_.load(std::memory_order_relaxed); }
    uint64_t wakeUps() const noexcept { return wakeUps_.load(std::memory_order_relaxed); }

private:
    int fd_;
    RunLoopClock& clock_;
    std::atomic<uint64_t> waits_{0};
    std::atomic<uint64_t> wakeUps_{0};
};

// Writes one to an eventfd without blocking (a full counter is already a pending signal). No
// lock, no allocation: the render thread may call it.
void signalEventFd(int eventFd) noexcept;

// Reads and clears an eventfd's counter without blocking; true when it was signalled.
bool drainEventFd(int eventFd) noexcept;

}  // namespace orvo
