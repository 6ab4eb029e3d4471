// The null audio device: a pacing thread, and a manual pump for tests and offline rendering.
#include "platform/audio/NullAudioOutput.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <pthread.h>

namespace orvo {

namespace {

using Clock = std::chrono::steady_clock;

// How far the pacing thread may fall behind before it gives the missed time up.
constexpr std::chrono::milliseconds kMaxLag{100};

// Pulls the render callback into a scratch buffer whose content is discarded, either from a pacing
// thread that sleeps until each period is due or from pump() on the caller's thread. The control
// mutex serialises start, stop, pump and the settings, and the running flag keeps pump() out while
// the thread pulls. The pacing thread itself never takes that mutex, which is why stop() can join
// it while holding it. A second mutex guards only the stop request and the sleep.
Clock::duration durationOfFrames(uint64_t frames) {
    // Nanoseconds, exact for any count the process can reach (2^63 ns is 292 years).
    return std::chrono::nanoseconds(static_cast<int64_t>(frames * 1'000'000'000ull / kAudioOutputSampleRate));
}

}  // namespace

// A period of 0 becomes 256 and 20,000 is cut to 8192. The buffer is sized for the larger of a
// full period and a pump chunk, because run() and pump() share it.
NullAudioOutput::NullAudioOutput(uint32_t periodFrames, NullPacing pacing)
    : periodFrames_(periodFrames == 0 ? kDefaultPeriodFrames : std::min(periodFrames, kMaxPeriodFrames)),
      pacing_(pacing),
      buffer_(new int16_t[static_cast<size_t>(std::max(kPumpChunkFrames, kMaxPeriodFrames)) * kAudioOutputChannels]()) {}

NullAudioOutput::~NullAudioOutput() { close(); }

bool NullAudioOutput::setRenderCallback(AudioRenderCallback callback, void* ctx) {
    std::lock_guard<std::mutex> lock(control_);
    if (running_.load(std::memory_order_relaxed)) return false;
    callback_ = callback;
    callbackCtx_ = ctx;
    return true;
}

// Nothing is stored; the result only follows the interface's rule that a running unit refuses
// changes.
bool NullAudioOutput::setListener(AudioOutputListener, void*) {
    // The null device is never interrupted.
    std::lock_guard<std::mutex> lock(control_);
    return !running_.load(std::memory_order_relaxed);
}

bool NullAudioOutput::open() {
    std::lock_guard<std::mutex> lock(control_);
    open_ = true;
    return true;
}

bool NullAudioOutput::start() {
    std::lock_guard<std::mutex> lock(control_);
    if (running_.load(std::memory_order_relaxed)) return true;
    if (!open_ || callback_ == nullptr) return false;
    // The running flag stays false in manual mode, so pump() still works and isRunning() reports
    // false after a successful start.
    if (pacing_ == NullPacing::Manual) return true;
    {
        std::lock_guard<std::mutex> wakeLock(wakeMutex_);
        // Without this reset, a restart after stop() would end the new thread after a single
        // period.
        stopRequested_ = false;
    }
    running_.store(true, std::memory_order_relaxed);
    thread_ = std::thread([this] { run(); });
    return true;
}

void NullAudioOutput::stop() {
    std::lock_guard<std::mutex> lock(control_);
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> wakeLock(wakeMutex_);
        // Set under the mutex so the request cannot slip in between the thread's check of the flag
        // and its sleep, which would lose the wake-up.
        stopRequested_ = true;
    }
    wake_.notify_all();
    // The control mutex is held during the join, so a callback that calls a method taking it, such
    // as isOpen(), would deadlock here.
    thread_.join();
    running_.store(false, std::memory_order_relaxed);
}

void NullAudioOutput::close() {
    // stop() locks the control mutex itself and the mutex is not recursive, so it has to be called
    // before the lock is taken.
    stop();
    std::lock_guard<std::mutex> lock(control_);
    open_ = false;
}

bool NullAudioOutput::isOpen() const {
    std::lock_guard<std::mutex> lock(control_);
    return open_;
}

bool NullAudioOutput::isRunning() const { return running_.load(std::memory_order_relaxed); }

AudioOutputFacts NullAudioOutput::facts() const {
    AudioOutputFacts f;
    f.api = AudioApi::Null;
    f.device = "none";
    f.periodFrames = periodFrames_;
    return f;
}

std::string NullAudioOutput::sessionLine() const {
    char line[160];
    std::snprintf(line, sizeof line,
                  "Audio session: ambient category; null device without sound at %u Hz, %u-frame period",
                  kAudioOutputSampleRate, periodFrames_);
    return line;
}

uint64_t NullAudioOutput::framesPulled() const { return frames_.load(std::memory_order_relaxed); }

uint64_t NullAudioOutput::xrunCount() const { return 0; }

// Worked out from the present state, not recorded at a failure: it can report a missing callback
// before any start was tried.
std::string NullAudioOutput::lastError() const {
    std::lock_guard<std::mutex> lock(control_);
    if (!open_) return "the null device is not open";
    if (callback_ == nullptr) return "no render callback is set";
    return {};
}

bool NullAudioOutput::pump(int16_t* out, uint32_t frames) {
    std::lock_guard<std::mutex> lock(control_);
    if (running_.load(std::memory_order_relaxed) || callback_ == nullptr) return false;
    if (frames == 0) return true;
    // Runs under the control mutex, so start() on another thread waits until this call has
    // returned.
    callback_(out, frames, callbackCtx_);
    frames_.fetch_add(frames, std::memory_order_relaxed);
    return true;
}

bool NullAudioOutput::pump(uint64_t frames) {
    std::lock_guard<std::mutex> lock(control_);
    if (running_.load(std::memory_order_relaxed) || callback_ == nullptr) return false;
    while (frames > 0) {
        // A request for 10,000 frames becomes calls of 4096, 4096 and 1808, each overwriting the
        // same buffer.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, kPumpChunkFrames));
        callback_(buffer_.get(), n, callbackCtx_);
        frames_.fetch_add(n, std::memory_order_relaxed);
        frames -= n;
    }
    return true;
}

void NullAudioOutput::run() {
    pthread_setname_np(pthread_self(), "orvo-null-out");
    // callback_ and callbackCtx_ do not change while this thread runs (setRenderCallback refuses).
    const AudioRenderCallback callback = callback_;
    void* const ctx = callbackCtx_;
    Clock::time_point origin = Clock::now();
    uint64_t pulled = 0;  // frames pulled since origin
    for (;;) {
        callback(buffer_.get(), periodFrames_, ctx);
        frames_.fetch_add(periodFrames_, std::memory_order_relaxed);
        pulled += periodFrames_;
        Clock::time_point due = origin + durationOfFrames(pulled);
        const Clock::time_point now = Clock::now();
        // A smaller lag is caught up: 60 ms behind, the waits return at once and periods are
        // pulled back to back. At 120 ms behind, the count restarts from now, the next period is
        // pulled at once and normal pacing follows.
        if (now > due + kMaxLag) {  // far behind: give the missed time up
            origin = now;
            pulled = 0;
            due = now;
        }
        std::unique_lock<std::mutex> lock(wakeMutex_);
        // The stop flag is tested even when the due time has passed, so a thread that is catching
        // up still ends after its current period.
        if (wake_.wait_until(lock, due, [this] { return stopRequested_; })) return;
    }
}

}  // namespace orvo
