// Reading and writing a 16-bit PCM WAVE file's audio at byte positions.
#include "platform/audio/Pcm16WaveFile.h"

#include "platform/base/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvo {
namespace {

// Turns byte positions in the audio into file offsets by adding layout_.dataOffset, and treats
// layout_.dataBytes as the true audio length while a file is open. open and create fill in the
// layout. The first writeAt on an opened file goes through holdTrailingChunks, which leaves the
// file ending with its audio, so later writes can extend it freely. close then lays out the final
// file from layout_ and tail_. There is no locking, so calls on one object must not overlap.
constexpr uint64_t kMaxRiffSize = 0xFFFFFFFFull;

// The helper's result is an error number, 0 for success. Storing it in errno lets callers report
// it like a failed system call.
bool preadAll(int fd, void* out, size_t n, uint64_t offset) {
    const int32_t err = readAllAt(fd, out, n, offset);
    errno = err;
    return err == 0;
}

bool pwriteAll(int fd, const void* data, size_t n, uint64_t offset) {
    const int32_t err = writeAllAt(fd, data, n, offset);
    errno = err;
    return err == 0;
}

// Stores the low byte first whatever the host's byte order, as RIFF sizes need: 44100 (0xAC44)
// becomes 44 AC 00 00.
bool putU32At(int fd, uint64_t offset, uint32_t v) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
    return pwriteAll(fd, bytes, sizeof bytes, offset);
}

}  // namespace

// The result of close is lost here; a caller that must know whether the sizes reached the disk
// calls close itself.
Pcm16WaveFile::~Pcm16WaveFile() { close(); }

bool Pcm16WaveFile::fail(const std::string& why) {
    error_ = why;
    return false;
}

bool Pcm16WaveFile::open(const std::string& path, Mode mode) {
    close();
    error_.clear();
    path_ = path;
    writable_ = mode == Mode::kReadWrite;
    const int fd = ::open(path.c_str(), (writable_ ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail("cannot open " + path + ": " + std::strerror(errno));
    std::string why;
    const auto layout = readWaveLayoutOfDescriptor(fd, &why);
    if (!layout || !layout->isPcm16() || layout->channels > kMaxChannels) {
        ::close(fd);
        return fail(path + (layout ? std::string(" is not a 16-bit PCM WAVE file of 1 to ") + std::to_string(kMaxChannels) +
                                         " channels"
                                   : ": " + why));
    }
    // Regular files never wait; the flag only kept the open from waiting on a FIFO.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // fd_ and layout_ change only once the file has passed every check, so after a failed open the
    // object counts as closed.
    fd_ = fd;
    layout_ = *layout;
    written_ = tailHeld_ = false;
    tail_.clear();
    return true;
}

bool Pcm16WaveFile::create(const std::string& path, int32_t channels, uint32_t sampleRate) {
    close();
    error_.clear();
    path_ = path;
    if (channels < 1 || channels > kMaxChannels || sampleRate == 0) {
        return fail("a WAVE file of " + std::to_string(channels) + " channels at " + std::to_string(sampleRate) +
                    " Hz cannot be made");
    }
    // O_TRUNC empties an existing file, while O_NOFOLLOW makes the open fail when the last part of
    // the path is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
    if (fd < 0) return fail("cannot create " + path + ": " + std::strerror(errno));
    const auto header = makeWaveHeader(channels, 0, sampleRate);
    if (!pwriteAll(fd, header.data(), header.size(), 0)) {
        // Kept now because closing and unlinking may change errno before the message is built.
        const int err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return fail("cannot write " + path + ": " + std::strerror(err));
    }
    fd_ = fd;
    writable_ = true;
    // A new file has no chunks to hold aside, so writeAt skips that step. written_ makes close set
    // the sizes even if no audio follows.
    written_ = tailHeld_ = true;
    tail_.clear();
    layout_ = WaveLayout{};
    layout_.formatTag = WaveLayout::kPcm;
    layout_.channels = static_cast<uint16_t>(channels);
    layout_.sampleRate = sampleRate;
    layout_.blockAlign = static_cast<uint16_t>(channels * 2);
    layout_.bitsPerSample = 16;
    layout_.dataOffset = layout_.dataChunkEnd = kWaveHeaderBytes;
    return true;
}

bool Pcm16WaveFile::holdTrailingChunks() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail("cannot read " + path_ + ": " + std::strerror(errno));
    const uint64_t fileBytes = static_cast<uint64_t>(st.st_size);
    // A data chunk may claim to end past the file's real end. With dataChunkEnd 1001 and 900 bytes
    // in the file, the tail starts at 900 and is empty; without the minimum, the unsigned
    // subtraction below would wrap.
    const uint64_t tailStart = std::min(layout_.dataChunkEnd, fileBytes);
    if (fileBytes - tailStart > kMaxTrailingBytes) {
        return fail(path_ + " has " + std::to_string(fileBytes - tailStart) + " bytes of chunks after its audio; at most " +
                    std::to_string(kMaxTrailingBytes) + " are kept when it is written");
    }
    std::string tail(fileBytes - tailStart, '\0');
    // The chunks must be in memory before the file is cut, so a failed read leaves the file
    // unchanged.
    if (!tail.empty() && !preadAll(fd_, tail.data(), tail.size(), tailStart)) {
        return fail("cannot read " + path_ + ": " + std::strerror(errno));
    }
    // From here the file ends with the audio (a partial last frame and the pad byte are dropped).
    if (::ftruncate(fd_, static_cast<off_t>(layout_.dataOffset + layout_.dataBytes)) != 0) {
        return fail("cannot write " + path_ + ": " + std::strerror(errno));
    }
    // Set only after the cut has succeeded; after a failure the next writeAt tries again.
    tail_ = std::move(tail);
    tailHeld_ = true;
    written_ = true;
    return true;
}

int64_t Pcm16WaveFile::readAt(uint64_t position, void* out, size_t bytes) {
    if (fd_ < 0) {
        fail("no WAVE file is open");
        return -1;
    }
    if (position >= layout_.dataBytes || bytes == 0) return 0;
    // The check above keeps this subtraction from wrapping. With 1000 bytes of audio, a request
    // for 64 at position 990 gives 10.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, layout_.dataBytes - position));
    auto* dst = static_cast<uint8_t*>(out);
    size_t got = 0;
    while (got < n) {
        // pread may deliver less than asked, so the loop moves both the target and the offset on
        // by what has arrived.
        const ssize_t r = ::pread(fd_, dst + got, n - got, static_cast<off_t>(layout_.dataOffset + position + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            fail("cannot read " + path_ + ": " + std::strerror(errno));
            return -1;
        }
        if (r == 0) break;  // the file was cut short under us
        got += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(got);
}

bool Pcm16WaveFile::writeAt(uint64_t position, const void* data, size_t bytes) {
    if (fd_ < 0) return fail("no WAVE file is open");
    if (!writable_) return fail(path_ + " is open for reading only");
    if (position > UINT64_MAX - bytes) return fail("a write position past every WAVE file's end");
    // The audio length after this write; it stays the same when the write lies wholly inside the
    // existing audio.
    const uint64_t end = std::max(layout_.dataBytes, position + bytes);
    const uint64_t fileEnd = layout_.dataOffset + end + (end & 1) + tail_.size();
    // end is tested first, so a fileEnd that wrapped for a huge position is never relied on. The
    // RIFF size leaves out the file's first 8 bytes, hence the subtraction.
    if (end > kMaxWaveDataBytes || fileEnd - 8 > kMaxRiffSize) {
        return fail("a WAVE file holds at most " + std::to_string(kMaxWaveDataBytes) + " bytes of audio");
    }
    // Comes after the checks above, so a write they refuse leaves the file untouched.
    if (!tailHeld_ && !holdTrailingChunks()) return false;
    // An empty write past the end still extends the audio: with 1000 bytes present, position 1200
    // adds 200 zero bytes.
    if (bytes == 0 && position <= layout_.dataBytes) return true;
    const uint64_t before = layout_.dataBytes;
    // Extending the file first makes the gap before position read as zeros.
    if (position > before && ::ftruncate(fd_, static_cast<off_t>(layout_.dataOffset + position)) != 0) {
        return fail("cannot write " + path_ + ": " + std::strerror(errno));
    }
    if (!pwriteAll(fd_, data, bytes, layout_.dataOffset + position)) {
        const int err = errno;
        // Cuts off whatever the failed write appended; dataBytes has not been raised yet, so it
        // still matches before.
        if (::ftruncate(fd_, static_cast<off_t>(layout_.dataOffset + before)) != 0) {
            // The length stays as the failed write left it; the sizes at close still say before.
        }
        return fail("cannot write " + path_ + ": " + std::strerror(err));
    }
    layout_.dataBytes = end;
    return true;
}

bool Pcm16WaveFile::close() {
    if (fd_ < 0) return true;
    bool ok = true;
    if (written_) {
        // For dataOffset 44, 1301 bytes of audio and a 20-byte tail, the pad byte goes to 1345,
        // the tail to 1346, and the file ends at 1366 with a RIFF size of 1358.
        const uint64_t dataEnd = layout_.dataOffset + layout_.dataBytes;
        const uint64_t tailAt = dataEnd + (layout_.dataBytes & 1);
        const uint64_t fileEnd = tailAt + tail_.size();
        const uint8_t pad = 0;
        // The chain stops at the first failure, so errno below belongs to that step. The data size
        // field sits in the 4 bytes just before the audio, and the RIFF size at offset 4.
        ok = ((layout_.dataBytes & 1) == 0 || pwriteAll(fd_, &pad, 1, dataEnd)) &&
             (tail_.empty() || pwriteAll(fd_, tail_.data(), tail_.size(), tailAt)) &&
             ::ftruncate(fd_, static_cast<off_t>(fileEnd)) == 0 &&
             putU32At(fd_, layout_.dataOffset - 4, static_cast<uint32_t>(layout_.dataBytes)) &&
             putU32At(fd_, 4, static_cast<uint32_t>(fileEnd - 8)) && ::fsync(fd_) == 0;
        if (!ok) fail("cannot complete " + path_ + ": " + std::strerror(errno));
    }
    // An earlier failure keeps its message; an error from closing is reported only when all went
    // well before.
    if (::close(fd_) != 0 && ok) ok = fail("cannot complete " + path_ + ": " + std::strerror(errno));
    fd_ = -1;
    tail_.clear();
    written_ = tailHeld_ = false;
    return ok;
}

}  // namespace orvo
