// Watches a real output device and lets a null device pull the render callback while it is lost.
//
// How it works: the device's real-time thread brackets every use of the render callback with
// enter() and leave(), which also note the time and size of the pull. A gate (one atomic) is
// shut while the output is stopped, and while it runs belongs to nobody, to the device while it
// is inside the callback, or to the stand-in: enter() takes it only when it is free, so the
// device and the stand-in never run the callback at the same time, the device plays silence
// while the stand-in holds it, and after shut() the callback is never called again (some
// backends still run their device thread for a moment after being told to stop). A watch thread
// looks every few milliseconds:
// - the device closed by itself (its server shut down): lost for good;
// - no pull for stallAfter: stalled (a device stuck inside the callback is not stalled, the
//   callback is slow: nothing is taken from it);
// - more than runawayFactor times its rate over a second: it fails on every write and calls
//   back at once; it is aborted and lost for good.
// On a loss the watch takes the gate, starts the stand-in (a NullAudioOutput at real-time pace),
// logs the loss in plain words and tells the listener the interruption began. When a stalled
// device pulls again, the stand-in is stopped, the gate is freed for the device, and the
// listener hears that the interruption ended.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/AudioOutput.h"
#include "platform/audio/NullAudioOutput.h"

namespace orvo {

class DeviceWatch {
public:
    // What the watch asks of the device, from its own thread.
    class Device {
    public:
        virtual ~Device() = default;
        // The device has closed by itself and will not pull again.
        virtual bool closedByItself() = 0;
        // Stops a device that runs away; it must not pull again afterwards.
        virtual void abort() = 0;
    };

    struct Timing {
        std::chrono::milliseconds checkEvery{50};
        std::chrono::milliseconds stallAfter{2000};
        // Over runawayWindow, more pulled device frames than runawayFactor x the device rate
        // mean the device runs away. 0 turns the check off (a freewheeling JACK server pulls
        // faster than real time on purpose).
        double runawayFactor = 0.0;
        std::chrono::milliseconds runawayWindow{1000};
        // Pulls a stalled device makes, while the stand-in holds the gate, before it gets it back.
        uint32_t pullsToComeBack = 4;
    };

    DeviceWatch(Device& device, Timing timing);
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // Opens the gate and starts watching a device that has just started at deviceRate Hz (until
    // then the gate is shut and the device plays silence); the stand-in will pull callback.
    void begin(AudioRenderCallback callback, void* callbackCtx, double deviceRate, AudioOutputListener listener,
               void* listenerCtx);

    // Stops watching and stops the stand-in: when it returns, no stand-in call runs any more and
    // the gate is free. The device may still pull afterwards, until its owner stops it.
    void end();

    // The device's real-time thread, at every pull of deviceFrames device frames: true when it
    // may call the render callback now, and must then call leave(); false when the stand-in
    // holds the gate (the device then plays silence). Never block, never allocate.
    bool enter(uint32_t deviceFrames) noexcept {
        lastPullNs_.store(nowNs(), std::memory_order_relaxed);
        devicePulls_.fetch_add(1, std::memory_order_relaxed);
        deviceFrames_.fetch_add(deviceFrames, std::memory_order_relaxed);
        int expected = kGateFree;
        return gate_.compare_exchange_strong(expected, kGateDevice, std::memory_order_acquire,
                                             std::memory_order_relaxed);
    }
    void leave() noexcept {
        // A long callback is not a stall: the device's silence is counted from here.
        lastPullNs_.store(nowNs(), std::memory_order_relaxed);
        gate_.store(kGateFree, std::memory_order_release);
    }

    // Shuts the gate: waits until the device has left the callback, then lets it in no more
    // until the next begin(). Ends the watch first. Call it after telling the device to stop;
    // the callback's state may be torn down afterwards.
    void shut();

    bool standInActive() const { return gate_.load(std::memory_order_acquire) == kGateStandIn; }
    bool lostForGood() const { return lostForGood_.load(std::memory_order_acquire); }
    uint64_t standInFrames() const { return standIn_.framesPulled(); }
    uint64_t interruptions() const { return interruptions_.load(std::memory_order_relaxed); }

private:
    static constexpr int kGateFree = 0;
    static constexpr int kGateDevice = 1;
    static constexpr int kGateStandIn = 2;
    static constexpr int kGateShut = 3;

    static int64_t nowNs() noexcept {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void run();
    bool takeOver(const char* reason, bool forGood);
    void handBack();

    Device& device_;
    const Timing timing_;
    NullAudioOutput standIn_;

    // Set by begin(), read by the watch thread.
    double deviceRate_ = kAudioOutputSampleRate;
    AudioOutputListener listener_ = nullptr;
    void* listenerCtx_ = nullptr;

    std::atomic<int> gate_{kGateShut};
    std::atomic<int64_t> lastPullNs_{0};
    std::atomic<uint64_t> devicePulls_{0};
    std::atomic<uint64_t> deviceFrames_{0};
    std::atomic<bool> lostForGood_{false};
    std::atomic<uint64_t> interruptions_{0};

    std::thread thread_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool stopRequested_ = false;
};

}  // namespace orvo
