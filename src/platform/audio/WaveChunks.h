// The chunks of a RIFF WAVE file: the checked walk to its format and data, and the canonical
// 44-byte header of a PCM file.
//
// How the walk works: after "RIFF", a size and "WAVE", chunks follow as a 4-byte identifier, a
// 32-bit little-endian size and the content, padded to an even length. The walk reads chunk
// headers from byte 12 on, takes the format from "fmt ", skips every other chunk (LIST, fact,
// ...) and stops at the first "data" chunk: the audio is that chunk's content and nothing
// after it. Every size is checked against the file's own length, so a damaged file can neither
// send the walk outside the file nor make chunks after the data count as audio.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvo {

// Where a WAVE file's audio is and what it is, as the file says.
struct WaveLayout {
    static constexpr uint16_t kPcm = 1;
    static constexpr uint16_t kFloat = 3;

    uint16_t formatTag = 0;      // kPcm, kFloat, ...; an extensible format gives its sub-format's
    uint16_t channels = 0;       // at least 1
    uint32_t sampleRate = 0;     // Hz
    uint16_t blockAlign = 0;     // bytes per frame, at least 1
    uint16_t bitsPerSample = 0;
    uint64_t dataOffset = 0;     // the file offset of the data chunk's first byte
    uint64_t dataBytes = 0;      // whole frames of audio, never past the end of the file
    uint64_t dataChunkEnd = 0;   // the offset after the data chunk as declared (padded), bounded by the file

    bool isPcm16() const noexcept { return formatTag == kPcm && bitsPerSample == 16 && blockAlign == channels * 2; }
};

// Reads n bytes at offset of a file or a buffer; false when they are not all there.
class WaveByteSource {
public:
    virtual ~WaveByteSource() = default;
    virtual uint64_t size() const = 0;
    virtual bool readAt(uint64_t offset, void* out, size_t n) const = 0;
};

// The walk over source. None, with error saying why, when it is not a RIFF WAVE file, has no
// usable format chunk before its data, no data chunk, or a data chunk of unknown size
// (0xFFFFFFFF, as streaming writers leave it). A data chunk longer than the file is cut to the
// frames the file holds.
std::optional<WaveLayout> readWaveLayout(const WaveByteSource& source, std::string* error = nullptr);

// The walk over a file's bytes held in memory (a mapped file).
std::optional<WaveLayout> readWaveLayout(std::string_view bytes, std::string* error = nullptr);

// The walk over the file open as fd (read with pread; the file offset is not moved).
std::optional<WaveLayout> readWaveLayoutOfDescriptor(int fd, std::string* error = nullptr);

// The walk over the regular file at path.
std::optional<WaveLayout> readWaveLayoutOfFile(const std::string& path, std::string* error = nullptr);

// The header of a 16-bit PCM WAVE file of channels at sampleRate whose data chunk, right after
// it, holds dataBytes: "RIFF", dataBytes + 36, "WAVE", a 16-byte format chunk, "data", dataBytes.
// dataBytes is limited to kMaxWaveDataBytes, so that the RIFF size fits its 32 bits.
inline constexpr size_t kWaveHeaderBytes = 44;
inline constexpr uint64_t kMaxWaveDataBytes = 0xFFFFFFFFull - 36;
std::array<uint8_t, kWaveHeaderBytes> makeWaveHeader(int32_t channels, uint32_t dataBytes, uint32_t sampleRate = 44100);

}  // namespace orvo
