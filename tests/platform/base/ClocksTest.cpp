// Tests of the load-measurement clocks: the calling thread's processor time and the wall clock.
#include "platform/base/Clocks.h"

#include <atomic>
#include <chrono>
#include <sys/resource.h>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Adds the user and system time of the whole process, with every thread's share in it: 1.5 s of
// user and 0.25 s of system time give 1'750'000.
int64_t processCpuMicros() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000ll + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

// The render thread's load must not include the work of the process's other threads.
TEST(ClocksTest, ThreadCpuTimeCountsTheCallingThreadOnly) {
    orvo::Clocks& clocks = orvo::systemClocks();
    const int64_t mineBefore = clocks.threadCpuMicros();
    const int64_t processBefore = processCpuMicros();

    std::atomic<int64_t> busyCpu{0};
    std::atomic<int64_t> busyWall{0};
    std::thread busy([&] {
        const int64_t cpu0 = clocks.threadCpuMicros();
        const int64_t wall0 = clocks.wallMicros();
        volatile uint64_t sink = 0;
        // The loop ends on processor time, not wall time, so a loaded machine only makes it run
        // longer. The volatile sink keeps the inner loop from being removed.
        while (clocks.threadCpuMicros() - cpu0 < 150'000) {
            for (int i = 0; i < 10000; ++i) sink = sink + static_cast<uint64_t>(i);
        }
        busyCpu = clocks.threadCpuMicros() - cpu0;
        busyWall = clocks.wallMicros() - wall0;
    });
    busy.join();  // this thread sleeps meanwhile

    EXPECT_GE(busyCpu.load(), 150'000);
    EXPECT_LE(busyCpu.load(), busyWall.load() + 20'000) << "one thread cannot use more processor time than passes";
    // Shows that the process total did grow, so the small figure expected of this thread next is
    // not due to an idle process.
    EXPECT_GE(processCpuMicros() - processBefore, 140'000);
    EXPECT_LT(clocks.threadCpuMicros() - mineBefore, 50'000) << "the busy thread's time was counted here";
}

TEST(ClocksTest, WallClockCountsMicrosecondsForward) {
    orvo::Clocks& clocks = orvo::systemClocks();
    const int64_t before = clocks.wallMicros();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t passed = clocks.wallMicros() - before;
    EXPECT_GE(passed, 20'000);
    // The bounds also catch a wrong unit: 20 ms would read as 20 in milliseconds and as 20'000'000
    // in nanoseconds.
    EXPECT_LT(passed, 5'000'000);
}

}  // namespace
