// The media library's audio preview through a real audio server: a private JACK server on the
// dummy driver plays the host in real time while a 48 kHz file is previewed, heard at its own
// pitch and never recorded.
#include <jack/jack.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MediaRig.h"
#include "support/JackAudioCapture.h"
#include "support/JackTsanSuppressions.h"
#include "support/JackTestServer.h"

namespace orvo::test {
namespace {

// Handed to JACK as both its error and its info handler, so the client library's messages are
// dropped and don't mix with the test's output.
void quietJack(const char*) {}

// The level of freq in samples (every step-th value from first on), as an amplitude.
double toneLevel(const float* samples, size_t count, size_t step, double freq, double rate) {
    // Radians the probed tone advances per step, so rate must be that of the values actually read:
    // the frame rate when step picks one channel out of interleaved frames.
    const double w = 2.0 * M_PI * freq / rate;
    double re = 0.0;
    double im = 0.0;
    size_t n = 0;
    for (size_t i = 0; i < count; ++i, ++n) {
        re += samples[i * step] * std::cos(w * static_cast<double>(i));
        im += samples[i * step] * std::sin(w * static_cast<double>(i));
    }
    // For a sine of amplitude A the two sums together have length about A * n / 2, whatever its
    // phase, so doubling and dividing by n gives A back: 0.5 for the test file's tone. With no
    // samples the level is 0.
    return n == 0 ? 0.0 : 2.0 * std::hypot(re, im) / static_cast<double>(n);
}

class MediaOnJackTest : public ::testing::Test {
protected:
    static constexpr uint32_t kPeriod = 256;
    static constexpr double kTone = 1000.0;  // Hz of the file's sine

    void SetUp() override {
        // The process id keeps parallel runs apart and the counter keeps the tests of one process
        // apart, so no two servers share a name.
        static int serial = 0;
        server_ = "orvo-media-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        // Set before the rig opens its client: libjack takes the server's name from the
        // environment, and the second variable keeps it from starting a server by itself.
        env_.set("JACK_DEFAULT_SERVER", server_);
        env_.set("JACK_NO_START_SERVER", "1");
        jack_set_error_function(&quietJack);
        jack_set_info_function(&quietJack);
        std::string why;
        if (!jackd_.start(server_, 44100, kPeriod, dir_ / "jackd.log", why)) GTEST_SKIP() << why;
        jackRig_ = std::make_unique<TapeRig>(ui::Idiom::Tablet, nullptr, "jack");
        ASSERT_TRUE(jackRig_->screen.error().empty()) << jackRig_->screen.error();
        ASSERT_TRUE(jackRig_->ready());
        // A host that fell back to another output would leave nothing to capture on the JACK
        // ports, so the test is skipped rather than failed.
        if (jackRig_->audio().outputFellBack())
            GTEST_SKIP() << "the host did not open JACK: " << jackRig_->audio().outputNote();
        // Three seconds outlast both tests, which need the preview to sound for little more than
        // one second.
        writeSineWave(jackRig_->mediaDir() + "/tone48k.wav", 48000, 48000 * 3, kTone, 0.5);
        jackRig_->main().showMediaView(nullptr);
        media_ = dynamic_cast<library::MediaViewController*>(jackRig_->main().screen(app::Screen::Media));
        ASSERT_NE(media_, nullptr);
        media_->selectName("tone48k.wav");
        ASSERT_EQ(media_->getSelectedName(), "tone48k.wav");
    }
    // Runs after a skipped or failed SetUp too, hence the null checks. The rig goes before the
    // server stops, so its client never outlives the server; media_ dangles from then on.
    void TearDown() override {
        if (media_ != nullptr && media_->player() != nullptr) media_->play();
        jackRig_.reset();
        jackd_.stop();
    }

    ScopedEnv env_;
    TempDir dir_;
    std::string server_;
    JackTestServer jackd_;
    std::unique_ptr<TapeRig> jackRig_;
    library::MediaViewController* media_ = nullptr;
};

TEST_F(MediaOnJackTest, A48kHzFileIsHeardAtItsPitchAndTheRecordersBufferStays) {
    TapeRig& rig = *jackRig_;
    JackCapture capture;
    ASSERT_TRUE(capture.open(server_, 1.0));
    ASSERT_TRUE(capture.connectFrom("^OrvoSynth[^:]*:outport [01]$"));
    const std::vector<float> before(rig.audio().getSampleBuffer(), rig.audio().getSampleBuffer() + 44100 * 2);
    media_->play();
    ASSERT_NE(media_->player(), nullptr);
    // Lets the preview get going, so the captured second does not begin with silence that would
    // lower the level.
    rig.runLoopFor(0.1);
    capture.record();
    ASSERT_TRUE(rig.runLoopUntil([&] { return capture.full(); }, 10.0));
    const std::vector<float> left = capture.channel(0, 0);
    const double rate = capture.rate();
    const double at = toneLevel(left.data(), left.size(), 1, kTone, rate);
    // Played at 44.1 kHz without conversion the tone would sound at 918.75 Hz.
    const double wrong = toneLevel(left.data(), left.size(), 1, kTone * 44100.0 / 48000.0, rate);
    // One second of sound tells tones about 1 Hz apart, and these two lie 81.25 Hz apart, so a 0.5
    // tone at the right pitch adds far less than 0.05 to the other probe.
    EXPECT_GT(at, 0.3) << "the tone is not heard at 1000 Hz";
    EXPECT_LT(wrong, 0.05);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), rig.audio().getSampleBuffer()));
}

TEST_F(MediaOnJackTest, ATakeRecordedDuringAPreviewHoldsOnlyTheSynthesizer) {
    TapeRig& rig = *jackRig_;
    rig.panel->wave();
    // Recording begins before the preview and ends while it still plays, so a preview leaking into
    // the recorder would have to show in the take.
    rig.panel->record();
    ASSERT_TRUE(rig.panel->isRecording());
    media_->play();
    rig.runLoopFor(0.1);
    const int32_t perf = rig.keysPerformer();
    rig.rack().keyOn(rig.audio().currentSampleTime(), 57, 0.9f, perf, KeySource::Screen);
    rig.runLoopFor(0.8);
    rig.rack().keyOff(rig.audio().currentSampleTime(), 57, perf, KeySource::Screen);
    rig.runLoopFor(0.1);
    ASSERT_NE(media_->player(), nullptr) << "the preview still plays";
    rig.panel->record();
    rig.audio().waitForFinishingSave();
    const int64_t frames = rig.audio().getSampleLength();
    // The loop ran for about a second while recording; half a second is enough for the note and
    // for a clear reading at 1000 Hz.
    ASSERT_GT(frames, 44100 / 2);
    const float* take = rig.audio().getSampleBuffer();
    double peak = 0.0;
    for (int64_t i = 0; i < frames * 2; ++i) peak = std::max(peak, static_cast<double>(std::fabs(take[i])));
    EXPECT_GT(peak, 0.05) << "the note is in the take";
    // The preview would stand at 0.5; the note's own harmonics leak a few thousandths near 1000 Hz.
    EXPECT_LT(toneLevel(take, static_cast<size_t>(frames), 2, kTone, 44100.0), 0.05) << "the preview is not";
}

}  // namespace
}  // namespace orvo::test
