// Audio files: decoding any file libsndfile reads to 44.1 kHz 16-bit stereo, and WAVE writing.
//
// How decoding works: libsndfile reads the file in blocks of kBlockFrames as 16-bit samples
// (sf_readf_short: integer and compressed formats scaled to 16 bits, 16-bit files exactly; float
// files are read as floats and rounded, since libsndfile would not scale them), output channel c
// takes file channel c mod the file's channel count (a mono file fills both channels of stereo
// output), and libsamplerate converts other rates to 44,100 Hz, each sample rounded back to 16
// bits (limited to the 16-bit range, so loud files clip rather than wrap). A 16-bit 44.1 kHz
// file thus decodes to exactly its own samples, without passing through floats.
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
    bool linearPcm = false;      // uncompressed integer or float samples (WAVE, AIFF, ...), not FLAC or Ogg
    int32_t bitsPerSample = 0;   // of linear PCM; 0 for compressed formats
};

// The file's length, rate, channels and sample format; none when it cannot be read as audio (error, when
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

    // The frames read: always stereo, or the file's own channels (files of 1 or 2 channels only).
    enum class Output { kStereo, kSourceChannels };

    // Opens a regular file that libsndfile reads. False, with error() saying why, otherwise
    // (with kSourceChannels also for a file of more than 2 channels).
    bool open(const std::string& path, Output output = Output::kStereo);
    void close();

    const AudioFileInfo& info() const;

    // Samples per frame read: 2, or the file's channels with kSourceChannels; 0 when not open.
    int32_t channels() const;

    // Reads up to frames frames (frames x channels() samples, interleaved) into out: the count
    // read, 0 at the end of the file, -1 when reading fails (error() says why).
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

// Converts the audio file at source to a 16-bit stereo 44.1 kHz WAVE file at target (an old
// file there is replaced once the new one is whole), decoding as AudioFileReader does and
// writing 16-bit frames with libsndfile. A read or write that fails midway ends the conversion:
// what was written is removed, nothing is left at target's temporary name, an old file at
// target stays as it was, and the result says why.
WaveWriteResult convertToStereoWave(const std::string& source, const std::string& target);

// The largest take a WAVE file holds (its sizes are 32-bit): about 6.7 hours at 44.1 kHz.
inline constexpr int64_t kMaxWaveFrames = (0xFFFFFFFFll - 36) / 4;

}  // namespace orvo
