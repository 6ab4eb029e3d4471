// Integration test of the audio host on a real JACK server (dummy driver, private name): sound and xruns.
#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "engine/render/AudioInstrument.h"
#include "host/audio/AudioManager.h"
#include "support/JackAudioCapture.h"
#include "support/AudioTestSupport.h"
#include "support/PlatformTestSupport.h"
#include "support/TestPrograms.h"

#include "support/JackTsanSuppressions.h"

using namespace orvo;

namespace {

using namespace std::chrono_literals;
using orvo::AudioManager;
using orvo::test::JackCapture;
using orvo::test::JackTestServer;

constexpr uint32_t kServerPeriod = 128;  // frames per JACK cycle
constexpr float kVoiceLevel = 0.05f;     // each voice's sine amplitude: 10 voices stay below clipping

// A note generator that adds a sine at the note's frequency.
class SineGenerator : public NoteGenerator {
public:
    // The buffer holds blocks of eight floats, four left samples followed by four right ones:
    // frame 5 has its left sample at index 9 and its right at 13. Samples are added, not stored,
    // so that voices sharing a buffer mix. Only whole blocks of four frames are filled. `phase`
    // carries over between calls, so the sine has no jump where one buffer ends and the next
    // begins.
    void calc(float* buffer, uint32_t frames, int32_t) override {
        const double step = 6.283185307179586 * frequency / 44100.0;
        for (uint32_t block = 0; block < frames / 4; ++block) {
            for (uint32_t i = 0; i < 4; ++i) {
                const float v = kVoiceLevel * static_cast<float>(std::sin(phase));
                buffer[block * 8 + i] += v;
                buffer[block * 8 + 4 + i] += v;
                // Wrapping at one full turn keeps the phase small, so a long note does not lose
                // precision.
                phase = std::fmod(phase + step, 6.283185307179586);
            }
        }
    }
    // The base class must run too: calc() reads `frequency`, which this class never sets itself.
    // The phase restarts at 0, so a reused generator begins its next note at the sine's zero.
    void init(float f, int32_t k, float glide, int32_t slide, float v, float p, int64_t time) override {
        NoteGenerator::init(f, k, glide, slide, v, p, time);
        phase = 0.0;
    }
    void update(float, int32_t, float) override {}
    void calcOff(float* buffer, uint32_t frames, int32_t quality) override { calc(buffer, frames, quality); }
    void startOffPhase() override {}
    // The release counts as over at once, so a voice has no tail to wait for.
    bool offPhaseFinished() const override { return true; }

private:
    double phase = 0.0;
};

void quietJack(const char*) {}

// The cycles in which the server found the host's client not finished: the xruns the host itself
// caused. The dummy driver also counts cycles its timer woke up late for, which a loaded
// machine causes with any client; those are not the host's.
int hostOverruns(const std::string& serverLog) {
    // A log that cannot be opened yields no lines and therefore a count of 0.
    std::ifstream log(serverLog);
    int n = 0;
    for (std::string line; std::getline(log, line);) {
        // Both texts must stand on the same line, so a late cycle of another client is not
        // counted.
        if (line.find("client = OrvoSynth") != std::string::npos && line.find("was not finished") != std::string::npos) ++n;
    }
    return n;
}

class SineInstrument : public AudioInstrument {
public:
    static constexpr int32_t kVoices = 10;
    SineInstrument() : AudioInstrument(kVoices, 44100.0f, 2, 256, nullptr) {
        auto prg = std::make_unique<AudioProgram>(3);
        orvotest::defineSynthLikeProgram(*prg);
        setProgram(std::move(prg));
        // Every voice needs a generator of its own, since each one keeps the phase of its note.
        for (int32_t i = 0; i < kVoices; ++i) setGenerator(i, std::make_unique<SineGenerator>());
        createBank(1);
    }
};

class HostOnJackTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        // The process id separates test processes running at the same time, and the static counter
        // separates the tests within one process.
        server_ = "orvo-host-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        // The JACK library reads these variables when a client opens, so they must be set before
        // the host starts audio. The second stops it from launching a server of its own.
        env_.set("JACK_DEFAULT_SERVER", server_);
        env_.set("JACK_NO_START_SERVER", "1");
        jack_set_error_function(&quietJack);
        jack_set_info_function(&quietJack);
        std::string why;
        // Without a usable server the test is skipped, not failed. TearDown still runs then, so
        // stop() also follows a start that failed.
        if (!jackd_.start(server_, 44100, kServerPeriod, dir_ / "jackd.log", why)) GTEST_SKIP() << why;
    }
    void TearDown() override { jackd_.stop(); }

    // Takes the lock itself. A caller must not already hold it, because std::mutex is not
    // recursive.
    void press(AudioManager& host, int32_t key) {
        std::lock_guard<std::mutex> lock(AudioManager::getLock());
        host.getEngine()->putOnEvent(host.currentSampleTime(), key, -1, 1.0f, 1.0f, 0.5f, &synth_);
    }

    orvo::test::ScopedEnv env_;
    orvo::test::TempDir dir_;
    std::string server_;
    JackTestServer jackd_;
    SineInstrument synth_;
};

TEST_F(HostOnJackTest, AKeyIsHeardAtItsPitchAndTenVoicesPlayWithoutXruns) {
    {
        // The host lives in an inner block so that it is destroyed before TearDown stops the
        // server and before the fixture's `synth_` goes away.
        AudioManager host;
        host.setResourceDir(dir_.path());
        host.init(1.0f, AudioManager::kEngineVoicesDefault, kServerPeriod, false);
        host.getEngine()->setMaxVoicesActive(SineInstrument::kVoices);
        {
            std::lock_guard<std::mutex> lock(AudioManager::getLock());
            host.getEngine()->addInstrument(0, &synth_);
        }
        host.setOutputOptions({"jack", "", 0});
        ASSERT_TRUE(host.startAudio(nullptr));
        // startAudio also returns true when the host had to fall back to the null device, so
        // success alone does not prove that JACK is in use.
        ASSERT_FALSE(host.outputFellBack());
        EXPECT_EQ(host.getOutput()->facts().api, orvo::AudioApi::Jack);

        JackCapture capture;
        ASSERT_TRUE(capture.open(server_, 1.0));
        // The pattern matches both output ports, 0 and 1, and allows for a suffix after the client
        // name.
        ASSERT_TRUE(capture.connectFrom("^OrvoSynth[^:]*:outport [01]$"));
        press(host, 69);  // 440 Hz
        capture.record();
        ASSERT_TRUE(orvo::test::waitFor([&] { return capture.full(); }, 10s)) << "the capture did not fill";
        const std::vector<float> left = capture.channel(0, 8192);
        EXPECT_NEAR(orvo::test::measureFrequency(left, capture.rate()), 440.0, 1.0);
        EXPECT_NEAR(orvo::test::peakLevel(left), kVoiceLevel, 0.005f);
        EXPECT_NEAR(orvo::test::peakLevel(capture.channel(1, 8192)), kVoiceLevel, 0.005f);

        // Keys 70 to 78 are nine notes, which join the sounding key 69 to make ten voices.
        for (int32_t key = 70; key < 79; ++key) press(host, key);
        const int64_t clock = host.currentSampleTime();
        const uint64_t xruns = host.getOutput()->xrunCount();
        // Overruns logged up to here, such as those during start-up, form the baseline and are not
        // held against the ten voices.
        const int overruns = hostOverruns(dir_ / "jackd.log");
        // Two seconds of audio are 88,200 frames, or about 689 server cycles of 128 frames.
        ASSERT_TRUE(orvo::test::waitFor([&] { return host.currentSampleTime() > clock + 2 * 44100; }, 10s));
        EXPECT_EQ(host.getEngine()->countActiveVoices(), SineInstrument::kVoices);
        RecordProperty("xruns", std::to_string(host.getOutput()->xrunCount() - xruns));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // Sanitized builds run many times slower than this machine class allows for.
        EXPECT_EQ(hostOverruns(dir_ / "jackd.log"), overruns) << "xruns with 10 voices at a 128-frame period";
#else
        (void)overruns;
#endif
        // Audio stops first, then the engine gives up its pointer to the instrument. The guard is
        // declared after `host`, so the mutex is free again before the host is destroyed.
        host.stopAudio();
        std::lock_guard<std::mutex> lock(AudioManager::getLock());
        host.getEngine()->addInstrument(0, nullptr);
    }
}

// Without a device that opens, the host plays on the null device at real-time pace, and
// recording still works.
TEST(HostWithoutDeviceTest, RunsOnTheNullDeviceAndStillRecords) {
    orvo::test::ScopedEnv env;
    env.set("JACK_DEFAULT_SERVER", "orvo-no-such-server-" + std::to_string(::getpid()));
    env.set("JACK_NO_START_SERVER", "1");
    jack_set_error_function(&quietJack);
    jack_set_info_function(&quietJack);
    orvo::test::TempDir dir;
    // Declared before `host`, so it is destroyed after it: the engine holds a plain pointer to
    // this instrument.
    SineInstrument synth;
    synth.setRecordFlag(true);
    AudioManager host;
    host.setResourceDir(dir.path());
    host.init(1.0f, 16, 128, false);
    {
        std::lock_guard<std::mutex> lock(AudioManager::getLock());
        host.getEngine()->addInstrument(0, &synth);
    }
    host.setOutputOptions({"jack", "", 0});
    ASSERT_TRUE(host.startAudio(nullptr));
    EXPECT_TRUE(host.outputFellBack());
    EXPECT_EQ(host.getOutput()->facts().api, orvo::AudioApi::Null);
    // The clock passing 4,410 frames, 0.1 s of audio, shows that the null device really pulls
    // audio.
    EXPECT_TRUE(orvo::test::waitFor([&] { return host.currentSampleTime() > 4410; }));

    // Recording is armed before the note is sent, because an armed take begins with the first
    // note-on.
    host.startRecord();
    {
        std::lock_guard<std::mutex> lock(AudioManager::getLock());
        host.getEngine()->putOnEvent(host.currentSampleTime(), 69, -1, 1.0f, 1.0f, 0.5f, &synth);
    }
    EXPECT_TRUE(orvo::test::waitFor([&] { return host.getRecordPos() > 4410; }));
    EXPECT_TRUE(host.stopRecord());
    EXPECT_GT(host.getSampleLength(), 4410);
    host.stopAudio();
    std::lock_guard<std::mutex> lock(AudioManager::getLock());
    host.getEngine()->addInstrument(0, nullptr);
}

}  // namespace
