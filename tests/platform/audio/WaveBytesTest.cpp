// Tests of WAVE bytes: the checked chunk walk, the canonical header, and 16-bit PCM files read
// and written at byte positions of their audio.
#include "platform/audio/Pcm16WaveFile.h"
#include "platform/audio/WaveChunks.h"

#include "support/PlatformTestSupport.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using orvo::Pcm16WaveFile;
using orvo::readWaveLayout;
using orvo::readWaveLayoutOfFile;
using orvo::WaveLayout;
using orvo::test::readText;
using orvo::test::TempDir;

// Builds WAVE files byte by byte with small string helpers, so the expected offsets and sizes come
// from the test and not from the code under test. The helpers nest: le16 and le32 make the fields,
// chunk wraps content, fmtChunk fills a format chunk and riff puts the outer header around them.
// The layout tests parse such strings from memory and from disk; the Pcm16WaveFile tests write or
// open a file, close it, then compare its raw bytes, because the header sizes are checked as they
// stand after close.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// Keeps the low two bytes, which come first in little-endian order: 0xFFFE becomes FE FF.
std::string le16(uint32_t v) { return le32(v).substr(0, 2); }

uint32_t readLe32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    // The step through uint8_t matters where char is signed: a byte of 0x80 or more would
    // otherwise be sign-extended and set the higher bits of v.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return v;
}

// A chunk: identifier, declared size (the content's length unless given), content, pad byte.
std::string chunk(const std::string& id, const std::string& content, int64_t declared = -1) {
    // The parameter is 64 bits wide so that a declared size of 0xFFFFFFFF stays distinct from the
    // -1 that means "use the real length".
    const uint32_t size = declared < 0 ? static_cast<uint32_t>(content.size()) : static_cast<uint32_t>(declared);
    // The pad byte follows the real content, not the declared size, and is not counted in the size
    // field: "xyz" is stored as size 3 but takes 12 bytes with its header.
    return id + le32(size) + content + (content.size() % 2 == 1 ? std::string(1, '\0') : std::string());
}

std::string fmtChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz a byte rate of 176400.
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits));
}

// The size field leaves out its own 8-byte header but counts the four bytes of "WAVE", hence the
// 4; the finished file is 8 bytes longer than the field says.
std::string riff(const std::string& chunks) { return "RIFF" + le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks; }

const std::string kFmtStereo16 = fmtChunk(1, 2, 44100, 16);
const std::string kAudio = "ABCDEFGHIJKLMNOP";  // four stereo frames

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(WaveChunksTest, TheWalkFindsTheAudioAndNothingElse) {
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        uint64_t offset = 0;
        uint64_t size = 0;
    };
    const std::string list = chunk("LIST", std::string("INFOISFT\x05\0\0\0orvo\0", 17));  // odd: padded
    // A 40-byte format body whose tag is 0xFFFE; the PCM tag 1 sits further in, at the start of
    // the 16-byte subformat. The walk has to look there for isPcm16() to hold below.
    const std::string extensible = chunk(
        "fmt ", le16(0xFFFE) + le16(2) + le32(48000) + le32(48000 * 4) + le16(4) + le16(16) + le16(22) + le16(16) +
                    le32(3) + le16(1) + std::string(14, 'g'));
    // Offsets count 12 bytes of RIFF header, the 24-byte format chunk and the 8-byte data header,
    // so 44 in the plain case. The padded "junk" chunk adds 12 and gives 56. In the cut-short case
    // 10 bytes are present, which hold two whole frames of 4, so 8 are reported. Refused cases
    // leave offset and size at their defaults, which are not checked.
    const std::vector<Case> cases = {
        {"canonical", riff(kFmtStereo16 + chunk("data", kAudio)), true, 44, 16},
        {"LIST before data", riff(kFmtStereo16 + list + chunk("data", kAudio)), true, 44 + list.size(), 16},
        {"odd chunk before data", riff(kFmtStereo16 + chunk("junk", "xyz") + chunk("data", kAudio)), true, 56, 16},
        {"a chunk after data is left out", riff(kFmtStereo16 + chunk("data", kAudio) + list), true, 44, 16},
        {"extensible format", riff(extensible + chunk("data", kAudio)), true, 20 + extensible.size(), 16},
        {"data cut short: whole frames held", riff(kFmtStereo16 + chunk("data", kAudio.substr(0, 10), 4000)), true, 44, 8},
        {"empty data", riff(kFmtStereo16 + chunk("data", "")), true, 44, 0},
        {"no data chunk", riff(kFmtStereo16 + list), false},
        {"data size 0xFFFFFFFF", riff(kFmtStereo16 + chunk("data", kAudio, 0xFFFFFFFF)), false},
        {"0 bytes", "", false},
        {"header only", "RIFF" + le32(4) + "WAVE", false},
        {"not RIFF", "RIFX" + riff(kFmtStereo16 + chunk("data", kAudio)).substr(4), false},
        {"not WAVE", "RIFF" + le32(40) + "AVI " + kFmtStereo16 + chunk("data", kAudio), false},
        {"data before the format", riff(chunk("data", kAudio) + kFmtStereo16), false},
        {"format cut short", riff(chunk("fmt ", std::string(10, '\1')) + chunk("data", kAudio)), false},
        {"format of no channels", riff(fmtChunk(1, 0, 44100, 16) + chunk("data", kAudio)), false},
        {"a chunk claiming more than the file hides the data", riff(kFmtStereo16 + chunk("LIST", "ab", 1000) + chunk("data", kAudio)), false},
        {"a chunk header cut short", riff(kFmtStereo16 + "da"), false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string error;
        const auto layout = readWaveLayout(c.bytes, &error);
        // Stops the test on a mismatch, since the optionals are dereferenced further down.
        ASSERT_EQ(layout.has_value(), c.ok) << c.what << ": " << error;
        writeFile(dir / "case.wav", c.bytes);
        const auto fromFile = readWaveLayoutOfFile(dir / "case.wav");
        ASSERT_EQ(fromFile.has_value(), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_NE(error, "") << c.what;
            continue;
        }
        EXPECT_EQ(layout->dataOffset, c.offset) << c.what;
        EXPECT_EQ(layout->dataBytes, c.size) << c.what;
        EXPECT_EQ(fromFile->dataOffset, c.offset) << c.what;
        EXPECT_EQ(fromFile->dataBytes, c.size) << c.what;
        EXPECT_EQ(layout->channels, 2) << c.what;
        EXPECT_TRUE(layout->isPcm16()) << c.what;
        // The reported range must lie inside the bytes present, whatever size the chunk declared;
        // the case declaring 4000 depends on this.
        EXPECT_LE(layout->dataOffset + layout->dataBytes, c.bytes.size()) << c.what;
    }
}

TEST(WaveChunksTest, TheFormatIsReportedAsTheFileSaysIt) {
    const auto float48 = readWaveLayout(riff(fmtChunk(3, 1, 48000, 32) + chunk("data", kAudio)));
    ASSERT_TRUE(float48.has_value());
    EXPECT_EQ(float48->formatTag, WaveLayout::kFloat);
    EXPECT_EQ(float48->sampleRate, 48000u);
    EXPECT_EQ(float48->bitsPerSample, 32);
    EXPECT_FALSE(float48->isPcm16());
    // 13 bytes at 6 per frame (2 channels of 3 bytes) hold two whole frames, so the last byte is
    // dropped from dataBytes.
    const auto pcm24 = readWaveLayout(riff(fmtChunk(1, 2, 44100, 24) + chunk("data", std::string(13, 'x'))));
    ASSERT_TRUE(pcm24.has_value());
    EXPECT_EQ(pcm24->blockAlign, 6);
    EXPECT_EQ(pcm24->dataBytes, 12u) << "whole frames";
    EXPECT_FALSE(pcm24->isPcm16());
}

TEST(WaveChunksTest, TheCanonicalHeader) {
    const auto header = orvo::makeWaveHeader(2, 4194304);
    const std::string bytes(header.begin(), header.end());
    // The RIFF size is the audio plus 36: the 44 header bytes less the 8 that the field does not
    // count.
    const std::string expected = "RIFF" + le32(4194304 + 36) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(2) +
                                 le32(44100) + le32(176400) + le16(4) + le16(16) + "data" + le32(4194304);
    EXPECT_EQ(bytes, expected);
    const auto mono = orvo::makeWaveHeader(1, 10);
    // Header and reader are checked against each other here: ten bytes of mono audio behind the
    // header must be found at 44.
    const auto layout = readWaveLayout(std::string(mono.begin(), mono.end()) + "0123456789");
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->channels, 1);
    EXPECT_EQ(layout->blockAlign, 2);
    EXPECT_EQ(layout->dataBytes, 10u);
    EXPECT_EQ(layout->dataOffset, 44u);
}

std::string audioOf(const std::string& path) {
    const auto layout = readWaveLayoutOfFile(path);
    // The marker differs from the audio the callers expect, so an unreadable file shows up as a
    // failed comparison instead of an empty optional being dereferenced.
    if (!layout) return "<no layout>";
    return readText(path).substr(layout->dataOffset, layout->dataBytes);
}

TEST(Pcm16WaveFileTest, WritesAtPositionsFillGapsWithZerosAndSetTheSizesAtClose) {
    TempDir dir;
    const std::string path = dir / "target.wav";
    Pcm16WaveFile file;
    ASSERT_TRUE(file.create(path, 2)) << file.error();
    ASSERT_TRUE(file.writeAt(0, "abcdefgh", 8));
    ASSERT_TRUE(file.writeAt(400, "WXYZ", 4)) << "100 frames in: the gap is zeros";
    ASSERT_TRUE(file.writeAt(4, "1234", 4)) << "over audio already there";
    // The size is the furthest byte written, 400 + 4; the later write at 4 lies inside it and adds
    // nothing. At 4 bytes per frame that is 101 frames.
    EXPECT_EQ(file.dataBytes(), 404u);
    EXPECT_EQ(file.frames(), 101);
    char back[8];
    // Positions are bytes and need not fall on a frame: from 398 there are 6 bytes left of 404,
    // two of the gap and the four written at 400.
    EXPECT_EQ(file.readAt(398, back, sizeof back), 6) << "reads stop at the end of the audio";
    EXPECT_EQ(std::string(back, 6), std::string(2, '\0') + "WXYZ");
    ASSERT_TRUE(file.close()) << file.error();

    const std::string bytes = readText(path);
    ASSERT_EQ(bytes.size(), 44u + 404u);
    // Offset 4 holds the RIFF size and offset 40 the data size, both of which must match the
    // finished file.
    EXPECT_EQ(readLe32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(readLe32(bytes, 40), 404u);
    // The gap runs from byte 8 to byte 400, which is 392 zeros.
    EXPECT_EQ(audioOf(path), "abcd1234" + std::string(392, '\0') + "WXYZ");

    Pcm16WaveFile reopened;
    ASSERT_TRUE(reopened.open(path, Pcm16WaveFile::Mode::kRead));
    EXPECT_EQ(reopened.channels(), 2);
    EXPECT_EQ(reopened.sampleRate(), 44100u);
    EXPECT_EQ(reopened.dataBytes(), 404u);
    EXPECT_FALSE(reopened.writeAt(0, "x", 1)) << "read only";
    EXPECT_EQ(readText(path), bytes);
}

TEST(Pcm16WaveFileTest, ChunksAroundTheAudioAreKeptWhenItGrows) {
    TempDir dir;
    const std::string path = dir / "work.wav";
    const std::string list = chunk("LIST", "INFOname");
    const std::string after = chunk("id3 ", "TAGxyz");
    writeFile(path, riff(kFmtStereo16 + list + chunk("data", kAudio) + after));
    Pcm16WaveFile file;
    ASSERT_TRUE(file.open(path, Pcm16WaveFile::Mode::kReadWrite)) << file.error();
    char back[64];
    EXPECT_EQ(file.readAt(0, back, sizeof back), 16) << "the chunk after the audio is not audio";
    // The audio ends at 16, so this leaves a gap of 4 zeros and grows the data to 24 bytes. The
    // new bytes land where the trailing chunk was stored, so that chunk has to move back by 8.
    ASSERT_TRUE(file.writeAt(20, "mnop", 4));
    ASSERT_TRUE(file.close()) << file.error();

    const std::string bytes = readText(path);
    // Comparing the whole file also covers the RIFF size, which riff() works out afresh for the
    // longer content.
    EXPECT_EQ(bytes, riff(kFmtStereo16 + list + chunk("data", kAudio + std::string(4, '\0') + "mnop") + after));
    EXPECT_EQ(audioOf(path), kAudio + std::string(4, '\0') + "mnop");
}

TEST(Pcm16WaveFileTest, OnlySixteenBitPcmFilesOpen) {
    TempDir dir;
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"float", riff(fmtChunk(3, 2, 44100, 32) + chunk("data", kAudio))},
        {"24-bit", riff(fmtChunk(1, 2, 44100, 24) + chunk("data", kAudio))},
        {"no data", riff(kFmtStereo16)},
        {"not a WAVE file", "hello"},
    };
    for (const auto& [what, bytes] : refused) {
        writeFile(dir / "in.wav", bytes);
        Pcm16WaveFile file;
        // Opened for writing on purpose: a refused file must come through with its bytes
        // unchanged, which the last check of the loop confirms.
        EXPECT_FALSE(file.open(dir / "in.wav", Pcm16WaveFile::Mode::kReadWrite)) << what;
        EXPECT_NE(file.error(), "") << what;
        EXPECT_EQ(readText(dir / "in.wav"), bytes) << what;
    }
    Pcm16WaveFile missing;
    EXPECT_FALSE(missing.open(dir / "none.wav", Pcm16WaveFile::Mode::kRead));
    EXPECT_FALSE(missing.create(dir / "bad.wav", 0));
}

// Positions past 2 and 4 GiB: the arithmetic stays in 64 bits, the 32-bit sizes are checked.
TEST(Pcm16WaveFileTest, PositionsPastThirtyTwoBits) {
    TempDir dir;
    const std::string path = dir / "big.wav";
    Pcm16WaveFile file;
    ASSERT_TRUE(file.create(path, 2));
    // 3221225472 is above the signed 32-bit limit but below 4 GiB, so it still fits the header's
    // unsigned size fields.
    const uint64_t threeGiB = uint64_t{3} << 30;
    ASSERT_TRUE(file.writeAt(threeGiB, "abcd", 4)) << file.error();  // a sparse gap: no disk used
    EXPECT_EQ(file.dataBytes(), threeGiB + 4);
    EXPECT_EQ(file.frames(), static_cast<int64_t>((threeGiB + 4) / 4));
    // Starts 3 bytes before the limit and would end 1 byte past it, so the end of the write has to
    // be checked, not just its start.
    EXPECT_FALSE(file.writeAt(orvo::kMaxWaveDataBytes - 3, "abcd", 4)) << "past what the sizes hold";
    EXPECT_FALSE(file.writeAt(uint64_t{1} << 32, "abcd", 4));
    // In 64 bits this position plus 4 wraps round to 2, which a plain comparison of the sum with
    // the limit would accept.
    EXPECT_FALSE(file.writeAt(UINT64_MAX - 1, "abcd", 4)) << "no wrap-around";
    EXPECT_EQ(file.dataBytes(), threeGiB + 4) << "refused writes change nothing";
    char back[4];
    EXPECT_EQ(file.readAt(threeGiB, back, 4), 4);
    EXPECT_EQ(std::string(back, 4), "abcd");
    EXPECT_EQ(file.readAt(threeGiB - 4, back, 4), 4);
    EXPECT_EQ(std::string(back, 4), std::string(4, '\0'));
    ASSERT_TRUE(file.close()) << file.error();

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), 44 + threeGiB + 4);
    const auto layout = readWaveLayoutOfFile(path);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->dataBytes, threeGiB + 4);
    // Reads just the 44 header bytes; readText would pull more than 3 GiB into memory.
    std::ifstream in(path, std::ios::binary);
    char header[44];
    in.read(header, sizeof header);
    const std::string h(header, sizeof header);
    EXPECT_EQ(readLe32(h, 4), static_cast<uint32_t>(threeGiB + 4 + 36));
    EXPECT_EQ(readLe32(h, 40), static_cast<uint32_t>(threeGiB + 4));
}

}  // namespace
