// Audio files: decoding any file libsndfile reads to 44.1 kHz 16-bit stereo, and WAVE writing.
//
// How decoding works: libsndfile reads the file in blocks of kBlockFrames as floats (16-bit and
// 8-bit files exactly), output channel c takes file channel c mod the file's channel count (a
// mono file fills both), libsamplerate converts other rates to 44,100 Hz, and each sample is
// rounded to 16 bits (limited to the 16-bit range, so loud float files clip rather than wrap).
// A 16-bit stereo 44.1 kHz file thus decodes to exactly its own samples.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvo {

// A sample of the sample buffer as a 16-bit sample of a WAVE file: the integer part (toward
// zero) of sample x 32767, the sample first limited to -1..1; NaN gives 0. So 1 gives 32767,
// 0.5 gives 16383, -1 gives -32767.
int16_t floatToPcm16(float sample) noexcept;

// A decoder's float sample (libsndfile's and libmpg123's scale: a 16-bit sample s reads as
// s / 32768) rounded to 16 bits, limited to the 16-bit range; NaN gives 0.
int16_t decodedToPcm16(float x) noexcept;

// A decoded 16-bit sample as the float the sample buffer holds: sample / 32767.
float pcm16ToFloat(int16_t sample) noexcept;

// What a file holds, as the file says.
struct AudioFileInfo {
    int64_t frames = 0;          // frames at the file's own rate (an estimate for some MP3 files)
    int32_t sampleRate = 0;      // Hz
    int32_t channels = 0;
    int64_t decodedFrames = 0;   // about how many 44.1 kHz frames it decodes to
};

// The file's length, rate and channels; none when it cannot be read as audio (error, when
// given, says why in plain words).
std::optional<AudioFileInfo> probeAudioFile(const std::string& path, std::string* error = nullptr);

// Reads a file as 44.1 kHz 16-bit stereo frames, block by block.
class AudioFileReader {
public:
    static constexpr uint32_t kBlockFrames = 512;  // file frames read at a time
    static constexpr int32_t kMaxChannels = 256;   // files with more channels are refused
    static constexpr int32_t kMinSampleRate = 1000;    // Hz; slower files are refused
    static constexpr int32_t kMaxSampleRate = 768000;  // Hz; faster files are refused

    AudioFileReader();
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Opens a regular file that libsndfile reads. False, with error() saying why, otherwise.
    bool open(const std::string& path);
    void close();

    const AudioFileInfo& info() const;

    // Reads up to frames stereo frames (frames x 2 samples) into out: the count read, 0 at the
    // end of the file, -1 when reading fails (error() says why).
    int64_t read(int16_t* out, int64_t frames);

    const std::string& error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct AudioDecodeResult {
    bool ok = false;
    int64_t frames = 0;      // stereo frames written to the buffer (also when it failed midway)
    bool truncated = false;  // the file holds more than the buffer took
    std::string error;       // plain words, when it failed
};

// Decodes the file into out as interleaved stereo floats (pcm16ToFloat of the 16-bit frames),
// at most maxFrames frames: a longer file is cut there. Nothing is written when the file does
// not open; an empty audio file succeeds with 0 frames.
AudioDecodeResult decodeAudioFile(const std::string& path, float* out, int64_t maxFrames);

struct WaveWriteResult {
    bool ok = false;
    std::string error;  // plain words, when it failed
};

// Writes frames of interleaved stereo floats as a 16-bit PCM WAVE file (44,100 Hz, 2 channels,
// a format and a data chunk; floatToPcm16 for each sample). Crash-safe: the file is written to
// a temporary file in the same folder, flushed and renamed over path; on any failure the
// temporary file is deleted, an old file at path stays as it was, and the result says so.
// (WaveFileWriter does the same block by block, for takes that are not held in memory.)
WaveWriteResult writeWaveFile(const std::string& path, const float* stereo, int64_t frames);

// The largest take a WAVE file holds (its sizes are 32-bit): about 6.7 hours at 44.1 kHz.
inline constexpr int64_t kMaxWaveFrames = (0xFFFFFFFFll - 36) / 4;

}  // namespace orvo
