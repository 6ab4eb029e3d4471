// The stream preview player: plays an MP3 stream that arrives in chunks (the sharing service's
// preview) into the host's own output, mixed after the instruments like a media file's preview.
//
// How it works: the transfer hands its chunks to feed() on the main thread; they are copied into
// a fixed input buffer of kInputBytes, and feed answers how many bytes it took. A decoding
// worker, started by play(), takes bytes from there into libmpg123's feed decoder, turns each
// decoded frame into stereo (a mono stream fills both channels), converts its rate to 44,100 Hz
// with libsamplerate and writes 16-bit frames into the previews' shared ring (PreviewRing),
// which the render thread reads through mixInto. Everything is sized at construction.
//
// Back-pressure: the worker decodes only while the ring has room, so once the ring is full the
// input buffer fills too and feed() takes only part of a chunk (or nothing). The transfer then
// holds the rest back until the resume call, which the player posts to the main queue once the
// input buffer has drained to half. Nothing grows while the transfer waits.
//
// Why a worker: the ring must be topped up as the render thread drains it, not only when a
// chunk happens to arrive, and the main thread may be busy (drawing, a screen's pause). A
// decoded frame (26 ms of audio) costs it well under a millisecond; it waits on a condition
// with a short nap while there is nothing to do.
//
// Ends: endOfStream() says the transfer has delivered everything; once the last frame has been
// played the state becomes kFinished. Bytes that are not MPEG audio (no frame within
// kMaxBytesWithoutAudio bytes, past a leading ID3v2 tag) or a decoder error make the state
// kFailed with error() saying why (and logged). stop() and the destructor end the preview: the
// transfer's cancel call is made (once, and never after endOfStream), the worker ends and the
// render side fades out within kFadeFrames. A change of rate or channels inside the stream is
// followed: the converter's tail of the old section is played, then the new section at its own
// rate.
//
// Threads: feed, endOfStream, play, stop, the setters and the destructor on the main thread;
// stop and the destructor make the cancel call themselves; the resume, a failure's cancel and
// the state-changed call are posted to the main thread (never made from inside feed or
// endOfStream, so a transfer may cancel itself from them); mixInto on the render thread. The
// host attaches the player with AudioManager::setPreviewPlayer and must detach it before it is
// destroyed; a stopped player that stays attached until hasFadedOut (one render chunk) fades
// out, one detached at once ends at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/PreviewRing.h"

namespace orvo {

class MainQueue;

class StreamPlayer final : public PreviewSource {
public:
    static constexpr uint32_t kRingFrames = 65536;     // about 1.5 s of 44.1 kHz stereo ahead
    static constexpr size_t kInputBytes = 32768;       // about 0.8 s of a 320 kbit/s stream
    static constexpr size_t kMaxBytesWithoutAudio = 65536;  // a stream that is not MPEG audio fails here
    static constexpr int kWorkerNapMicros = 4000;      // the worker's longest wait for room or bytes

    enum class State {
        kIdle,      // made, not playing yet
        kPlaying,   // play() was called; silent while bytes are awaited
        kFinished,  // the whole stream was played
        kStopped,   // stop() or the destructor ended it
        kFailed,    // the stream is not MPEG audio, or decoding failed (error() says why)
    };

    // Called on the main thread when the state has become kFinished or kFailed.
    using StateChanged = std::function<void(State)>;

    explicit StreamPlayer(MainQueue& mainQueue);
    // stop(); the player must not be attached to a host any more.
    ~StreamPlayer() override;
    StreamPlayer(const StreamPlayer&) = delete;
    StreamPlayer& operator=(const StreamPlayer&) = delete;

    // The transfer's two hooks: cancel stops the transfer (called at most once: by stop, by the
    // destructor or on a failure, never after endOfStream); resume says that feed takes bytes
    // again after it took only part of a chunk.
    void setTransferHooks(std::function<void()> cancel, std::function<void()> resume);
    void setStateChanged(StateChanged stateChanged) { stateChanged_ = std::move(stateChanged); }

    // The transfer: copies up to size bytes into the input buffer; the count taken (less than
    // size while the buffer is full: wait for resume, then feed the rest). 0 once the player is
    // stopped, finished or failed, or after endOfStream.
    size_t feed(const uint8_t* data, size_t size);
    // The transfer has delivered its last byte.
    void endOfStream();

    // Starts decoding and sounding; false when it was played before.
    bool play();
    // Ends the preview: the render side fades out, the transfer is cancelled. State kStopped
    // (a finished or failed player keeps its state).
    void stop();

    State state() const { return state_.load(std::memory_order_acquire); }
    bool isPlaying() const { return state() == State::kPlaying; }
    // Why it failed; empty otherwise. Main thread, once the state is kFailed.
    std::string error() const;
    // 44.1 kHz frames the render thread has taken so far, and those decoded ahead of it.
    int64_t framesPlayed() const { return static_cast<int64_t>(ring_.framesTaken()); }
    int64_t framesBuffered() const { return ring_.available(); }
    // The render side has played the fade-out that stop or a failure started: the player can be
    // detached from the host without a click.
    bool hasFadedOut() const { return ring_.faded(); }
    // The stream's own rate and channels as last decoded; 0 before the first frame.
    int32_t sourceRate() const { return sourceRate_.load(std::memory_order_acquire); }
    int32_t sourceChannels() const { return sourceChannels_.load(std::memory_order_acquire); }

    // Render thread: adds the stream's next frames to out, saturating; silence while the ring
    // runs dry. Never blocks, allocates or logs.
    void mixInto(int16_t* out, uint32_t frames) noexcept override;

private:
    struct Decoder;  // libmpg123 and libsamplerate, owned by the worker

    void work();
    // Worker: moves staged frames into the ring; true when none are left.
    bool flushStaged();
    // Worker: takes one piece of the input buffer into the decoder; false when none waits.
    bool takeInput();
    // Worker: ends decoding with an error, posted to the main thread.
    void fail(const std::string& why);
    // Worker: the stream has been played to its end.
    void finish();
    // Posts the state-changed call (and, on failure, the cancel call) to the main queue.
    void postEnd(State state);
    // Main thread: takes the cancel hook when it is still to be called.
    std::function<void()> takeCancel();

    MainQueue& mainQueue_;
    PreviewRing ring_{kRingFrames};
    std::unique_ptr<Decoder> decoder_;
    StateChanged stateChanged_;
    std::atomic<State> state_{State::kIdle};
    std::atomic<int32_t> sourceRate_{0};
    std::atomic<int32_t> sourceChannels_{0};

    // Between the main thread and the worker.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::unique_ptr<uint8_t[]> input_;  // kInputBytes, a ring of bytes
    size_t inputStart_ = 0;
    size_t inputCount_ = 0;
    bool ended_ = false;      // endOfStream was called
    bool throttled_ = false;  // feed took only part of a chunk; resume is owed
    std::string error_;
    std::atomic<bool> quit_{false};  // the worker ends
    // Main thread only.
    std::function<void()> cancel_;  // cleared once called
    std::function<void()> resume_;
    std::thread worker_;
    // Whether posted calls still reach this player; shared with the posted closures, which may
    // run after it is gone.
    std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace orvo
