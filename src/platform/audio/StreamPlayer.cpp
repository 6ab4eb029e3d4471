// The stream preview player: fixed input buffer, libmpg123 feed decoding and rate conversion on
// a worker, the previews' ring to the render thread.
#include "platform/audio/StreamPlayer.h"

#include <mpg123.h>
#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/audio/AudioFile.h"
#include "platform/base/MainQueue.h"
#include "platform/base/OrvoLog.h"

namespace orvo {

namespace {

constexpr int32_t kOutputRate = 44100;  // Hz of every frame the ring holds
constexpr size_t kPieceBytes = 4096;    // input bytes handed to the decoder at a time
constexpr uint32_t kSliceFrames = 1152; // one MPEG frame's samples per channel at most
// Converted frames of one decoded frame: 1152 frames at the lowest MPEG rate (8 kHz) give 6,351
// at 44.1 kHz; the converter's tail at a format change or the end adds a few hundred.
constexpr uint32_t kStageFrames = 16384;
// A preview of a lossy stream: the fastest band-limited converter (about 97 dB signal-to-noise)
// is well below the stream's own noise, at a third of the medium converter's cost.
constexpr int kStreamConverter = SRC_SINC_FASTEST;

// The size of an ID3v2 tag that opens the stream (header, body and footer), from its first ten
// bytes; 0 when they are no such header.
size_t leadingTagBytes(const uint8_t* head) {
    if (head[0] != 'I' || head[1] != 'D' || head[2] != '3') return 0;
    size_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (head[i] & 0x80) return 0;  // not a sync-safe size
        size = (size << 7) | head[i];
    }
    return 10 + size + ((head[5] & 0x10) ? 10 : 0);
}

}  // namespace

struct StreamPlayer::Decoder {
    mpg123_handle* mh = nullptr;
    SRC_STATE* converter = nullptr;
    std::string setupError;
    int32_t rate = 0;
    int32_t channels = 0;
    double ratio = 1.0;
    bool converting = false;  // the stream's rate is not 44.1 kHz

    std::unique_ptr<uint8_t[]> piece{new uint8_t[kPieceBytes]};
    std::unique_ptr<float[]> stereo{new float[static_cast<size_t>(kSliceFrames) * 2]};
    std::unique_ptr<float[]> converted{new float[static_cast<size_t>(kStageFrames) * 2]};
    std::unique_ptr<int16_t[]> staged{new int16_t[static_cast<size_t>(kStageFrames) * 2]};
    uint32_t stagedPos = 0;
    uint32_t stagedCount = 0;

    size_t bytesWithoutAudio = 0;  // handed to the decoder since the last decoded frame
    size_t allowance = kMaxBytesWithoutAudio;
    uint8_t head[10] = {};
    size_t headCount = 0;
    bool drained = false;  // the last frame and the converter's tail are staged

    Decoder() {
        static const int initialised = mpg123_init();  // a no-op in newer libraries; once
        (void)initialised;
        int err = MPG123_OK;
        mh = mpg123_new(nullptr, &err);
        if (mh == nullptr) {
            setupError = std::string("the MP3 decoder cannot be made: ") + mpg123_plain_strerror(err);
            return;
        }
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
        // Floats at any rate the decoder knows, mono or stereo.
        mpg123_format_none(mh);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (mpg123_open_feed(mh) != MPG123_OK) {
            setupError = std::string("the MP3 decoder does not open: ") + mpg123_strerror(mh);
            return;
        }
        converter = src_new(kStreamConverter, 2, &err);
        if (converter == nullptr) setupError = std::string("the rate converter cannot be made: ") + src_strerror(err);
    }

    ~Decoder() {
        if (converter != nullptr) src_delete(converter);
        if (mh != nullptr) mpg123_delete(mh);
    }

    // Takes the stream's new rate and channels; false with why when they cannot be played.
    bool newFormat(std::string& why) {
        long newRate = 0;
        int newChannels = 0;
        int encoding = 0;
        if (mpg123_getformat(mh, &newRate, &newChannels, &encoding) != MPG123_OK) {
            why = std::string("the stream's format cannot be read: ") + mpg123_strerror(mh);
            return false;
        }
        if (encoding != MPG123_ENC_FLOAT_32 || (newChannels != 1 && newChannels != 2) || newRate < 8000 ||
            newRate > 48000) {
            why = "the stream's format (" + std::to_string(newRate) + " Hz, " + std::to_string(newChannels) +
                  " channels) cannot be played";
            return false;
        }
        channels = newChannels;
        if (newRate == rate) return true;
        // The old section's last frames still sit in the converter: they are played first.
        drainConverter();
        rate = static_cast<int32_t>(newRate);
        ratio = static_cast<double>(kOutputRate) / static_cast<double>(rate);
        converting = rate != kOutputRate;
        return true;
    }

    // Stages one decoded frame (bytes of interleaved floats) as 44.1 kHz 16-bit stereo.
    void stage(const unsigned char* audio, size_t bytes) {
        const float* samples = reinterpret_cast<const float*>(audio);
        const size_t frames = bytes / sizeof(float) / static_cast<size_t>(channels);
        for (size_t done = 0; done < frames;) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(frames - done, kSliceFrames));
            const float* in = samples + done * static_cast<size_t>(channels);
            for (uint32_t i = 0; i < n; ++i) {
                stereo[i * 2] = in[i * static_cast<uint32_t>(channels)];
                stereo[i * 2 + 1] = in[i * static_cast<uint32_t>(channels) + static_cast<uint32_t>(channels) - 1];
            }
            if (converting)
                convert(n, false);
            else
                append(stereo.get(), n);
            done += n;
        }
    }

    // Runs frames frames of stereo through the converter into the stage.
    void convert(uint32_t frames, bool endOfInput) {
        SRC_DATA data{};
        data.data_in = stereo.get();
        data.input_frames = static_cast<long>(frames);
        data.end_of_input = endOfInput ? 1 : 0;
        data.src_ratio = ratio;
        for (;;) {
            const uint32_t room = kStageFrames - stagedCount;
            if (room == 0) return;  // cannot happen for one frame (see kStageFrames)
            data.data_out = converted.get();
            data.output_frames = static_cast<long>(room);
            if (src_process(converter, &data) != 0) return;
            append(converted.get(), static_cast<uint32_t>(data.output_frames_gen));
            data.data_in += data.input_frames_used * 2;
            data.input_frames -= data.input_frames_used;
            if (data.input_frames == 0 && (!endOfInput || data.output_frames_gen == 0)) return;
            if (data.input_frames_used == 0 && data.output_frames_gen == 0) return;
        }
    }

    // Stages the converter's tail and readies it for a new section.
    void drainConverter() {
        if (!converting) return;
        convert(0, true);
        src_reset(converter);
    }

    void append(const float* frames, uint32_t count) {
        const uint32_t n = std::min(count, kStageFrames - stagedCount);
        int16_t* to = staged.get() + static_cast<size_t>(stagedCount) * 2;
        for (uint32_t i = 0; i < n * 2; ++i) to[i] = decodedToPcm16(frames[i]);
        stagedCount += n;
    }

    // Counts bytes handed to the decoder toward the allowance; the opening bytes may reveal an
    // ID3v2 tag, which the allowance then includes.
    void count(const uint8_t* bytes, size_t n) {
        for (size_t i = 0; i < n && headCount < sizeof head; ++i) {
            head[headCount++] = bytes[i];
            if (headCount == sizeof head) allowance += leadingTagBytes(head);
        }
        bytesWithoutAudio += n;
    }
};

StreamPlayer::StreamPlayer(MainQueue& mainQueue)
    : mainQueue_(mainQueue),
      decoder_(std::make_unique<Decoder>()),
      input_(new uint8_t[kInputBytes]),
      alive_(std::make_shared<std::atomic<bool>>(true)) {}

StreamPlayer::~StreamPlayer() {
    stop();
    alive_->store(false);
}

void StreamPlayer::setTransferHooks(std::function<void()> cancel, std::function<void()> resume) {
    cancel_ = std::move(cancel);
    resume_ = std::move(resume);
}

size_t StreamPlayer::feed(const uint8_t* data, size_t size) {
    const State s = state();
    if (data == nullptr || size == 0 || (s != State::kIdle && s != State::kPlaying)) return 0;
    size_t n = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ended_) return 0;
        n = std::min(size, kInputBytes - inputCount_);
        const size_t at = (inputStart_ + inputCount_) % kInputBytes;
        const size_t first = std::min(n, kInputBytes - at);
        std::memcpy(input_.get() + at, data, first);
        std::memcpy(input_.get(), data + first, n - first);
        inputCount_ += n;
        if (n < size) throttled_ = true;
    }
    wake_.notify_one();
    return n;
}

void StreamPlayer::endOfStream() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    wake_.notify_one();
}

bool StreamPlayer::play() {
    State idle = State::kIdle;
    if (!state_.compare_exchange_strong(idle, State::kPlaying)) return false;
    if (!decoder_->setupError.empty()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = decoder_->setupError;
        }
        state_.store(State::kFailed, std::memory_order_release);
        postEnd(State::kFailed);
        return false;
    }
    worker_ = std::thread([this] { work(); });
    return true;
}

void StreamPlayer::stop() {
    State s = state();
    while ((s == State::kIdle || s == State::kPlaying) && !state_.compare_exchange_weak(s, State::kStopped)) {
    }
    ring_.fadeOut();
    quit_.store(true, std::memory_order_release);
    {
        // Taken so the worker cannot miss the wake between its check and its wait.
        std::lock_guard<std::mutex> lock(mutex_);
    }
    wake_.notify_one();
    if (worker_.joinable()) worker_.join();
    if (std::function<void()> cancel = takeCancel()) cancel();
}

std::string StreamPlayer::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

std::function<void()> StreamPlayer::takeCancel() {
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended = ended_;
    }
    std::function<void()> cancel;
    if (!ended) cancel.swap(cancel_);
    cancel_ = nullptr;
    return cancel;
}

void StreamPlayer::postEnd(State state) {
    std::shared_ptr<std::atomic<bool>> alive = alive_;
    mainQueue_.post([this, alive, state] {
        if (!alive->load()) return;  // the destructor has cancelled the transfer itself
        if (state == State::kFailed) {
            OrvoLog("The stream preview stops: %s", error().c_str());
            if (std::function<void()> cancel = takeCancel()) cancel();
        }
        // A copy: the call may release the player.
        if (StateChanged call = stateChanged_) call(state);
    });
}

void StreamPlayer::fail(const std::string& why) {
    {
        // Set before the state, so a reader that sees kFailed finds the reason.
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = why;
    }
    State playing = State::kPlaying;
    if (!state_.compare_exchange_strong(playing, State::kFailed)) {
        // Stopped meanwhile: a stop reports no reason.
        std::lock_guard<std::mutex> lock(mutex_);
        error_.clear();
        return;
    }
    ring_.fadeOut();
    postEnd(State::kFailed);
}

void StreamPlayer::finish() {
    State playing = State::kPlaying;
    if (state_.compare_exchange_strong(playing, State::kFinished)) postEnd(State::kFinished);
}

bool StreamPlayer::flushStaged() {
    Decoder& d = *decoder_;
    if (d.stagedPos < d.stagedCount) {
        d.stagedPos += ring_.write(d.staged.get() + static_cast<size_t>(d.stagedPos) * 2, d.stagedCount - d.stagedPos);
        if (d.stagedPos < d.stagedCount) return false;
    }
    d.stagedPos = 0;
    d.stagedCount = 0;
    return true;
}

bool StreamPlayer::takeInput() {
    Decoder& d = *decoder_;
    size_t n = 0;
    bool resume = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        n = std::min(inputCount_, kPieceBytes);
        const size_t first = std::min(n, kInputBytes - inputStart_);
        std::memcpy(d.piece.get(), input_.get() + inputStart_, first);
        std::memcpy(d.piece.get() + first, input_.get(), n - first);
        inputStart_ = (inputStart_ + n) % kInputBytes;
        inputCount_ -= n;
        if (throttled_ && inputCount_ <= kInputBytes / 2) {
            throttled_ = false;
            resume = true;
        }
    }
    if (resume) {
        std::shared_ptr<std::atomic<bool>> alive = alive_;
        mainQueue_.post([this, alive] {
            if (!alive->load()) return;
            // A copy: the transfer may release the player from it.
            if (std::function<void()> call = resume_) call();
        });
    }
    if (n == 0) return false;
    d.count(d.piece.get(), n);
    if (mpg123_feed(d.mh, d.piece.get(), n) != MPG123_OK) {
        fail(std::string("decoding the stream failed: ") + mpg123_strerror(d.mh));
        return false;
    }
    return true;
}

void StreamPlayer::work() {
    Decoder& d = *decoder_;
    const auto nap = std::chrono::microseconds(kWorkerNapMicros);
    // A failure or a stop ends the loop.
    while (!quit_.load(std::memory_order_acquire) && state() == State::kPlaying) {
        if (!flushStaged()) {
            // The ring is full: the render thread makes room.
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, nap, [this] { return quit_.load(std::memory_order_acquire); });
            continue;
        }
        if (d.drained) {
            if (ring_.available() == 0) {
                finish();
                return;
            }
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, nap, [this] { return quit_.load(std::memory_order_acquire); });
            continue;
        }

        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(d.mh, &frameNumber, &audio, &bytes);
        if (result == MPG123_NEED_MORE || result == MPG123_DONE) {
            if (takeInput()) {
                if (d.bytesWithoutAudio > d.allowance) {
                    fail("the stream is not MP3 audio");
                    return;
                }
                continue;
            }
            std::unique_lock<std::mutex> lock(mutex_);
            if (ended_ && inputCount_ == 0) {
                lock.unlock();
                if (d.rate == 0) {
                    fail(d.bytesWithoutAudio == 0 ? "the stream is empty" : "the stream is not MP3 audio");
                    return;
                }
                d.drainConverter();
                d.drained = true;
                continue;
            }
            wake_.wait_for(lock, nap, [this] {
                return quit_.load(std::memory_order_acquire) || inputCount_ > 0 || ended_;
            });
            continue;
        }
        if (result == MPG123_NEW_FORMAT) {
            std::string why;
            if (!d.newFormat(why)) {
                fail(why);
                return;
            }
            sourceRate_.store(d.rate, std::memory_order_release);
            sourceChannels_.store(d.channels, std::memory_order_release);
            continue;
        }
        if (result == MPG123_OK) {
            if (bytes > 0 && d.rate > 0) {
                d.bytesWithoutAudio = 0;
                d.stage(audio, bytes);
            }
            continue;
        }
        fail(std::string("decoding the stream failed: ") + mpg123_strerror(d.mh));
        return;
    }
}

void StreamPlayer::mixInto(int16_t* out, uint32_t frames) noexcept { ring_.mixInto(out, frames); }

}  // namespace orvo
