// Test helpers for the audio suites: what a listener would hear of a signal (pitch, level).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace orvo::test {

// The frequency in Hz of a steady tone, from the first to the last rising zero crossing
// (linearly interpolated) of samples taken at rate Hz; 0 when it crosses fewer than twice.
inline double measureFrequency(const std::vector<float>& x, double rate) {
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (first < 0.0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) * rate / (last - first);
}

// The pitch in Hz of a tone that may have a few glitches (a dropped or repeated block): rate
// over the median length of its periods, each from one rising zero crossing (linearly
// interpolated) to the next; 0 when it has no whole period.
inline double measurePitch(const std::vector<float>& x, double rate) {
    std::vector<double> periods;
    double previous = -1.0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (previous >= 0.0) periods.push_back(at - previous);
            previous = at;
        }
    }
    if (periods.empty()) return 0.0;
    std::nth_element(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2), periods.end());
    return rate / periods[periods.size() / 2];
}

// The largest magnitude of the samples.
inline float peakLevel(const std::vector<float>& x) {
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    return peak;
}

// Every step-th value of interleaved from offset on: one channel of interleaved frames.
template <typename T>
std::vector<float> channelOf(const std::vector<T>& interleaved, size_t offset, size_t step, float scale = 1.0f) {
    std::vector<float> out;
    for (size_t i = offset; i < interleaved.size(); i += step) out.push_back(static_cast<float>(interleaved[i]) * scale);
    return out;
}

}  // namespace orvo::test

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace orvo::test {

// The ramp a CallbackProbe writes: frame k holds k mod 32768 on the left, its negation on the right.
inline int16_t rampLeft(uint64_t frame) { return static_cast<int16_t>(frame & 0x7FFF); }

// A render callback for output units: writes a ramp that runs on across calls, counts calls and
// frames, and notices calls that overlap and changes of the calling thread. Optionally blocks
// once, in call number blockOnCall (counting from 1), for blockFor.
class CallbackProbe {
public:
    static void render(int16_t* out, uint32_t frames, void* ctx) {
        auto& p = *static_cast<CallbackProbe*>(ctx);
        if (p.inside.fetch_add(1, std::memory_order_acq_rel) != 0) p.overlapped.store(true);
        const size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
        const size_t before = p.lastThread.exchange(thread, std::memory_order_relaxed);
        if (before != 0 && before != thread) p.threadChanges.fetch_add(1, std::memory_order_relaxed);
        for (uint32_t i = 0; i < frames; ++i) {
            out[2 * i] = rampLeft(p.rampPos + i);
            out[2 * i + 1] = static_cast<int16_t>(-rampLeft(p.rampPos + i));
        }
        p.rampPos += frames;
        p.lastSize.store(frames, std::memory_order_relaxed);
        const uint64_t call = p.calls.fetch_add(1, std::memory_order_relaxed) + 1;
        if (call == p.blockOnCall) {
            std::this_thread::sleep_for(p.blockFor);
            p.blockDone.store(true, std::memory_order_release);
        }
        p.frames.fetch_add(frames, std::memory_order_relaxed);
        p.inside.fetch_sub(1, std::memory_order_acq_rel);
    }

    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> frames{0};
    std::atomic<uint32_t> lastSize{0};
    std::atomic<bool> overlapped{false};
    std::atomic<uint64_t> threadChanges{0};
    std::atomic<size_t> lastThread{0};
    uint64_t blockOnCall = 0;  // set before the output starts
    std::chrono::milliseconds blockFor{0};
    std::atomic<bool> blockDone{false};

private:
    std::atomic<int> inside{0};
    uint64_t rampPos = 0;  // only inside the callback
};

// Waits up to limit for done() to hold; whether it did.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace orvo::test
