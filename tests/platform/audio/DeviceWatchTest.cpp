// Tests of the device watch: a lost device's callback goes to the null device and comes back.
#include "platform/audio/DeviceWatch.h"

#include "support/AudioTestSupport.h"

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

using orvo::AudioOutputEvent;
using orvo::DeviceWatch;
using orvo::test::CallbackProbe;
using orvo::test::waitFor;
using namespace std::chrono_literals;

// A device thread that pulls 256 frames every 5.8 ms through the watch, like a sound card, and
// can be made to stall, to run away (pull without pause), or to close by itself.
class FakeDevice final : public DeviceWatch::Device {
public:
    static constexpr uint32_t kPeriod = 256;

    bool closedByItself() override { return closed.load(); }
    // Must be called from a thread other than the device's own, since only that thread sets
    // `parked` and the loop below would otherwise never end.
    void abort() override {
        aborted.store(true);
        // Like a stopped stream: the device thread is parked before abort returns.
        while (!parked.load()) std::this_thread::yield();
    }

    // The thread keeps references to the watch and the probe, so join() has to run before either
    // is destroyed.
    void run(DeviceWatch& watch, CallbackProbe& probe) {
        thread = std::thread([this, &watch, &probe] {
            int16_t buffer[kPeriod * 2];
            while (!quit.load()) {
                // While idle the thread does not touch the gate and counts no silent pull; it
                // looks at the flags again every millisecond, so a cleared stall is noticed
                // quickly.
                if (aborted.load() || stalled.load() || closed.load()) {
                    parked.store(true);
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                // Cleared before the gate is tried, so the thread never enters the callback while
                // still marked as parked by an earlier round.
                parked.store(false);
                // A true result lets this thread run the callback and must be paired with leave().
                // When refused, the device still keeps its pace but plays nothing, which
                // silentPulls records.
                if (watch.enter(kPeriod)) {
                    CallbackProbe::render(buffer, kPeriod, &probe);
                    watch.leave();
                } else {
                    silentPulls.fetch_add(1);
                }
                // 256 frames at 44100 Hz last about 5.8 ms. Without the sleep the thread pulls as
                // fast as the processor allows.
                if (!runaway.load()) std::this_thread::sleep_for(5800us);
            }
        });
    }

    void join() {
        quit.store(true);
        // The thread exists only if run() was called, so a test that drives the gate by hand can
        // use the same teardown.
        if (thread.joinable()) thread.join();
    }

    std::atomic<bool> stalled{false};
    std::atomic<bool> runaway{false};
    // Read from two sides: the watch asks through closedByItself(), and the device thread stops
    // pulling.
    std::atomic<bool> closed{false};
    std::atomic<bool> aborted{false};
    std::atomic<bool> parked{false};
    std::atomic<bool> quit{false};
    std::atomic<uint64_t> silentPulls{0};

private:
    std::thread thread;
};

// The interruption events a listener heard, in order.
struct Heard {
    static void listener(AudioOutputEvent event, void* ctx) {
        auto& h = *static_cast<Heard*>(ctx);
        const int n = h.count.load();
        // The event is stored before the count is raised, so a test that sees count reach n can
        // read the first n events. Events past the eighth are counted but not kept. The separate
        // load and store rely on the listener being called by one thread at a time.
        if (n < static_cast<int>(h.events.size())) h.events[n] = event;
        h.count.store(n + 1);
    }
    std::array<AudioOutputEvent, 8> events{};
    std::atomic<int> count{0};
};

class DeviceWatchTest : public ::testing::Test {
protected:
    // Short times keep the tests quick, yet 150 ms is still about 26 of the fake device's periods,
    // so ordinary scheduling delays are not taken for a stall.
    static DeviceWatch::Timing quick() {
        DeviceWatch::Timing t;
        t.checkEvery = 5ms;
        t.stallAfter = 150ms;
        t.runawayFactor = 4.0;
        t.runawayWindow = 200ms;
        return t;
    }

    void TearDown() override {
        // The device thread ends first, so nothing is left to knock at the gate when it shuts, and
        // the overlap flag is read last, after the whole run.
        device.join();
        watch.shut();
        EXPECT_FALSE(probe.overlapped.load()) << "the device and the stand-in ran the callback at once";
    }

    void begin() {
        // The gate is shut until begin(), so starting the device thread first would make its early
        // pulls silent.
        watch.begin(&CallbackProbe::render, &probe, 44100.0, &Heard::listener, &heard);
        device.run(watch, probe);
    }

    CallbackProbe probe;
    Heard heard;
    FakeDevice device;
    // Declared last because it holds the device: members are destroyed in reverse order, so the
    // watch goes before the device and the probe it was given.
    DeviceWatch watch{device, quick()};
};

TEST_F(DeviceWatchTest, AStalledDeviceIsStoodInForAndGetsTheCallbackBack) {
    begin();
    // Wait for real pulls first, so that what follows is the loss of a working device and not a
    // slow start.
    ASSERT_TRUE(waitFor([&] { return probe.calls.load() > 10; }));
    EXPECT_FALSE(watch.standInActive());

    device.stalled.store(true);
    ASSERT_TRUE(waitFor([&] { return heard.count.load() >= 1; })) << "the stall went unnoticed";
    EXPECT_EQ(heard.events[0], AudioOutputEvent::InterruptionBegan);
    EXPECT_TRUE(watch.standInActive());
    EXPECT_FALSE(watch.lostForGood());
    const uint64_t during = probe.frames.load();
    EXPECT_TRUE(waitFor([&] { return probe.frames.load() > during + 2048; })) << "the stand-in does not pull";

    device.stalled.store(false);
    ASSERT_TRUE(waitFor([&] { return heard.count.load() >= 2; })) << "the device did not get the callback back";
    EXPECT_EQ(heard.events[1], AudioOutputEvent::InterruptionEnded);
    EXPECT_FALSE(watch.standInActive());
    const uint64_t standIn = watch.standInFrames();
    const uint64_t back = probe.calls.load();
    // Ten of the device's periods: the stand-in had them to pull in, were it still running.
    EXPECT_TRUE(waitFor([&] { return probe.calls.load() >= back + 10; })) << "the device does not pull";
    EXPECT_EQ(watch.standInFrames(), standIn) << "the stand-in still pulls";
    // The resumed device has to pull before the watch can see it is back, and until the handover
    // the gate refuses it. Those refused pulls are what is counted here.
    EXPECT_GT(device.silentPulls.load(), 0u) << "the device played silence while the stand-in held the callback";
    EXPECT_EQ(watch.interruptions(), 1u);
}

TEST_F(DeviceWatchTest, ADeviceClosedByItsServerIsLostForGood) {
    begin();
    ASSERT_TRUE(waitFor([&] { return probe.calls.load() > 10; }));
    device.closed.store(true);
    ASSERT_TRUE(waitFor([&] { return heard.count.load() >= 1; }));
    EXPECT_EQ(heard.events[0], AudioOutputEvent::InterruptionBegan);
    EXPECT_TRUE(watch.lostForGood());
    const uint64_t frames = probe.frames.load();
    EXPECT_TRUE(waitFor([&] { return probe.frames.load() > frames + 2048; }));
    // About twenty checks at 5 ms each, enough for a mistaken return to be reported.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(heard.count.load(), 1) << "a closed device never comes back";
}

TEST_F(DeviceWatchTest, ARunawayDeviceIsAbortedAndStoodInFor) {
    device.runaway.store(true);
    begin();
    ASSERT_TRUE(waitFor([&] { return heard.count.load() >= 1; })) << "the runaway went unnoticed";
    EXPECT_TRUE(device.aborted.load());
    EXPECT_TRUE(watch.lostForGood());
    const uint64_t frames = watch.standInFrames();
    EXPECT_TRUE(waitFor([&] { return watch.standInFrames() > frames + 2048; }));
}

TEST_F(DeviceWatchTest, ASlowCallbackIsNotALostDevice) {
    // Set before begin() starts the thread that will read it.
    probe.blockOnCall = 5;
    probe.blockFor = 400ms;  // well past stallAfter, inside the callback
    begin();
    ASSERT_TRUE(waitFor([&] { return probe.blockDone.load(std::memory_order_acquire); }));
    // A verdict reached late, after the callback has returned, would still show up within these
    // ten or so checks.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(heard.count.load(), 0);
    EXPECT_EQ(watch.interruptions(), 0u);
    EXPECT_EQ(watch.standInFrames(), 0u);
}

TEST_F(DeviceWatchTest, AShutGateLetsTheDeviceInNoMoreUntilTheNextBegin) {
    EXPECT_FALSE(watch.enter(64)) << "shut before the first begin";
    // No device thread runs in this test: the test itself takes the device's part by calling
    // enter() and leave(). The listener may be null.
    watch.begin(&CallbackProbe::render, &probe, 44100.0, nullptr, nullptr);
    ASSERT_TRUE(watch.enter(64));
    watch.leave();
    watch.shut();
    EXPECT_FALSE(watch.enter(64));
    watch.begin(&CallbackProbe::render, &probe, 44100.0, nullptr, nullptr);
    EXPECT_TRUE(watch.enter(64));
    watch.leave();
}

}  // namespace
