// The checked walk over a WAVE file's chunks, and the canonical PCM header.
#include "platform/audio/WaveChunks.h"

#include "platform/base/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvo {
namespace {

// As a data chunk's size this means the length was never filled in, so the walk refuses it instead
// of taking the rest of the file as audio.
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;
constexpr uint16_t kExtensible = 0xFFFE;
constexpr uint32_t kMinFormatBytes = 16;
constexpr uint32_t kExtensibleFormatBytes = 40;  // with the extension: the sub-format's GUID at 24

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened to 32 unsigned bits before its shift, because a plain int would overflow on
// a top byte of 0x80 or more.
uint32_t u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

class BufferSource final : public WaveByteSource {
public:
    explicit BufferSource(std::string_view bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool readAt(uint64_t offset, void* out, size_t n) const override {
        // The offset is tested first so that the subtraction cannot wrap, and no sum is formed
        // that a huge n could overflow. With 100 bytes held, 8 bytes at offset 96 are refused
        // because only 4 remain.
        if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
        std::memcpy(out, bytes_.data() + offset, n);
        return true;
    }

private:
    std::string_view bytes_;
};

class FileSource final : public WaveByteSource {
public:
    // Borrows fd and does not close it, so the descriptor must stay open while this object is
    // read. The size is the one taken before the walk.
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t size() const override { return size_; }
    bool readAt(uint64_t offset, void* out, size_t n) const override { return readAllAt(fd_, out, n, offset) == 0; }

private:
    int fd_;
    uint64_t size_;
};

// Gives every refusal of the walk one form: the reason goes to error if the caller passed one, and
// the result is empty.
std::optional<WaveLayout> refuse(std::string* error, const char* why) {
    if (error != nullptr) *error = why;
    return std::nullopt;
}

}  // namespace

std::optional<WaveLayout> readWaveLayout(const WaveByteSource& source, std::string* error) {
    const uint64_t fileBytes = source.size();
    uint8_t riff[12];
    if (!source.readAt(0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return refuse(error, "not a RIFF WAVE file");
    }
    WaveLayout layout;
    bool haveFormat = false;
    uint64_t at = 12;
    // Eight bytes are one chunk header. Since at + 8 never exceeds fileBytes inside the loop,
    // fileBytes - content below cannot go negative.
    while (at + 8 <= fileBytes) {
        uint8_t head[8];
        if (!source.readAt(at, head, sizeof head)) break;
        const uint32_t size = u32(head + 4);
        const uint64_t content = at + 8;
        if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFormat) return refuse(error, "the data chunk comes before any format chunk");
            if (size == kUnknownSize) return refuse(error, "the data chunk's size is not known (0xFFFFFFFF)");
            // Suppose content is 44, size is 1001, blockAlign is 4 and the file is long enough.
            // Then held is 1001, dataBytes drops the odd byte to give 1000, and dataChunkEnd is 44
            // + 1001 + 1 = 1046. The remainder is defined because a format with a zero blockAlign
            // was refused earlier.
            const uint64_t held = std::min<uint64_t>(size, fileBytes - content);
            layout.dataOffset = content;
            layout.dataBytes = held - held % layout.blockAlign;
            layout.dataChunkEnd = std::min<uint64_t>(content + size + (size & 1), fileBytes);
            if (error != nullptr) error->clear();
            return layout;
        }
        // Only the first format chunk counts; a later one is stepped over like an unknown chunk.
        if (std::memcmp(head, "fmt ", 4) == 0 && !haveFormat) {
            uint8_t fmt[kExtensibleFormatBytes];
            // The cap keeps a longer chunk from overrunning fmt, while a shorter one, say 18
            // bytes, is read only as far as it goes.
            const uint32_t want = std::min(size, kExtensibleFormatBytes);
            if (size < kMinFormatBytes || !source.readAt(content, fmt, want)) {
                return refuse(error, "the format chunk is cut short");
            }
            layout.formatTag = u16(fmt);
            layout.channels = u16(fmt + 2);
            layout.sampleRate = u32(fmt + 4);
            layout.blockAlign = u16(fmt + 12);
            layout.bitsPerSample = u16(fmt + 14);
            // Offset 24 is filled only when all 40 bytes were read, hence the size test. A shorter
            // extensible chunk keeps the tag 0xFFFE.
            if (layout.formatTag == kExtensible && size >= kExtensibleFormatBytes) layout.formatTag = u16(fmt + 24);
            if (layout.channels == 0 || layout.blockAlign == 0) {
                return refuse(error, "the format chunk gives no channels or no frame size");
            }
            haveFormat = true;
        }
        // The next chunk; one that claims more than the file holds ends the walk.
        at = content + size + (size & 1);
    }
    // Reached when no further chunk header fits, a header cannot be read, or a chunk's claimed
    // size carried the walk past the end.
    return refuse(error, "the file has no data chunk");
}

std::optional<WaveLayout> readWaveLayout(std::string_view bytes, std::string* error) {
    return readWaveLayout(BufferSource(bytes), error);
}

std::optional<WaveLayout> readWaveLayoutOfDescriptor(int fd, std::string* error) {
    struct stat st {};
    // Only a regular file has an st_size that bounds the walk, so pipes and devices stop here. The
    // caller keeps ownership of fd.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return refuse(error, "not a file");
    return readWaveLayout(FileSource(fd, static_cast<uint64_t>(st.st_size)), error);
}

std::optional<WaveLayout> readWaveLayoutOfFile(const std::string& path, std::string* error) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the regular-file test
    // that follows then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (error != nullptr) *error = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::optional<WaveLayout> layout = readWaveLayoutOfDescriptor(fd, error);
    ::close(fd);
    return layout;
}

std::array<uint8_t, kWaveHeaderBytes> makeWaveHeader(int32_t channels, uint32_t dataBytes, uint32_t sampleRate) {
    std::array<uint8_t, kWaveHeaderBytes> h{};
    const uint32_t frameBytes = static_cast<uint32_t>(channels) * 2;
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 44 - 8 = 36. With dataBytes at
    // kMaxWaveDataBytes the sum is exactly 0xFFFFFFFF.
    put32(h.data() + 4, dataBytes + 36);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(h.data() + 16, 16);
    put16(h.data() + 20, WaveLayout::kPcm);
    put16(h.data() + 22, static_cast<uint32_t>(channels));
    put32(h.data() + 24, sampleRate);
    // Bytes per second: stereo at 44100 Hz gives 44100 * 4 = 176400.
    put32(h.data() + 28, sampleRate * frameBytes);
    put16(h.data() + 32, frameBytes);
    put16(h.data() + 34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    put32(h.data() + 40, dataBytes);
    return h;
}

}  // namespace orvo
