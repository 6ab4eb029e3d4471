// Tests of the audio host's sample buffer: WAVE saving, import, playback, loop markers and the click.
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/HostTestSupport.h"
#include "platform/audio/AudioFile.h"
#include "support/AudioTestSupport.h"
#include "support/PlatformTestSupport.h"

namespace {

using hosttest::Host;
using orvo::AudioManager;
using orvo::test::TempDir;

// Writes interleaved floats as a 16-bit PCM WAVE file at rate Hz.
void writeWav(const std::string& path, int rate, int channels, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // An ASSERT in a helper returns from the helper only; the calling test is marked failed but
    // carries on.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // With clipping on, a float at or beyond full scale is limited to the 16-bit range instead of
    // wrapping round to the opposite sign.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // sf_write_float counts single values, not frames, so the result is compared with the size of
    // the whole interleaved vector.
    ASSERT_EQ(sf_write_float(f, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

// Returns frames times channels values. Every channel after the first is inverted, so the two
// sides of a stereo file differ.
std::vector<float> sine(double hz, int rate, int channels, int64_t frames, float level) {
    std::vector<float> x;
    for (int64_t k = 0; k < frames; ++k) {
        const float v = level * static_cast<float>(std::sin(6.283185307179586 * hz * static_cast<double>(k) / rate));
        for (int c = 0; c < channels; ++c) x.push_back(c == 0 ? v : -v);
    }
    return x;
}

// A missing file reads as an empty string, so tests check the size before they index into the
// result.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each byte passes through uint8_t first: char may be signed, and 0xAC would otherwise spread ones
// over the upper bits. The bytes 44 AC 00 00 give 44100.
uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// `sample` counts single channel values after the 44-byte header, not frames: sample 2 is the left
// value of frame 1 and starts at byte 48.
int16_t pcmAt(const std::string& b, size_t sample) {
    const size_t at = 44 + sample * 2;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8));
}

// Records a ramp take of at most seconds (the buffer's capacity ends it); its length in frames.
int64_t recordTake(Host& host) {
    // Recording only arms here; the note pressed next starts the take.
    host.manager.startRecord();
    host.press();
    // Two chunks more than fit: 44,100 / 256 gives 172, plus 2 makes 174, so the take ends at the
    // buffer's capacity and not because the requests ran out.
    const int64_t chunks = host.manager.getMaxSamples() / 256 + 2;
    host.renderRequests(std::vector<uint32_t>(static_cast<size_t>(chunks), 256));
    EXPECT_TRUE(host.manager.stopRecord());
    return host.manager.getRecordPos();
}

class RecordingFileTest : public ::testing::Test {
protected:
    TempDir dir;
};

// WAVE writing.

TEST_F(RecordingFileTest, ATakeIsSavedWithItsFramesAndSizes) {
    Host host(1.0f, 128);
    const int64_t frames = recordTake(host);
    EXPECT_EQ(frames, 172 * 256);  // the 173rd chunk of 256 would pass 44,100 frames
    EXPECT_EQ(host.manager.getSampleLength(), frames);
    EXPECT_NEAR(host.manager.getRecordedSeconds(), frames / 44100.0f, 1e-6f);

    const std::string path = dir / "take.wav";
    ASSERT_TRUE(host.manager.saveRecording(path));
    EXPECT_TRUE(host.manager.lastSaveSucceeded());
    const std::string b = readBytes(path);
    // A frame takes four bytes, two channels of 16 bits: 44 + 44,032 * 4 = 176,172 bytes.
    ASSERT_EQ(b.size(), 44 + static_cast<size_t>(frames) * 4);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first eight bytes, hence 36 and not 44. The data size at
    // byte 40 counts the samples alone.
    EXPECT_EQ(le32(b, 4), 36 + frames * 4);
    EXPECT_EQ(b.substr(8, 4), "WAVE");
    EXPECT_EQ(le32(b, 24), 44100u);
    EXPECT_EQ(le32(b, 40), frames * 4);
    const orvo::AudioFileInfo info = *orvo::probeAudioFile(path);
    EXPECT_EQ(info.frames, frames);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleRate, 44100);
}

TEST_F(RecordingFileTest, SamplesAreTruncatedToSixteenBits) {
    Host host(1.0f, 128);
    // The take only supplies a length to save; its first values are overwritten below.
    recordTake(host);
    struct Conversion {
        float sample;
        int16_t pcm;
    };
    // Values are scaled by 32767 and cut towards zero: 0.5 gives 16383.5 and so 16383, while -0.5
    // gives -16383, where rounding down would give -16384. Full scale is symmetric, so -1.0
    // becomes -32767.
    const Conversion table[] = {{1.0f, 32767},   {0.5f, 16383},  {-1.0f, -32767}, {-0.5f, -16383},
                                {0.0f, 0},       {0.99999f, 32766}, {1.0f / 32767.0f, 1}, {0.25f, 8191}};
    float* buffer = host.manager.getSampleBuffer();
    // The eight values fill left and right of the first four frames in turn, the order in which
    // the file stores them, so index i is the same in both.
    for (size_t i = 0; i < std::size(table); ++i) buffer[i] = table[i].sample;
    const std::string path = dir / "table.wav";
    ASSERT_TRUE(host.manager.saveRecording(path));
    const std::string b = readBytes(path);
    for (size_t i = 0; i < std::size(table); ++i) EXPECT_EQ(pcmAt(b, i), table[i].pcm) << table[i].sample;
}

TEST_F(RecordingFileTest, AnEmptyTakeSavesAWaveWithoutSamples) {
    Host host(1.0f, 128);
    // No key is pressed, so the armed recording never starts and stopRecord returns false.
    host.manager.startRecord();
    host.renderRequests({256, 256});
    EXPECT_FALSE(host.manager.stopRecord());
    const std::string path = dir / "empty.wav";
    host.manager.saveRecordingInBackground(path);
    // The background save must have ended before its result and the file are looked at.
    host.manager.waitForFinishingSave();
    EXPECT_FALSE(host.manager.isInBackgroundSave());
    EXPECT_TRUE(host.manager.lastSaveSucceeded());
    const std::string b = readBytes(path);
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(le32(b, 40), 0u);
}

TEST_F(RecordingFileTest, AFailedSaveIsReportedAndLeavesNoFile) {
    Host host(0.5f, 128);
    recordTake(host);
    const std::string path = dir / "no-such-folder/lastRecording.wav";
    EXPECT_FALSE(host.manager.saveRecording(path));
    EXPECT_FALSE(host.manager.lastSaveSucceeded());
    // A good save in between sets the result back to true, so the false expected below can only
    // come from the background save.
    ASSERT_TRUE(host.manager.saveRecording(dir / "ok.wav"));
    host.manager.saveRecordingInBackground(path);
    host.manager.waitForFinishingSave();
    EXPECT_FALSE(host.manager.lastSaveSucceeded());
    // A failed save must not create the missing folder either.
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

// A file size limit makes the writes fail midway (as a full disk does): the old take stays
// whole and no temporary file is left. In a child process, so the limit binds only there.
TEST_F(RecordingFileTest, AWriteThatFailsMidwayKeepsTheOldFile) {
    const std::string path = dir / "lastRecording.wav";
    const std::string old = "the previous take";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the fork.
    std::ofstream(path, std::ios::binary) << old;
    Host host(1.0f, 128);
    recordTake(host);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG instead
        // 64 KiB is well below the 176,172 bytes of the full take, so the limit is hit partway
        // through the samples.
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child reports through its exit code, since a GoogleTest failure recorded there would
        // not reach the parent. It leaves with _exit, so the destructors of its copies of `dir`
        // and `host` do not run.
        const bool saved = host.manager.saveRecording(path);
        ::_exit(!saved && !host.manager.lastSaveSucceeded() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to read, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed save was reported as a success";
    EXPECT_EQ(readBytes(path), old);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u) << "a temporary file was left behind";
}

// Import.

TEST_F(RecordingFileTest, AMonoFileAt22kHzFillsBothChannelsAtItsPitch) {
    const std::string path = dir / "mono.wav";
    // 11,025 frames at 22,050 Hz last half a second, which is 22,050 frames at the host's 44,100
    // Hz. The tolerance below allows for a resampler that yields slightly more or fewer.
    writeWav(path, 22050, 1, sine(441.0, 22050, 1, 11025, 0.5f));
    Host host(2.0f, 128);
    ASSERT_TRUE(host.manager.loadFile(path));
    EXPECT_NEAR(static_cast<double>(host.manager.getSampleLength()), 22050.0, 64.0);
    EXPECT_TRUE(host.manager.didLoadSamples());
    EXPECT_EQ(host.manager.loadedPath(), path);
    const int64_t n = host.manager.getSampleLength();
    const float* b = host.manager.getSampleBuffer();
    std::vector<float> left;
    for (int64_t k = 0; k < n; ++k) {
        // Exact equality is intended: both sides must carry the same converted value, not two
        // separate conversions.
        ASSERT_EQ(b[2 * k], b[2 * k + 1]) << k;
        left.push_back(b[2 * k]);
    }
    // Frames taken over without resampling would play twice as fast and measure 882 Hz.
    EXPECT_NEAR(orvo::test::measureFrequency(left, 44100.0), 441.0, 0.5);
    EXPECT_NEAR(orvo::test::peakLevel(left), 0.5f, 0.01f);
    EXPECT_EQ(host.manager.getPlaybackInstrument()->getSample(0).getLength(), n);
}

TEST_F(RecordingFileTest, AFileLongerThanTheBufferIsCutAtItsCapacity) {
    const std::string path = dir / "long.wav";
    writeWav(path, 44100, 2, sine(1000.0, 44100, 2, 44100, 0.25f));
    // A buffer of 0.1 s holds 4,410 frames, a tenth of the file.
    Host host(0.1f, 128);
    ASSERT_TRUE(host.manager.loadFile(path));
    EXPECT_EQ(host.manager.getSampleLength(), 4410);
    EXPECT_EQ(host.manager.getPlaybackInstrument()->getSample(0).getLength(), 4410);
}

TEST_F(RecordingFileTest, AFileThatCannotBeReadChangesNothing) {
    const std::string garbage = dir / "garbage.wav";
    // The familiar chunk names do occur in this file, but only after 5,000 other bytes, where no
    // header can start.
    std::ofstream(garbage, std::ios::binary) << std::string(5000, '\x7f') << "RIFF....WAVEfmt ";
    const std::string empty = dir / "empty.wav";
    std::ofstream(empty, std::ios::binary).flush();
    std::filesystem::create_directory(dir / "folder.wav");
    const std::string good = dir / "good.wav";
    writeWav(good, 44100, 2, sine(500.0, 44100, 2, 2000, 0.5f));

    Host host(1.0f, 128);
    // A good file is loaded first, so there is a length, a path and a sample that the failed
    // imports could damage.
    ASSERT_TRUE(host.manager.loadFile(good));
    // 4,000 floats are the 2,000 stereo frames of the good file.
    const std::vector<float> before(host.manager.getSampleBuffer(), host.manager.getSampleBuffer() + 4000);
    for (const std::string& bad : {garbage, empty, dir / "missing.wav", dir / "folder.wav"}) {
        EXPECT_FALSE(host.manager.loadFile(bad)) << bad;
        EXPECT_EQ(host.manager.getSampleLength(), 2000) << bad;
        EXPECT_EQ(host.manager.loadedPath(), good) << bad;
        EXPECT_TRUE(host.manager.didLoadSamples());
        EXPECT_EQ(host.manager.getPlaybackInstrument()->getSample(0).getLength(), 2000) << bad;
        EXPECT_EQ(std::vector<float>(host.manager.getSampleBuffer(), host.manager.getSampleBuffer() + 4000), before);
    }
}

TEST_F(RecordingFileTest, ASavedTakeImportsAsItWasRecorded) {
    Host host(0.5f, 128);
    const int64_t frames = recordTake(host);
    const std::vector<float> take(host.manager.getSampleBuffer(), host.manager.getSampleBuffer() + frames * 2);
    const std::string path = dir / "take.wav";
    host.manager.saveRecordingInBackground(path);
    // The import waits for the save, which must still read the take, not the imported file.
    const std::string other = dir / "other.wav";
    // A constant -0.75 differs plainly from the ramp: a save that read the buffer after the import
    // would put it into the take, and the comparison at the end would fail.
    writeWav(other, 44100, 2, std::vector<float>(2000 * 2, -0.75f));
    ASSERT_TRUE(host.manager.loadFile(other));
    // loadFile has returned, so the save it waited for must be over.
    EXPECT_FALSE(host.manager.isInBackgroundSave());
    ASSERT_TRUE(host.manager.lastSaveSucceeded());

    ASSERT_TRUE(host.manager.loadFile(path));
    ASSERT_EQ(host.manager.getSampleLength(), frames);
    const float* b = host.manager.getSampleBuffer();
    // Cutting to 16 bits loses less than one step of 1/32767; the extra hundredth leaves room for
    // float rounding.
    for (int64_t i = 0; i < frames * 2; ++i) ASSERT_NEAR(b[i], take[static_cast<size_t>(i)], 1.01f / 32767.0f) << i;
}

TEST_F(RecordingFileTest, NoImportWhileRecording) {
    const std::string path = dir / "short.wav";
    writeWav(path, 44100, 2, std::vector<float>(100 * 2, 0.5f));
    Host host(1.0f, 128);
    host.manager.startRecord();
    EXPECT_FALSE(host.manager.loadFile(path));
    EXPECT_FALSE(host.manager.didLoadSamples());
    // The take is still waiting for a note; disarming it is enough to allow imports again.
    host.manager.stopRecord();
    EXPECT_TRUE(host.manager.loadFile(path));
}

// Playback and its loop markers.

struct LoopCase {
    // The markers as requested, followed by the start and end expected in the sample.
    int64_t left, right;
    int64_t start, end;
};

TEST_F(RecordingFileTest, LoopMarkersAreClampedToTheSample) {
    const std::string path = dir / "markers.wav";
    writeWav(path, 44100, 2, sine(500.0, 44100, 2, 1000, 0.5f));
    Host host(1.0f, 128);
    ASSERT_TRUE(host.manager.loadFile(path));
    const Sample& slot = host.manager.getPlaybackInstrument()->getSample(0);
    // For 1,000 frames the start is limited to 0..999 and the end to start..1000. So 1100..1200
    // becomes 999..1000, and 500..50 becomes the empty range 500..500, because the end may not lie
    // before the start.
    const LoopCase cases[] = {
        {100, 200, 100, 200},  {-5, 10, 0, 10},         {1100, 1200, 999, 1000},
        {500, 50, 500, 500},   {-1000000000000, 1000000000000, 0, 1000}, {999, 1000, 999, 1000},
        {1000, 1000, 999, 1000},
    };
    for (const LoopCase& c : cases) {
        host.manager.setPlaybackLoop(c.left, c.right);
        EXPECT_EQ(slot.getStart(), c.start) << c.left << ".." << c.right;
        EXPECT_EQ(slot.getEnd(), c.end) << c.left << ".." << c.right;
    }

    const std::string none = dir / "none.wav";
    writeWav(none, 44100, 2, {});
    ASSERT_TRUE(host.manager.loadFile(none));
    EXPECT_EQ(host.manager.getSampleLength(), 0);
    // With no frames there is no last frame to clamp to: both markers must become 0, not -1.
    host.manager.setPlaybackLoop(10, 20);
    EXPECT_EQ(slot.getStart(), 0);
    EXPECT_EQ(slot.getEnd(), 0);
    // An empty sample plays silence.
    host.manager.startPlayback();
    host.renderRequests({256, 256});
    host.manager.stopPlayback();
}

TEST_F(RecordingFileTest, PlaybackReportsItsVoicesPositionAndLoops) {
    const std::string path = dir / "play.wav";
    writeWav(path, 44100, 2, sine(500.0, 44100, 2, 4000, 0.5f));
    Host host(1.0f, 128);
    ASSERT_TRUE(host.manager.loadFile(path));
    // -1 stands for no playback note, which keeps it apart from frame 0.
    EXPECT_EQ(host.manager.getPlaybackFrame(), -1);
    EXPECT_EQ(host.manager.getPlaybackLength(), -1);

    for (bool loop : {true, false}) {
        host.manager.setLoopPlayback(loop);
        EXPECT_EQ(host.manager.isLoopPlayback(), loop);
    }
    // The loop above ends with looping off, so it is switched on again for the playback below.
    host.manager.setLoopPlayback(true);
    host.manager.setPlaybackLoop(1000, 2000);
    host.manager.startPlayback();
    EXPECT_TRUE(host.manager.inPlayback());
    host.renderRequests({256});
    // The length is that of the marked range, 2000 - 1000, not the 4,000 frames of the file.
    EXPECT_EQ(host.manager.getPlaybackLength(), 1000);
    // 20 requests of 470 frames are 9,400 frames, more than nine passes of the loop, so the
    // position has to wrap many times without leaving the markers.
    for (int i = 0; i < 20; ++i) {
        host.renderRequests({470});
        const int64_t frame = host.manager.getPlaybackFrame();
        EXPECT_GE(frame, 1000);
        EXPECT_LE(frame, 2000);
    }
    // Started twice: the first note ends rather than play on out of reach.
    host.manager.startPlayback();
    host.renderRequests(std::vector<uint32_t>(10, 256));
    host.manager.stopPlayback();
    EXPECT_FALSE(host.manager.inPlayback());
    EXPECT_EQ(host.manager.getPlaybackFrame(), -1);
    // 600 chunks are 153,600 frames, about 3.5 s. A count of 0 after that shows that both notes
    // have ended, including the one replaced by the second start.
    host.renderRequests(std::vector<uint32_t>(600, 256));  // the release of 0.45 runs out
    EXPECT_EQ(host.manager.getEngine()->countActiveVoices(), 0);
}

// The click sampler.

TEST_F(RecordingFileTest, ClickSamplesAreReadFromTheResourcesAndCutAt12000Frames) {
    writeWav(dir / "Click0.wav", 44100, 1, std::vector<float>(20000, 0.25f));
    AudioManager manager;
    // The folder must be set before init, which reads the click samples from it. That is why this
    // test builds the manager directly.
    manager.setResourceDir(dir.path());
    manager.init(0.1f, 8, 128, false);
    EXPECT_EQ(manager.getClickInstrument()->getSample(0).getLength(), AudioManager::kClickSampleFrames);
    EXPECT_NEAR(manager.getClickInstrument()->getSample(0).getData()[1], 0.25f, 1e-3f);
    EXPECT_EQ(manager.getClickInstrument()->getSample(1).getLength(), 0);  // Click1.wav is missing
    EXPECT_EQ(manager.getClickInstrument()->getAutoPlayer(), nullptr);
}

TEST(ClickModeTest, ModesSwitchTheClickAsRecordingAllows) {
    Host host(0.5f, 128);
    struct Step {
        // `record` and `startFirst` set up the state before the mode is chosen; `on` is whether
        // the click must run afterwards.
        bool record;
        bool startFirst;
        int32_t mode;
        bool on;
    };
    // Mode 1 turns the click on and 0 turns it off. Mode 2 ends a running click unless a recording
    // is armed. The unknown mode 7 is stored but leaves the click as it was, off in one step and
    // on in the other.
    const Step steps[] = {
        {false, false, 1, true},  {false, false, 0, false}, {false, true, 2, false},
        {true, true, 2, true},    {true, false, 7, false},  {false, true, 7, true},
    };
    for (const Step& s : steps) {
        // Every step starts with the click off, so its result does not depend on the step before.
        host.manager.stopClick();
        if (s.startFirst) host.manager.startClick();
        if (s.record) host.manager.startRecord();
        host.manager.setClickMode(s.mode);
        EXPECT_EQ(host.manager.inClick(), s.on) << s.mode << (s.record ? " recording" : "");
        EXPECT_EQ(host.manager.getClickMode(), s.mode);
        host.manager.stopRecord();
    }
}

}  // namespace
