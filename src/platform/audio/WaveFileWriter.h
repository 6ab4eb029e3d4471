// A 16-bit stereo 44.1 kHz WAVE file written block by block, crash-safe.
//
// How it works: open creates a temporary file beside path and writes a header with empty sizes;
// write converts each block (floatToPcm16) through a fixed buffer, so memory stays the same
// whatever the length; finish fills in the sizes, flushes and syncs the file and renames it over
// path. Until finish succeeds nothing at path changes: a failed write, a failed finish, discard
// or the destructor deletes the temporary file, and an old file at path stays as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvo {

class WaveFileWriter {
public:
    static constexpr size_t kBufferBytes = 64 * 1024;  // bytes gathered before each write(2)

    WaveFileWriter();
    ~WaveFileWriter();
    WaveFileWriter(const WaveFileWriter&) = delete;
    WaveFileWriter& operator=(const WaveFileWriter&) = delete;

    // Starts a file that finish puts at path. False, with error() saying why, when the temporary
    // file cannot be created or written.
    bool open(const std::string& path);

    // Appends frames of interleaved stereo floats. False (the take is discarded, error() says
    // why) on a write failure or when the file would pass kMaxWaveFrames.
    bool write(const float* stereo, int64_t frames);

    // Completes the file and renames it over path. False (the take is discarded) on failure.
    bool finish();

    // Deletes the temporary file; path is left as it was.
    void discard();

    int64_t frames() const { return frames_; }
    const std::string& error() const { return error_; }

private:
    bool flushBuffer();
    void fail(const std::string& why);

    std::string path_;
    std::string tmpPath_;
    int fd_ = -1;
    int64_t frames_ = 0;
    std::vector<uint8_t> buffer_;  // kBufferBytes, allocated by open
    size_t used_ = 0;
    std::string error_;
};

}  // namespace orvo
