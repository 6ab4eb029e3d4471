// Audio file decoding (libsndfile, libsamplerate) and 16-bit stereo WAVE writing.
#include "platform/audio/AudioFile.h"

#include <fcntl.h>

#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/WaveFileWriter.h"
#include "platform/base/FileUtil.h"

namespace orvo {

namespace {

// Decodes audio files to 16-bit frames at 44,100 Hz and writes such frames out as WAVE files. A
// file passes through one gate, openSoundFile, which checks its type, channel count and rate;
// AudioFileReader then pulls it block by block, directly when the rate already fits and through a
// rate converter when it does not. The whole-file functions at the end are loops over that reader,
// or a thin use of WaveFileWriter. Positions, buffers and the error text live in the reader's
// Impl, so open() has to succeed before read() gives frames.
constexpr int32_t kRate = 44100;     // Hz of every decoded and written frame
constexpr int32_t kChannels = 2;
constexpr int kImportConverter = SRC_SINC_MEDIUM_QUALITY;  // about 121 dB signal-to-noise

// Opens path for reading when it is a regular file libsndfile reads; error says why otherwise.
SNDFILE* openSoundFile(const std::string& path, SF_INFO& info, std::string& error) {
    // Opened without waiting and checked on the descriptor: opening a FIFO or a device for
    // reading could block, also one put in the file's place after a listing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + " is not a file";
        return nullptr;
    }
    // Reads of a regular file never wait; the flag is dropped so that libsndfile sees a plain one.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // libsndfile wants the format field zero when opening for reading, so whatever the caller left
    // in info is cleared first.
    info = SF_INFO{};
    // SF_TRUE hands the descriptor to libsndfile: from here sf_close(file) closes it too, and it
    // must not be closed separately.
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (file == nullptr) {
        error = path + " is not an audio file that can be read (" + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    // The limits bound what open() derives from them: block buffers of at most 512 x 256 = 131072
    // samples, and conversion ratios from 44100 / 768000 (about 0.057) to 44100 / 1000 = 44.1,
    // inside the 1/256 to 256 that libsamplerate accepts.
    if (info.channels < 1 || info.channels > AudioFileReader::kMaxChannels) {
        error = path + " has " + std::to_string(info.channels) + " channels; at most " +
                std::to_string(AudioFileReader::kMaxChannels) + " are read";
    } else if (info.samplerate < AudioFileReader::kMinSampleRate || info.samplerate > AudioFileReader::kMaxSampleRate) {
        error = path + " has a sample rate of " + std::to_string(info.samplerate) + " Hz, which is not read";
    } else {
        return file;
    }
    // Only the two refusals above get here; an accepted file has been returned still open, and the
    // caller owns it.
    sf_close(file);
    return nullptr;
}

// Scales a length by kRate / rate and rounds: 48000 frames at 48000 Hz give 44100, 1000 frames at
// 22050 Hz give 2000. An unknown or empty length gives 0.
int64_t decodedLength(int64_t frames, int32_t rate) {
    if (rate <= 0 || frames <= 0) return 0;
    const double n = std::round(static_cast<double>(frames) * kRate / rate);
    // Casting a double beyond the int64_t range is undefined, so huge lengths are capped before
    // the cast.
    return n >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(n);
}

// The container type and the sample sub-format are judged apart: a 24-bit WAVE file gives
// linearPcm with 24 bits, a 24-bit FLAC file finds 24 in the switch but ends as compressed with 0
// bits.
AudioFileInfo infoOf(const SF_INFO& sf) {
    AudioFileInfo info;
    info.frames = sf.frames;
    info.sampleRate = sf.samplerate;
    info.channels = sf.channels;
    info.decodedFrames = decodedLength(sf.frames, sf.samplerate);
    const int major = sf.format & SF_FORMAT_TYPEMASK;
    // FLAC keeps the width of its samples in the sub-format, but its data are compressed.
    const bool compressed = major == SF_FORMAT_FLAC || major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG;
    int32_t bits = 0;
    switch (sf.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: bits = 8; break;
    case SF_FORMAT_PCM_16: bits = 16; break;
    case SF_FORMAT_PCM_24: bits = 24; break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: bits = 32; break;
    case SF_FORMAT_DOUBLE: bits = 64; break;
    // Sub-formats without a plain sample width, such as mu-law or ADPCM, keep bits at 0 and so do
    // not count as linear PCM, even in a WAVE file.
    default: break;
    }
    info.linearPcm = !compressed && bits != 0;
    info.bitsPerSample = info.linearPcm ? bits : 0;
    return info;
}

}  // namespace

// The limits are tested before the conversion, since 1.0 scales to 32768, one more than int16_t
// holds; it becomes 32767. 0.5 gives 16384 and -1.0 gives exactly -32768.
int16_t decodedToPcm16(float x) noexcept {
    if (std::isnan(x)) return 0;
    const float v = x * 32768.0f;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(std::lrintf(v));
}

int16_t floatToPcm16(float sample) noexcept {
    // std::clamp passes NaN through, and converting NaN to an integer is undefined, so it is
    // caught first.
    if (std::isnan(sample)) return 0;
    const float limited = std::clamp(sample, -1.0f, 1.0f);
    return static_cast<int16_t>(limited * 32767.0f);  // truncates toward zero
}

// The divisor differs from the 32768 of decodedToPcm16: 32767 maps to exactly 1.0, while -32768
// lands slightly below -1, at about -1.00003.
float pcm16ToFloat(int16_t sample) noexcept { return static_cast<float>(sample / 32767.0); }

std::optional<AudioFileInfo> probeAudioFile(const std::string& path, std::string* error) {
    SF_INFO sf{};
    std::string why;
    SNDFILE* file = openSoundFile(path, sf, why);
    if (file == nullptr) {
        if (error != nullptr) *error = why;
        return std::nullopt;
    }
    // The header has been parsed into sf by now, so the file can be closed before infoOf reads the
    // copy.
    sf_close(file);
    if (error != nullptr) error->clear();
    return infoOf(sf);
}

// The reader's state. Counts and positions are in frames, while the vectors hold samples, so every
// index is multiplied by a channel count.
struct AudioFileReader::Impl {
    ~Impl() { close(); }

    // Leaves error untouched, because open() sets the reason and then calls close() on its failure
    // paths. May be called repeatedly: both handles are null after the first time.
    void close() {
        if (file != nullptr) sf_close(file);
        file = nullptr;
        if (converter != nullptr) converter = src_delete(converter);
        info = AudioFileInfo{};
        outChannels = 0;
    }

    // Reads up to kBlockFrames file frames into inBlock as outChannels 16-bit samples a frame
    // (channel c from file channel c mod the file's channels): the count, 0 at the end, -1 on
    // an error.
    int64_t readBlock() {
        sf_count_t got = 0;
        if (readsFloats) {
            got = sf_readf_float(file, floatBlock.data(), AudioFileReader::kBlockFrames);
            // Covers all the file's channels, not just the output's, because the channel mapping
            // below reads fileBlock in the file's layout.
            for (sf_count_t i = 0; i < got * info.channels; ++i) fileBlock[i] = decodedToPcm16(floatBlock[i]);
        } else {
            got = sf_readf_short(file, fileBlock.data(), AudioFileReader::kBlockFrames);
        }
        if (got <= 0) {
            // A count of 0 can mean the end or a failure; only the library's error state tells
            // them apart.
            if (sf_error(file) != SF_ERR_NO_ERROR) {
                error = std::string("reading the audio file failed: ") + sf_strerror(file);
                return -1;
            }
            return 0;
        }
        const int32_t fc = info.channels;
        const int32_t oc = outChannels;
        for (sf_count_t i = 0; i < got; ++i) {
            // With a mono file c % 1 is 0, so left and right both take channel 0; with four
            // channels and stereo output, channels 0 and 1 are taken and the others dropped.
            for (int32_t c = 0; c < oc; ++c) inBlock[i * oc + c] = fileBlock[i * fc + c % fc];
        }
        return got;
    }

    // Serves requests of any size from blocks of 512: asking for 1000 frames takes one whole block
    // and 488 frames of the next, and the other 24 wait in inBlock for the next call. A read error
    // returns -1 even when some frames have already been copied.
    int64_t readDirect(int16_t* out, int64_t frames) {
        const int32_t oc = outChannels;
        int64_t done = 0;
        while (done < frames) {
            if (inPos == inCount) {
                const int64_t got = readBlock();
                if (got < 0) return -1;
                if (got == 0) break;
                inCount = got;
                inPos = 0;
            }
            const int64_t n = std::min(inCount - inPos, frames - done);
            std::memcpy(out + done * oc, inBlock.data() + inPos * oc, static_cast<size_t>(n * oc) * sizeof(int16_t));
            inPos += n;
            done += n;
        }
        return done;
    }

    // Each pass hands out converted frames if there are any, else refills the input if it is used
    // up, then runs the converter once. Frames left over in inBlock or outBlock stay for the next
    // call.
    int64_t readConverted(int16_t* out, int64_t frames) {
        const int32_t oc = outChannels;
        int64_t done = 0;
        while (done < frames) {
            if (outPos < outCount) {
                const int64_t n = std::min(outCount - outPos, frames - done);
                for (int64_t i = 0; i < n * oc; ++i) out[done * oc + i] = decodedToPcm16(outBlock[outPos * oc + i]);
                outPos += n;
                done += n;
                continue;
            }
            if (converterDone) break;
            if (inPos == inCount && !endOfInput) {
                const int64_t got = readBlock();
                if (got < 0) return -1;
                // At the end the input is empty but the converter still holds delayed frames, so
                // the loop goes on calling it with end_of_input set instead of stopping here.
                endOfInput = got == 0;
                inCount = got;
                inPos = 0;
                // Dividing by 32768 is undone by decodedToPcm16 on the way out, so the conversion
                // keeps the level.
                for (int64_t i = 0; i < got * oc; ++i) inFloat[i] = inBlock[i] / 32768.0f;
            }
            SRC_DATA data{};
            data.data_in = inFloat.data() + inPos * oc;
            data.input_frames = static_cast<long>(inCount - inPos);
            data.data_out = outBlock.data();
            data.output_frames = static_cast<long>(outBlock.size() / oc);
            data.end_of_input = endOfInput ? 1 : 0;
            data.src_ratio = ratio;
            const int err = src_process(converter, &data);
            if (err != 0) {
                error = std::string("converting the sample rate failed: ") + src_strerror(err);
                return -1;
            }
            // The converter may take only part of the input; the rest is offered again on the next
            // pass, before another block is read.
            inPos += data.input_frames_used;
            outCount = data.output_frames_gen;
            outPos = 0;
            // Finished only when a call with end_of_input set yields nothing and no input is left;
            // stopping earlier would cut off the tail of the sound.
            if (endOfInput && outCount == 0 && inPos == inCount) converterDone = true;
        }
        return done;
    }

    SNDFILE* file = nullptr;
    SRC_STATE* converter = nullptr;
    // Output rate over input rate, as libsamplerate defines it: 44100 / 48000 = 0.91875.
    double ratio = 1.0;
    AudioFileInfo info;
    int32_t outChannels = 0;
    bool readsFloats = false;        // float files: libsndfile does not scale them to 16 bits
    std::string error;
    std::vector<float> floatBlock;   // kBlockFrames x file channels, for float files
    std::vector<int16_t> fileBlock;  // kBlockFrames x file channels
    std::vector<int16_t> inBlock;    // kBlockFrames x outChannels
    std::vector<float> inFloat;      // inBlock for the rate converter
    // Frames inPos up to inCount of inBlock are still unread; equal values mean that a new block
    // is needed.
    int64_t inCount = 0;
    int64_t inPos = 0;
    std::vector<float> outBlock;     // converted frames of outChannels
    int64_t outCount = 0;
    int64_t outPos = 0;
    bool endOfInput = false;
    bool converterDone = false;
};

AudioFileReader::AudioFileReader() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
AudioFileReader::~AudioFileReader() = default;

// Sets up everything read() relies on, and may be called again for another file. On failure the
// reader ends closed, with the reason kept in error().
bool AudioFileReader::open(const std::string& path, Output output) {
    Impl& d = *impl_;
    d.close();
    d.error.clear();
    SF_INFO sf{};
    d.file = openSoundFile(path, sf, d.error);
    if (d.file == nullptr) return false;
    if (output == Output::kSourceChannels && sf.channels > 2) {
        d.error = path + " has " + std::to_string(sf.channels) + " channels; only mono and stereo files are read";
        d.close();
        return false;
    }
    d.info = infoOf(sf);
    d.outChannels = output == Output::kStereo ? kChannels : sf.channels;
    const int subtype = sf.format & SF_FORMAT_SUBMASK;
    d.readsFloats = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    // Float reads then use the -1..1 scale that decodedToPcm16 expects.
    sf_command(d.file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    const size_t fileSamples = static_cast<size_t>(kBlockFrames) * sf.channels;
    d.floatBlock.assign(d.readsFloats ? fileSamples : 0, 0.0f);
    d.fileBlock.assign(fileSamples, 0);
    d.inBlock.assign(static_cast<size_t>(kBlockFrames) * d.outChannels, 0);
    // Without this reset, frames buffered from an earlier file would be played at the start of
    // this one.
    d.inCount = d.inPos = d.outCount = d.outPos = 0;
    d.endOfInput = d.converterDone = false;
    // A converter exists only when the rates differ, and read() chooses its path by that.
    if (sf.samplerate != kRate) {
        d.ratio = static_cast<double>(kRate) / sf.samplerate;
        int err = 0;
        d.converter = src_new(kImportConverter, d.outChannels, &err);
        if (d.converter == nullptr) {
            d.error = std::string("the rate converter cannot be made: ") + src_strerror(err);
            d.close();
            return false;
        }
        d.inFloat.assign(d.inBlock.size(), 0.0f);
        // Room for what one input block converts to, plus 16 frames of slack: at 48000 Hz, 512 x
        // 0.91875 rounds up to 471, so 487 frames.
        d.outBlock.assign(static_cast<size_t>(std::ceil(kBlockFrames * d.ratio) + 16) * d.outChannels, 0.0f);
    }
    return true;
}

void AudioFileReader::close() { impl_->close(); }

const AudioFileInfo& AudioFileReader::info() const { return impl_->info; }

int32_t AudioFileReader::channels() const { return impl_->outChannels; }

const std::string& AudioFileReader::error() const { return impl_->error; }

int64_t AudioFileReader::read(int16_t* out, int64_t frames) {
    Impl& d = *impl_;
    if (d.file == nullptr) {
        // A reason left by a failed open() is kept, since it says more than this general text.
        if (d.error.empty()) d.error = "no audio file is open";
        return -1;
    }
    if (frames <= 0) return 0;
    return d.converter != nullptr ? d.readConverted(out, frames) : d.readDirect(out, frames);
}

AudioDecodeResult decodeAudioFile(const std::string& path, float* out, int64_t maxFrames) {
    AudioDecodeResult result;
    AudioFileReader reader;
    if (!reader.open(path)) {
        result.error = reader.error();
        return result;
    }
    int16_t block[AudioFileReader::kBlockFrames * kChannels];
    while (result.frames < maxFrames) {
        // The last request is cut to the space left, so out is never overrun: with maxFrames 1000
        // the requests are 512 and then 488.
        const int64_t want = std::min<int64_t>(AudioFileReader::kBlockFrames, maxFrames - result.frames);
        const int64_t got = reader.read(block, want);
        if (got < 0) {
            result.error = reader.error();
            return result;
        }
        if (got == 0) break;
        float* dst = out + result.frames * kChannels;
        for (int64_t i = 0; i < got * kChannels; ++i) dst[i] = pcm16ToFloat(block[i]);
        result.frames += got;
    }
    // A full buffer alone does not tell whether the file went on, so one more frame is asked for,
    // into block and not out.
    if (result.frames >= maxFrames) result.truncated = reader.read(block, 1) > 0;
    result.ok = true;
    return result;
}

WaveWriteResult writeWaveFile(const std::string& path, const float* stereo, int64_t frames) {
    WaveWriteResult result;
    // A null pointer is accepted with 0 frames, which writes a WAVE file without samples. The
    // upper limit is 1073741814 frames.
    if (frames < 0 || frames > kMaxWaveFrames || (frames > 0 && stereo == nullptr)) {
        result.error = "a take of " + std::to_string(frames) + " frames cannot be written as a WAVE file";
        return result;
    }
    WaveFileWriter writer;
    // Each step runs only if the one before succeeded, so error() belongs to the first that
    // failed.
    result.ok = writer.open(path) && writer.write(stereo, frames) && writer.finish();
    if (!result.ok) result.error = writer.error();
    return result;
}

WaveWriteResult convertToStereoWave(const std::string& source, const std::string& target) {
    WaveWriteResult result;
    AudioFileReader reader;
    // The source is opened before the temporary file is made, so an unreadable source leaves
    // nothing to remove.
    if (!reader.open(source)) {
        result.error = reader.error();
        return result;
    }
    std::string tmpPath;
    const int fd = createTempFileFor(target, tmpPath);
    if (fd < 0) {
        result.error = "cannot create a file beside " + target + ": " + std::strerror(errno);
        return result;
    }
    SF_INFO format{};
    format.samplerate = kRate;
    format.channels = kChannels;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &format, SF_TRUE);
    if (file == nullptr) {
        result.error = std::string("cannot write a WAVE file: ") + sf_strerror(nullptr);
        ::close(fd);
        ::unlink(tmpPath.c_str());
        return result;
    }
    int16_t block[AudioFileReader::kBlockFrames * kChannels];
    int64_t written = 0;
    for (;;) {
        const int64_t got = reader.read(block, AudioFileReader::kBlockFrames);
        if (got < 0) {
            result.error = reader.error();
            break;
        }
        if (got == 0) {
            result.ok = true;
            break;
        }
        // Tested before the block is written, so the data size never outgrows the 32-bit fields of
        // the header.
        if (written + got > kMaxWaveFrames) {
            result.error = source + " is longer than a WAVE file holds";
            break;
        }
        if (sf_writef_short(file, block, got) != got) {
            result.error = std::string("writing the WAVE file failed: ") + sf_strerror(file);
            break;
        }
        written += got;
    }
    if (result.ok) {
        // The sizes go into the header before the sync, so that what reaches the disk is whole.
        sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        sf_write_sync(file);
    }
    // sf_close stands first in the condition so that it also runs after a failure; its result
    // matters only if all went well until then.
    if (sf_close(file) != 0 && result.ok) {
        result.ok = false;
        result.error = "completing the WAVE file failed";
    }
    // The rename comes after the close, so target changes from the old file to the finished one in
    // a single step.
    if (result.ok && ::rename(tmpPath.c_str(), target.c_str()) != 0) {
        result.ok = false;
        result.error = "cannot put the WAVE file at " + target + ": " + std::strerror(errno);
    }
    // Covers every failure since the file was opened for writing, a failed rename included.
    if (!result.ok) ::unlink(tmpPath.c_str());
    return result;
}

}  // namespace orvo
