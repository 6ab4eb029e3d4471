// The recorder's audio take through a real audio server: a private JACK server on the dummy
// driver plays the host in real time while the panel records, saves and copies the take.
#include <jack/jack.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/AudioFile.h"
#include "support/JackTestServer.h"
#include "TapeRig.h"

namespace orvo::test {
namespace {

// Plays notes into the host while a JACK server drives its rendering, and checks what the panel
// makes of them, once as an audio file and once as a sequence track. SetUp starts the server and
// then builds the rig that connects to it. The tests work the panel through its methods and let
// time pass in the rig's main loop. The panel's record and play are toggles: the same call starts
// and stops. quietJack drops the messages libjack would otherwise print.
void quietJack(const char*) {}

class TapeOnJackTest : public ::testing::Test {
protected:
    static constexpr uint32_t kPeriod = 256;

    void SetUp() override {
        static int serial = 0;
        // The process id keeps runs side by side apart, and the serial the tests within one run,
        // so no two servers meet under one name.
        server_ = "orvo-tape-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        // Set before the rig opens its client: the first variable leads libjack to this server,
        // the second keeps it from launching one itself.
        env_.set("JACK_DEFAULT_SERVER", server_);
        env_.set("JACK_NO_START_SERVER", "1");
        jack_set_error_function(&quietJack);
        jack_set_info_function(&quietJack);
        std::string why;
        // The skip leaves SetUp at once; the test body is not run but TearDown still is, with rig_
        // empty.
        if (!jackd_.start(server_, 44100, kPeriod, dir_ / "jackd.log", why)) GTEST_SKIP() << why;
        rig_ = std::make_unique<TapeRig>(ui::Idiom::Tablet, nullptr, "jack");
        ASSERT_TRUE(rig_->screen.error().empty()) << rig_->screen.error();
        ASSERT_TRUE(rig_->ready());
        // On another output the host could still record and play, and the test would say nothing
        // about JACK.
        if (rig_->audio().outputFellBack()) GTEST_SKIP() << "the host did not open JACK: " << rig_->audio().outputNote();
    }
    // The rig goes first, so that the host is gone before its server stops.
    void TearDown() override {
        rig_.reset();
        jackd_.stop();
    }
    // Waits while the server renders (the main loop keeps running).
    void play(double seconds) { rig_->runLoopFor(seconds); }
    // Tells whether the render clock moved. At 44100 Hz, 0.2 s is 8820 frames, or about 34 periods
    // of 256.
    bool soundRuns(double seconds) {
        const int64_t before = rig_->audio().currentSampleTime();
        play(seconds);
        return rig_->audio().currentSampleTime() > before;
    }

    ScopedEnv env_;
    TempDir dir_;
    std::string server_;
    JackTestServer jackd_;
    std::unique_ptr<TapeRig> rig_;
};

TEST_F(TapeOnJackTest, AnAudioTakeHoldsTheNoteAndItsCopyIsByteIdentical) {
    TapeRig& rig = *rig_;
    ASSERT_TRUE(soundRuns(0.2)) << "the server does not run the host";
    rig.setProgramTitle("Bass");
    // The temporary stream closes at the end of the statement, so the take's name is already in
    // use on disk and the save has to move on to Bass1.wav.
    std::ofstream(rig.mediaDir() + "/Bass.wav") << "older";
    rig.panel->record();
    ASSERT_TRUE(rig.panel->isRecording());
    play(0.1);
    const int32_t perf = rig.keysPerformer();
    rig.rack().keyOn(rig.audio().currentSampleTime(), 57, 0.9f, perf, KeySource::Screen);
    play(0.6);
    rig.rack().keyOff(rig.audio().currentSampleTime(), 57, perf, KeySource::Screen);
    play(0.3);
    rig.panel->record();
    ASSERT_FALSE(rig.panel->isRecording());
    // Save while the take may still be written: the panel waits on its timer.
    rig.panel->save();
    // Waiting in the main loop lets the panel's timer fire; the files are read only after this.
    ASSERT_TRUE(rig.runLoopUntil([&] { return !rig.panel->isWaitingToSave(); }, 30.0));

    const std::string last = rig.recordsDir() + "/lastRecording.wav";
    // Room for 5 s of interleaved stereo: 441000 floats, passed to the decoder as 220500 frames.
    // The take runs for about 0.1 + 0.6 + 0.3 = 1 s.
    std::vector<float> samples(static_cast<size_t>(44100) * 2 * 5);
    const AudioDecodeResult read = decodeAudioFile(last, samples.data(), static_cast<int64_t>(samples.size() / 2));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.frames, rig.audio().getSampleLength());
    float peak = 0.0f;
    for (int64_t i = 0; i < read.frames * 2; ++i) peak = std::max(peak, std::fabs(samples[static_cast<size_t>(i)]));
    EXPECT_GT(peak, 0.05f) << "the note is not in the take";

    EXPECT_EQ(rig.panel->lastSavedPath(), rig.mediaDir() + "/Bass1.wav");
    EXPECT_EQ(TapeRig::readFile(rig.panel->lastSavedPath()), TapeRig::readFile(last));
    EXPECT_EQ(TapeRig::readFile(rig.mediaDir() + "/Bass.wav"), "older");

    // The take plays through the server until its end, and the play line follows.
    rig.panel->play();
    ASSERT_TRUE(rig.panel->inPlayback());
    ASSERT_TRUE(rig.runLoopUntil([&] { return !rig.panel->inPlayback(); }, 10.0));
    EXPECT_FALSE(rig.panel->hasPlaybackTimer());
}

TEST_F(TapeOnJackTest, AMidiTakeRecordsAndPlaysWhileAudioRuns) {
    TapeRig& rig = *rig_;
    ASSERT_TRUE(soundRuns(0.2));
    rig.panel->midi();
    rig.panel->record();
    play(0.1);
    const int32_t perf = rig.keysPerformer();
    rig.rack().keyOn(rig.audio().currentSampleTime(), 60, 0.8f, perf, KeySource::Screen);
    play(0.3);
    rig.rack().keyOff(rig.audio().currentSampleTime(), 60, perf, KeySource::Screen);
    rig.panel->record();
    ASSERT_NE(rig.panel->currentSeqTrack(), nullptr);
    rig.panel->cycle();
    rig.panel->play();
    // The take lasts about 0.1 + 0.3 = 0.4 s, so without the loop it would have ended by now.
    play(0.5);
    EXPECT_TRUE(rig.panel->inPlayback()) << "a looped take plays on";
    rig.panel->play();
    EXPECT_FALSE(rig.panel->inPlayback());
}

}  // namespace
}  // namespace orvo::test
