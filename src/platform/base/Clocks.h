// Clocks for load measurement: wall time and the calling thread's processor time, injectable.
//
// The render callback compares the processor time its own thread used with the wall time that
// passed; tests give it ManualClocks instead of the system's.
#pragma once

#include <atomic>
#include <cstdint>

namespace orvo {

class Clocks {
public:
    virtual ~Clocks() = default;

    // Microseconds of a monotonic wall clock (CLOCK_MONOTONIC: it does not jump when the date
    // is set, so a difference of two readings is the time that passed).
    virtual int64_t wallMicros() noexcept = 0;

    // Microseconds of processor time, user plus system, that the calling thread has used
    // (getrusage RUSAGE_THREAD): the other threads of the process do not count.
    virtual int64_t threadCpuMicros() noexcept = 0;
};

// The system's clocks. Safe on the render thread: each reading is one system call, no lock,
// no allocation.
Clocks& systemClocks() noexcept;

// Clocks that show what a test sets; readable from any thread.
class ManualClocks final : public Clocks {
public:
    int64_t wallMicros() noexcept override { return wall_.load(std::memory_order_relaxed); }
    int64_t threadCpuMicros() noexcept override { return cpu_.load(std::memory_order_relaxed); }

    void set(int64_t wallMicros, int64_t cpuMicros) noexcept {
        wall_.store(wallMicros, std::memory_order_relaxed);
        cpu_.store(cpuMicros, std::memory_order_relaxed);
    }
    // Lets wallMicros pass, of which the thread used cpuMicros.
    void advance(int64_t wallMicros, int64_t cpuMicros) noexcept {
        wall_.fetch_add(wallMicros, std::memory_order_relaxed);
        cpu_.fetch_add(cpuMicros, std::memory_order_relaxed);
    }

private:
    std::atomic<int64_t> wall_{0};
    std::atomic<int64_t> cpu_{0};
};

}  // namespace orvo
