// Tests of the null audio device: the manual pump and the real-time pacing thread.
#include "platform/audio/NullAudioOutput.h"

#include "support/AudioTestSupport.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using orvo::NullAudioOutput;
using orvo::test::CallbackProbe;
using orvo::test::rampLeft;
using orvo::test::waitFor;
using Clock = std::chrono::steady_clock;

TEST(NullAudioOutputTest, PumpHandsEveryRequestSizeToTheCallbackWhole) {
    NullAudioOutput out;
    CallbackProbe probe;
    ASSERT_TRUE(out.setRenderCallback(&CallbackProbe::render, &probe));
    ASSERT_TRUE(out.open());

    // The sizes run from a single frame to a full second, with odd ones and ones that are no
    // multiple of a usual period among them.
    const std::vector<uint32_t> sizes = {1, 7, 100, 128, 256, 470, 1024, 4097, 44100};
    uint64_t position = 0;
    for (uint32_t frames : sizes) {
        SCOPED_TRACE(frames);
        // One stereo frame more than requested, all preset to 12345, so that a write past the end
        // leaves a trace.
        std::vector<int16_t> buffer(static_cast<size_t>(frames) * 2 + 2, 12345);
        ASSERT_TRUE(out.pump(buffer.data(), frames));
        EXPECT_EQ(probe.lastSize.load(), frames);
        // The frames continue the previous request's; the callback wrote nothing beyond them.
        for (uint32_t i = 0; i < frames; ++i) {
            // The ramp is indexed by the position in the whole stream, so a request that
            // restarted, skipped or repeated frames would fail at its first frame. The right
            // channel carries the negated value, which exposes swapped channels.
            ASSERT_EQ(buffer[2 * i], rampLeft(position + i)) << "frame " << i;
            ASSERT_EQ(buffer[2 * i + 1], -rampLeft(position + i)) << "frame " << i;
        }
        EXPECT_EQ(buffer[2 * frames], 12345);
        position += frames;
        EXPECT_EQ(out.framesPulled(), position);
    }
    // One call per request: even the 44100 frames are not split when the caller brings a buffer.
    EXPECT_EQ(probe.calls.load(), sizes.size());
}

TEST(NullAudioOutputTest, PumpWithoutABufferPullsInChunks) {
    NullAudioOutput out;
    CallbackProbe probe;
    out.setRenderCallback(&CallbackProbe::render, &probe);
    // Two full chunks and a rest of 1808 frames make three calls, the last of them short. The
    // 64-bit count selects the pump that takes no buffer. The device was never opened; pumping
    // needs only a callback.
    ASSERT_TRUE(out.pump(uint64_t{2} * NullAudioOutput::kPumpChunkFrames + 1808));
    EXPECT_EQ(probe.calls.load(), 3u);
    EXPECT_EQ(probe.lastSize.load(), 1808u);
    EXPECT_EQ(out.framesPulled(), 2u * NullAudioOutput::kPumpChunkFrames + 1808);
}

// An offline render must not depend on the machine's load: a started manual device pulls
// nothing by itself, and every frame comes from pump.
TEST(NullAudioOutputTest, AStartedManualDevicePullsOnlyWhatIsPumped) {
    NullAudioOutput out(256, orvo::NullPacing::Manual);
    CallbackProbe probe;
    ASSERT_TRUE(out.setRenderCallback(&CallbackProbe::render, &probe));
    ASSERT_TRUE(out.open());
    ASSERT_TRUE(out.start());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a pacing thread would pull ~8 periods
    EXPECT_EQ(probe.calls.load(), 0u);
    EXPECT_EQ(out.framesPulled(), 0u);
    // The device counts as started, yet pump is accepted, because in manual mode no pacing thread
    // competes for the callback.
    ASSERT_TRUE(out.pump(uint64_t{1000}));
    EXPECT_EQ(out.framesPulled(), 1000u);
    out.stop();
    out.close();
}

TEST(NullAudioOutputTest, RefusesWhatWouldBreakTheOneThreadRule) {
    NullAudioOutput out(128);
    CallbackProbe probe;
    int16_t frame[2];
    EXPECT_FALSE(out.pump(frame, 1)) << "no callback yet";
    // Neither a callback nor an open device is there yet. The same call is repeated below with the
    // callback set, so that refusal can only come from the device being closed.
    EXPECT_FALSE(out.start()) << "not open";
    ASSERT_TRUE(out.setRenderCallback(&CallbackProbe::render, &probe));
    EXPECT_FALSE(out.start()) << "not open";
    EXPECT_FALSE(out.lastError().empty());
    ASSERT_TRUE(out.open());
    ASSERT_TRUE(out.start());
    EXPECT_TRUE(out.isRunning());
    // Pumping now would run the callback on this thread while the pacing thread may be inside it.
    EXPECT_FALSE(out.pump(frame, 1)) << "the pacing thread runs";
    EXPECT_FALSE(out.pump(uint64_t{100}));
    EXPECT_FALSE(out.setRenderCallback(nullptr, nullptr)) << "the callback cannot change while running";
    EXPECT_TRUE(out.start()) << "starting twice is harmless";
    out.stop();
    EXPECT_FALSE(out.isRunning());
    // The very call that was refused while running is accepted again, since stop() has ended the
    // pacing thread's claim to the callback.
    EXPECT_TRUE(out.pump(frame, 1));
    EXPECT_FALSE(probe.overlapped.load());
}

TEST(NullAudioOutputTest, PullsAtRealTimePaceOnOneThreadUntilStopped) {
    NullAudioOutput out(256);
    CallbackProbe probe;
    out.setRenderCallback(&CallbackProbe::render, &probe);
    out.open();
    // Taken before start() and read after stop(), so the measured time covers the whole run,
    // including what starting and stopping cost.
    const auto begin = Clock::now();
    ASSERT_TRUE(out.start());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    out.stop();
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();

    // For 0.4 s this is 17640 frames, so anything between 4410 and 52920 passes.
    const double expected = seconds * 44100.0;
    const auto pulled = static_cast<double>(out.framesPulled());
    // A very loose bound: real-time pace, not as fast as possible, not stalled.
    EXPECT_GT(pulled, 0.25 * expected);
    EXPECT_LT(pulled, 3.0 * expected);
    EXPECT_EQ(probe.lastSize.load(), 256u);
    // Together with the line above this shows that every call was for one whole period, not just
    // the last.
    EXPECT_EQ(probe.frames.load(), probe.calls.load() * 256);
    // Checked before the second start below, as the rule is one thread per run.
    EXPECT_EQ(probe.threadChanges.load(), 0u);
    EXPECT_FALSE(probe.overlapped.load());

    // Nothing is pulled once stop() has returned; a second start goes on.
    const uint64_t afterStop = out.framesPulled();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(out.framesPulled(), afterStop);
    ASSERT_TRUE(out.start());
    EXPECT_TRUE(waitFor([&] { return out.framesPulled() > afterStop; }));
    // Closed while still running, without a stop() first: close() must cope with that, and start()
    // is refused afterwards.
    out.close();
    EXPECT_FALSE(out.isOpen());
    EXPECT_FALSE(out.start());
}

TEST(NullAudioOutputTest, GivesUpTimeItFellBehindInsteadOfPullingItInABurst) {
    NullAudioOutput out(256);
    CallbackProbe probe;
    // The third call holds the pacing thread for 400 ms, about 69 periods of 256 frames.
    probe.blockOnCall = 3;
    probe.blockFor = std::chrono::milliseconds(400);
    out.setRenderCallback(&CallbackProbe::render, &probe);
    out.open();
    ASSERT_TRUE(out.start());
    ASSERT_TRUE(waitFor([&] { return probe.blockDone.load(std::memory_order_acquire); }));
    // Counting starts only once the block is over, so the frames measured are those pulled in the
    // 200 ms that follow.
    const uint64_t before = out.framesPulled();
    const auto from = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint64_t pulled = out.framesPulled() - before;
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
    out.stop();
    // Catching up would pull the 400 ms missed on top of the time that passed.
    EXPECT_LT(static_cast<double>(pulled), (seconds + 0.2) * 44100.0);
    // Giving up the lost time must not mean giving up altogether: the device goes on pulling.
    EXPECT_GT(pulled, 0u);
}

TEST(NullAudioOutputTest, TellsWhatItIs) {
    // A period of zero selects the default, and one of 1048576 frames is cut to the maximum
    // instead of being refused.
    NullAudioOutput out(0);
    EXPECT_EQ(out.periodFrames(), NullAudioOutput::kDefaultPeriodFrames);
    EXPECT_EQ(NullAudioOutput(1u << 20).periodFrames(), NullAudioOutput::kMaxPeriodFrames);
    const orvo::AudioOutputFacts facts = out.facts();
    EXPECT_EQ(facts.api, orvo::AudioApi::Null);
    EXPECT_EQ(facts.deviceSampleRate, 44100.0);
    EXPECT_FALSE(facts.rateConverted);
    EXPECT_EQ(facts.channels, 2u);
    EXPECT_NE(out.sessionLine().find("ambient"), std::string::npos);
}

}  // namespace
