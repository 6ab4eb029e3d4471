// Tests of decoding with the file's own channels and of the conversion to a 16-bit stereo
// 44.1 kHz WAVE file: lengths, channels, levels, refusals, and a write that fails midway.
#include "platform/audio/AudioFile.h"
#include "platform/audio/WaveChunks.h"

#include "support/PlatformTestSupport.h"
#include "support/SoundFileTestSupport.h"

#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using orvo::AudioFileReader;
using orvo::test::readText;
using orvo::test::sines;
using orvo::test::TempDir;
using orvo::test::writePcm16Wave;
using orvo::test::writeSound;

// Every frame the reader gives, and its channel count.
std::vector<int16_t> readAll(AudioFileReader& reader) {
    std::vector<int16_t> all;
    // The reader counts in frames, while the vector counts in samples, so room for 1000 frames is
    // 1000 samples for mono and 2000 for stereo.
    std::vector<int16_t> block(1000 * static_cast<size_t>(reader.channels()));
    for (;;) {
        const int64_t got = reader.read(block.data(), 1000);
        EXPECT_GE(got, 0) << reader.error();
        // Zero is the end of the file and a negative count a failed read. Both leave the loop, so
        // an error is recorded by the check above and cannot keep the test turning forever.
        if (got <= 0) break;
        all.insert(all.end(), block.begin(), block.begin() + got * reader.channels());
    }
    return all;
}

// The start is an index into the interleaved samples, not a frame: 2000 skips 2000 frames of a
// mono file but 1000 of a stereo one. An empty range gives 0.
int16_t peak(const std::vector<int16_t>& samples, size_t from = 0) {
    int16_t p = 0;
    for (size_t i = from; i < samples.size(); ++i) p = std::max<int16_t>(p, static_cast<int16_t>(std::abs(samples[i])));
    return p;
}

TEST(SourceChannelsDecodeTest, FilesDecodeTo44100HzWithTheirOwnChannels) {
    struct Case {
        const char* what;
        int format;
        int rate;
        int channels;
    };
    const std::vector<Case> cases = {
        {"48 kHz float WAVE, mono", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1},
        {"48 kHz double WAVE, stereo", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 48000, 2},
        {"FLAC 22,050 Hz, stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 2},
        {"FLAC 96 kHz 24-bit, mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, 1},
        {"big-endian AIFF 16-bit 44.1 kHz", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2},
        {"8-bit unsigned WAVE 11,025 Hz", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 11025, 1},
        {"float AIFF 44.1 kHz", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 44100, 1},
        {"Ogg Vorbis 48 kHz", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 2},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // The name has no extension and each case overwrites the file of the one before, so
        // nothing in the path tells the reader which format it gets.
        const std::string path = dir / "source";
        // As many frames as the rate make one second, so each case must come out as about 44,100
        // frames whatever its own rate: 11,025 frames are stretched fourfold, 96,000 shrink to
        // less than half.
        const int64_t frames = c.rate;  // one second
        writeSound(path, c.format, c.rate, c.channels, frames, sines(std::vector<double>(static_cast<size_t>(c.channels), 441.0), c.rate, 0.5f));
        AudioFileReader reader;
        ASSERT_TRUE(reader.open(path, AudioFileReader::Output::kSourceChannels)) << c.what << ": " << reader.error();
        EXPECT_EQ(reader.channels(), c.channels) << c.what;
        const std::vector<int16_t> all = readAll(reader);
        // Samples divided by the file's own channels give frames; a mono file that came out
        // doubled to stereo would show here as 88,200.
        const int64_t got = static_cast<int64_t>(all.size()) / c.channels;
        EXPECT_NEAR(static_cast<double>(got), 44100.0, 2.0) << c.what;
        // A sine of half the full scale stays there: float files are scaled, not cut to 0 or 1.
        EXPECT_NEAR(peak(all, 2000), 16384, 1200) << c.what;
    }
}

// What the export choices ask of a file: its rate, whether it is linear PCM and its width.
TEST(SourceChannelsDecodeTest, TheSampleFormatIsReported) {
    struct Case {
        const char* what;
        int format;
        bool linearPcm;
        int32_t bits;
    };
    // A width is expected only together with linear PCM. Float samples count as linear with 32
    // bits, while FLAC gives 0 bits even though its source samples have 16.
    const std::vector<Case> cases = {
        {"16-bit WAVE", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true, 16},
        {"8-bit WAVE", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true, 8},
        {"24-bit AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, true, 24},
        {"float WAVE", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true, 32},
        {"16-bit FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false, 0},
        {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false, 0},
        {"IMA ADPCM WAVE", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, false, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // The rate is 22,050 Hz in every case, so a probe that answered with the decoder's 44,100
        // Hz would fail.
        writeSound(dir / "in", c.format, 22050, 1, 2000, sines({441.0}, 22050, 0.5f));
        const auto info = orvo::probeAudioFile(dir / "in");
        ASSERT_TRUE(info.has_value()) << c.what;
        EXPECT_EQ(info->sampleRate, 22050) << c.what;
        EXPECT_EQ(info->linearPcm, c.linearPcm) << c.what;
        EXPECT_EQ(info->bitsPerSample, c.bits) << c.what;
    }
}

TEST(SourceChannelsDecodeTest, SixteenBitSamplesAt44100HzComeThroughExactly) {
    TempDir dir;
    const std::string path = dir / "exact.wav";
    std::vector<int16_t> samples(2 * 3000);
    // The factor is odd, so the values do not repeat within 65,536 steps and all 6000 samples
    // differ: the first is -32768, the second 7919 - 32768 = -24849. A lost frame, a swapped
    // channel or a rounding step therefore changes the comparison.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
    writePcm16Wave(path, 44100, 2, samples);
    AudioFileReader reader;
    ASSERT_TRUE(reader.open(path, AudioFileReader::Output::kSourceChannels));
    EXPECT_EQ(readAll(reader), samples);
}

TEST(SourceChannelsDecodeTest, MoreThanTwoChannelsAndGarbageAreRefused) {
    TempDir dir;
    writeSound(dir / "three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 3, 100, sines({441.0, 441.0, 441.0}, 44100, 0.5f));
    // One reader serves all the opens below, so the test also holds that a refused open leaves the
    // reader usable for the next file.
    AudioFileReader reader;
    EXPECT_FALSE(reader.open(dir / "three.wav", AudioFileReader::Output::kSourceChannels));
    EXPECT_NE(reader.error().find("3 channels"), std::string::npos) << reader.error();
    // After a refused open the channel count must be 0, not the 3 found in the file.
    EXPECT_EQ(reader.channels(), 0);
    EXPECT_TRUE(reader.open(dir / "three.wav")) << "stereo output takes any channel count";
    EXPECT_EQ(reader.channels(), 2);

    // The length is given because the text holds zero bytes, at which a plain string literal would
    // end. The 20 bytes are the 12 of a RIFF/WAVE header and eight of junk, so the start looks
    // right but no format chunk follows.
    std::ofstream(dir / "garbage.wav", std::ios::binary) << std::string("RIFF\x10\0\0\0WAVEjunkjunkjunk", 20);
    // The unnamed stream creates the file and closes it within this statement, leaving it with no
    // bytes. The third name in the loop below is never created.
    std::ofstream(dir / "empty.wav", std::ios::binary);
    for (const char* name : {"garbage.wav", "empty.wav", "missing.wav"}) {
        EXPECT_FALSE(reader.open(dir / name, AudioFileReader::Output::kSourceChannels)) << name;
        EXPECT_NE(reader.error(), "") << name;
    }
}

TEST(StereoWaveConversionTest, A48kHzMonoOggBecomes44100HzStereo) {
    TempDir dir;
    // At 48 kHz, 96,000 frames are two seconds, which is where the 88,200 frames expected at 44.1
    // kHz come from.
    writeSound(dir / "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 1, 96000, sines({441.0}, 48000, 0.5f));
    const std::string target = dir / "BM_Export.wav";
    const orvo::WaveWriteResult result = orvo::convertToStereoWave(dir / "in.ogg", target);
    ASSERT_TRUE(result.ok) << result.error;
    const auto layout = orvo::readWaveLayoutOfFile(target);
    ASSERT_TRUE(layout.has_value());
    EXPECT_TRUE(layout->isPcm16());
    EXPECT_EQ(layout->channels, 2);
    EXPECT_EQ(layout->sampleRate, 44100u);
    // A frame of 16-bit stereo takes 4 bytes. Resampling may move the length by a frame or two,
    // hence the tolerance.
    EXPECT_NEAR(static_cast<double>(layout->dataBytes / 4), 88200.0, 2.0);
    const std::string bytes = readText(target);
    std::vector<int16_t> samples(layout->dataBytes / 2);
    // The bytes are taken over as they lie in the file, low byte first, so this check counts on a
    // little-endian machine.
    std::memcpy(samples.data(), bytes.data() + layout->dataOffset, layout->dataBytes);
    for (size_t i = 0; i < samples.size(); i += 2) ASSERT_EQ(samples[i], samples[i + 1]) << "mono fills both channels";
    // The first 4000 samples, 2000 stereo frames, are left out so that only the settled tone is
    // measured, around half of 32,768.
    EXPECT_NEAR(peak(samples, 4000), 16384, 1200);
    size_t files = 0;
    // Each regular file adds one; the source and the export make two, and a third would be a
    // leftover of the write.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u) << "no temporary file is left";
}

TEST(StereoWaveConversionTest, SixteenBitStereoAt44100HzIsCopiedSampleForSample) {
    TempDir dir;
    std::vector<int16_t> samples(2 * 5000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 4099) % 65536 - 32768);
    writePcm16Wave(dir / "in.wav", 44100, 2, samples);
    // An older, much shorter file already stands at the target, so the conversion must replace it
    // and not refuse.
    std::ofstream(dir / "BM_Export.wav") << "an old export";
    ASSERT_TRUE(orvo::convertToStereoWave(dir / "in.wav", dir / "BM_Export.wav").ok);
    const std::string bytes = readText(dir / "BM_Export.wav");
    const auto layout = orvo::readWaveLayout(bytes);
    ASSERT_TRUE(layout.has_value());
    // Stopping here on a wrong size keeps the comparison below within the samples vector.
    ASSERT_EQ(layout->dataBytes, samples.size() * 2);
    EXPECT_EQ(std::memcmp(bytes.data() + layout->dataOffset, samples.data(), layout->dataBytes), 0);
}

TEST(StereoWaveConversionTest, AnUnreadableSourceMakesNoFile) {
    TempDir dir;
    std::ofstream(dir / "in.wav") << "not audio at all";
    const orvo::WaveWriteResult result = orvo::convertToStereoWave(dir / "in.wav", dir / "BM_Export.wav");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "BM_Export.wav"));
}

// A write that fails midway (a file size limit in a child process that ignores SIGXFSZ, so that
// writes past it fail): the conversion answers no and leaves nothing behind.
TEST(StereoWaveConversionTest, AWriteThatFailsMidwayLeavesNoExport) {
    TempDir dir;
    // The source is written before the fork, so the size limit set in the child cannot touch it.
    // Its two seconds become about 352,800 bytes of stereo, far past 64 KiB, so the limit is hit
    // after roughly 16,000 frames.
    writeSound(dir / "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 1, 96000, sines({441.0}, 48000, 0.5f));
    const std::string target = dir / "BM_Export.wav";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Both the soft and the hard limit are set, in the child alone. With the signal ignored, a
        // write past the limit returns an error instead of ending the process.
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child leaves through _exit, which runs no destructors and does not return into the
        // test runner. So the child's copy of dir removes nothing, and the remaining tests do not
        // run twice.
        const orvo::WaveWriteResult r = orvo::convertToStereoWave(dir / "in.ogg", target);
        ::_exit(r.ok ? 1 : (r.error.empty() ? 2 : 0));
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pid_t done = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs, so the parent looks every 10 ms
    // and gives up after 30 seconds instead of hanging with a stuck conversion.
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child still running is killed and then waited for, so that no process outlives the test.
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the conversion did not end";
    }
    // A child ended by a signal fails here, before its exit code is read, since that code means
    // something only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: it reported success, 2: it gave no reason";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"in.ogg"});
}

}  // namespace
