// The streaming WAVE writer: a temporary file beside the target, filled through a fixed buffer.
#include "platform/audio/WaveFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/audio/AudioFile.h"
#include "platform/base/FileUtil.h"

namespace orvo {

namespace {

constexpr uint32_t kRate = 44100;  // Hz
constexpr uint32_t kChannels = 2;
constexpr uint32_t kFrameBytes = kChannels * 2;  // 16-bit samples
constexpr size_t kHeaderBytes = 44;              // RIFF header, "fmt " chunk of 16 bytes, "data" header

// write tests for a full buffer by equality and adds two bytes at a time, so the size has to be
// one that used_ lands on exactly. 65536 / 4 makes 16384 frames.
static_assert(WaveFileWriter::kBufferBytes % kFrameBytes == 0, "the buffer holds whole frames");

uint8_t* putLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    return p + 2;
}

uint8_t* putLe32(uint8_t* p, uint32_t v) { return putLe16(putLe16(p, v & 0xFFFF), v >> 16); }

// Taking an array of five chars admits only four-letter literals with their terminator; a tag of
// another length does not compile.
uint8_t* putTag(uint8_t* p, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(tag[i]);
    return p;
}

// Fills all 44 bytes in file order, each put returning where the next begins. For 44100 frames
// dataBytes is 176400 and the RIFF size 176436. The count must fit the 32-bit fields, which is why
// write limits the frames first.
void wavHeader(uint8_t (&h)[kHeaderBytes], int64_t frames) {
    const uint32_t dataBytes = static_cast<uint32_t>(frames) * kFrameBytes;
    uint8_t* p = putTag(h, "RIFF");
    p = putLe32(p, 36 + dataBytes);
    p = putTag(p, "WAVE");
    p = putTag(p, "fmt ");
    p = putLe32(p, 16);  // chunk size
    p = putLe16(p, 1);   // PCM
    p = putLe16(p, kChannels);
    p = putLe32(p, kRate);
    p = putLe32(p, kRate * kFrameBytes);  // bytes per second
    p = putLe16(p, kFrameBytes);          // bytes per frame
    p = putLe16(p, 16);                   // bits per sample
    p = putTag(p, "data");
    putLe32(p, dataBytes);
}

// A write may take only part of the data, so the loop goes on from where it stopped. An
// interrupted call is repeated, and a result of 0 counts as failure so that the loop cannot spin.
bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// "a/b.wav" gives "a", "/b.wav" gives "/", and a bare "b.wav" gives ".".
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Why a write into path failed, judged after the fact.
std::string writeFailure(const std::string& path) {
    // The cause is found by looking at the folder and the target, not at errno, so calls made
    // between the failure and this point do not spoil it.
    const std::string dir = folderOf(path);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "the folder " + dir + " does not exist";
    if (::access(dir.c_str(), W_OK) != 0) return "the folder " + dir + " is read-only";
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path + " is a folder";
    return "writing " + path + " failed (the disk may be full)";
}

}  // namespace

WaveFileWriter::WaveFileWriter() = default;

WaveFileWriter::~WaveFileWriter() { discard(); }

bool WaveFileWriter::open(const std::string& path) {
    // An unfinished earlier take is dropped here, before its path and counters are overwritten.
    discard();
    error_.clear();
    frames_ = 0;
    used_ = 0;
    path_ = path;
    try {
        buffer_.resize(kBufferBytes);
    } catch (const std::bad_alloc&) {
        error_ = "there is not enough memory to write " + path;
        return false;
    }
    std::string tmp;
    fd_ = createTempFileFor(path, tmp);
    if (fd_ < 0) {
        error_ = writeFailure(path);
        return false;
    }
    // Set only once the file exists, so discard never unlinks a name this object did not create.
    tmpPath_ = tmp;
    uint8_t header[kHeaderBytes];
    wavHeader(header, 0);  // the sizes are filled in by finish
    if (!writeAll(fd_, header, sizeof header)) {
        fail(writeFailure(path));
        return false;
    }
    return true;
}

bool WaveFileWriter::write(const float* stereo, int64_t frames) {
    if (fd_ < 0) {
        // After a failure the first reason stays in error_, so a caller may go on writing and
        // still read the real cause at the end.
        if (error_.empty()) error_ = "no WAVE file is open";
        return false;
    }
    if (frames < 0 || (frames > 0 && stereo == nullptr) || frames > kMaxWaveFrames - frames_) {
        fail("a take of " + std::to_string(frames_ + frames) + " frames cannot be written as a WAVE file");
        return false;
    }
    for (int64_t i = 0; i < frames * kChannels; ++i) {
        // A full buffer is flushed only when another sample arrives; the remainder waits for
        // finish. On failure flushBuffer has already discarded the take.
        if (used_ == buffer_.size() && !flushBuffer()) return false;
        putLe16(buffer_.data() + used_, static_cast<uint16_t>(floatToPcm16(stereo[i])));
        used_ += 2;
    }
    frames_ += frames;
    return true;
}

bool WaveFileWriter::finish() {
    if (fd_ < 0) {
        if (error_.empty()) error_ = "no WAVE file is open";
        return false;
    }
    if (!flushBuffer()) return false;
    uint8_t header[kHeaderBytes];
    wavHeader(header, frames_);
    // Keep the permissions of the file being replaced; a new file gets the usual 0644.
    struct stat st {};
    // The mask strips the file type and keeps the permission bits: 0100640 becomes 0640.
    const mode_t mode = ::stat(path_.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    // The header is rewritten in place at offset 0, over the placeholder from open. From here each
    // step runs only if those before it succeeded, and fsync precedes rename so that path never
    // names content that has not been synced.
    bool ok = ::pwrite(fd_, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    ok = ok && ::fchmod(fd_, mode) == 0;
    ok = ok && ::fsync(fd_) == 0;
    // close stands first in the condition so that it runs even after a failed step. fd_ is then
    // cleared, or discard would close the same number again.
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    ok = ok && ::rename(tmpPath_.c_str(), path_.c_str()) == 0;
    if (!ok) {
        fail(writeFailure(path_));
        return false;
    }
    // The temporary name is gone after the rename; clearing it keeps a later discard from
    // unlinking anything.
    tmpPath_.clear();
    // Make the rename itself durable.
    const int dfd = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Both fields are reset, so repeated calls do nothing more. error_ is left alone, which lets fail
// set the reason first.
void WaveFileWriter::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tmpPath_.empty()) ::unlink(tmpPath_.c_str());
    tmpPath_.clear();
}

bool WaveFileWriter::flushBuffer() {
    if (used_ > 0 && !writeAll(fd_, buffer_.data(), used_)) {
        fail(writeFailure(path_));
        return false;
    }
    used_ = 0;
    return true;
}

void WaveFileWriter::fail(const std::string& why) {
    error_ = why;
    discard();
}

}  // namespace orvo
