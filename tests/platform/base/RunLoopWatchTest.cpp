// Tests of the main loop's watched descriptors: readiness from other threads, interest, watches
// removed and added by callbacks, hang-up and closed descriptors, many watches, and timers alongside.
#include "platform/base/RunLoop.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/LoopThread.h"

namespace orvo {
namespace {

using WE = WatchEvents;

// A pipe or a socket pair whose ends close with it; both ends non-blocking.
struct FdPair {
    int a = -1;  // the read end of a pipe
    int b = -1;  // the write end of a pipe

    static FdPair pipe() {
        FdPair p;
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) p.a = fds[0], p.b = fds[1];
        return p;
    }
    static FdPair socketPair() {
        FdPair p;
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) p.a = fds[0], p.b = fds[1];
        return p;
    }
    void closeA() { closeFd(a); }
    void closeB() { closeFd(b); }
    FdPair() = default;
    FdPair(FdPair&& o) noexcept : a(o.a), b(o.b) { o.a = o.b = -1; }
    FdPair& operator=(FdPair&&) = delete;
    ~FdPair() {
        closeA();
        closeB();
    }

private:
    static void closeFd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

void writeByte(int fd) { ASSERT_EQ(::write(fd, "x", 1), 1); }

// Reads what is there; the count of bytes.
size_t drain(int fd) {
    char buffer[256];
    size_t total = 0;
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) total += static_cast<size_t>(n);
    return total;
}

// Waits for done with a generous limit; false when it never came.
template <typename Done>
bool eventually(Done&& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

using test::LoopThread;

TEST(RunLoopWatch, APipeWrittenFromAnotherThreadWakesTheLoopAndRunsOnItsThread) {
    FdPair pipe = FdPair::pipe();
    ASSERT_GE(pipe.a, 0);
    std::atomic<size_t> received{0};
    std::atomic<bool> wrongThread{false};
    LoopThread main;
    DescriptorWatchPtr watch;
    main.loop.postAndWait([&] {
        watch = main.loop.watchDescriptor(pipe.a, WE::kReadable, [&](DescriptorWatch& w, WE ready) {
            if (!main.loop.isMainThread()) wrongThread = true;
            EXPECT_EQ(ready, WE::kReadable);
            EXPECT_EQ(w.fd(), pipe.a);
            received += drain(pipe.a);
        });
    });
    // The loop sleeps without a deadline: only the descriptor can wake it.
    std::thread writer([&] {
        for (int i = 0; i < 3; ++i) {
            writeByte(pipe.b);
            const size_t want = static_cast<size_t>(i) + 1;
            if (!eventually([&] { return received.load() >= want; })) return;
        }
    });
    writer.join();
    EXPECT_EQ(received.load(), 3u);
    EXPECT_FALSE(wrongThread.load());
    main.loop.postAndWait([&] { watch->invalidate(); });
}

// What a pass reports for a socket pair's end, by interest and whether the peer has written.
struct InterestCase {
    const char* name;
    WE interest;
    bool peerWrote;
    WE expected;  // kNone: the callback does not run
};

TEST(RunLoopWatch, ReadyEventsFollowTheInterest) {
    const InterestCase cases[] = {
        {"readable, nothing sent", WE::kReadable, false, WE::kNone},
        {"readable, data sent", WE::kReadable, true, WE::kReadable},
        {"writable", WE::kWritable, false, WE::kWritable},
        {"both, data sent", WE::kReadable | WE::kWritable, true, WE::kReadable | WE::kWritable},
        {"paused", WE::kNone, true, WE::kNone},
    };
    for (const InterestCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClock clock;
        RunLoop loop(clock);
        FdPair sockets = FdPair::socketPair();
        ASSERT_GE(sockets.a, 0);
        if (c.peerWrote) writeByte(sockets.b);
        std::vector<WE> seen;
        auto watch = loop.watchDescriptor(sockets.a, c.interest, [&](DescriptorWatch&, WE ready) { seen.push_back(ready); });
        loop.runOnce(false);
        // Level-triggered: a readiness left in place is reported in each half of the pass.
        EXPECT_EQ(seen.empty(), c.expected == WE::kNone);
        for (WE ready : seen) EXPECT_EQ(ready, c.expected);
        EXPECT_TRUE(watch->isValid());
        watch->invalidate();
    }
}

TEST(RunLoopWatch, ChangingTheInterestStopsAndResumesCallbacks) {
    ScriptedClock clock;
    RunLoop loop(clock);
    FdPair sockets = FdPair::socketPair();
    ASSERT_GE(sockets.a, 0);
    int writable = 0;
    auto watch = loop.watchDescriptor(sockets.a, WE::kWritable, [&](DescriptorWatch& w, WE) {
        ++writable;
        w.setEvents(WE::kReadable);  // as a client does once its request is out
    });
    loop.runOnce(false);
    loop.runOnce(false);
    EXPECT_EQ(writable, 1);
    EXPECT_EQ(watch->events(), WE::kReadable);
    EXPECT_EQ(loop.watchedDescriptors().size(), 1u);
    EXPECT_EQ(loop.watchedDescriptors()[0].events, POLLIN);
    watch->setEvents(WE::kNone);
    EXPECT_TRUE(loop.watchedDescriptors().empty()) << "a paused watch is not polled";
    watch->setEvents(WE::kWritable | WE::kClosed);  // kClosed is reported only, never asked for
    EXPECT_EQ(watch->events(), WE::kWritable);
    loop.runOnce(false);
    EXPECT_EQ(writable, 2);
    watch->invalidate();
}

TEST(RunLoopWatch, CallbacksMayRemoveTheirOwnWatchOrAnotherAndAddOnes) {
    ScriptedClock clock;
    RunLoop loop(clock);
    FdPair first = FdPair::socketPair(), second = FdPair::socketPair(), third = FdPair::socketPair();
    ASSERT_GE(third.a, 0);
    std::vector<std::string> seen;
    DescriptorWatchPtr a, b, c, added;
    auto released = std::make_shared<int>(0);
    // All are writable at once; a removes itself (dropping its handle too) and adds a watch, b
    // removes c and pauses itself.
    a = loop.watchDescriptor(first.a, WE::kWritable, [&, released](DescriptorWatch& w, WE) {
        seen.push_back("a");
        w.invalidate();
        a.reset();
        added = loop.watchDescriptor(first.b, WE::kWritable, [&](DescriptorWatch& self, WE) {
            seen.push_back("added");
            self.invalidate();
        });
    });
    b = loop.watchDescriptor(second.a, WE::kWritable, [&](DescriptorWatch& w, WE) {
        seen.push_back("b");
        c->invalidate();
        w.setEvents(WE::kNone);
    });
    c = loop.watchDescriptor(third.a, WE::kWritable, [&](DescriptorWatch&, WE) { seen.push_back("c"); });
    loop.runOnce(false);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "added"}));
    EXPECT_EQ(released.use_count(), 1) << "the invalidated watch let go of its callback";
    EXPECT_FALSE(c->isValid());
    EXPECT_FALSE(added->isValid());
    seen.clear();
    EXPECT_EQ(loop.runOnce(false), 0u);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(loop.watchCount(), 1u);
    b->invalidate();
    EXPECT_EQ(loop.watchCount(), 0u);
}

// How a descriptor goes away under its watch, and what the callback must be told.
struct ClosedCase {
    const char* name;
    bool socket;    // a socket pair, else a pipe
    WE interest;
    bool closeOwn;  // close the watched descriptor itself (not open any more), else its peer
    WE mustHave;
};

TEST(RunLoopWatch, HangUpsAndClosedDescriptorsAreReportedOnceAndEndTheWatch) {
    const ClosedCase cases[] = {
        {"pipe, writer gone", false, WE::kReadable, false, WE::kClosed},
        {"socket, peer gone, reading", true, WE::kReadable, false, WE::kReadable},  // end of file reads as ready
        {"socket, peer gone, writing", true, WE::kWritable, false, WE::kClosed},
        {"descriptor closed under the watch", false, WE::kReadable, true, WE::kClosed},
    };
    for (const ClosedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClock clock;
        RunLoop loop(clock);
        FdPair pair = c.socket ? FdPair::socketPair() : FdPair::pipe();
        ASSERT_GE(pair.a, 0);
        std::vector<WE> seen;
        auto watch = loop.watchDescriptor(pair.a, c.interest, [&](DescriptorWatch&, WE ready) { seen.push_back(ready); });
        if (c.closeOwn) {
            pair.closeA();
        } else {
            pair.closeB();
        }
        loop.runOnce(false);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(hasAny(seen[0], c.mustHave)) << int(seen[0]);
        if (hasAny(seen[0], WE::kClosed)) {
            // Reported once: the condition persists, so a kept watch would spin the loop.
            EXPECT_FALSE(watch->isValid());
            EXPECT_EQ(loop.watchCount(), 0u);
            EXPECT_EQ(loop.runOnce(false), 0u);
        }
        watch->invalidate();
        EXPECT_EQ(loop.runOnce(false), 0u);
        EXPECT_EQ(seen.size(), 1u);
    }
}

TEST(RunLoopWatch, AHangUpWakesASleepingLoopOnceAndItSleepsAgain) {
    FdPair pipe = FdPair::pipe();
    ASSERT_GE(pipe.a, 0);
    std::atomic<int> calls{0};
    std::atomic<bool> closedSeen{false};
    LoopThread main;
    auto* waiter = dynamic_cast<EventFdWaiter*>(&main.loop.waiter());
    ASSERT_NE(waiter, nullptr);
    DescriptorWatchPtr watch;
    main.loop.postAndWait([&] {
        watch = main.loop.watchDescriptor(pipe.a, WE::kReadable, [&](DescriptorWatch&, WE ready) {
            ++calls;
            if (hasAny(ready, WE::kClosed)) closedSeen = true;
        });
    });
    pipe.closeB();
    ASSERT_TRUE(eventually([&] { return closedSeen.load(); }));
    // The loop must be asleep again: a post still wakes it, and the watch never ran again.
    main.loop.postAndWait([] {});
    const uint64_t waitsBefore = waiter->waits();
    main.loop.postAndWait([] {});
    main.loop.postAndWait([] {});
    EXPECT_EQ(calls.load(), 1);
    EXPECT_LE(waiter->waits() - waitsBefore, 6u) << "the loop spun on the hang-up";
    main.loop.postAndWait([&] { EXPECT_FALSE(watch->isValid()); });
}

TEST(RunLoopWatch, ManyWatchesEachSeeTheirOwnData) {
    constexpr int kPipes = 64;
    std::vector<FdPair> pipes;
    for (int i = 0; i < kPipes; ++i) {
        pipes.push_back(FdPair::pipe());
        ASSERT_GE(pipes.back().a, 0);
    }
    std::array<std::atomic<size_t>, kPipes> received{};
    LoopThread main;
    std::vector<DescriptorWatchPtr> watches;
    main.loop.postAndWait([&] {
        for (int i = 0; i < kPipes; ++i)
            watches.push_back(main.loop.watchDescriptor(pipes[i].a, WE::kReadable, [&, i](DescriptorWatch&, WE) { received[i] += drain(pipes[i].a); }));
    });
    // Pipe i gets i + 1 bytes, written from two threads in turns.
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t)
        writers.emplace_back([&, t] {
            for (int i = t; i < kPipes; i += 2)
                for (int k = 0; k <= i; ++k) writeByte(pipes[i].b);
        });
    for (auto& w : writers) w.join();
    EXPECT_TRUE(eventually([&] {
        for (int i = 0; i < kPipes; ++i)
            if (received[i].load() != static_cast<size_t>(i) + 1) return false;
        return true;
    }));
    for (int i = 0; i < kPipes; ++i) EXPECT_EQ(received[i].load(), static_cast<size_t>(i) + 1) << "pipe " << i;
    main.loop.postAndWait([&] {
        for (auto& w : watches) w->invalidate();
        EXPECT_EQ(main.loop.watchCount(), 0u);
    });
}

TEST(RunLoopWatch, TimersKeepFiringWhileAWatchWaitsAndBothWake) {
    FdPair pipe = FdPair::pipe();
    ASSERT_GE(pipe.a, 0);
    std::atomic<int> ticks{0};
    std::atomic<size_t> received{0};
    LoopThread main;
    TimerPtr timer;
    DescriptorWatchPtr watch;
    main.loop.postAndWait([&] {
        timer = main.loop.scheduleTimer(0.01, true, [&](Timer&) { ++ticks; });
        watch = main.loop.watchDescriptor(pipe.a, WE::kReadable, [&](DescriptorWatch&, WE) { received += drain(pipe.a); });
    });
    // The wait has a deadline and a descriptor: the timer ends it without data...
    EXPECT_TRUE(eventually([&] { return ticks.load() >= 3; }));
    EXPECT_EQ(received.load(), 0u);
    // ...and data ends it before the deadline, the timer still on its schedule.
    writeByte(pipe.b);
    EXPECT_TRUE(eventually([&] { return received.load() == 1; }));
    const int ticksNow = ticks.load();
    EXPECT_TRUE(eventually([&] { return ticks.load() >= ticksNow + 3; }));
    main.loop.postAndWait([&] {
        timer->invalidate();
        watch->invalidate();
    });
}

TEST(RunLoopWatch, AWatchHandleOutlivesItsLoop) {
    FdPair pipe = FdPair::pipe();
    ASSERT_GE(pipe.a, 0);
    DescriptorWatchPtr watch;
    auto captured = std::make_shared<int>(0);
    {
        ScriptedClock clock;
        RunLoop loop(clock);
        watch = loop.watchDescriptor(pipe.a, WE::kReadable, [captured](DescriptorWatch&, WE) {});
    }
    EXPECT_FALSE(watch->isValid());
    EXPECT_EQ(captured.use_count(), 1);
    watch->invalidate();
    watch->setEvents(WE::kWritable);
    EXPECT_EQ(watch->events(), WE::kReadable);
}

}  // namespace
}  // namespace orvo
