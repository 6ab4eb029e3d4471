// The AudioCopy pasteboard layer: copies onto the history boards, previews and pastes.
#include "library/AudioCopyPaste.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <strings.h>

#include "library/AudioCopyNames.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/Pcm16WaveFile.h"
#include "platform/audio/WaveChunks.h"
#include "platform/base/TempFolder.h"

namespace orvo::library {

using namespace audiocopy;

namespace {

// 0.707 as the nearest float, the level of a mono sample on each side of stereo.
constexpr float kMonoToStereo = 0.707f;
// The most slices a version-1 board is taken to hold (1 GiB of samples).
constexpr int64_t kMaxVersion1Slices = 512;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Drops the fraction toward zero: 2.5 gives 2 and -1.5 gives -1. It does not clamp, so callers
// pass samples scaled by a factor below 1, which stay in the 16-bit range.
int16_t cut(float x) { return static_cast<int16_t>(static_cast<int32_t>(x)); }

// An integral number of the dictionary; none when missing, not a number or not whole.
std::optional<int64_t> wholeNumber(const PlistValue::Dictionary& dict, const char* key) {
    const auto it = dict.find(key);
    if (it == dict.end() || !it->second.isNumber()) return std::nullopt;
    const std::optional<double> n = it->second.toNumber();
    // 9.0e15 lies below 2^53, about 9.007e15, so a double holds each whole number up to it exactly
    // and the cast cannot overflow. A value such as 3.5 fails the trunc test, as does NaN;
    // infinity fails the range test.
    if (!n || std::trunc(*n) != *n || std::fabs(*n) > 9.0e15) return std::nullopt;
    return static_cast<int64_t>(*n);
}

// "channels" of an info dictionary from another application: 1 or 2, else none.
std::optional<int32_t> infoChannels(const PlistValue::Dictionary& info) {
    const std::optional<int64_t> c = wholeNumber(info, kChannelsKey);
    // Later code divides by the frame size, so a channel count of 0 must not get through.
    if (!c || (*c != 1 && *c != 2)) return std::nullopt;
    return static_cast<int32_t>(*c);
}

// The slice count a version-1 board claims, accepted from 0 to 512. The limit bounds how many
// slices a paste asks for and lets the slice number fit an int32_t.
std::optional<int64_t> infoPastedCount(const PlistValue::Dictionary& info) {
    const std::optional<int64_t> n = wholeNumber(info, kPastedCountKey);
    if (!n || *n < 0 || *n > kMaxVersion1Slices) return std::nullopt;
    return n;
}

std::string plistItem(const char* key, int32_t value) {
    return writePlistXml(PlistValue(PlistValue::Dictionary{{key, PlistValue(value)}}));
}

// Whole 16-bit frames of channels in bytes, as samples.
std::vector<int16_t> framesOf(std::string_view bytes, int32_t channels) {
    const size_t frameBytes = static_cast<size_t>(channels) * 2;
    // The division drops an incomplete frame at the end: 10 bytes of stereo hold two frames of 4
    // bytes, so four samples result and 2 bytes are left out.
    std::vector<int16_t> samples((bytes.size() / frameBytes) * static_cast<size_t>(channels));
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

}  // namespace

// Where a paste's samples come from, block after block, each pass from the start.
class AudioCopyPaste::Source {
public:
    enum class Read { kBlock, kEnd, kError };
    virtual ~Source() = default;
    virtual int32_t channels() const = 0;
    // The version-1 board converts some layouts differently.
    virtual bool isVersion1() const { return false; }
    // Called by paste() before every pass, the first included, so a source needs no separate
    // start.
    virtual bool rewind() = 0;
    // The next block of whole frames (interleaved), kEnd after the last one.
    virtual Read next(std::vector<int16_t>& block) = 0;
};

namespace {

// The slices of a history board, read as one stream of 16-bit samples in blocks of kBlockFrames.
class SliceSource final : public AudioCopyPaste::Source {
public:
    SliceSource(std::vector<std::string> slices, int32_t channels) : slices_(std::move(slices)), channels_(channels) {}
    int32_t channels() const override { return channels_; }
    bool rewind() override {
        slice_ = 0;
        at_ = 0;
        return true;
    }
    Read next(std::vector<int16_t>& block) override {
        const size_t want = static_cast<size_t>(AudioCopyPaste::kBlockFrames) * static_cast<size_t>(channels_) * 2;
        std::string bytes;
        // Fills a block across slice borders, so a frame split between two slices comes out whole.
        // With stereo slices of 6 and 2 bytes, the second frame is joined here before framesOf
        // cuts anything.
        while (bytes.size() < want && slice_ < slices_.size()) {
            const std::string& s = slices_[slice_];
            const size_t n = std::min(want - bytes.size(), s.size() - at_);
            bytes.append(s, at_, n);
            at_ += n;
            // An empty slice meets this at once, with both sides 0, so the loop moves on instead
            // of stalling.
            if (at_ == s.size()) {
                ++slice_;
                at_ = 0;
            }
        }
        block = framesOf(bytes, channels_);
        // Bytes short of one frame at the very end also give an empty block and so end the pass.
        return block.empty() ? Read::kEnd : Read::kBlock;
    }

private:
    std::vector<std::string> slices_;
    int32_t channels_;
    size_t slice_ = 0;
    size_t at_ = 0;
};

// The version-1 board: one slice a block, fetched when it is written; a missing slice fails.
class Version1Source final : public AudioCopyPaste::Source {
public:
    Version1Source(const AudioCopyPaste& layer, std::function<void(const std::string&)> say, int32_t channels,
                   int64_t count)
        : layer_(layer), say_(std::move(say)), channels_(channels), count_(count) {}
    int32_t channels() const override { return channels_; }
    bool isVersion1() const override { return true; }
    bool rewind() override {
        next_ = 0;
        return true;
    }
    Read next(std::vector<int16_t>& block) override {
        if (next_ >= count_) return Read::kEnd;
        const std::optional<std::string> slice =
            layer_.getDataForIndexWithPasteboardName(static_cast<int32_t>(next_), kVersion1Board);
        // The board is opened anew for each slice, so another application may have replaced it
        // since the count was read; the paste then fails rather than ending short.
        if (!slice) {
            say_("Paste data doesn't match paste count!");
            return Read::kError;
        }
        ++next_;
        block = framesOf(*slice, channels_);
        return Read::kBlock;
    }

private:
    const AudioCopyPaste& layer_;
    std::function<void(const std::string&)> say_;
    int32_t channels_;
    int64_t count_;
    int64_t next_ = 0;
};

// An audio file of any format the reader decodes, mono or stereo at 44.1 kHz.
class DecodedSource final : public AudioCopyPaste::Source {
public:
    explicit DecodedSource(std::string path) : path_(std::move(path)) {}
    // kSourceChannels keeps the file's own channel count; paste() does the conversion to the
    // targets' layout.
    bool open() { return reader_.open(path_, AudioFileReader::Output::kSourceChannels); }
    const std::string& error() const { return reader_.error(); }
    int32_t channels() const override { return reader_.channels(); }
    // Starts over by closing and reopening the file, so the path must stay readable until the last
    // pass.
    bool rewind() override {
        reader_.close();
        return open();
    }
    Read next(std::vector<int16_t>& block) override {
        block.resize(static_cast<size_t>(AudioCopyPaste::kBlockFrames * channels()));
        const int64_t got = reader_.read(block.data(), AudioCopyPaste::kBlockFrames);
        if (got < 0) return Read::kError;
        block.resize(static_cast<size_t>(got * channels()));
        return got == 0 ? Read::kEnd : Read::kBlock;
    }

private:
    std::string path_;
    AudioFileReader reader_;
};

}  // namespace

AudioCopyPaste::AudioCopyPaste(PasteboardStore store, MessageSink sink)
    : store_(std::move(store)), sink_(std::move(sink)) {}

void AudioCopyPaste::say(const std::string& message) const {
    if (sink_)
        sink_(message);
    else
        std::fprintf(stderr, "%s", message.c_str());
}

std::string AudioCopyPaste::historyBoardName(int32_t index) {
    return std::string(kVersion1Board) + std::to_string(index);
}

std::optional<Pasteboard> AudioCopyPaste::openBoard(std::string_view name, bool create) const {
    std::string error;
    std::optional<Pasteboard> board = store_.open(name, create, &error);
    // A board that is merely absent stays silent when the caller did not ask for its creation; a
    // failed creation or a reported error is announced.
    if (!board && (create || !error.empty())) say("No pasteboard with name " + std::string(name) + "\n");
    return board;
}

std::optional<AudioCopyPaste::Dictionary> AudioCopyPaste::readDictionary(const std::optional<std::string>& xml) {
    if (!xml) return std::nullopt;
    PlistParseResult parsed = readPlistXml(*xml);
    if (!parsed.value || !parsed.value->isDictionary()) return std::nullopt;
    return parsed.value->dictionary();
}

// Opens the version-1 board, the index board and the twelve history boards, creating them where
// needed, and marks them persistent. One that cannot be opened is skipped and the others still get
// their turn.
void AudioCopyPaste::initPasteBoard() const {
    std::vector<std::string> names{std::string(kVersion1Board), std::string(kIndexBoard)};
    for (int32_t i = 0; i < kHistoryBoards; ++i) names.push_back(historyBoardName(i));
    for (const std::string& name : names)
        if (std::optional<Pasteboard> board = openBoard(name, true)) board->setPersistent(true);
}

// Leaves the board with the cleared mark as its one item, so getPasteInfo finds no info there and
// a version-1 paste is refused until a new copy arrives.
void AudioCopyPaste::clearVersion1Pasteboard() const {
    if (std::optional<Pasteboard> board = openBoard(kVersion1Board, true))
        board->setItems({{PasteboardEntry{std::string(kClearType), plistItem(kClearedKey, 1)}}});
}

// Falls back to 0 for a board that cannot be opened, a missing or unreadable dictionary and a
// value outside 0..11, so the result can always name a history board.
int32_t AudioCopyPaste::getPasteIndex() const {
    const std::optional<Pasteboard> board = openBoard(kIndexBoard, true);
    if (!board) return 0;
    const std::optional<Dictionary> dict = readDictionary(board->dataForType(kIndexType));
    if (!dict) return 0;
    const std::optional<int64_t> index = wholeNumber(*dict, kCurrentIndexKey);
    return index && *index >= 0 && *index < kHistoryBoards ? static_cast<int32_t>(*index) : 0;
}

void AudioCopyPaste::incrementPasteIndex() const {
    // The ring wraps: 10 is followed by 11, and 11 by (11 + 1) % 12 = 0, where the next copy
    // replaces what board 0 held.
    const int32_t next = (getPasteIndex() + 1) % kHistoryBoards;
    if (std::optional<Pasteboard> board = openBoard(kIndexBoard, true))
        board->setItems({{PasteboardEntry{std::string(kIndexType), plistItem(kCurrentIndexKey, next)}}});
}

// Reads the index back after writing it, so if the write failed the name is that of the index
// still stored.
std::string AudioCopyPaste::incrementPasteIndexAndGetPasteboardName() const {
    incrementPasteIndex();
    return historyBoardName(getPasteIndex());
}

std::optional<AudioCopyPaste::Dictionary> AudioCopyPaste::getPasteInfoWithPasteboardName(std::string_view name) const {
    const std::optional<Pasteboard> board = openBoard(name, false);
    if (!board) return std::nullopt;
    return readDictionary(board->dataForType(kInfoType));
}

std::optional<AudioCopyPaste::Dictionary> AudioCopyPaste::getPasteInfo() const {
    return getPasteInfoWithPasteboardName(kVersion1Board);
}

std::optional<AudioCopyPaste::Dictionary> AudioCopyPaste::getPasteInfoForIndex(int32_t index) const {
    if (index < 0 || index >= kHistoryBoards) return std::nullopt;
    return getPasteInfoWithPasteboardName(historyBoardName(index));
}

std::optional<AudioCopyPaste::Dictionary> AudioCopyPaste::getMostRecentPasteInfo() const {
    return getPasteInfoForIndex(getPasteIndex());
}

std::optional<std::string> AudioCopyPaste::getDataForIndexWithPasteboardName(int32_t index,
                                                                            std::string_view name) const {
    const std::optional<Pasteboard> board = openBoard(name, false);
    if (!board) return std::nullopt;
    return board->dataForType(std::string(kRawAudioType) + std::to_string(index));
}

std::optional<std::string> AudioCopyPaste::getPreviewDataForPasteboardName(std::string_view name) const {
    const std::optional<Dictionary> info = getPasteInfoWithPasteboardName(name);
    if (!info) return std::nullopt;
    const std::optional<int32_t> channels = infoChannels(*info);
    if (!channels) return std::nullopt;
    const std::optional<Pasteboard> board = openBoard(name, false);
    if (!board) return std::nullopt;
    // Three full slices per channel: 6,291,456 bytes of mono at 88,200 bytes a second, or twice
    // both figures in stereo, last equally long.
    const int64_t most = int64_t{*channels} * 3;  // about 71 s of audio at most
    std::string gathered;
    if (equalsIgnoringCase(name, kVersion1Board)) {
        const std::optional<int64_t> count = infoPastedCount(*info);
        if (!count) return std::nullopt;
        for (int64_t i = 0; i < std::min(most, *count); ++i) {
            const std::optional<std::string> slice = getDataForIndexWithPasteboardName(static_cast<int32_t>(i), name);
            // A gap only shortens the preview, whereas Version1Source fails the whole paste for
            // it.
            if (!slice) break;
            gathered += *slice;
        }
    } else {
        const std::optional<std::vector<std::string>> slices = board->dataOfItemsWithType(kRawAudioType);
        if (!slices || slices->empty()) return std::nullopt;
        for (size_t i = 0; i < std::min<size_t>(static_cast<size_t>(most), slices->size()); ++i) gathered += (*slices)[i];
    }
    // Whole frames only, so the header describes exactly what follows.
    gathered.resize(gathered.size() - gathered.size() % (static_cast<size_t>(*channels) * 2));
    const auto header = makeWaveHeader(*channels, static_cast<uint32_t>(gathered.size()));
    return std::string(header.begin(), header.end()) + gathered;
}

// Checks the file, gathers the info and all slices in memory and hands them to the board in one
// setItems call, so a failure before that leaves the history board's items alone. The caller's
// meta supplies the descriptive entries, such as name, sender and tempo.
bool AudioCopyPaste::copyMappedAudioFileAtPath(const std::string& path, const Dictionary& meta,
                                               std::string_view boardName) const {
    clearVersion1Pasteboard();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        say("File does not exist at path " + path + "\n");
        return false;
    }
    const std::optional<Pasteboard> board = openBoard(boardName, true);
    if (!board) return false;
    // O_NONBLOCK keeps the open from hanging should the path have become a FIFO since the check
    // above; it makes no difference to reading a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    std::string why;
    const std::optional<WaveLayout> layout = fd >= 0 ? readWaveLayoutOfDescriptor(fd, &why) : std::nullopt;
    // Closes the descriptor and reports in one place. It may be used only until fd is closed,
    // which is why the setItems failure below, after the close, returns by hand.
    const auto fail = [&](const std::string& message) {
        if (fd >= 0) ::close(fd);
        say(message);
        return false;
    };
    if (!layout) return fail("Error opening Audio file at path " + path + "\n");
    if (layout->dataBytes == 0) return fail("Error: AudioCopy - file of 0 bytes\n");
    if (layout->sampleRate != static_cast<uint32_t>(kSampleRate))
        return fail("AudioCopy only supports the 44100.0f sample rate\n");
    if (!layout->isPcm16()) return fail("AudioCopy only supports 16-bit audio\n");
    if (layout->channels != 1 && layout->channels != 2) return fail("AudioCopy only supports mono and stereo audio\n");
    const uint64_t bytes = layout->dataBytes;
    // The measured values are set after meta is copied, so they replace entries of the same key
    // that the caller passed.
    Dictionary info = meta;
    // Frames over rate: 882,000 bytes of stereo with a blockAlign of 4 are 220,500 frames, so 5 s.
    info[kDurationKey] = PlistValue(static_cast<float>(static_cast<double>(bytes / layout->blockAlign) / kSampleRate));
    info[kChannelsKey] = PlistValue(int32_t{layout->channels});
    // Rounds up, to count a last partial slice: 5,000,000 bytes give 3, and the loop below cuts
    // two slices of 2,097,152 bytes and one of 805,696.
    info[kPastedCountKey] = PlistValue(static_cast<int64_t>((bytes + kSliceBytes - 1) / kSliceBytes));
    std::vector<PasteboardItem> items{{PasteboardEntry{std::string(kInfoType), writePlistXml(PlistValue(info))}}};
    // The data chunk only: chunks after it are no audio.
    for (uint64_t at = 0; at < bytes; at += kSliceBytes) {
        std::string slice(static_cast<size_t>(std::min(kSliceBytes, bytes - at)), '\0');
        // A short read counts as a failure too, for instance when the file was cut down after its
        // header was read; the slice would otherwise end in zero bytes that are not in the file.
        if (::pread(fd, slice.data(), slice.size(), static_cast<off_t>(layout->dataOffset + at)) !=
            static_cast<ssize_t>(slice.size()))
            return fail("Can't open file");
        items.push_back({PasteboardEntry{std::string(kRawAudioType), std::move(slice)}});
    }
    ::close(fd);
    std::string error;
    if (!board->setItems(items, &error)) {
        say("Can't write pasteboard " + std::string(boardName) + ": " + error + "\n");
        return false;
    }
    return true;
}

bool AudioCopyPaste::basicCopyMappedAudioFileAtPath(const std::string& path,
                                                    const std::optional<Dictionary>& meta) const {
    const Dictionary info = meta ? *meta
                                 : Dictionary{{kTempoKey, PlistValue(int32_t{0})},
                                              {kSenderKey, PlistValue("Unknown")},
                                              {kCopyNameKey, PlistValue("AudioCopy")}};
    return copyMappedAudioFileAtPath(path, info, incrementPasteIndexAndGetPasteboardName());
}

bool AudioCopyPaste::copyAudioFileAtPathToGeneralPasteboard(const std::string& path, GeneralPasteboard& general) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        say("File does not exist at path " + path + "\n");
        return false;
    }
    PasteboardBytesPtr bytes = PasteboardBytes::mapFile(path);
    if (!bytes) {
        say("Can't open file");
        return false;
    }
    const PasteboardStatus status = general.putData(std::string(kAudioWaveType), std::move(bytes));
    if (!status.ok()) say("Can't put the file on the general pasteboard: " + status.message + "\n");
    return status.ok();
}

// The work file lies in the target's own folder, because rename can replace a file in one step
// only within one file system. "/a/Kick.wav" gives "/a/Kickpastetemp.wav"; "Kick.WAV" and a bare
// ".wav" give none.
std::optional<std::string> AudioCopyPaste::workPath(const std::string& target) {
    static constexpr std::string_view kWave = ".wav";
    if (target.size() <= kWave.size() || target.compare(target.size() - kWave.size(), kWave.size(), kWave) != 0)
        return std::nullopt;
    return target.substr(0, target.size() - kWave.size()) + "pastetemp.wav";
}

bool AudioCopyPaste::pasteAudioFileFromPasteboard(std::string_view board, const std::vector<std::string>& targets,
                                                  int32_t loopCount, uint64_t frameOffset,
                                                  AudioPasteCallbackDelegate* delegate) const {
    if (equalsIgnoringCase(board, kGeneralPasteboardName)) {
        say("The general pasteboard's items are pasted from the main thread's read\n");
        return false;
    }
    if (!equalsIgnoringCase(board, kVersion1Board))
        return pasteAudioFileFromHistoryPasteboard(board, targets, loopCount, frameOffset, delegate);
    const std::optional<Dictionary> info = getPasteInfo();
    const std::optional<int32_t> channels = info ? infoChannels(*info) : std::nullopt;
    const std::optional<int64_t> count = info ? infoPastedCount(*info) : std::nullopt;
    if (!channels || !count) {
        say("The version-1 pasteboard holds no usable copy\n");
        return false;
    }
    Version1Source source(*this, [this](const std::string& m) { say(m); }, *channels, *count);
    return paste(source, targets, loopCount, frameOffset, delegate);
}

bool AudioCopyPaste::pasteAudioFileFromHistoryPasteboard(std::string_view boardName,
                                                         const std::vector<std::string>& targets, int32_t loopCount,
                                                         uint64_t frameOffset,
                                                         AudioPasteCallbackDelegate* delegate) const {
    const std::optional<Pasteboard> board = openBoard(boardName, false);
    if (!board) {
        say("No pasteboard with name " + std::string(boardName) + "\n");
        return false;
    }
    const std::optional<Dictionary> info = readDictionary(board->dataForType(kInfoType));
    const std::optional<int32_t> channels = info ? infoChannels(*info) : std::nullopt;
    if (!channels) {
        say("Pasteboard " + std::string(boardName) + " holds no usable info\n");
        return false;
    }
    // All slices are fetched before paste() starts, so nothing is read from the board while the
    // targets are written.
    std::optional<std::vector<std::string>> slices = board->dataOfItemsWithType(kRawAudioType);
    if (!slices || slices->empty()) {
        say("Pasteboard " + std::string(boardName) + " holds no audio\n");
        return false;
    }
    SliceSource source(std::move(*slices), *channels);
    return paste(source, targets, loopCount, frameOffset, delegate);
}

// Joins the data of all items, in order, into one temporary file, because DecodedSource reads from
// a path.
bool AudioCopyPaste::pasteAudioFileFromGeneralPasteboard(const std::vector<GeneralPasteboardItem>& items,
                                                         const std::vector<std::string>& targets, int32_t loopCount,
                                                         uint64_t frameOffset,
                                                         AudioPasteCallbackDelegate* delegate) const {
    if (items.empty()) return false;
    // Declared before source, so it is destroyed after it and the file stays in place for every
    // pass.
    TempFolder folder = TempFolder::forOperation("orvo-paste-");
    if (!folder.isValid()) {
        say("Failed open audio file for general pasteboard\n");
        return false;
    }
    const std::string path = folder / "pasteboard";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    for (const GeneralPasteboardItem& item : items) {
        const std::string_view data = item.data();
        for (size_t at = 0; written && at < data.size();) {
            // write may take only part of the data or be interrupted by a signal; at advances by
            // what was taken, and EINTR repeats the same piece.
            const ssize_t n = ::write(fd, data.data() + at, data.size() - at);
            if (n < 0 && errno == EINTR) continue;
            // A result of 0 also counts as a failure, or the loop might never end.
            if (n <= 0) written = false;
            else at += static_cast<size_t>(n);
        }
    }
    // close can report a write error that write itself did not, so it counts as a failure too.
    if (fd >= 0 && ::close(fd) != 0) written = false;
    DecodedSource source(path);
    // paste() asks for channels() before the first rewind(), so the file must be open by now.
    if (!written || !source.open()) {
        say("Failed open audio file for general pasteboard\n");
        return false;
    }
    return paste(source, targets, loopCount, frameOffset, delegate);
}

// Works on copies: each target is duplicated under its workPath name, the source is written into
// the duplicates loopCount times in a row, and only after all are closed do they replace the
// targets. Audio outside the pasted stretch is kept from the duplicate. delegate may be null.
bool AudioCopyPaste::paste(Source& source, const std::vector<std::string>& targets, int32_t loopCount,
                           uint64_t frameOffset, AudioPasteCallbackDelegate* delegate) const {
    if (targets.empty()) return false;
    std::vector<std::string> work;
    for (const std::string& target : targets) {
        const std::optional<std::string> w = workPath(target);
        if (!w) {
            say("Paste target " + target + " is no .wav file\n");
            return false;
        }
        work.push_back(*w);
    }
    std::vector<std::unique_ptr<Pcm16WaveFile>> files;
    // Every failure from here on removes the work files; the targets stay as they were.
    const auto fail = [&](const std::string& message) {
        if (!message.empty()) say(message);
        files.clear();
        for (const std::string& w : work) ::unlink(w.c_str());
        return false;
    };
    for (size_t i = 0; i < targets.size(); ++i) {
        // A work file left from an earlier run has to go first, since copy_file without an
        // overwrite option fails when the destination exists.
        std::error_code ec;
        ::unlink(work[i].c_str());
        if (!std::filesystem::copy_file(targets[i], work[i], ec))
            return fail("Can't copy " + targets[i] + " for the paste: " + ec.message() + "\n");
        auto file = std::make_unique<Pcm16WaveFile>();
        if (!file->open(work[i], Pcm16WaveFile::Mode::kReadWrite))
            return fail("Error opening file " + work[i] + " for read/write\n");
        files.push_back(std::move(file));
    }
    const int32_t s = source.channels();
    const int32_t t = files[0]->channels();
    const size_t n = files.size();
    if (t != 1 && t != 2) return fail("Paste targets must be mono or stereo\n");
    const uint64_t totalFrames = static_cast<uint64_t>(files[0]->frames());
    const uint64_t frameBytes = static_cast<uint64_t>(t) * 2;
    // The test divides instead of multiplying, so a huge offset cannot overflow the product below.
    // For a stereo target an offset of 44,100 frames gives a position of 176,400.
    if (frameOffset > kMaxWaveDataBytes / frameBytes) return fail("Paste offset lies beyond any WAVE file\n");
    uint64_t position = frameOffset * frameBytes;
    std::vector<int16_t> block;
    // One buffer per target. The branches fill only those they use, and the write loop leaves out
    // a target whose buffer is empty.
    std::vector<std::vector<int16_t>> out(n);
    // position is not reset between passes, so each repeat follows directly on the one before. A
    // loopCount of 0 or less runs no pass, and the copies replace the targets without new audio.
    for (int32_t pass = 0; pass < loopCount; ++pass) {
        if (!source.rewind()) return fail("Can't read the paste's source\n");
        for (;;) {
            const Source::Read read = source.next(block);
            if (read == Source::Read::kError) return fail("Can't read the paste's source\n");
            if (read == Source::Read::kEnd) break;
            const size_t frames = block.size() / static_cast<size_t>(s);
            for (auto& o : out) o.clear();
            // The cases go by source channels s, target channels t and number of targets n. With a
            // stereo source, the first two mono targets take the left and right sides.
            if (s == 1 && t == 1 && n == 1) {
                out[0] = block;
            } else if (s == 1 && t == 1) {
                if (source.isVersion1()) {
                    out[0] = block;
                } else {
                    // Each of the two targets gets half the level: a sample of 1000 becomes 500 in
                    // both.
                    for (int16_t x : block) out[0].push_back(cut(x * 0.5f));
                    out[1] = out[0];
                }
            } else if (s == 1) {
                for (int16_t x : block) {
                    // A sample of 1000 becomes 707 on both sides, which keeps their combined power
                    // about that of the mono sample, since 0.707 squared is about one half.
                    const int16_t y = cut(x * kMonoToStereo);
                    out[0].push_back(y);
                    out[0].push_back(y);
                }
            } else if (t == 1 && n >= 2) {
                for (size_t f = 0; f < frames; ++f) {
                    out[0].push_back(block[2 * f]);
                    out[1].push_back(block[2 * f + 1]);
                }
            } else if (t == 1) {
                // Each side is halved before the sum, so the result fits 16 bits: -32768 on both
                // sides gives -16384 - 16384 = -32768. The fractions drop separately, so 5 and 3
                // give 2 + 1 = 3, not 4.
                for (size_t f = 0; f < frames; ++f)
                    out[0].push_back(static_cast<int16_t>(cut(block[2 * f] * 0.5f) + cut(block[2 * f + 1] * 0.5f)));
            } else {
                out[0] = block;
            }
            for (size_t i = 0; i < n; ++i)
                if (!out[i].empty() && !files[i]->writeAt(position, out[i].data(), out[i].size() * 2))
                    return fail("Can't write " + work[i] + ": " + files[i]->error() + "\n");
            // The filled buffers have equal length, so the size of the first moves the position
            // for all. A block of 1,000 frames advances it by 2,000 bytes for mono targets and
            // 4,000 for stereo ones.
            position += out[0].size() * 2;
            // frames is the length of this block, not a running sum, so a delegate that shows
            // progress has to add the blocks up. totalFrames is the first target's length before
            // the paste.
            if (delegate != nullptr) delegate->audioPasteBlockCompleted(frameOffset, frames, totalFrames, s);
        }
    }
    // Every file is closed before the first rename, so an error that shows only on closing still
    // finds all targets in place.
    for (size_t i = 0; i < n; ++i)
        if (!files[i]->close()) return fail("Can't finish " + work[i] + ": " + files[i]->error() + "\n");
    files.clear();
    for (size_t i = 0; i < n; ++i) {
        // rename replaces the target in one step: it is never missing meanwhile.
        if (::rename(work[i].c_str(), targets[i].c_str()) != 0)
            return fail("Can't replace " + targets[i] + ": " + std::strerror(errno) + "\n");
    }
    return true;
}

}  // namespace orvo::library
