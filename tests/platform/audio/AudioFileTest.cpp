// Tests of audio file decoding to 44.1 kHz 16-bit stereo, probing, and crash-safe WAVE writing,
// whole and block by block.
#include "platform/audio/AudioFile.h"
#include "platform/audio/WaveFileWriter.h"

#include "support/AudioTestSupport.h"
#include "support/PlatformTestSupport.h"
#include "support/SoundFileTestSupport.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using orvo::AudioFileReader;
using orvo::decodeAudioFile;
using orvo::floatToPcm16;
using orvo::pcm16ToFloat;
using orvo::writeWaveFile;
using orvo::test::channelOf;
using orvo::test::measureFrequency;
using orvo::test::peakLevel;
using orvo::test::sines;
using orvo::test::TempDir;
using orvo::test::writeSound;

constexpr double kPi = 3.14159265358979323846;

void writeBytes(const std::string& path, const std::string& bytes) {
    // The unnamed stream is closed at the end of the statement, so the bytes are in the file when
    // the function returns.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take the bytes as they are, without skipping white space. A file
    // that cannot be opened gives an empty string, which the callers' comparisons then report.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t le32(const std::string& s, size_t at) {
    // Each char goes through uint8_t first, because a signed char of 0x80 or more would otherwise
    // fill the upper bits with ones. The bytes 44 AC 00 00 give 0xAC44, which is 44100. The caller
    // must make sure that four bytes are there.
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

uint16_t le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted to be compared with a
    // written list. Folders are listed as well as files.
    std::sort(names.begin(), names.end());
    return names;
}

// Decodes a whole file through the reader as 16-bit stereo frames.
std::vector<int16_t> decode16(const std::string& path) {
    AudioFileReader reader;
    EXPECT_TRUE(reader.open(path)) << reader.error();
    std::vector<int16_t> out;
    int16_t block[300 * 2];  // an odd request size, not the reader's block
    for (;;) {
        const int64_t got = reader.read(block, 300);
        // A failed read is recorded and ends the loop like the end of the file, so the caller gets
        // the frames read so far.
        EXPECT_GE(got, 0) << reader.error();
        if (got <= 0) break;
        out.insert(out.end(), block, block + got * 2);
    }
    return out;
}

TEST(AudioFileTest, FloatToPcm16FollowsTheWaveWritersTable) {
    struct Case {
        float sample;
        int16_t expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The scale is 32767 and the fraction is dropped toward zero: 0.5 gives 16383.5 and so 16383,
    // and 0.99999 gives 32766. Values beyond full scale, infinities included, stop at 32767 or
    // -32767, so -32768 does not occur. Not-a-number becomes 0.
    const Case cases[] = {
        {1.0f, 32767},     {0.5f, 16383},    {-0.5f, -16383},  {-1.0f, -32767},      {0.0f, 0},
        {-0.0f, 0},        {0.99999f, 32766}, {-0.00001f, 0},  {0.00004f, 1},        {2.0f, 32767},
        {-3.0f, -32767},   {inf, 32767},     {-inf, -32767},   {std::nanf(""), 0},   {1e-40f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        EXPECT_EQ(floatToPcm16(c.sample), c.expected);
    }
    // The way back divides by 32767 too, so full scale returns as exactly 1 and -1.
    EXPECT_EQ(pcm16ToFloat(32767), 1.0f);
    EXPECT_EQ(pcm16ToFloat(-32767), -1.0f);
    EXPECT_EQ(pcm16ToFloat(0), 0.0f);
    EXPECT_FLOAT_EQ(pcm16ToFloat(16383), 16383.0f / 32767.0f);
}

// The number of tones is also the file's channel count. The decoded length is the file's length
// times 44,100 over its rate, so 8000 frames at 8 kHz become 44,100. The left and right tones are
// those that must be heard after decoding.
struct DecodeCase {
    const char* what;
    int format;
    int rate;
    std::vector<double> hz;  // one tone per file channel
    int64_t frames;          // at the file's rate
    int64_t decodedFrames;   // at 44.1 kHz
    double leftHz;
    double rightHz;
};

TEST(AudioFileTest, DecodesToStereoAt44100HzWithPitchAndLengthKept) {
    // Each channel has its own pitch, which shows where it ends up. Of six channels the first two
    // must become left and right; the other four are dropped, as a mix of them would change the
    // level measured below.
    const std::vector<DecodeCase> cases = {
        {"mono 22.05 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, {441.0}, 22050, 44100, 441.0, 441.0},
        {"stereo 44.1 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, {300.0, 500.0}, 22050, 22050, 300.0, 500.0},
        {"six channels 48 kHz, 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000,
         {200.0, 300.0, 400.0, 500.0, 600.0, 700.0}, 48000, 44100, 200.0, 300.0},
        {"FLAC mono 8 kHz", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, {441.0}, 8000, 44100, 441.0, 441.0},
        {"AIFF three channels 96 kHz", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 96000, {250.0, 750.0, 1250.0}, 96000,
         44100, 250.0, 750.0},
    };
    TempDir dir;
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "input";
        writeSound(path, c.format, c.rate, static_cast<int>(c.hz.size()), c.frames, sines(c.hz, c.rate, 0.5f));

        const std::optional<orvo::AudioFileInfo> info = orvo::probeAudioFile(path);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->frames, c.frames);
        EXPECT_EQ(info->sampleRate, c.rate);
        EXPECT_EQ(info->channels, static_cast<int32_t>(c.hz.size()));
        // The probe must give the computed length exactly, while the decoded frames of a resampled
        // file may differ from it by two.
        EXPECT_EQ(info->decodedFrames, c.decodedFrames);

        const std::vector<int16_t> pcm = decode16(path);
        const auto frames = static_cast<int64_t>(pcm.size() / 2);
        // At 44.1 kHz nothing is resampled, so not even one frame may be missing or added.
        if (c.rate == 44100) {
            EXPECT_EQ(frames, c.decodedFrames);
        } else {
            EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(c.decodedFrames), 2.0);
        }
        // The reader's 16-bit samples have 32,768 as full scale, so a peak of 16384 measures as
        // 0.5.
        const std::vector<float> left = channelOf(pcm, 0, 2, 1.0f / 32768.0f);
        const std::vector<float> right = channelOf(pcm, 1, 2, 1.0f / 32768.0f);
        EXPECT_NEAR(measureFrequency(left, 44100.0), c.leftHz, 0.05);
        EXPECT_NEAR(measureFrequency(right, 44100.0), c.rightHz, 0.05);
        EXPECT_NEAR(peakLevel(left), 0.5f, 0.01f);
        EXPECT_NEAR(peakLevel(right), 0.5f, 0.01f);
        if (c.hz.size() == 1) {
            EXPECT_EQ(left, right) << "a mono file fills both channels alike";
        }
    }
}

TEST(AudioFileTest, SixteenBitStereoAt44100HzDecodesToItsOwnSamples) {
    TempDir dir;
    const std::string path = dir / "exact.wav";
    // The structure is cleared first because libsndfile reads its fields when a file is opened for
    // writing.
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::vector<int16_t> samples;
    for (int i = 0; i < 5000; ++i) samples.push_back(static_cast<int16_t>((i * 7919) % 65536 - 32768));
    // Both ends of the 16-bit range are put in by hand. They come back unchanged only if the
    // samples are passed through and not scaled to the 32767 of the float conversion.
    samples[0] = -32768;
    samples[1] = 32767;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // The count is in frames: 2500 of them hold the 5000 samples. The file must be closed before
    // it is read, so that its header is complete.
    ASSERT_EQ(sf_writef_short(file, samples.data(), 2500), 2500);
    sf_close(file);
    EXPECT_EQ(decode16(path), samples);
}

TEST(AudioFileTest, LoudFloatFilesClipInsteadOfWrapping) {
    struct Case {
        float sample;
        int16_t expected;
    };
    // The reader scales float files by 32,768, unlike floatToPcm16: 0.5 becomes 16384 and -1
    // becomes -32768. Only 1.0, which would be 32,768, has to be cut to 32767 to fit.
    const Case cases[] = {{1.0f, 32767}, {1.5f, 32767}, {-1.0f, -32768}, {-7.0f, -32768},
                          {0.5f, 16384}, {std::nanf(""), 0}};
    TempDir dir;
    const std::string path = dir / "loud.wav";
    // Each case is one mono frame at 44.1 kHz, so no resampling mixes neighbours and the frame's
    // number is the case's number.
    writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, std::size(cases),
               [&](int, int64_t i) { return cases[i].sample; });
    const std::vector<int16_t> pcm = decode16(path);
    // The mono file comes out as stereo, two samples a case; the left one, at twice the case's
    // number, is compared.
    ASSERT_EQ(pcm.size(), std::size(cases) * 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].sample);
        EXPECT_EQ(pcm[2 * i], cases[i].expected);
    }
}

TEST(AudioFileTest, AFileLongerThanTheBufferIsCutAtItsEnd) {
    struct Case {
        const char* what;
        int rate;
        int64_t fileFrames;
        int64_t limit;
        bool truncated;
    };
    // The limit counts frames at 44.1 kHz, the file's length frames at its own rate. A file that
    // ends exactly at the limit is not cut, so a full buffer alone must not be reported as
    // truncation.
    const Case cases[] = {
        {"44.1 kHz, longer", 44100, 88200, 30000, true},
        {"22.05 kHz, longer", 22050, 44100, 1000, true},
        {"44.1 kHz, exactly the buffer", 44100, 1000, 1000, false},
        {"44.1 kHz, shorter", 44100, 700, 1000, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "long.wav";
        writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.rate, 1, c.fileFrames, sines({441.0}, c.rate, 0.25f));
        // No decoded sample can be 7, so any guard value that has changed shows a write past the
        // frames reported. The 64 samples beyond the limit make such a write visible without
        // leaving the vector.
        constexpr float kGuard = 7.0f;
        std::vector<float> buffer(static_cast<size_t>(c.limit * 2 + 64), kGuard);
        const orvo::AudioDecodeResult r = decodeAudioFile(path, buffer.data(), c.limit);
        ASSERT_TRUE(r.ok) << r.error;
        // Taking the smaller number without converting rates works because the one resampled case,
        // 44,100 frames at 22.05 kHz, is far longer than its limit of 1000.
        EXPECT_EQ(r.frames, std::min(c.limit, c.fileFrames));
        EXPECT_EQ(r.truncated, c.truncated);
        for (size_t i = static_cast<size_t>(r.frames * 2); i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], kGuard) << "written past the frames decoded, at sample " << i;
        }
        // Even 1000 frames hold ten periods of 441 Hz, enough for the peak to be reached in every
        // case.
        EXPECT_NEAR(peakLevel(std::vector<float>(buffer.begin(), buffer.begin() + r.frames * 2)), 0.25f, 0.01f);
    }
}

TEST(AudioFileTest, WhatIsNotAReadableAudioFileFailsClearlyAndWritesNothing) {
    TempDir dir;
    std::string validWave;
    {
        // A real WAVE file is made first, so that the cut one below is right up to the byte where
        // it stops.
        const std::string path = dir / "valid.wav";
        writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100, sines({441.0, 441.0}, 44100, 0.5f));
        validWave = readBytes(path);
    }
    std::string garbage;
    for (int i = 0; i < 200; ++i) garbage += "This is a text file, not audio. ";
    struct Case {
        const char* what;
        // The file is made only when its case is reached, and the path comes back from the same
        // call.
        std::function<std::string()> make;  // the path
    };
    // Twenty bytes end just after the format chunk's name and size, before its fields. Opening a
    // FIFO for reading waits for a writer, and none comes here, so a reader that tried it in the
    // ordinary way would hang the test and not fail it.
    const std::vector<Case> cases = {
        {"missing", [&] { return dir / "missing.wav"; }},
        {"garbage", [&] { writeBytes(dir / "garbage.wav", garbage); return dir / "garbage.wav"; }},
        {"empty", [&] { writeBytes(dir / "empty.wav", ""); return dir / "empty.wav"; }},
        {"cut header", [&] { writeBytes(dir / "cut.wav", validWave.substr(0, 20)); return dir / "cut.wav"; }},
        {"a folder", [&] { std::filesystem::create_directory(dir / "folder.wav"); return dir / "folder.wav"; }},
        {"a FIFO", [&] { ::mkfifo((dir / "fifo.wav").c_str(), 0600); return dir / "fifo.wav"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.make();
        std::vector<float> buffer(256, 7.0f);
        const orvo::AudioDecodeResult r = decodeAudioFile(path, buffer.data(), 100);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.frames, 0);
        EXPECT_FALSE(r.error.empty());
        // A refused file must not touch the caller's buffer, not even to clear it.
        EXPECT_EQ(buffer, std::vector<float>(256, 7.0f));
        std::string why;
        // The probe has to refuse the same paths by itself, and give its reason through the second
        // argument.
        EXPECT_FALSE(orvo::probeAudioFile(path, &why).has_value());
        EXPECT_FALSE(why.empty());
    }
}

TEST(AudioFileTest, AnEmptyAudioFileDecodesToNoFrames) {
    TempDir dir;
    const std::string path = dir / "silence.wav";
    // The header is valid and only the samples are missing, so this is a success with no frames,
    // unlike the file of no bytes above.
    writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 0, sines({1.0}, 22050, 0.0f));
    float buffer[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    const orvo::AudioDecodeResult r = decodeAudioFile(path, buffer, 2);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.frames, 0);
    EXPECT_FALSE(r.truncated);
}

// The sizes and fields of a 16-bit stereo 44.1 kHz WAVE file of frames frames.
void expectWaveOf(const std::string& path, int64_t frames) {
    const std::string bytes = readBytes(path);
    const uint32_t dataBytes = static_cast<uint32_t>(frames * 4);
    // The header is 12 bytes of RIFF and WAVE, 24 of the format chunk and 8 before the data. The
    // check comes first because the fields below are read at fixed places without a test of the
    // length.
    ASSERT_EQ(bytes.size(), 44u + dataBytes);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // This size leaves out the 8 bytes before it and its own, so it is the file's length less 8:
    // for one second, 176,400 + 36 = 176,436.
    EXPECT_EQ(le32(bytes, 4), 36u + dataBytes);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(bytes, 16), 16u);
    EXPECT_EQ(le16(bytes, 20), 1u) << "PCM";
    EXPECT_EQ(le16(bytes, 22), 2u) << "channels";
    EXPECT_EQ(le32(bytes, 24), 44100u);
    // 44,100 frames of 4 bytes each.
    EXPECT_EQ(le32(bytes, 28), 176400u) << "bytes per second";
    EXPECT_EQ(le16(bytes, 32), 4u) << "bytes per frame";
    EXPECT_EQ(le16(bytes, 34), 16u) << "bits";
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(le32(bytes, 40), dataBytes);

    // libsndfile reads the file as well, so the header is also judged by a reader other than the
    // byte checks above.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, frames);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    sf_close(file);
}

TEST(AudioFileTest, WaveFilesHoldTheTakeAsSixteenBitStereo) {
    struct Case {
        const char* what;
        int64_t frames;
    };
    // The empty take must still give a whole file, the 44-byte header alone, even though an empty
    // vector may pass a null pointer.
    const Case cases[] = {{"one second", 44100}, {"an empty take", 0}, {"one block and a bit", 513}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> take(static_cast<size_t>(c.frames * 2));
        for (size_t i = 0; i < take.size(); ++i) take[i] = static_cast<float>(std::sin(0.01 * i));
        // Each case saves over the file of the one before, so replacing a longer file by a shorter
        // one is tested too.
        const std::string path = dir / "take.wav";
        const orvo::WaveWriteResult r = writeWaveFile(path, take.data(), c.frames);
        ASSERT_TRUE(r.ok) << r.error;
        expectWaveOf(path, c.frames);
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"take.wav"}) << "no temporary file stays";
    }
}

TEST(AudioFileTest, SavedTakesDecodeToTheSamplesTheTableGives) {
    TempDir dir;
    const std::string path = dir / "roundtrip.wav";
    const int64_t frames = 44100;
    std::vector<float> take(static_cast<size_t>(frames * 2));
    for (int64_t i = 0; i < frames; ++i) {
        take[static_cast<size_t>(2 * i)] = 0.8f * static_cast<float>(std::sin(2.0 * kPi * 440.0 * i / 44100.0));
        take[static_cast<size_t>(2 * i + 1)] = 0.3f * static_cast<float>(std::sin(2.0 * kPi * 660.0 * i / 44100.0));
    }
    take[0] = 1.0f;
    take[1] = -1.0f;
    // This sample is saved as 32767 and so must come back as 1.0, not as 1.7 or as a wrapped
    // negative value.
    take[2] = 1.7f;  // beyond full scale: limited
    ASSERT_TRUE(writeWaveFile(path, take.data(), frames).ok);

    // The buffer is filled with a value that no sample has, so a frame that was not written cannot
    // pass for a decoded one.
    std::vector<float> decoded(static_cast<size_t>(frames * 2), 7.0f);
    const orvo::AudioDecodeResult r = decodeAudioFile(path, decoded.data(), frames);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.frames, frames);
    EXPECT_FALSE(r.truncated);
    for (size_t i = 0; i < take.size(); ++i) {
        // The saved file is already 16-bit stereo at 44.1 kHz, so the only loss allowed is the one
        // step to 16 bits, and the comparison can be exact.
        ASSERT_EQ(decoded[i], pcm16ToFloat(floatToPcm16(take[i]))) << "sample " << i;
    }
    EXPECT_NEAR(measureFrequency(channelOf(decoded, 0, 2), 44100.0), 440.0, 0.05);
    EXPECT_NEAR(measureFrequency(channelOf(decoded, 1, 2), 44100.0), 660.0, 0.05);
}

TEST(AudioFileTest, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    std::vector<float> take(2 * 44100, 0.25f);
    struct Case {
        const char* what;
        std::string path;
        const char* says;
    };
    std::filesystem::create_directory(dir / "taken.wav");
    // Each text is the part of the message that must name the cause, so a general failure text is
    // not enough for the two folder cases.
    const Case cases[] = {
        {"a folder that does not exist", dir / "missing/take.wav", "does not exist"},
        {"a folder in the way", dir / "taken.wav", "is a folder"},
        {"no take", dir / "none.wav", "cannot be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const orvo::WaveWriteResult r =
            writeWaveFile(c.path, std::string(c.what) == "no take" ? nullptr : take.data(), 44100);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    }
    // Only the folder made above may be left: the missing folder is not created, and no refused
    // save leaves a file.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"taken.wav"});
}

// A file size limit stands in for a full disk (the tests may run as root, for whom a read-only
// folder is writable): in a child process that ignores SIGXFSZ, writes past 64 KiB fail.
TEST(AudioFileTest, ASaveThatFailsMidwayLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir / "take.wav";
    // The old file is in place before the fork, outside the child's limit, and its text differs
    // from any WAVE file, so a replaced or cut file is noticed.
    writeBytes(path, "the previous take");
    // One second takes 176,400 bytes of samples, well past the limit of 65,536, so the save starts
    // normally and fails on the way.
    std::vector<float> take(2 * 44100, 0.25f);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The outcome travels as the exit code, since checks made in the child would not reach the
        // parent. _exit runs no destructors, so the folder stays for the parent to look at.
        const orvo::WaveWriteResult r = writeWaveFile(path, take.data(), 44100);
        ::_exit(r.ok ? 1 : (r.error.empty() ? 2 : 0));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If the child died by a signal there would be no exit code to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save claimed success; 2: it failed without a reason";
    EXPECT_EQ(readBytes(path), "the previous take");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"take.wav"});
}

// Blocks of any size, across the writer's buffer, give the file the whole take gives.
TEST(WaveFileWriterTest, ATakeWrittenInBlocksIsTheFileOfTheWholeTake) {
    TempDir dir;
    // Four bytes a frame make this three full buffers and 517 frames over, so the last buffer is
    // only partly filled when the file is finished.
    const int64_t frames = 3 * static_cast<int64_t>(orvo::WaveFileWriter::kBufferBytes / 4) + 517;
    std::vector<float> take(static_cast<size_t>(frames * 2));
    // The amplitude of 1.2 goes past full scale, so limiting must also come out alike in both
    // files.
    for (size_t i = 0; i < take.size(); ++i) take[i] = 1.2f * static_cast<float>(std::sin(0.003 * static_cast<double>(i)));
    ASSERT_TRUE(writeWaveFile(dir / "whole.wav", take.data(), frames).ok);

    orvo::WaveFileWriter writer;
    ASSERT_TRUE(writer.open(dir / "blocks.wav")) << writer.error();
    // The single frame shifts all later blocks against the buffer, and the block of none must
    // change nothing. The sizes add up to 32,776 frames, which has to stay below the length of the
    // take, as the rest is written after the loop.
    const int64_t blocks[] = {1, 0, 16383, 16385, 7};
    int64_t done = 0;
    for (int64_t n : blocks) {
        ASSERT_TRUE(writer.write(take.data() + done * 2, n)) << writer.error();
        done += n;
    }
    ASSERT_TRUE(writer.write(take.data() + done * 2, frames - done)) << writer.error();
    // The second name beside whole.wav is the writer's unfinished file, kept in the same folder
    // until finish() puts it in place.
    EXPECT_EQ(filesIn(dir.path()).size(), 2u) << "the take is not at its path before finish";
    ASSERT_TRUE(writer.finish()) << writer.error();
    EXPECT_EQ(writer.frames(), frames);
    // Comparing all bytes covers the sizes in the header as well as the samples.
    EXPECT_EQ(readBytes(dir / "blocks.wav"), readBytes(dir / "whole.wav"));
    expectWaveOf(dir / "blocks.wav", frames);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"blocks.wav", "whole.wav"}));
}

// A take that is not finished, or grows past what a WAVE file holds, leaves the old file alone.
TEST(WaveFileWriterTest, AnUnfinishedOrOverlongTakeLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir / "take.wav";
    std::vector<float> take(2 * 1000, 0.5f);
    struct Case {
        const char* what;
        std::function<void(orvo::WaveFileWriter&)> end;
    };
    // The first case does nothing and leaves the ending to the destructor. The last one adds the
    // greatest allowed length to 1000 frames already written. The take holds only 1000 frames, so
    // the writer must refuse by the count, before it reads any sample; after that, finish() must
    // fail too.
    const Case cases[] = {
        {"destroyed unfinished", [](orvo::WaveFileWriter&) {}},
        {"discarded", [](orvo::WaveFileWriter& w) { w.discard(); }},
        {"too long", [&](orvo::WaveFileWriter& w) {
             EXPECT_FALSE(w.write(take.data(), orvo::kMaxWaveFrames));
             EXPECT_NE(w.error().find("cannot be written"), std::string::npos) << w.error();
             EXPECT_FALSE(w.finish());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path, "the previous take");
        {
            // The writer lives in a block of its own, so its destructor has run before the folder
            // is looked at.
            orvo::WaveFileWriter writer;
            ASSERT_TRUE(writer.open(path)) << writer.error();
            // These frames are accepted in every case, so there is already something to throw away
            // when the take ends.
            ASSERT_TRUE(writer.write(take.data(), 1000));
            c.end(writer);
        }
        EXPECT_EQ(readBytes(path), "the previous take");
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"take.wav"});
    }
}

}  // namespace
