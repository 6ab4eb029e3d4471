// Tests of the audio host's render callback: chunking by the raster, the sample clock, the hook, load control, recording.
#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/HostTestSupport.h"
#include "support/AudioTestSupport.h"
#include "platform/audio/NullAudioOutput.h"

namespace {

using hosttest::Host;
using orvo::AudioManager;
using orvo::LoadControl;

struct ChunkCase {
    const char* name;
    int32_t raster;
    std::vector<uint32_t> requests;
    std::vector<int64_t> clockAfter;  // the sample clock after each request
};

// GoogleTest prints a parameter in the test's listed name; without this, as raw bytes that
// hold pointers and so change from build to build.
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class ChunkingTest : public ::testing::TestWithParam<ChunkCase> {};

// Any sequence of requests delivers exactly one straight render: no frame lost or doubled, and
// the clock counts the frames rendered, including those rendered ahead.
TEST_P(ChunkingTest, RequestsConcatenateToOneStraightRender) {
    const ChunkCase& c = GetParam();
    Host host(1.0f, c.raster);
    host.press();
    std::vector<int16_t> got;
    for (size_t i = 0; i < c.requests.size(); ++i) {
        const std::vector<int16_t> part = host.renderRequests({c.requests[i]});
        got.insert(got.end(), part.begin(), part.end());
        EXPECT_EQ(host.manager.currentSampleTime(), c.clockAfter[i]) << "after request " << i;
    }
    EXPECT_EQ(host.manager.currentSampleTime(), host.manager.getEngine()->getNow());

    const uint64_t total = std::accumulate(c.requests.begin(), c.requests.end(), uint64_t{0});
    Host straight(1.0f, c.raster);
    straight.press();
    std::vector<int16_t> want = straight.renderRequests(std::vector<uint32_t>((total + 255) / 256, 256));
    want.resize(got.size());
    ASSERT_EQ(got.size(), total * 2);
    EXPECT_EQ(got, want);
    // The reference is a ramp that grows frame by frame: a lost or doubled frame shows.
    for (size_t k = 1; k < want.size() / 2 && k < 8192; ++k) ASSERT_GT(want[2 * k], want[2 * (k - 1)]) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ChunkingTest,
    ::testing::Values(ChunkCase{"Exactly256", 128, {256}, {256}},
                      ChunkCase{"ShortThenPending", 128, {100, 20, 100}, {128, 128, 256}},
                      ChunkCase{"Pending8First", 128, {100, 20, 8, 120}, {128, 128, 128, 256}},
                      ChunkCase{"FourSeventy", 128, {470, 42, 1}, {512, 512, 640}},
                      ChunkCase{"Large", 128, {1024, 1000, 3}, {1024, 2048, 2048}},
                      ChunkCase{"Raster256", 256, {300, 212, 1}, {512, 512, 768}},
                      ChunkCase{"Mixed", 128, {1, 127, 129, 255, 257, 31, 64, 470, 1024}, {128, 128, 384, 512, 896, 896, 896, 1408, 2432}}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

std::atomic<int> gHookCalls{0};
std::atomic<int64_t> gClockAtHook{-1};
AudioManager* gHookHost = nullptr;
void countingHook() {
    gHookCalls.fetch_add(1);
    gClockAtHook.store(gHookHost->currentSampleTime());
}

TEST(RenderCallbackTest, TheHookRunsOncePerCallBeforeRenderingAndBusOneRendersNothing) {
    Host host(1.0f, 128);
    gHookHost = &host.manager;
    gHookCalls = 0;
    auto unit = std::make_unique<orvo::NullAudioOutput>(256);
    orvo::NullAudioOutput* null = unit.get();
    ASSERT_TRUE(host.manager.startAudio(&countingHook, std::move(unit)));
    null->stop();  // pumped by hand from here on; its thread may have pulled whole periods
    const int calls = gHookCalls.load();
    const int64_t base = host.manager.currentSampleTime();

    std::vector<int16_t> out(1024 * 2, 7);
    ASSERT_TRUE(null->pump(out.data(), 1024));
    EXPECT_EQ(gHookCalls.load(), calls + 1);
    EXPECT_EQ(gClockAtHook.load(), base);  // before the frames of that call
    ASSERT_TRUE(null->pump(out.data(), 10));
    EXPECT_EQ(gHookCalls.load(), calls + 2);
    EXPECT_EQ(gClockAtHook.load(), base + 1024);

    std::vector<int16_t> untouched(64 * 2, 7);
    EXPECT_EQ(AudioManager::playCallback(&host.manager, 1, untouched.data(), 64), 1);
    EXPECT_EQ(gHookCalls.load(), calls + 2);
    EXPECT_EQ(host.manager.currentSampleTime(), base + 1024 + 128);
    EXPECT_EQ(untouched, std::vector<int16_t>(64 * 2, 7));
    EXPECT_EQ(AudioManager::playCallback(&host.manager, 0, untouched.data(), 64), 0);
    host.manager.stopAudio();
}

TEST(RenderCallbackTest, TheFormatIsSixteenBitStereoAtTheSystemRate) {
    Host host(0.5f, 256);
    const orvo::AudioStreamFormat& f = host.manager.defaultAudioFormat();
    EXPECT_EQ(f.sampleRate, 44100.0);
    EXPECT_EQ(f.bytesPerFrame, 4u);
    EXPECT_EQ(f.channelsPerFrame, 2u);
    EXPECT_EQ(f.bitsPerChannel, 16u);
    EXPECT_EQ(host.manager.getEventRaster(), 256);
    EXPECT_EQ(host.manager.getMaxSamples(), 22050);
    EXPECT_EQ(host.manager.getEngine()->getInstrument(AudioManager::kPlaybackInstrumentIdx),
              host.manager.getPlaybackInstrument());
    EXPECT_EQ(host.manager.getEngine()->getInstrument(AudioManager::kClickInstrumentIdx),
              host.manager.getClickInstrument());
}

// Load control.

struct LoadStep {
    int64_t wallMicros;  // passed over the five calls up to the measurement
    int64_t cpuMicros;   // of which the render thread used
    bool throttledAfter;
    int32_t qualityOfMeasuringCall;
};

class LoadControlTest : public ::testing::Test {
protected:
    // Runs the five calls of one measurement period; the quality of each call.
    std::vector<int32_t> period(int64_t wall, int64_t cpu) {
        std::vector<int32_t> q;
        for (int i = 0; i < LoadControl::kMeasureEvery; ++i) {
            clocks.advance(wall / LoadControl::kMeasureEvery, cpu / LoadControl::kMeasureEvery);
            q.push_back(control.run(engine));
        }
        return q;
    }
    orvo::ManualClocks clocks;
    LoadControl control{clocks};
    AudioEngine engine{44100.0f, 2, 256, 128, 16};
};

TEST_F(LoadControlTest, ThresholdsThrottleOnlyTheCallThatBeginsItAndRestoreBelowHalf) {
    engine.setMaxVoicesActive(10);
    EXPECT_EQ(control.run(engine), 10);  // the first call only starts the clocks
    const LoadStep steps[] = {
        {10000, 6000, false, 10},  // 0.6: not above 0.65
        {10000, 7000, true, 4},    // 0.7: throttles, that call at quality 4
        {10000, 7000, true, 10},   // still loaded: stays, quality back to 10
        {10000, 5500, true, 10},   // 0.55: stays throttled
        {10000, 5000, true, 10},   // 0.5 is not below 0.5
        {10000, 4500, false, 10},  // 0.45: restores
        {10000, 6500, false, 10},  // 0.65 is not above 0.65
    };
    for (const LoadStep& s : steps) {
        const std::vector<int32_t> q = period(s.wallMicros, s.cpuMicros);
        for (int i = 0; i + 1 < LoadControl::kMeasureEvery; ++i) EXPECT_EQ(q[static_cast<size_t>(i)], 10);
        EXPECT_EQ(q.back(), s.qualityOfMeasuringCall) << s.cpuMicros;
        EXPECT_EQ(control.isThrottled(), s.throttledAfter) << s.cpuMicros;
        EXPECT_EQ(engine.getMaxVoicesActive(), s.throttledAfter ? 4 : 10) << s.cpuMicros;
    }
}

TEST_F(LoadControlTest, AStoppedWallClockOrAnotherThreadMeasuresNothing) {
    engine.setMaxVoicesActive(8);
    control.run(engine);
    EXPECT_EQ(period(0, 100000), std::vector<int32_t>(5, 10));  // no wall time passed
    EXPECT_FALSE(control.isThrottled());
    // The callback moves to another thread, whose CPU time is not comparable with the old
    // thread's (here far ahead): measuring restarts instead of reading a huge load.
    std::thread other([&] {
        clocks.advance(1000, 1000000);
        EXPECT_EQ(control.run(engine), 10);
        EXPECT_EQ(period(10000, 1000), std::vector<int32_t>(5, 10));
    });
    other.join();
    EXPECT_FALSE(control.isThrottled());
    EXPECT_EQ(engine.getMaxVoicesActive(), 8);
}

TEST(HostLoadControlTest, OnlyAHostWithLoadControlTouchesTheVoiceLimit) {
    for (bool on : {false, true}) {
        Host host(0.5f, 128, on);
        orvo::ManualClocks clocks;
        host.manager.setClocks(clocks);
        host.manager.getEngine()->setMaxVoicesActive(10);
        std::vector<int16_t> out(256 * 2);
        for (int call = 0; call < 50; ++call) {
            clocks.advance(5800, 5800);  // fully loaded: CPU time equals wall time
            host.manager.render(out.data(), 256);
        }
        EXPECT_EQ(host.manager.getEngine()->getMaxVoicesActive(), on ? 4 : 10) << on;
        EXPECT_EQ(host.manager.isLoadThrottled(), on);
    }
}

// Recording in the render callback.

TEST(RecordRenderTest, AnArmedRecordingWaitsForTheFirstNoteOn) {
    Host host(1.0f, 128);
    host.manager.startRecord();
    EXPECT_TRUE(host.manager.isRecording());
    host.renderRequests(std::vector<uint32_t>(40, 256));
    EXPECT_EQ(host.manager.getRecordPos(), 0);
    EXPECT_TRUE(host.manager.isWaitingForNoteOn());

    host.press();
    host.renderRequests({256, 256, 100});
    EXPECT_FALSE(host.manager.isWaitingForNoteOn());
    EXPECT_EQ(host.manager.getRecordPos(), 256 + 256 + 128);
    // The chunk in which the note started is the start of the take: the ramp from frame 0.
    const float* take = host.manager.getSampleBuffer();
    for (int64_t k = 0; k < 640; k += 37) {
        EXPECT_FLOAT_EQ(take[2 * k], hosttest::rampValue(k)) << k;
        EXPECT_FLOAT_EQ(take[2 * k + 1], -hosttest::rampValue(k)) << k;
    }
    EXPECT_TRUE(host.manager.stopRecord());
    EXPECT_EQ(host.manager.getSampleLength(), 640);
    EXPECT_EQ(host.manager.getPlaybackInstrument()->getSample(0).getLength(), 640);
}

TEST(RecordRenderTest, ARecordingEndsAtTheCapacityWithoutWritingPastIt) {
    // 0.1 s = 4410 frames: 17 chunks of 256 fit (4352), the 18th does not.
    Host host(0.1f, 128);
    ASSERT_EQ(host.manager.getMaxSamples(), 4410);
    float* buffer = host.manager.getSampleBuffer();
    const float guard = 123.0f;
    buffer[4410 * 2] = guard;  // the spare floats behind the capacity
    host.manager.startRecord();
    host.press();
    host.renderRequests(std::vector<uint32_t>(30, 256));
    EXPECT_FALSE(host.manager.isRecording());
    EXPECT_EQ(host.manager.getRecordPos(), 17 * 256);
    EXPECT_LE(host.manager.getRecordPos(), host.manager.getMaxSamples());
    EXPECT_EQ(buffer[4410 * 2], guard);
    EXPECT_TRUE(host.manager.stopRecord());
    EXPECT_EQ(host.manager.getSampleLength(), 17 * 256);
}

TEST(RecordRenderTest, StopRightAfterArmingRecordsNothingAndKeepsThePlaybackSample) {
    Host host(1.0f, 128);
    host.manager.startRecord();
    host.renderRequests({256});
    EXPECT_FALSE(host.manager.stopRecord());
    EXPECT_EQ(host.manager.getSampleLength(), 0);
    EXPECT_EQ(host.manager.getRecordedSeconds(), 0.0f);
    EXPECT_EQ(host.manager.getPlaybackInstrument()->getSample(0).getLength(), host.manager.getMaxSamples());
    EXPECT_FALSE(host.manager.isRecording());
}

// Arming and stopping from the main thread while the render thread runs never races: after a
// stop nothing is recorded any more, and nothing is written outside the buffer. Run under TSan.
TEST(RecordRenderTest, ArmingAndStoppingWhileRenderingNeverRace) {
    Host host(0.2f, 128);
    host.press();
    auto unit = std::make_unique<orvo::NullAudioOutput>(128);
    orvo::NullAudioOutput* null = unit.get();
    ASSERT_TRUE(host.manager.startAudio(nullptr, std::move(unit)));
    null->stop();
    std::atomic<bool> done{false};
    std::thread renderThread([&] {
        std::vector<int16_t> out(400 * 2);  // requests of 37 .. 336 frames
        uint32_t n = 1;
        while (!done.load(std::memory_order_acquire)) {
            host.press();  // a new note now and then starts waiting recordings
            null->pump(out.data(), n);
            n = n % 300 + 37;
        }
    });
    int takes = 0;
    for (int i = 0; i < 10000; ++i) {
        host.manager.startRecord();
        if (i % 3 == 0) std::this_thread::yield();
        // Now and then a take really starts before it is stopped.
        if (i % 500 == 0) orvo::test::waitFor([&] { return host.manager.getRecordPos() > 0; }, std::chrono::seconds(2));
        if (host.manager.stopRecord()) ++takes;
        const int64_t pos = host.manager.getRecordPos();
        ASSERT_FALSE(host.manager.isRecording());
        ASSERT_LE(pos, host.manager.getMaxSamples());
        // Stopped for good: the render thread does not advance it any more.
        ASSERT_EQ(host.manager.getRecordPos(), pos);
    }
    done.store(true, std::memory_order_release);
    renderThread.join();
    EXPECT_GE(takes, 20);
    EXPECT_GT(host.manager.currentSampleTime(), 0);
    EXPECT_LE(host.manager.getSampleLength(), host.manager.getMaxSamples());
}

}  // namespace
