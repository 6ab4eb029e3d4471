// The AudioCopy pasteboard layer on a store of its own: copies, the ring index, previews and
// pastes with their conversions, loops, refusals and the targets kept whole on failure.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "library/AudioCopyNames.h"
#include "library/AudioCopyPaste.h"
#include "platform/audio/Pcm16WaveFile.h"
#include "support/PlatformTestSupport.h"

namespace orvo::library {
namespace {

using namespace audiocopy;

// Puts 16-bit WAVE files on pasteboards, pastes them into other WAVE files, and reads boards and
// targets back to check samples, info, messages and leftover files. Data runs from a WaveSpec to
// bytes on disk, by a copy onto a board, and by a paste into a target that samplesOf reads.
// Several tests skip the copy and write the board themselves, so that they can give the layer
// counts, channels or indexes that contradict the audio. The fixture keeps the files and the
// pasteboard store in one temporary directory and gathers the layer's messages in one string,
// which tests that run several failures clear before each.
std::string historyBoardName(int32_t index) { return AudioCopyPaste::historyBoardName(index); }

// Lowest byte first, whatever the machine's own order: 44100 is 0xAC44 and gives the bytes 44 AC
// 00 00.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}
// The low half comes first in le32, so its first two bytes are the 16-bit value.
std::string le16(uint16_t v) { return le32(v).substr(0, 2); }

// The defaults describe a valid stereo file at 44100 Hz with a data chunk of no bytes; a test
// changes just the field it is about.
struct WaveSpec {
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    std::string data;
    bool listBefore = false;
    bool chunkAfter = false;
    // Replaces the size written in the data chunk's header while the data itself stays as it is,
    // so header and contents can disagree.
    std::optional<uint32_t> declaredDataSize;
    bool withData = true;
};

// A WAVE file's bytes, chunk by chunk, as other writers lay them out.
std::string waveBytes(const WaveSpec& w) {
    // Bytes in one frame: 2 channels of 16 bits give 4, and with 44100 frames a second the byte
    // rate below becomes 176400.
    const uint16_t align = static_cast<uint16_t>(w.channels * w.bits / 8);
    std::string body = "WAVEfmt " + le32(16) + le16(1) + le16(w.channels) + le32(w.rate) + le32(w.rate * align) +
                       le16(align) + le16(w.bits);
    // Moves the data chunk 16 bytes further on, so a reader that takes the samples from a fixed
    // position would pick up this chunk instead.
    if (w.listBefore) body += "LIST" + le32(8) + "INFOabcd";
    // No pad byte follows the data, though RIFF wants chunks to start at even positions, so data
    // has to be of even length when another chunk comes after it.
    if (w.withData) body += "data" + le32(w.declaredDataSize.value_or(static_cast<uint32_t>(w.data.size()))) + w.data;
    if (w.chunkAfter) body += "junk" + le32(4) + "XXXX";
    // The RIFF size counts from the word WAVE on, which is why the body starts there and the eight
    // bytes in front are left out.
    return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}

// Copies the samples in the machine's own byte order, which is the order WAVE wants on a
// little-endian machine.
std::string samplesBytes(const std::vector<int16_t>& s) {
    std::string out(s.size() * 2, '\0');
    std::memcpy(out.data(), s.data(), out.size());
    return out;
}

// The products of 7 repeat every 256 bytes; the second term moves that cycle on by one for each
// block of 4096. Byte 0 is 0 and byte 4096 is 1, so data displaced by one block does not compare
// equal.
std::string pattern(size_t bytes) {
    std::string s(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) s[i] = static_cast<char>((i * 7 + i / 4096) & 0xff);
    return s;
}

// Every test gets a fresh fixture, and with it empty boards, no messages and a directory of its
// own. The helpers that return a value use EXPECT, because ASSERT needs a function returning void.
class AudioCopy : public ::testing::Test {
protected:
    // The lambda holds this and appends to messages, so messages must exist before the layer and
    // outlive it.
    AudioCopy() : layer(PasteboardStore(dir / "boards"), [this](const std::string& m) { messages += m; }) {}

    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = dir / name;
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the path is returned. A file already of that name is overwritten, which lets the table
        // tests use one name for all their cases.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // An empty 16-bit WAVE target of channels.
    std::string target(const std::string& name, int32_t channels) {
        Pcm16WaveFile f;
        EXPECT_TRUE(f.create(dir / name, channels));
        EXPECT_TRUE(f.close());
        return dir / name;
    }
    std::vector<int16_t> samplesOf(const std::string& path) {
        Pcm16WaveFile f;
        EXPECT_TRUE(f.open(path, Pcm16WaveFile::Mode::kRead)) << f.error();
        // Two bytes a sample, channels interleaved. An empty target gives an empty vector, and the
        // read of 0 bytes must then report 0.
        std::vector<int16_t> s(static_cast<size_t>(f.dataBytes() / 2));
        EXPECT_EQ(f.readAt(0, s.data(), s.size() * 2), static_cast<int64_t>(s.size() * 2));
        return s;
    }
    // The handle is returned by value, yet what is set through it reaches the layer, because both
    // work on the same store.
    Pasteboard board(std::string_view name) { return *layer.store().open(name, true); }
    // A history board as a copy leaves it, of samples in channels.
    std::string historyOf(const std::vector<int16_t>& samples, uint16_t channels) {
        WaveSpec w;
        w.channels = channels;
        w.data = samplesBytes(samples);
        EXPECT_TRUE(layer.copyMappedAudioFileAtPath(file("src.wav", waveBytes(w)), {}, historyBoardName(5)))
            << messages;
        return historyBoardName(5);
    }
    // The info item comes first, then one item per slice, with the slice number added to the type:
    // 0, 1 and so on. History boards use the bare type for all slices instead. The count is given
    // apart from the slices so that the two can disagree, and channels is a PlistValue so that it
    // can hold a wrong number.
    void setVersion1(PlistValue channels, int32_t count, const std::vector<std::string>& slices) {
        std::vector<PasteboardItem> items{{PasteboardEntry{
            std::string(kInfoType),
            writePlistXml(PlistValue(PlistValue::Dictionary{{kChannelsKey, channels}, {kPastedCountKey, PlistValue(count)}}))}}};
        for (size_t i = 0; i < slices.size(); ++i)
            items.push_back({PasteboardEntry{std::string(kRawAudioType) + std::to_string(i), slices[i]}});
        ASSERT_TRUE(board(kVersion1Board).setItems(items));
    }
    bool isCleared() {
        // A board without the mark counts as not cleared; a mark that is there has to be a
        // readable dictionary holding the key.
        const std::optional<std::string> mark = board(kVersion1Board).dataForType(kClearType);
        return mark && readPlistXml(*mark).value->dictionary().at(kClearedKey).toInt() == 1;
    }

    // Members are built in the order they are declared, and the layer's store needs dir for its
    // path, so dir must stay above layer.
    test::TempDir dir;
    std::string messages;
    AudioCopyPaste layer;
};

// A slice holds at most 2,097,152 bytes. 4,194,308 bytes therefore give two full slices and a rest
// of 4, which is one stereo frame. The chunks around the data must show up neither in the slices
// nor in the duration.
TEST_F(AudioCopy, CopiesSliceTheDataChunkOnly) {
    struct Case {
        const char* what;
        size_t dataBytes;
        bool listBefore;
        bool chunkAfter;
        std::vector<size_t> slices;
    };
    const std::vector<Case> cases{
        {"two whole slices", 4'194'304, false, false, {2'097'152, 2'097'152}},
        {"a last slice of 4 bytes", 4'194'308, false, false, {2'097'152, 2'097'152, 4}},
        {"LIST before data", 1000, true, false, {1000}},
        {"a chunk after data", 1000, false, true, {1000}},
    };
    // All cases copy to board 3, so the 1000-byte case also shows that a copy replaces the three
    // slices left by the case before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaveSpec w;
        w.data = pattern(c.dataBytes);
        w.listBefore = c.listBefore;
        w.chunkAfter = c.chunkAfter;
        ASSERT_TRUE(layer.copyMappedAudioFileAtPath(
            file("copy.wav", waveBytes(w)), {{kCopyNameKey, PlistValue("take")}}, historyBoardName(3)))
            << messages;
        const std::vector<std::string> slices = *board(historyBoardName(3)).dataOfItemsWithType(kRawAudioType);
        ASSERT_EQ(slices.size(), c.slices.size());
        std::string joined;
        for (size_t i = 0; i < slices.size(); ++i) {
            EXPECT_EQ(slices[i].size(), c.slices[i]);
            joined += slices[i];
        }
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, here up to 4 MB
        // each, on a mismatch.
        EXPECT_TRUE(joined == w.data);
        const auto info = *layer.getPasteInfoForIndex(3);
        EXPECT_EQ(info.at(kPastedCountKey).toInt(), static_cast<int32_t>(c.slices.size()));
        EXPECT_EQ(info.at(kChannelsKey).toInt(), 2);
        // Four bytes make a stereo frame, so 1000 bytes are 250 frames, or about 0.0057 seconds.
        EXPECT_NEAR(info.at(kDurationKey).toDouble(), c.dataBytes / 4.0 / 44100.0, 1e-4);
        EXPECT_EQ(info.at(kCopyNameKey).string(), "take");
        // A copy to a history board also leaves the cleared mark on the version-1 board.
        EXPECT_TRUE(isCleared());
    }
    // Ties the formula above to a figure in seconds: two whole slices are 1,048,576 stereo frames.
    EXPECT_NEAR(4'194'304 / 4.0 / 44100.0, 23.78, 0.01);
}

// A refused copy must report its reason, write no info to the history board and still clear the
// version-1 board, even when there is no file to read.
TEST_F(AudioCopy, RefusesWhatIsNo16BitFileAt44100) {
    struct Case {
        const char* what;
        std::optional<WaveSpec> wave;  // none: no file at all
        const char* message;
    };
    WaveSpec fast;
    fast.rate = 48000;
    fast.data = pattern(400);
    WaveSpec wide;
    wide.bits = 24;
    wide.data = pattern(600);
    // Keeps its data chunk, with size 0, and so gets the 0 bytes message; the next spec has no
    // such chunk at all and fails on opening.
    WaveSpec empty;
    WaveSpec noData;
    noData.withData = false;
    WaveSpec streaming;
    streaming.data = pattern(400);
    // The header claims the largest 32-bit size while 400 bytes follow. The expected result is a
    // refusal, not a copy of the bytes that are there.
    streaming.declaredDataSize = 0xFFFFFFFFu;
    const std::vector<Case> cases{
        {"48 kHz", fast, "AudioCopy only supports the 44100.0f sample rate\n"},
        {"24-bit", wide, "AudioCopy only supports 16-bit audio\n"},
        {"0 bytes", empty, "Error: AudioCopy - file of 0 bytes\n"},
        {"no file", std::nullopt, "File does not exist at path "},
        {"no data chunk", noData, "Error opening Audio file at path "},
        {"size 0xFFFFFFFF", streaming, "Error opening Audio file at path "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        // Overwrites the mark left by the previous case, so that isCleared can be true below only
        // if this refusal wrote it again.
        ASSERT_TRUE(board(kVersion1Board).setItems({{PasteboardEntry{"other", "x"}}}));
        const std::string path = c.wave ? file("bad.wav", waveBytes(*c.wave)) : dir / "missing.wav";
        EXPECT_FALSE(layer.copyMappedAudioFileAtPath(path, {}, historyBoardName(0)));
        // Searches for the text instead of comparing the whole, since some of the messages go on
        // with the path.
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        EXPECT_TRUE(isCleared());
        EXPECT_FALSE(layer.getPasteInfoForIndex(0));
    }
}

// The index moves on before the copy is written. Copy0 therefore lands on board 1, copy10 on board
// 11, copy11 on board 0, and copy12 on board 1 again, where it replaces copy0. Copy1 on board 2 is
// then the oldest one left.
TEST_F(AudioCopy, ThirteenCopiesGoRoundTheRing) {
    WaveSpec w;
    w.data = pattern(64);
    const std::string path = file("a.wav", waveBytes(w));
    for (int i = 0; i < 13; ++i)
        ASSERT_TRUE(layer.basicCopyMappedAudioFileAtPath(
            path, PlistValue::Dictionary{{kCopyNameKey, PlistValue("copy" + std::to_string(i))}}));
    EXPECT_EQ(layer.getPasteIndex(), 13 % 12);
    EXPECT_EQ(layer.getMostRecentPasteInfo()->at(kCopyNameKey).string(), "copy12");
    EXPECT_EQ(layer.getPasteInfoForIndex(0)->at(kCopyNameKey).string(), "copy11");
    EXPECT_EQ(layer.getPasteInfoForIndex(2)->at(kCopyNameKey).string(), "copy1");

    // Without a dictionary the info says who and what by default.
    ASSERT_TRUE(layer.basicCopyMappedAudioFileAtPath(path, std::nullopt));
    const auto info = *layer.getMostRecentPasteInfo();
    EXPECT_EQ(info.at(kSenderKey).string(), "Unknown");
    EXPECT_EQ(info.at(kCopyNameKey).string(), "AudioCopy");
    EXPECT_EQ(info.at(kTempoKey).toInt(), 0);
}

TEST_F(AudioCopy, AnIndexFromOutsideTheRingReadsZero) {
    // The ring has the indexes 0 to 11: 40 and -1 lie outside it, and the last two values are no
    // integers.
    for (PlistValue v : {PlistValue(int32_t{40}), PlistValue(int32_t{-1}), PlistValue("text"), PlistValue(2.5)}) {
        ASSERT_TRUE(board(kIndexBoard).setItems({{PasteboardEntry{
            std::string(kIndexType), writePlistXml(PlistValue(PlistValue::Dictionary{{kCurrentIndexKey, v}}))}}}));
        EXPECT_EQ(layer.getPasteIndex(), 0);
    }
    // Here the entry itself is no property list, so the failure comes in parsing and not in the
    // range of the value.
    ASSERT_TRUE(board(kIndexBoard).setItems({{PasteboardEntry{std::string(kIndexType), "<garbage"}}}));
    EXPECT_EQ(layer.getPasteIndex(), 0);
    // An unreadable index counts as 0, so the next copy goes to board 1, just as in a new store.
    EXPECT_EQ(layer.incrementPasteIndexAndGetPasteboardName(), historyBoardName(1));
}

// The number of targets picks the conversion along with the channels: one mono target gets a
// stereo mix, while two mono targets get one channel each.
TEST_F(AudioCopy, PastesConvertBetweenMonoAndStereo) {
    struct Case {
        const char* what;
        uint16_t sourceChannels;
        std::vector<int16_t> source;
        int32_t targetChannels;
        std::vector<std::vector<int16_t>> expected;  // per target
    };
    // Results are cut toward zero. -10001 * 0.707 is -7070.7 and becomes -7070. In the mix each
    // sample is halved before the sum: 1001 gives 500 + 500 = 1000, not 1001, and -3 gives -1 - 1
    // = -2, not -3. Mono into two targets is halved the same way, so 3 becomes 1 and -5 becomes
    // -2.
    const std::vector<Case> cases{
        {"mono into stereo at 0.707", 1, {10000, -10001}, 2, {{7070, 7070, -7070, -7070}}},
        {"stereo into mono, halves cut first", 2, {1001, 1001, -3, -3}, 1, {{1000, -2}}},
        {"stereo split into two mono", 2, {1, 2, 3, 4}, 1, {{1, 3}, {2, 4}}},
        {"mono halved into two mono", 1, {1000, 3, -5}, 1, {{500, 1, -2}, {500, 1, -2}}},
        {"stereo unchanged", 2, {7, -8, 9, -10}, 2, {{7, -8, 9, -10}}},
        {"mono unchanged", 1, {7, -8}, 1, {{7, -8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string from = historyOf(c.source, c.sourceChannels);
        std::vector<std::string> targets;
        for (size_t i = 0; i < c.expected.size(); ++i)
            targets.push_back(target("t" + std::to_string(i) + ".wav", c.targetChannels));
        ASSERT_TRUE(layer.pasteAudioFileFromPasteboard(from, targets, 1, 0, nullptr)) << messages;
        for (size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(samplesOf(targets[i]), c.expected[i]);
        // The paste works in a file beside the target, which must be gone once the paste has
        // succeeded.
        for (const std::string& t : targets) EXPECT_FALSE(std::filesystem::exists(*AudioCopyPaste::workPath(t)));
    }
}

// Mono from a history board is halved into both targets; from this board it goes whole into the
// first, 100 staying 100, and the second stays empty. The two slices are joined in the order of
// their numbers.
TEST_F(AudioCopy, TheVersion1BoardPastesMonoIntoTheFirstOfTwoTargetsOnly) {
    setVersion1(PlistValue(int32_t{1}), 2, {samplesBytes({100, -100}), samplesBytes({5})});
    const std::vector<std::string> targets{target("a.wav", 1), target("b.wav", 1)};
    // The name in mixed capitals must still reach the board that setVersion1 filled.
    ASSERT_TRUE(layer.pasteAudioFileFromPasteboard("ORG.orvosynth.AUDIOCOPY.pasteboard", targets, 1, 0, nullptr))
        << messages;
    EXPECT_EQ(samplesOf(targets[0]), (std::vector<int16_t>{100, -100, 5}));
    EXPECT_TRUE(samplesOf(targets[1]).empty());
}

// Keeps the arguments of each report as one row, in parameter order, so that a test can compare a
// whole report at once.
class BlockCounter : public AudioPasteCallbackDelegate {
public:
    void audioPasteBlockCompleted(uint64_t offset, uint64_t numPackets, uint64_t total, int32_t channels) override {
        reports.push_back({offset, numPackets, total, static_cast<uint64_t>(channels)});
    }
    std::vector<std::vector<uint64_t>> reports;
};

// The offset counts frames: 100 stereo frames are 200 samples. The target starts out empty, so the
// paste has to fill the part before the offset itself.
TEST_F(AudioCopy, LoopsFollowOneAnotherFromTheOffset) {
    std::vector<int16_t> source;
    for (int16_t i = 1; i <= 100; ++i) source.push_back(i);  // 50 stereo frames
    const std::string from = historyOf(source, 2);
    const std::string t = target("t.wav", 2);
    BlockCounter counter;
    ASSERT_TRUE(layer.pasteAudioFileFromPasteboard(from, {t}, 3, 100, &counter)) << messages;
    const std::vector<int16_t> got = samplesOf(t);
    ASSERT_EQ(got.size(), 200u + 3 * 100u);  // 400 bytes of silence, then three copies
    EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + 200), std::vector<int16_t>(200, 0));
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_EQ(std::vector<int16_t>(got.begin() + 200 + pass * 100, got.begin() + 300 + pass * 100), source);
    ASSERT_EQ(counter.reports.size(), 3u);
    // The first pass starts at frame 100 and has 50 frames in 2 channels; the total it reports is
    // 0.
    EXPECT_EQ(counter.reports[0], (std::vector<uint64_t>{100, 50, 0, 2}));

    // A loop count of 0 writes nothing and leaves the file as it was.
    const std::string before = test::readText(t);
    // Asking for no loops still counts as success, and the delegate may be null.
    ASSERT_TRUE(layer.pasteAudioFileFromPasteboard(from, {t}, 0, 0, nullptr));
    EXPECT_EQ(test::readText(t), before);
}

// The good target comes first in the lists of two, so a paste that replaced it before checking the
// second one would be caught.
TEST_F(AudioCopy, AFailedPasteLeavesEveryTargetAsItWas) {
    const std::string good = target("good.wav", 2);
    ASSERT_TRUE(Pcm16WaveFile().open(good, Pcm16WaveFile::Mode::kRead));
    {
        Pcm16WaveFile f;
        ASSERT_TRUE(f.open(good, Pcm16WaveFile::Mode::kReadWrite));
        // Gives the target contents to lose; an empty file could not show whether a failed paste
        // had emptied it.
        const std::vector<int16_t> some{1, 2, 3, 4};
        ASSERT_TRUE(f.writeAt(0, some.data(), 8));
        ASSERT_TRUE(f.close());
    }
    // Begins like a WAVE file but has no fmt or data chunk after that, so the name passes and
    // opening fails.
    const std::string junk = file("junk.wav", "RIFF0000WAVEnothing here");
    struct Case {
        const char* what;
        // Run just before the paste and not while the table is built, because the cases share two
        // boards and would overwrite one another's contents.
        std::function<void()> prepare;
        std::string board;
        std::vector<std::string> targets;
        const char* message;
    };
    const std::string history = historyBoardName(7);
    // Leaves out the pasted count. With 2 channels the paste gets as far as the targets, so the
    // errors expected there come from the target and not from the info.
    const auto historyWithChannels = [&](PlistValue channels) {
        ASSERT_TRUE(board(history).setItems(
            {{PasteboardEntry{std::string(kInfoType),
                              writePlistXml(PlistValue(PlistValue::Dictionary{{kChannelsKey, channels}}))}},
             {PasteboardEntry{std::string(kRawAudioType), samplesBytes({1, 2})}}}));
    };
    // The first case announces 3 slices and supplies 2. The channel cases fail on the info alone,
    // with a target that would have been usable.
    const std::vector<Case> cases{
        {"a missing version-1 slice",
         [&] { setVersion1(PlistValue(int32_t{2}), 3, {samplesBytes({1, 2}), samplesBytes({3, 4})}); },
         std::string(kVersion1Board), {good}, "Paste data doesn't match paste count!"},
        {"a target without .wav", [&] { historyWithChannels(PlistValue(int32_t{2})); }, history,
         {good, dir / "other.wave"}, "is no .wav file"},
        {"a target that does not open", [&] { historyWithChannels(PlistValue(int32_t{2})); }, history, {good, junk},
         "Error opening file"},
        {"channels 0", [&] { historyWithChannels(PlistValue(int32_t{0})); }, history, {good}, "no usable info"},
        {"channels 7", [&] { historyWithChannels(PlistValue(int32_t{7})); }, history, {good}, "no usable info"},
        {"channels as text", [&] { historyWithChannels(PlistValue("two")); }, history, {good}, "no usable info"},
        {"a negative count", [&] { setVersion1(PlistValue(int32_t{2}), -1, {}); }, std::string(kVersion1Board),
         {good}, "no usable copy"},
        {"no such board", [] {}, "org.orvosynth.nothing", {good}, "No pasteboard with name"},
    };
    // Read once for all cases, so a change made by one case cannot become the standard for the
    // next.
    const std::string goodBefore = test::readText(good);
    const std::string junkBefore = test::readText(junk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        c.prepare();
        EXPECT_FALSE(layer.pasteAudioFileFromPasteboard(c.board, c.targets, 2, 0, nullptr));
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        EXPECT_EQ(test::readText(good), goodBefore);
        EXPECT_EQ(test::readText(junk), junkBefore);
        // These are the names workPath gives for the two targets; a failed paste has to remove its
        // work files too.
        EXPECT_FALSE(std::filesystem::exists(dir / "goodpastetemp.wav"));
        EXPECT_FALSE(std::filesystem::exists(dir / "junkpastetemp.wav"));
    }
}

// Only the ending is replaced: .wav in a directory name or earlier in the file name stays. A path
// with another ending gives no work path, which is how a paste comes to refuse such a target.
TEST(AudioCopyWorkPath, OnlyAFinalWavIsReplaced) {
    EXPECT_EQ(AudioCopyPaste::workPath("/m/x.wav"), "/m/xpastetemp.wav");
    EXPECT_EQ(AudioCopyPaste::workPath("/m.wav/x.wav.wav"), "/m.wav/x.wavpastetemp.wav");
    EXPECT_FALSE(AudioCopyPaste::workPath("/m/x.wav.bak"));
    EXPECT_FALSE(AudioCopyPaste::workPath("/m/x.WAVE"));
}

// One channel means the first three of the ten slices: 3 * 50 samples, or 300 bytes, behind a
// header stating that size. Slice i is filled with the value i, so a wrong choice or order would
// show.
TEST_F(AudioCopy, APreviewTakesThreeSlicesPerChannel) {
    std::vector<PasteboardItem> items{{PasteboardEntry{
        std::string(kInfoType),
        writePlistXml(PlistValue(PlistValue::Dictionary{{kChannelsKey, PlistValue(int32_t{1})},
                                                        {kPastedCountKey, PlistValue(int32_t{10})}}))}}};
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        const std::string slice = samplesBytes(std::vector<int16_t>(50, static_cast<int16_t>(i)));
        if (i < 3) expected += slice;
        items.push_back({PasteboardEntry{std::string(kRawAudioType), slice}});
    }
    ASSERT_TRUE(board(historyBoardName(4)).setItems(items));
    const std::optional<std::string> preview = layer.getPreviewDataForPasteboardName(historyBoardName(4));
    ASSERT_TRUE(preview);
    const auto header = makeWaveHeader(1, static_cast<uint32_t>(expected.size()));
    EXPECT_TRUE(*preview == std::string(header.begin(), header.end()) + expected);
    // Nothing was put on board 9, so there is no preview, not even a bare header.
    EXPECT_FALSE(layer.getPreviewDataForPasteboardName(historyBoardName(9)));
}

TEST_F(AudioCopy, TheGeneralPasteboardsFileIsDecoded) {
    WaveSpec w;
    w.data = samplesBytes({10, 20, -30, -40});
    // The file has a 44-byte header and 8 bytes of samples. Splitting at 16 cuts through the
    // header, so the items must be joined before they are decoded.
    const std::vector<GeneralPasteboardItem> items = splitIntoItems(PasteboardBytes::fromString(waveBytes(w)), 16);
    const std::string t = target("t.wav", 2);
    ASSERT_TRUE(layer.pasteAudioFileFromGeneralPasteboard(items, {t}, 1, 0, nullptr)) << messages;
    EXPECT_EQ(samplesOf(t), (std::vector<int16_t>{10, 20, -30, -40}));

    // By now the target holds the samples pasted above, so the failed paste has something it could
    // damage.
    const std::string before = test::readText(t);
    EXPECT_FALSE(layer.pasteAudioFileFromGeneralPasteboard(splitIntoItems(PasteboardBytes::fromString("no audio")),
                                                           {t}, 1, 0, nullptr));
    EXPECT_NE(messages.find("Failed open audio file for general pasteboard"), std::string::npos);
    EXPECT_EQ(test::readText(t), before);
}

}  // namespace
}  // namespace orvo::library
