// The preview player: plays one audio file into the host's own output, mixed after the
// instruments.
//
// How it works: open() checks the file with the decoder (libsndfile, libsamplerate to 44.1 kHz
// 16-bit stereo); play() decodes a first stretch on the caller's thread, so the first render
// call after it already sounds, and starts a worker that keeps the ring kRingFrames ahead of
// the play position. The render thread takes frames with mixInto from the previews' shared ring
// (PreviewRing: no lock, no allocation, single producer and single consumer, fixed size) and adds
// them to its output with saturation. Once the worker has reached the end of the file and the render thread has taken
// the last frame, the worker posts the did-finish call to the main queue. stop() ends the
// worker; the caller detaches the player from the host before it destroys it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/audio/AudioFile.h"
#include "platform/audio/PreviewRing.h"

namespace orvo {

class MainQueue;

class AudioFilePlayer final : public PreviewSource {
public:
    static constexpr uint32_t kRingFrames = 32768;   // about 0.74 s of 44.1 kHz stereo ahead
    static constexpr uint32_t kPrefillFrames = 8192;  // decoded by play() before it returns
    static constexpr int kWorkerNapMicros = 4000;     // the worker's pause while the ring is full

    // Called on the main thread when the file has been played to its end (true) or decoding
    // failed midway (false). Not called after stop().
    using DidFinish = std::function<void(bool successfully)>;

    explicit AudioFilePlayer(MainQueue& mainQueue);
    // Stops the worker; the player must not be attached to a host any more.
    ~AudioFilePlayer() override;
    AudioFilePlayer(const AudioFilePlayer&) = delete;
    AudioFilePlayer& operator=(const AudioFilePlayer&) = delete;

    // Opens the file; false, with error() saying why, when it cannot be decoded.
    bool open(const std::string& path);
    void setDidFinish(DidFinish didFinish) { didFinish_ = std::move(didFinish); }
    // Starts playing from the beginning; false when no file is open or nothing decodes.
    bool play();
    // Ends playing; the did-finish call is not made.
    void stop();
    bool isPlaying() const { return playing_.load(std::memory_order_acquire); }
    const std::string& error() const { return error_; }
    const AudioFileInfo& info() const { return reader_.info(); }
    // 44.1 kHz frames the render thread has taken so far.
    int64_t framesPlayed() const { return static_cast<int64_t>(ring_.framesTaken()); }

    // Render thread: adds up to frames interleaved stereo frames to out, saturating at the
    // 16-bit range. Never blocks or allocates.
    void mixInto(int16_t* out, uint32_t frames) noexcept override;

private:
    // Decodes into the ring's free space; false at the end of the file or on a read error.
    bool fill();
    void work();

    MainQueue& mainQueue_;
    AudioFileReader reader_;
    std::string path_;
    bool open_ = false;
    std::string error_;
    DidFinish didFinish_;
    PreviewRing ring_{kRingFrames};
    std::unique_ptr<int16_t[]> block_; // the decoder's block
    std::atomic<bool> ended_{false};     // the decoder has written its last frame
    std::atomic<bool> failed_{false};
    std::atomic<bool> playing_{false};   // the render thread takes frames
    std::atomic<bool> quit_{false};
    std::thread worker_;
    // Whether the finished call is still wanted; shared with the posted closure, which may run
    // after the player is gone.
    std::shared_ptr<std::atomic<bool>> wanted_;
};

}  // namespace orvo
