// The device watch: loss detection, the stand-in null device, and handing the callback back.
#include "platform/audio/DeviceWatch.h"

#include <pthread.h>

#include "platform/base/OrvoLog.h"

namespace orvo {

DeviceWatch::DeviceWatch(Device& device, Timing timing) : device_(device), timing_(timing) { standIn_.open(); }

DeviceWatch::~DeviceWatch() { end(); }

void DeviceWatch::begin(AudioRenderCallback callback, void* callbackCtx, double deviceRate,
                        AudioOutputListener listener, void* listenerCtx) {
    // The old watch thread must be joined first: it reads the plain fields set below, and
    // assigning to a std::thread that is still joinable terminates the program.
    end();
    standIn_.setRenderCallback(callback, callbackCtx);
    deviceRate_ = deviceRate > 0 ? deviceRate : kAudioOutputSampleRate;
    listener_ = listener;
    listenerCtx_ = listenerCtx;
    lastPullNs_.store(nowNs(), std::memory_order_relaxed);  // the device gets stallAfter to begin
    lostForGood_.store(false, std::memory_order_relaxed);
    gate_.store(kGateFree, std::memory_order_release);
    stopRequested_ = false;
    thread_ = std::thread([this] { run(); });
}

void DeviceWatch::end() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(wakeMutex_);
            stopRequested_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    standIn_.stop();
    int standIn = kGateStandIn;
    gate_.compare_exchange_strong(standIn, kGateFree, std::memory_order_acq_rel);
}

void DeviceWatch::shut() {
    end();  // the stand-in has let go of the gate
    for (;;) {
        int expected = gate_.load(std::memory_order_relaxed);
        if (expected == kGateShut) return;
        if (expected == kGateFree &&
            gate_.compare_exchange_weak(expected, kGateShut, std::memory_order_acq_rel)) {
            return;
        }
        std::this_thread::yield();  // the device is inside the callback: it leaves soon
    }
}

bool DeviceWatch::takeOver(const char* reason, bool forGood) {
    int expected = kGateFree;
    if (!gate_.compare_exchange_strong(expected, kGateStandIn, std::memory_order_acq_rel)) {
        return false;  // the device is inside the callback: the callback is slow, the device works
    }
    lostForGood_.store(forGood, std::memory_order_release);
    standIn_.start();
    interruptions_.fetch_add(1, std::memory_order_relaxed);
    OrvoLog("Audio output lost: %s. The application goes on without sound.", reason);
    // The listener runs on the watch thread, so it must not call begin(), end() or shut(): the
    // thread would join itself.
    if (listener_ != nullptr) listener_(AudioOutputEvent::InterruptionBegan, listenerCtx_);
    return true;
}

void DeviceWatch::handBack() {
    standIn_.stop();  // returns after the stand-in's last call
    gate_.store(kGateFree, std::memory_order_release);
    OrvoLog("Audio output is back: the device plays again.");
    if (listener_ != nullptr) listener_(AudioOutputEvent::InterruptionEnded, listenerCtx_);
}

void DeviceWatch::run() {
    pthread_setname_np(pthread_self(), "orvo-out-watch");
    const int64_t stallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(timing_.stallAfter).count();
    const int64_t windowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(timing_.runawayWindow).count();
    int64_t windowStartNs = nowNs();
    uint64_t windowStartFrames = deviceFrames_.load(std::memory_order_relaxed);
    uint64_t pullsAtTakeOver = 0;

    for (;;) {
        {
            std::unique_lock<std::mutex> lock(wakeMutex_);
            if (wake_.wait_for(lock, timing_.checkEvery, [this] { return stopRequested_; })) return;
        }
        const int64_t now = nowNs();
        const uint64_t pulls = devicePulls_.load(std::memory_order_relaxed);
        const uint64_t frames = deviceFrames_.load(std::memory_order_relaxed);
        const int64_t lastPull = lastPullNs_.load(std::memory_order_relaxed);

        if (lostForGood()) continue;

        if (standInActive()) {
            if (device_.closedByItself()) {
                lostForGood_.store(true, std::memory_order_release);
            } else if (pulls - pullsAtTakeOver >= timing_.pullsToComeBack && now - lastPull < stallNs) {
                handBack();
                // Starts a new window, so that frames counted during the interruption do not look
                // like a runaway device.
                windowStartNs = now;
                windowStartFrames = frames;
            }
            continue;
        }

        if (device_.closedByItself()) {
            takeOver("the audio server closed the stream", true);
        } else if (now - lastPull > stallNs) {
            if (takeOver("the device stopped asking for sound", false)) pullsAtTakeOver = pulls;
        } else if (timing_.runawayFactor > 0 && now - windowStartNs >= windowNs) {
            // Dividing by the real elapsed time allows for late wake-ups. With a factor of 3 at
            // 44,100 Hz the limit is 132,300 frames per second, so 198,000 frames in 1.1 s
            // (180,000 per second) exceed it.
            const double seconds = static_cast<double>(now - windowStartNs) / 1e9;
            const double rate = static_cast<double>(frames - windowStartFrames) / seconds;
            if (rate > timing_.runawayFactor * deviceRate_) {
                device_.abort();
                takeOver("the device fails on every write", true);
            }
            windowStartNs = now;
            windowStartFrames = frames;
        }
    }
}

}  // namespace orvo
