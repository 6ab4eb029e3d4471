// Tests of the main loop: timers and delayed calls on a scripted clock, posting from threads,
// postAndWait, the real-time post without allocation, and the loop's sleep.
#include "platform/base/RunLoop.h"

#include <array>
#include <cmath>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "support/LoopThread.h"

namespace orvo {
namespace {

// A loop on a scripted clock starting at 0 s, with a record of what ran and when.
class ScriptedLoop : public ::testing::Test {
protected:
    // Declared before loop, which is constructed from it: members are destroyed in reverse order,
    // so the clock outlives the loop that reads it.
    ScriptedClock clock;
    RunLoop loop{clock};
    std::vector<std::pair<std::string, double>> log;

    // The returned closure copies the name but reads the clock only when it runs, so log holds the
    // moment of firing, not of scheduling.
    std::function<void()> note(std::string what) {
        return [this, what] { log.emplace_back(what, clock.now()); };
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : log) out.push_back(entry.first);
        return out;
    }
};

TEST_F(ScriptedLoop, TimersAndDelayedCallsFireInTimeOrderThenSchedulingOrder) {
    struct Item {
        const char* name;
        double delay;
        bool isTimer;
    };
    // Listed out of time order on purpose. The three items at 0.20 alternate between delayed call
    // and timer, so they come out as a, b, c only if both kinds share one scheduling order.
    const Item items[] = {
        {"late", 0.30, false}, {"t-early", 0.10, true}, {"same-a", 0.20, false},
        {"same-b", 0.20, true}, {"same-c", 0.20, false}, {"now", 0.0, false},
    };
    std::vector<TimerPtr> timers;
    for (const Item& item : items) {
        if (item.isTimer) {
            // note() gives a callable without arguments while a timer action receives its Timer,
            // hence the wrapping lambda with its own copy.
            auto action = note(item.name);
            timers.push_back(loop.scheduleTimer(item.delay, false, [action](Timer&) { action(); }));
        } else {
            loop.performAfter(item.delay, nullptr, note(item.name));
        }
    }
    // "now" has delay 0 and the clock stands at 0, so the earliest deadline is already due before
    // the loop has run.
    EXPECT_EQ(loop.nextDeadline(), 0.0);
    runScriptedUntil(loop, clock, 1.0);
    ASSERT_EQ(names(), (std::vector<std::string>{"now", "t-early", "same-a", "same-b", "same-c", "late"}));
    const double expectedTimes[] = {0.0, 0.10, 0.20, 0.20, 0.20, 0.30};
    for (size_t i = 0; i < log.size(); ++i) EXPECT_DOUBLE_EQ(log[i].second, expectedTimes[i]) << log[i].first;
    for (const TimerPtr& t : timers) EXPECT_FALSE(t->isValid()) << "a fired one-shot timer is spent";
    EXPECT_EQ(loop.scheduledCount(), 0u);
    EXPECT_FALSE(loop.nextDeadline().has_value());
}

TEST_F(ScriptedLoop, NothingFiresBeforeItsTime) {
    int fired = 0;
    auto timer = loop.scheduleTimer(0.5, false, [&](Timer&) { ++fired; });
    // Just short of the deadline nothing may run; at exactly 0.5 the timer is due, so the
    // comparison includes the deadline itself.
    clock.set(0.4999);
    loop.runDue();
    EXPECT_EQ(fired, 0);
    clock.set(0.5);
    loop.runDue();
    EXPECT_EQ(fired, 1);
}

TEST_F(ScriptedLoop, RepeatingTimerKeepsItsGridWhateverTheLateness) {
    std::vector<double> fireTimes;
    auto timer = loop.scheduleTimer(0.05, true, [&](Timer&) {
        fireTimes.push_back(clock.now());
        clock.advance(0.02);  // the action itself takes 20 ms
    });
    // The first action starts at 0.05 and leaves the clock at 0.07, yet the next firing is at
    // 0.10, not 0.12: the period counts from the planned time. Up to 0.26 that gives 0.05, 0.10,
    // 0.15, 0.20 and 0.25, five firings.
    runScriptedUntil(loop, clock, 0.26);
    ASSERT_EQ(fireTimes.size(), 5u);
    for (size_t k = 0; k < fireTimes.size(); ++k) EXPECT_NEAR(fireTimes[k], 0.05 * double(k + 1), 1e-9) << k;

    // A long stall (0.26 -> 1.0) fires once, not for every missed tick, and stays on the grid.
    fireTimes.clear();
    clock.set(1.0);
    loop.runDue();
    ASSERT_EQ(fireTimes.size(), 1u);
    // The action moved the clock from 1.0 to 1.02, and 1.05 is the next multiple of 0.05 after
    // both. Counting from the end of the action would have given 1.07.
    EXPECT_NEAR(timer->fireTime(), 1.05, 1e-9);
    EXPECT_TRUE(timer->isValid());
}

TEST_F(ScriptedLoop, RepeatingTimerFiresOncePerGridPointWhenTimesRound) {
    // (0.2 + 0.05) - 0.2 lies a hair below 0.05: the first firing must not be repeated.
    clock.set(0.2);
    int fired = 0;
    auto timer = loop.scheduleTimer(0.05, true, [&](Timer&) { ++fired; });
    // Grid points 0.25, 0.30, 0.35 and 0.40 lie inside the run. The extra 0.01 keeps rounding from
    // pushing the last one past the end, and a repeated first firing would show up as a fifth.
    runScriptedUntil(loop, clock, 0.2 + 0.05 * 4 + 0.01);
    EXPECT_EQ(fired, 4);
}

TEST_F(ScriptedLoop, InvalidateFromInsideActionsStopsAndReleases) {
    auto captured = std::make_shared<int>(0);
    int selfFires = 0;
    auto self = loop.scheduleTimer(0.1, true, [&, captured](Timer& t) {
        // The increment comes before the comparison, so the third firing, at 0.3, is the last
        // although the run goes on to 2.0.
        if (++selfFires == 3) t.invalidate();
    });
    // Two timers due at the same moment: the first invalidates the second before it fires.
    TimerPtr victim;
    int victimFires = 0;
    // victim is still empty here and is captured by reference; it is filled in before the loop
    // runs. Scheduling killer first is what puts it ahead of victim at the shared time 0.25.
    auto killer = loop.scheduleTimer(0.25, false, [&](Timer&) { victim->invalidate(); });
    victim = loop.scheduleTimer(0.25, false, [&](Timer&) { ++victimFires; });

    // One reference is the local variable, the other sits in the timer's stored action.
    EXPECT_EQ(captured.use_count(), 2);
    runScriptedUntil(loop, clock, 2.0);
    EXPECT_EQ(selfFires, 3);
    EXPECT_EQ(victimFires, 0);
    EXPECT_FALSE(self->isValid());
    EXPECT_FALSE(victim->isValid());
    // The handle self is still held here, so the count can drop only because invalidation released
    // the action, not because the timer was destroyed.
    EXPECT_EQ(captured.use_count(), 1) << "an invalidated timer lets go of its action";
    EXPECT_EQ(loop.scheduledCount(), 0u);
    self->invalidate();  // again: nothing happens
}

TEST_F(ScriptedLoop, DroppingTheLastHandleInsideTheActionIsSafe) {
    int fires = 0;
    TimerPtr handle;
    // handle is captured by reference, so the action can clear the very variable that receives
    // this timer. The loop has to keep the timer and its closure alive until the call returns.
    handle = loop.scheduleTimer(0.1, true, [&](Timer& t) {
        ++fires;
        t.invalidate();
        handle.reset();  // the caller's reference goes while the action still runs
    });
    runScriptedUntil(loop, clock, 1.0);
    EXPECT_EQ(fires, 1);
    EXPECT_EQ(loop.scheduledCount(), 0u);
}

TEST_F(ScriptedLoop, CancelByTargetLeavesOtherTargets) {
    int a = 0, b = 0;
    loop.performAfter(0.15, &a, note("a1"));
    loop.performAfter(0.30, &a, note("a2"));
    loop.performAfter(0.15, &b, note("b1"));
    // Runs at 0.10, before the calls at 0.15, and removes both a1 and a2. The target's address
    // serves as the key, so b1 stays although it is due together with a1.
    loop.performAfter(0.10, nullptr, [&] { EXPECT_EQ(loop.cancelPerforms(&a), 2u); });
    // A call with a null target is pending at this point, so the 0 shows that null does not match
    // calls scheduled without a target.
    EXPECT_EQ(loop.cancelPerforms(nullptr), 0u) << "calls without a target cannot be cancelled";
    runScriptedUntil(loop, clock, 1.0);
    EXPECT_EQ(names(), (std::vector<std::string>{"b1"}));
    // b1 has already run, and a finished call no longer counts as cancellable.
    EXPECT_EQ(loop.cancelPerforms(&b), 0u);
}

TEST_F(ScriptedLoop, ZeroDelayCallFromAnActionRunsInALaterPass) {
    int reschedules = 0;
    // The function captures itself by reference in order to reschedule itself. Each run leaves
    // another call due at the same clock time, so a pass that drained until nothing was due would
    // not end.
    std::function<void()> again = [&] {
        ++reschedules;
        loop.performAfter(0.0, nullptr, again);
    };
    loop.performAfter(0.0, nullptr, again);
    loop.runOnce(false);  // one pass takes what was there when it started, twice at most
    EXPECT_LE(reschedules, 2);
    EXPECT_GE(reschedules, 1);
}

TEST_F(ScriptedLoop, BadIntervalsAreClamped) {
    for (double interval : {0.0, -1.0, double(std::nan("")), double(-INFINITY)}) {
        auto t = loop.scheduleTimer(interval, true, [](Timer&) {});
        // A NaN interval left as it was would fail here too, because comparisons with NaN are
        // false.
        EXPECT_GE(t->interval(), 0.001) << interval;
        // Without this the repeating timers would stay scheduled in the loop that the second half
        // of the test uses.
        t->invalidate();
    }
    int ran = 0;
    loop.performAfter(std::nan(""), nullptr, [&] { ++ran; });
    loop.runDue();
    EXPECT_EQ(ran, 1) << "a delay that is not a number runs at once";
}

TEST(RunLoop, TimerHandleOutlivesItsLoop) {
    TimerPtr timer;
    // Copies go into a timer action and into a post that is not run. A final count of 1 shows that
    // the loop's destruction released both.
    auto captured = std::make_shared<int>(0);
    {
        ScriptedClock clock;
        RunLoop loop(clock);
        timer = loop.scheduleTimer(1.0, true, [captured](Timer&) {});
        loop.post([captured] {});
    }
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(captured.use_count(), 1);
    // The loop is gone by now, so invalidating the surviving handle has to work without reaching
    // for it.
    timer->invalidate();
}

// ---- posting across threads

using test::LoopThread;

TEST(RunLoopPost, EachThreadsPostsRunInOrderOnTheMainThread) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    // Declared outside the inner block so that the posted closures, which hold references to it,
    // cannot outlive it.
    std::array<std::vector<int>, kThreads> seen;
    std::atomic<int> done{0};
    std::atomic<bool> wrongThread{false};
    {
        LoopThread main;
        std::vector<std::thread> posters;
        for (int t = 0; t < kThreads; ++t)
            posters.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i)
                    main.loop.post([&, t, i] {
                        if (!main.loop.isMainThread()) wrongThread = true;
                        seen[t].push_back(i);  // only the loop's thread touches seen
                        ++done;
                    });
            });
        // The posters must finish first: a post made after the postAndWait below would not be
        // covered by it.
        for (auto& p : posters) p.join();
        main.loop.postAndWait([] {});  // everything posted before has run
    }
    EXPECT_EQ(done.load(), kThreads * kPerThread);
    EXPECT_FALSE(wrongThread.load());
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), size_t(kPerThread));
        // Order is checked within each poster's own sequence only; how the four threads interleave
        // is left open.
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i);
    }
}

TEST(RunLoopPost, PostAndWaitReturnsAfterTheWorkRan) {
    LoopThread main;
    std::thread::id ranOn;
    int value = 0;
    // ranOn and value are plain variables: the calling thread reads them only after postAndWait
    // has returned, by which time the work is complete.
    EXPECT_TRUE(main.loop.postAndWait([&] {
        ranOn = std::this_thread::get_id();
        value = 42;
    }));
    EXPECT_EQ(value, 42);
    EXPECT_NE(ranOn, std::this_thread::get_id());

    // On the main thread itself it runs at once, also nested inside posted work: no deadlock.
    std::vector<std::string> order;
    main.loop.postAndWait([&] {
        order.push_back("outer");
        // Queued instead of run at once, the inner call would wait for a loop that is itself busy
        // with the outer one.
        EXPECT_TRUE(main.loop.postAndWait([&] { order.push_back("inner"); }));
        order.push_back("after");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner", "after"}));
}

TEST(RunLoopPost, PostAndWaitIsReleasedWhenTheLoopGoes) {
    auto loop = std::make_unique<RunLoop>();
    // -1 means the worker has not returned yet; 0 and 1 stand for false and true from postAndWait.
    std::atomic<int> result{-1};
    bool ran = false;
    std::thread worker([&] { result = loop->postAndWait([&] { ran = true; }) ? 1 : 0; });
    while (loop->postedCount() == 0) std::this_thread::yield();
    // postedCount() has shown that the work is queued, so destruction meets a pending wait and
    // must end it with false.
    loop.reset();  // never run: the waiting worker must not hang
    worker.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(ran);
}

// A shutdown on the main thread releases a worker waiting for it: the worker's work never runs
// (it may refer to the worker's stack), later waits are refused, plain posts still run.
TEST(RunLoopPost, ReleasedWaitersReturnFalseAndTheirWorkNeverRuns) {
    RunLoop loop;
    std::atomic<int> result{-1};
    bool ran = false;
    std::thread worker([&] { result = loop.postAndWait([&] { ran = true; }) ? 1 : 0; });
    while (loop.postedCount() == 0) std::this_thread::yield();
    loop.releaseWaiters();
    worker.join();
    EXPECT_EQ(result.load(), 0);
    // This pass would run whatever is still queued, so ran staying false shows that the released
    // work was discarded.
    loop.runDue();
    EXPECT_FALSE(ran);

    // Nobody runs the loop while this thread is joined, so postAndWait has to refuse immediately
    // rather than queue and wait.
    std::thread late([&] { result = loop.postAndWait([&] { ran = true; }) ? 1 : 0; });
    late.join();
    EXPECT_EQ(result.load(), 0);
    bool posted = false;
    loop.post([&] { posted = true; });
    loop.runDue();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(posted);
    EXPECT_TRUE(loop.waitersReleased());
}

TEST(RunLoopPost, StopFromAnotherThreadEndsRun) {
    RunLoop loop;
    std::atomic<bool> running{false};
    std::thread t([&] {
        // The flag is set by work that run() executes, so once it is seen, stop() reaches a loop
        // that is already running.
        loop.post([&] { running = true; });
        loop.run();
    });
    while (!running) std::this_thread::yield();
    loop.stop();
    t.join();
    EXPECT_FALSE(loop.isStopped()) << "run() clears the stop for a later run";
}

// ---- the real-time post

struct NoteRecord {
    int32_t key;
    float velocity;
    int64_t sampleTime;
};

// Receives the real-time messages. It has no lock, so while the loop runs its fields are read
// through postAndWait, and it must outlive the messages that carry its address.
struct RtSink {
    std::vector<NoteRecord> received;
    std::thread::id thread;
    // A plain function and a context pointer take the place of a std::function, which may allocate
    // when it stores a closure.
    static void take(void* context, const NoteRecord& note) {
        auto* self = static_cast<RtSink*>(context);
        self->received.push_back(note);
        self->thread = std::this_thread::get_id();
    }
};

TEST(RunLoopRealtime, PostsFromAThreadWithoutAllocating) {
    constexpr int kNotes = 200;  // below the ring's capacity: none may be refused
    static_assert(kNotes < int(kRtRingCapacity));
    {
        test::AllocationCounter probe;  // the counter itself sees an allocation
        auto p = std::make_unique<int>(1);
        // Without this check, a counter that counted nothing would make the zero expected below
        // meaningless.
        ASSERT_EQ(probe.count(), 1u);
    }
    RtSink sink;
    {
        LoopThread main;
        size_t allocations = 0;
        bool allAccepted = true;
        std::thread render([&] {
            test::AllocationCounter counter;
            for (int i = 0; i < kNotes; ++i)
                allAccepted &= main.loop.postRealtime(&RtSink::take, &sink, NoteRecord{i, i * 0.5f, int64_t(i) * 1024});
            // Read on the posting thread while the counter still exists, so that the count covers
            // the posting loop alone.
            allocations = counter.count();
        });
        render.join();
        EXPECT_TRUE(allAccepted);
        EXPECT_EQ(allocations, 0u) << "the real-time post allocated";
        // The messages wake the sleeping loop by themselves: wait until they all ran.
        for (;;) {
            // Asked again until all have arrived: one finished postAndWait is not taken as proof
            // that the real-time messages have run as well.
            size_t got = 0;
            main.loop.postAndWait([&] { got = sink.received.size(); });
            if (got == size_t(kNotes)) break;
            std::this_thread::yield();
        }
        main.loop.postAndWait([&] { EXPECT_EQ(sink.thread, std::this_thread::get_id()); });
    }
    for (int i = 0; i < kNotes; ++i) {
        EXPECT_EQ(sink.received[i].key, i);
        EXPECT_EQ(sink.received[i].velocity, i * 0.5f);
        EXPECT_EQ(sink.received[i].sampleTime, int64_t(i) * 1024);
    }
}

TEST(RunLoopRealtime, AFullRingRefusesAndRecovers) {
    RunLoop loop;
    RtSink sink;
    size_t accepted = 0;
    // Nothing drains the ring during this loop, so the first kRtRingCapacity posts fill it and the
    // remaining 44 are refused and counted. Keys 0 to kRtRingCapacity - 1 get in.
    for (uint64_t i = 0; i < kRtRingCapacity + 44; ++i)
        accepted += loop.postRealtime(&RtSink::take, &sink, NoteRecord{int32_t(i), 0.0f, 0}) ? 1 : 0;
    EXPECT_EQ(accepted, kRtRingCapacity);
    EXPECT_EQ(loop.realtimeDropped(), 44u);
    loop.runDue();
    ASSERT_EQ(sink.received.size(), size_t(kRtRingCapacity));
    EXPECT_EQ(sink.received.back().key, int32_t(kRtRingCapacity - 1)) << "the oldest are kept";
    // The pass above emptied the ring, so there is room again.
    EXPECT_TRUE(loop.postRealtime(&RtSink::take, &sink, NoteRecord{7, 0.0f, 0}));
    loop.runDue();
    EXPECT_EQ(sink.received.back().key, 7);
}

TEST(RunLoopRealtime, RefusesWhatDoesNotFit) {
    RunLoop loop;
    unsigned char big[kRtPayloadBytes + 1] = {};
    auto ignore = [](void*, const void*) {};
    EXPECT_FALSE(loop.postRealtime(ignore, nullptr, big, sizeof big));
    EXPECT_FALSE(loop.postRealtime(nullptr, nullptr));
    // A null payload is refused because its stated size is 4; the call above it is refused for its
    // null function.
    EXPECT_FALSE(loop.postRealtime(ignore, nullptr, nullptr, 4));
    EXPECT_TRUE(loop.postRealtime(ignore, nullptr, big, kRtPayloadBytes));
    // The drop count covers a full ring only: the three refusals above leave it at 0.
    EXPECT_EQ(loop.realtimeDropped(), 0u);
}

// ---- the wait

TEST(RunLoopWait, AnIdleLoopSleepsUntilItsTimerOrAPost) {
    std::atomic<int> ticks{0};
    RunLoop loop;
    // The wait and wake-up counts belong to the concrete waiter, so the test has to get at that
    // type.
    auto* waiter = dynamic_cast<EventFdWaiter*>(&loop.waiter());
    ASSERT_NE(waiter, nullptr);
    std::atomic<bool> started{false};
    std::thread main([&] {
        auto timer = loop.scheduleTimer(0.1, true, [&](Timer&) { ++ticks; });
        started = true;
        loop.run();
        timer->invalidate();
    });
    while (!started) std::this_thread::yield();
    // Three ticks, however long a loaded machine makes them take.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ticks.load() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Read before ticks: a firing between the two reads then only raises the allowance below, so
    // it cannot cause a false failure.
    const uint64_t waits = waiter->waits();
    const int fired = ticks.load();
    loop.stop();
    main.join();
    EXPECT_GE(fired, 3);
    // Each tick costs one wait; a loop that spun would count thousands in the 300 ms.
    EXPECT_LE(waits, uint64_t(fired) + 3) << "the loop woke without cause";
}

TEST(RunLoopWait, WithNothingScheduledTheWaitHasNoLimit) {
    RunLoop loop;
    auto* waiter = dynamic_cast<EventFdWaiter*>(&loop.waiter());
    ASSERT_NE(waiter, nullptr);
    std::atomic<bool> started{false};
    std::thread main([&] {
        loop.post([&] { started = true; });
        loop.run();
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // After 200 ms with nothing to do, a wait with a short time limit would have returned and been
    // repeated many times.
    const uint64_t idleWaits = waiter->waits();
    std::atomic<bool> ran{false};
    loop.post([&] { ran = true; });  // a post wakes it
    while (!ran) std::this_thread::yield();
    loop.stop();
    main.join();
    EXPECT_LE(idleWaits, 2u);
    EXPECT_GE(waiter->wakeUps(), 1u);
}

TEST(RunLoopWait, ObserversSeeEveryPassAndMayRemoveThemselves) {
    ScriptedClock clock;
    RunLoop loop(clock);
    std::vector<std::string> seen;
    int before = 0;
    // The observer needs its own id to remove itself, but the id exists only once addObserver has
    // returned, hence the capture by reference.
    before = loop.addObserver(RunLoopActivity::kBeforeWaiting, [&] {
        seen.push_back("before");
        loop.removeObserver(before);
    });
    loop.addObserver(RunLoopActivity::kAfterWaiting, [&] { seen.push_back("after"); });
    loop.performAfter(0.5, nullptr, [&] { seen.push_back("call"); });
    // Scripted clock: the wait jumps the clock to the deadline instead of sleeping.
    loop.runOnce(true);
    // The call is not due at 0, so the pass announces the wait, the clock jumps to 0.5, the wait
    // ends and the call is then due.
    EXPECT_EQ(seen, (std::vector<std::string>{"before", "after", "call"}));
    EXPECT_DOUBLE_EQ(clock.now(), 0.5);
    loop.runOnce(false);
    // Even a pass that may not wait reports kAfterWaiting, while the removed observer stays
    // silent.
    EXPECT_EQ(seen.back(), "after");
}

TEST(RunLoopClock, ScriptedClockNeverGoesBack) {
    ScriptedClock clock(2.0);
    clock.set(1.0);
    EXPECT_EQ(clock.now(), 2.0);
    // Would give 1.0 if applied. Negative, NaN and infinite changes are all ignored, so the clock
    // stays at 2.0.
    clock.advance(-1.0);
    clock.advance(std::nan(""));
    clock.set(INFINITY);
    EXPECT_EQ(clock.now(), 2.0);
    clock.advance(0.25);
    EXPECT_EQ(clock.now(), 2.25);
    const double a = upTime();
    const double b = systemUpTimeClock().now();
    // b is read after a, so two readings of one clock that does not run backwards cannot come out
    // the other way round.
    EXPECT_GE(b, a);
    EXPECT_GT(a, 0.0);
}

TEST(RunLoop, MainLoopRegistration) {
    // Holds only while no loop is registered, so a test that registers one must also let it be
    // destroyed or unregister it.
    EXPECT_EQ(RunLoop::main(), nullptr);
    {
        RunLoop loop;
        RunLoop::setMain(&loop);
        EXPECT_EQ(RunLoop::main(), &loop);
    }
    EXPECT_EQ(RunLoop::main(), nullptr) << "a destroyed loop unregisters itself";
}

}  // namespace
}  // namespace orvo
