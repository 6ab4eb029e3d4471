// The null audio device: pulls the render callback at real-time pace, or on demand, without sound.
//
// How it works: once started, a thread of its own calls the callback for one period of frames,
// then sleeps until the wall clock has caught up with the frames pulled (counted from the start,
// so rounding never drifts). When the thread falls far behind (the machine was busy or the
// callback blocked), it starts counting afresh instead of pulling the missed time in a burst,
// as a real device drops frames rather than play them late. The frames go nowhere.
//
// pump() pulls the callback on the caller's thread as fast as the caller wants, for tests and
// offline rendering; only while the pacing thread does not run, so calls never overlap. A device
// made with NullPacing::Manual starts no pacing thread at all: only pump() pulls, so an offline
// render gets the same frames however busy the machine is.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/AudioOutput.h"

namespace orvo {

enum class NullPacing {
    RealTime,  // start() runs the pacing thread
    Manual,    // start() succeeds without a thread; pump() pulls every frame
};

class NullAudioOutput final : public AudioOutputUnit {
public:
    static constexpr uint32_t kDefaultPeriodFrames = 256;  // 5.8 ms at 44.1 kHz
    static constexpr uint32_t kMaxPeriodFrames = 8192;     // 186 ms at 44.1 kHz
    static constexpr uint32_t kPumpChunkFrames = 4096;     // largest request of pump(frames)

    // periodFrames: frames per call of the pacing thread; 0 gives the default, larger values are
    // cut to kMaxPeriodFrames.
    explicit NullAudioOutput(uint32_t periodFrames = kDefaultPeriodFrames, NullPacing pacing = NullPacing::RealTime);
    ~NullAudioOutput() override;
    NullAudioOutput(const NullAudioOutput&) = delete;
    NullAudioOutput& operator=(const NullAudioOutput&) = delete;

    bool setRenderCallback(AudioRenderCallback callback, void* ctx) override;
    bool setListener(AudioOutputListener listener, void* ctx) override;
    bool open() override;
    bool start() override;
    void stop() override;
    void close() override;
    bool isOpen() const override;
    bool isRunning() const override;
    AudioOutputFacts facts() const override;
    std::string sessionLine() const override;
    uint64_t framesPulled() const override;
    uint64_t xrunCount() const override;
    std::string lastError() const override;

    // Calls the callback once on this thread to fill out with frames (any count). False, with
    // nothing pulled, while the pacing thread runs or without a callback.
    bool pump(int16_t* out, uint32_t frames);

    // Pulls frames and discards them, in requests of at most kPumpChunkFrames. False as above.
    bool pump(uint64_t frames);

    uint32_t periodFrames() const { return periodFrames_; }

private:
    void run();

    const uint32_t periodFrames_;
    const NullPacing pacing_;
    std::unique_ptr<int16_t[]> buffer_;  // kPumpChunkFrames stereo frames, made at construction

    mutable std::mutex control_;  // start, stop, pump and the settings
    AudioRenderCallback callback_ = nullptr;
    void* callbackCtx_ = nullptr;
    bool open_ = false;
    std::thread thread_;
    std::atomic<bool> running_{false};

    std::mutex wakeMutex_;  // with wake_: lets stop() end the pacing thread's sleep at once
    std::condition_variable wake_;
    bool stopRequested_ = false;

    std::atomic<uint64_t> frames_{0};
};

}  // namespace orvo
