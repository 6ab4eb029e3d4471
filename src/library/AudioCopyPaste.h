// The pasteboard layer of the AudioCopy interchange: copies of 16-bit 44.1 kHz WAVE files onto
// a ring of twelve persistent history boards, and pastes from them, from the older version-1
// board and from the general pasteboard into WAVE files.
//
// How it works: a copy puts the file's info dictionary and its data chunk, cut into slices of
// 2 MiB, on the history board the caller names (the next one of the ring), in one replace, and
// marks the version-1 board as cleared. A paste never writes its targets in place: each target
// is copied to a work file beside it, the source is written into the work files block by block
// (converting between mono and stereo, repeated loop-count times from a frame offset on), and
// only when every block is written and every work file closed whole do the work files replace
// the targets. Any failure before that removes the work files and leaves the targets as they
// were. The info dictionaries come from other applications: their "channels" (1 or 2) and
// "pastedcount" are checked before use, as is the ring index.
//
// Threads: the copy and paste run on the panels' worker threads, the rest on the main thread;
// the layer keeps no state between calls but its store, whose boards are replaced atomically.
// The general pasteboard is main-thread only: a worker fetches its items there first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/PropertyList.h"
#include "platform/pasteboard/GeneralPasteboard.h"
#include "platform/pasteboard/Pasteboard.h"

namespace orvo::library {

// Told after each block a paste has written.
class AudioPasteCallbackDelegate {
public:
    virtual ~AudioPasteCallbackDelegate() = default;
    // offset: the frame offset the paste was given; numPackets: the block's frames;
    // totalFileLengthInPackets: the first target's frames before the paste; channels: the
    // source's.
    virtual void audioPasteBlockCompleted(uint64_t offset, uint64_t numPackets, uint64_t totalFileLengthInPackets,
                                          int32_t channels) = 0;
};

class AudioCopyPaste {
public:
    using Dictionary = PlistValue::Dictionary;
    // Where the layer's messages go (the error stream unless set).
    using MessageSink = std::function<void(const std::string&)>;

    // Frames per block of a paste from a history board or the general pasteboard.
    static constexpr int64_t kBlockFrames = 16384;

    explicit AudioCopyPaste(PasteboardStore store = PasteboardStore(), MessageSink sink = nullptr);

    // The name of history board index (0..11).
    static std::string historyBoardName(int32_t index);

    // Makes the version-1, index and history boards persistent.
    void initPasteBoard() const;
    void clearVersion1Pasteboard() const;
    // The ring index, 0 when missing or not an integer in 0..11.
    int32_t getPasteIndex() const;
    void incrementPasteIndex() const;
    std::string incrementPasteIndexAndGetPasteboardName() const;

    std::optional<Dictionary> getPasteInfo() const;
    std::optional<Dictionary> getPasteInfoForIndex(int32_t index) const;
    std::optional<Dictionary> getMostRecentPasteInfo() const;
    std::optional<Dictionary> getPasteInfoWithPasteboardName(std::string_view name) const;
    // Slice index of a board in the version-1 layout.
    std::optional<std::string> getDataForIndexWithPasteboardName(int32_t index, std::string_view name) const;
    // A WAVE file of at most three slices per channel of the board, for a preview.
    std::optional<std::string> getPreviewDataForPasteboardName(std::string_view name) const;

    // Copies the 16-bit 44.1 kHz mono or stereo WAVE file at path to board with meta's
    // "copyname", "sender" and "tempo" and the file's "duration", "channels" and "pastedcount".
    bool copyMappedAudioFileAtPath(const std::string& path, const Dictionary& meta, std::string_view board) const;
    // The copy to the next history board; without meta: tempo 0, sender "Unknown", copy name
    // "AudioCopy".
    bool basicCopyMappedAudioFileAtPath(const std::string& path, const std::optional<Dictionary>& meta) const;
    // The whole file on the general pasteboard as kAudioWaveType (main thread).
    bool copyAudioFileAtPathToGeneralPasteboard(const std::string& path, GeneralPasteboard& general) const;

    // The paste from the named board (the version-1 board or a history board) into targets,
    // existing 16-bit mono or stereo WAVE files whose names end in ".wav". The general
    // pasteboard's name is refused here: its items come through the overload below.
    bool pasteAudioFileFromPasteboard(std::string_view board, const std::vector<std::string>& targets,
                                      int32_t loopCount, uint64_t frameOffset,
                                      AudioPasteCallbackDelegate* delegate) const;
    bool pasteAudioFileFromHistoryPasteboard(std::string_view board, const std::vector<std::string>& targets,
                                             int32_t loopCount, uint64_t frameOffset,
                                             AudioPasteCallbackDelegate* delegate) const;
    // The paste of an audio file the general pasteboard held (its items in order): decoded as
    // the audio file reader does, mono or stereo, at 44.1 kHz.
    bool pasteAudioFileFromGeneralPasteboard(const std::vector<GeneralPasteboardItem>& items,
                                             const std::vector<std::string>& targets, int32_t loopCount,
                                             uint64_t frameOffset, AudioPasteCallbackDelegate* delegate) const;

    // The work file of a target: its final ".wav" replaced by "pastetemp.wav"; none when the
    // name does not end in ".wav".
    static std::optional<std::string> workPath(const std::string& target);

    const PasteboardStore& store() const { return store_; }

    class Source;

private:
    void say(const std::string& message) const;
    std::optional<Pasteboard> openBoard(std::string_view name, bool create) const;
    static std::optional<Dictionary> readDictionary(const std::optional<std::string>& xml);
    bool paste(Source& source, const std::vector<std::string>& targets, int32_t loopCount, uint64_t frameOffset,
               AudioPasteCallbackDelegate* delegate) const;

    PasteboardStore store_;
    MessageSink sink_;
};

}  // namespace orvo::library
