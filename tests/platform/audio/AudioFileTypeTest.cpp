// Tests of audio format detection from file content.
#include "platform/audio/AudioFileType.h"

#include "support/PlatformTestSupport.h"

#include <fstream>
#include <sndfile.h>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using orvo::test::TempDir;

// Writes 4800 frames of a mono sawtooth with libsndfile.
void writeAudio(const std::string& path, int format, int sampleRate) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = format;
    // ASSERT_* returns only from this void helper, not from the test that called it, so the caller
    // still goes on to check the path it asked for.
    ASSERT_TRUE(sf_format_check(&info)) << "libsndfile cannot write format 0x" << std::hex << format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(4800);
    // The ramp repeats every 100 samples and runs from -0.25 up to 99 / 200 - 0.25 = 0.245, far
    // from clipping in any encoding. At 44100 Hz that is a 441 Hz tone.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 100) / 200.0f - 0.25f;
    // With one channel a frame is one sample, so the vector's size is also the frame count that
    // libsndfile has to report back.
    EXPECT_EQ(sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    // The file must be closed before it is examined: libsndfile completes the header and writes
    // what its encoder still holds on closing.
    ASSERT_EQ(sf_close(file), 0);
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the caller examines it. An empty vector still creates the file, with a length of
    // zero.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> padded(std::vector<uint8_t> head, size_t size = 4096, uint8_t fill = 0) {
    // The result has exactly `size` bytes: a shorter head is filled up, a longer one would be cut.
    head.resize(size, fill);
    return head;
}

// `what` is both the trace label and the file's base name, so it must not contain a slash.
struct EncodedCase {
    const char* what;
    int format;
    int sampleRate;
    const char* expected;
};

TEST(AudioFileTypeTest, FormatsLibsndfileReadsAreNamedByTheirContent) {
    // WAV and WAVEX share one name, while the two Ogg rows differ only in codec and must get
    // different ones. Opus has its own rate because the codec does not take 44100 Hz.
    const std::vector<EncodedCase> cases = {
        {"WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, "wav"},
        {"WAVEX", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 44100, "wav"},
        {"AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 44100, "aif"},
        {"AU", SF_FORMAT_AU | SF_FORMAT_ULAW, 8000, "au"},
        {"CAF", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 44100, "caf"},
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, "flac"},
        {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, "ogg"},
        {"Ogg Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, "opus"},
        {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, "mp3"},
        {"Wave64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 44100, "w64"},
        {"RF64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 44100, "rf64"},
        {"IRCAM, named by libsndfile", SF_FORMAT_IRCAM | SF_FORMAT_PCM_16, 44100, "sf"},
        {"Creative VOC, named by libsndfile", SF_FORMAT_VOC | SF_FORMAT_PCM_16, 44100, "voc"},
    };
    TempDir dir;
    for (const EncodedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / (std::string(c.what) + ".txt");  // the name says nothing
        writeAudio(path, c.format, c.sampleRate);
        EXPECT_EQ(OrvoAudioExtensionFromContent(path), c.expected);
    }
}

struct BytesCase {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* expected;
};

TEST(AudioFileTypeTest, OtherFilesAreNamedByTheirFirstBytes) {
    // The rows expecting "wav" hold nothing recognisable, or too little to decide, and so test the
    // fallback. The MP4 rows carry 'ftyp' after four other bytes, so a match at offset 0 alone
    // would miss them. The false sync row shares its leading 0xFF with the AAC and MPEG frame
    // rows, so that byte must not be enough.
    const std::vector<BytesCase> cases = {
        {"MP4 audio", padded({0x00, 0x00, 0x00, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '}), "m4a"},
        {"MP4 with another brand", padded({0x00, 0x00, 0x00, 0x18, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'}), "m4a"},
        {"ADTS AAC, MPEG-4", padded({0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC}), "aac"},
        {"ADTS AAC, MPEG-2 without CRC", padded({0xFF, 0xF9, 0x50, 0x80, 0x02, 0x1F, 0xFC}), "aac"},
        {"MPEG-1 Layer III frame", padded({0xFF, 0xFB, 0x90, 0x64}), "mp3"},
        {"ID3 tag", padded({'I', 'D', '3', 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), "mp3"},
        {"garbage", padded({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, 4096, 'x'), "wav"},
        {"bytes that only look like sync", padded({0xFF, 0x0F, 0x12, 0x34}), "wav"},
        {"too short for any magic", {0xFF}, "wav"},
        {"empty", {}, "wav"},
    };
    TempDir dir;
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The name claims WAV throughout, so the m4a, aac and mp3 rows pass only if the content
        // outweighs the extension.
        const std::string path = dir / (std::string(c.what) + ".wav");
        writeBytes(path, c.bytes);
        EXPECT_EQ(OrvoAudioExtensionFromContent(path), c.expected);
    }
}

TEST(AudioFileTypeTest, UnreadablePathsFallBackToWav) {
    TempDir dir;
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // Detection that simply opened the path would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    // The paths are a file that does not exist, a directory and a FIFO. The missing one ends in
    // .mp3, so "wav" also shows that the extension is not consulted when reading fails.
    for (const std::string& path : {dir / "missing.mp3", dir.path(), dir / "fifo"}) {
        EXPECT_EQ(OrvoAudioExtensionFromContent(path), "wav") << path;
    }
}

}  // namespace
