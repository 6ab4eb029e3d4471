// A 16-bit PCM WAVE file read and written at byte positions of its audio data.
//
// How it works: open walks the chunks (readWaveLayout) and keeps where the data chunk is;
// positions count bytes from the first byte of audio, as 64-bit numbers. Writing at a position
// past the end of the audio extends it, the gap reading as zeros. Chunks that followed the data
// chunk are held aside at the first write and put back after the audio at close, which also
// sets the RIFF and data sizes; until then the sizes in the file are stale.
#pragma once

#include <cstdint>
#include <string>

#include "platform/audio/WaveChunks.h"

namespace orvo {

class Pcm16WaveFile {
public:
    enum class Mode { kRead, kReadWrite };

    static constexpr int32_t kMaxChannels = 8;
    // Chunks after the data chunk that a writer holds aside; a file with more cannot be written.
    static constexpr uint64_t kMaxTrailingBytes = uint64_t{1} << 20;

    Pcm16WaveFile() = default;
    ~Pcm16WaveFile();  // closes, as close() does
    Pcm16WaveFile(const Pcm16WaveFile&) = delete;
    Pcm16WaveFile& operator=(const Pcm16WaveFile&) = delete;

    // Opens an existing 16-bit PCM WAVE file of 1 to kMaxChannels channels at any rate. False,
    // with error() saying why, for anything else.
    bool open(const std::string& path, Mode mode);

    // Makes a new empty file at path (an old file there is replaced) with the canonical 44-byte
    // header, open for reading and writing.
    bool create(const std::string& path, int32_t channels, uint32_t sampleRate = 44100);

    // Writes back the sizes (and the chunks held aside) when the file was written, syncs it and
    // closes it. False when that fails; the file is closed either way. True when nothing is open.
    bool close();

    bool isOpen() const noexcept { return fd_ >= 0; }
    int32_t channels() const noexcept { return layout_.channels; }
    uint32_t sampleRate() const noexcept { return layout_.sampleRate; }
    uint64_t dataBytes() const noexcept { return layout_.dataBytes; }
    int64_t frames() const noexcept { return static_cast<int64_t>(layout_.dataBytes / layout_.blockAlign); }

    // Reads up to bytes of audio from position: the count (0 at or past the end), -1 on an error.
    int64_t readAt(uint64_t position, void* out, size_t bytes);

    // Writes bytes of audio at position. False (error() says why, the audio as it was before this
    // call) when the file is read-only, the audio would pass kMaxWaveDataBytes or writing fails.
    bool writeAt(uint64_t position, const void* data, size_t bytes);

    const std::string& error() const noexcept { return error_; }

private:
    bool fail(const std::string& why);
    bool holdTrailingChunks();

    int fd_ = -1;
    bool writable_ = false;
    bool written_ = false;      // the sizes in the file must be set at close
    bool tailHeld_ = false;     // trailing chunks are in tail_, cut from the file
    WaveLayout layout_;
    std::string tail_;          // the chunks that followed the data chunk
    std::string path_;
    std::string error_;
};

}  // namespace orvo
