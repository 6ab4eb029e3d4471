// Integration tests of the RtAudio output on a real JACK server (dummy driver, private name).
#include "platform/audio/RtAudioOutput.h"

#include "support/AudioTestSupport.h"
#include "support/JackAudioCapture.h"
#include "support/JackTestServer.h"
#include "support/PlatformTestSupport.h"

#include <jack/jack.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/JackTsanSuppressions.h"

namespace {

using orvo::AudioApi;
using orvo::AudioOutputEvent;
using orvo::RtAudioOutput;
using orvo::test::measurePitch;
using orvo::test::peakLevel;
using orvo::test::ScopedEnv;
using orvo::test::TempDir;
using orvo::test::waitFor;
using namespace std::chrono_literals;

constexpr uint32_t kServerPeriod = 128;  // frames per JACK cycle

void quietJack(const char*) {}

using orvo::test::JackTestServer;
using orvo::test::openJackClient;

using orvo::test::JackCapture;

// Two tones at 44.1 kHz: 1000 Hz at half scale on the left, 1500 Hz at quarter scale on the right.
struct Tones {
    static constexpr double kLeftHz = 1000.0;
    static constexpr double kRightHz = 1500.0;

    static void render(int16_t* out, uint32_t frames, void* ctx) {
        auto& t = *static_cast<Tones*>(ctx);
        constexpr double kTwoPi = 6.283185307179586;
        for (uint32_t i = 0; i < frames; ++i) {
            out[2 * i] = static_cast<int16_t>(std::lrint(16384.0 * std::sin(t.left)));
            out[2 * i + 1] = static_cast<int16_t>(std::lrint(8192.0 * std::sin(t.right)));
            t.left = std::fmod(t.left + kTwoPi * kLeftHz / 44100.0, kTwoPi);
            t.right = std::fmod(t.right + kTwoPi * kRightHz / 44100.0, kTwoPi);
        }
    }
    double left = 0.0;
    double right = 0.0;
};

struct Heard {
    static void listener(AudioOutputEvent event, void* ctx) {
        auto& h = *static_cast<Heard*>(ctx);
        if (event == AudioOutputEvent::InterruptionBegan) h.began.fetch_add(1);
    }
    std::atomic<int> began{0};
};

class JackServerTest : public ::testing::Test {
protected:
    virtual uint32_t serverRate() const { return 44100; }

    void SetUp() override {
        static int serial = 0;
        server_ = "orvo-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        env_.set("JACK_DEFAULT_SERVER", server_);
        env_.set("JACK_NO_START_SERVER", "1");
        jack_set_error_function(&quietJack);
        jack_set_info_function(&quietJack);
        std::string why;
        if (!jackd_.start(server_, serverRate(), kServerPeriod, dir_ / "jackd.log", why)) GTEST_SKIP() << why;
    }

    void TearDown() override { jackd_.stop(); }

    ScopedEnv env_;
    TempDir dir_;
    std::string server_;
    JackTestServer jackd_;
};

class JackRateTest : public JackServerTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    uint32_t serverRate() const override { return GetParam(); }
};

TEST_P(JackRateTest, ACaptureClientHearsTheCallbacksTonesAtTheirPitch) {
    RtAudioOutput output(AudioApi::Jack, "", 0);
    Tones tones;
    ASSERT_TRUE(output.setRenderCallback(&Tones::render, &tones));
    ASSERT_TRUE(output.open()) << output.lastError();
    const orvo::AudioOutputFacts facts = output.facts();
    EXPECT_EQ(facts.api, AudioApi::Jack);
    EXPECT_EQ(facts.device, "system");
    EXPECT_EQ(facts.deviceSampleRate, static_cast<double>(GetParam()));
    EXPECT_EQ(facts.rateConverted, GetParam() != 44100);
    EXPECT_EQ(facts.periodFrames, kServerPeriod);
    EXPECT_NE(output.sessionLine().find("JACK"), std::string::npos);
    ASSERT_TRUE(output.start()) << output.lastError();

    JackCapture capture;
    ASSERT_TRUE(capture.open(server_, 1.0));
    ASSERT_TRUE(capture.connectFrom("^OrvoSynth[^:]*:outport [01]$"));
    capture.record();
    ASSERT_TRUE(waitFor([&] { return capture.full(); }, 10s)) << "the capture did not fill";
    output.stop();

    // Skip the moment of connecting; the rest is the tones at the server's rate. A slow build
    // (sanitizers) may drop a cycle now and then: the pitch is the periods' median.
    const std::vector<float> left = capture.channel(0, 4096);
    const std::vector<float> right = capture.channel(1, 4096);
    const double tolerance = 0.005;  // of the pitch; a converter left out would be 8.8% off at 48 kHz
    EXPECT_NEAR(measurePitch(left, capture.rate()), Tones::kLeftHz, tolerance * Tones::kLeftHz);
    EXPECT_NEAR(measurePitch(right, capture.rate()), Tones::kRightHz, tolerance * Tones::kRightHz);
    EXPECT_NEAR(peakLevel(left), 0.5f, 0.02f);
    EXPECT_NEAR(peakLevel(right), 0.25f, 0.02f);
    EXPECT_GT(output.framesPulled(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ServerRates, JackRateTest, ::testing::Values(44100u, 48000u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return std::to_string(info.param) + "Hz";
                         });

// In a process of its own: plays through a JACK server, ends the server the way a crash would,
// and checks that the callback goes on being pulled. Exits with 0 when all held, else with 1
// and what went wrong on stderr. The JACK library can stay stuck after losing its server
// (RtAudio closes the stream from the server's shutdown notice, on a thread of its own, and
// that close may hang), so no later JACK call of this test process is put at risk.
[[noreturn]] void playThroughALostServer(const std::string& name, const std::string& logPath) {
    auto fail = [](const std::string& what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        std::fflush(stderr);
        ::_exit(1);
    };
    jack_set_error_function(&quietJack);
    jack_set_info_function(&quietJack);

    // The server ends when the thread that started it ends (it is bound to that thread's life);
    // it is never stopped or tidied up here: the test process does that after this one ends.
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool ended = false;
    bool running = false;
    std::string why;
    std::thread owner([&] {
        auto* server = new JackTestServer;  // left to the process's end on purpose
        running = server->start(name, 44100, kServerPeriod, logPath, why);
        std::unique_lock<std::mutex> lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return ended; });
    });
    auto endServer = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
        }
        changed.notify_all();
        owner.join();
    };
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return started; });
    }
    if (!running) {
        endServer();
        fail("jackd did not start: " + why);
    }

    RtAudioOutput output(AudioApi::Jack, "", 0);
    orvo::test::CallbackProbe probe;
    Heard heard;
    output.setRenderCallback(&orvo::test::CallbackProbe::render, &probe);
    output.setListener(&Heard::listener, &heard);
    if (!output.open()) fail("open: " + output.lastError());
    if (!output.start()) fail("start: " + output.lastError());
    if (!waitFor([&] { return output.framesPulled() > 4410; })) fail("the server does not pull");
    if (output.deviceLost()) fail("lost before the server went");

    endServer();
    if (!waitFor([&] { return heard.began.load() == 1; }, 10s)) fail("the lost server went unnoticed");
    if (!output.deviceLost() || !output.isRunning()) fail("the output does not say it goes on without its device");
    const uint64_t frames = output.framesPulled();
    if (!waitFor([&] { return output.framesPulled() > frames + 4410; })) fail("the callback is no longer pulled");
    output.stop();
    output.close();
    if (probe.overlapped.load()) fail("two threads ran the callback at once");
    ::_exit(0);
}

TEST(JackLostServerTest, ANullDeviceTakesOverTheCallbackOfALostServer) {
#if defined(__SANITIZE_THREAD__)
    // RtAudio writes to std::cerr from JACK's shutdown notice, and the JACK library cancels
    // that thread mid-write; the cancellation cannot unwind through ThreadSanitizer's
    // interceptor of fflush and the process aborts. The watch itself runs under it in
    // DeviceWatchTest.
    GTEST_SKIP() << "a lost JACK server aborts ThreadSanitizer builds inside RtAudio and libjack";
#endif
    // The death test's process runs this test again from the start, finding the server's name
    // and log in its environment, and then only the statement of EXPECT_EXIT.
    static constexpr const char* kNameVariable = "ORVO_TEST_LOST_JACK_SERVER";
    static constexpr const char* kLogVariable = "ORVO_TEST_LOST_JACK_SERVER_LOG";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* inherited = std::getenv(kNameVariable);
    std::optional<TempDir> dir;
    ScopedEnv env;
    std::string name;
    std::string log;
    if (inherited != nullptr) {
        name = inherited;
        log = std::getenv(kLogVariable) != nullptr ? std::getenv(kLogVariable) : "/dev/null";
    } else {
        dir.emplace();
        name = "orvo-test-" + std::to_string(::getpid()) + "-lost";
        log = *dir / "jackd.log";
        jack_set_error_function(&quietJack);
        jack_set_info_function(&quietJack);
        std::string why;
        JackTestServer probe;
        if (!probe.start(name, 44100, kServerPeriod, log, why)) GTEST_SKIP() << why;
        probe.stop();
        env.set(kNameVariable, name);
        env.set(kLogVariable, log);
        env.set("JACK_DEFAULT_SERVER", name);
        env.set("JACK_NO_START_SERVER", "1");
    }
    // A server lost with a client on it may not have left JACK's registry: run it once more
    // under its name, without clients, and stop it.
    const auto tidyServer = [&] {
        for (int attempt = 0; attempt < 10; ++attempt) {  // the lost server may still be ending
            JackTestServer tidy;
            std::string why;
            if (tidy.start(name, 44100, kServerPeriod, log, why)) break;
            std::this_thread::sleep_for(200ms);
        }
    };
    // libjack cancels the thread that runs RtAudio's shutdown notice while it writes to std::cerr,
    // and that unwind can end in std::terminate inside the two libraries, whatever the output does
    // (seen rarely, under load). Such an abort gets one more server and one more run, which must
    // exit cleanly; the death test's process knows it is that run from its environment.
    static constexpr const char* kRetryVariable = "ORVO_TEST_LOST_JACK_SERVER_RETRY";
    int status = 0;
    const auto cleanOrLibraryAbort = [&status](int exitStatus) {
        status = exitStatus;
        return (WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) ||
               (WIFSIGNALED(exitStatus) && WTERMSIG(exitStatus) == SIGABRT);
    };
    EXPECT_EXIT(playThroughALostServer(name, log), cleanOrLibraryAbort, "");
    tidyServer();
    if (WIFSIGNALED(status) || std::getenv(kRetryVariable) != nullptr) {
        if (inherited == nullptr) env.set(kRetryVariable, "1");
        EXPECT_EXIT(playThroughALostServer(name, log), ::testing::ExitedWithCode(0), "");
        tidyServer();
    }
}

TEST_F(JackServerTest, ACallbackThatMissesItsCycleIsCountedAsAnXrun) {
    RtAudioOutput output(AudioApi::Jack, "", 0);
    orvo::test::CallbackProbe probe;
    probe.blockOnCall = 20;
    probe.blockFor = 60ms;  // many 2.9 ms cycles, far below the stall the watch waits for
    output.setRenderCallback(&orvo::test::CallbackProbe::render, &probe);
    ASSERT_TRUE(output.open()) << output.lastError();
    ASSERT_TRUE(output.start()) << output.lastError();
    ASSERT_TRUE(waitFor([&] { return probe.blockDone.load(std::memory_order_acquire); }));
    EXPECT_TRUE(waitFor([&] { return output.xrunCount() > 0; })) << "the missed cycle went uncounted";
    EXPECT_FALSE(output.deviceLost());
    output.stop();
}

TEST_F(JackServerTest, AutoChoosesTheRunningJackServer) {
    const orvo::AudioOutputChoice choice = orvo::createAudioOutput({"", "", 0});
    ASSERT_NE(choice.unit, nullptr);
    EXPECT_FALSE(choice.fellBack) << choice.reason;
    EXPECT_EQ(choice.unit->facts().api, AudioApi::Jack);
}

TEST_F(JackServerTest, ADeviceNameThatMatchesNothingPlaysOnTheDefaultDevice) {
    const orvo::AudioOutputChoice choice = orvo::createAudioOutput({"jack", "no-such-card", 0});
    ASSERT_NE(choice.unit, nullptr);
    EXPECT_FALSE(choice.fellBack);
    EXPECT_EQ(choice.unit->facts().device, "system");
    EXPECT_NE(choice.reason.find("no-such-card"), std::string::npos) << choice.reason;

    const orvo::AudioOutputChoice byPart = orvo::createAudioOutput({"jack", "SYST", 0});
    EXPECT_TRUE(byPart.reason.empty()) << byPart.reason;
    EXPECT_EQ(byPart.unit->facts().device, "system");
}

}  // namespace
