// The previews' shared render path: what the host mixes after the instruments, and the fixed
// ring of 44.1 kHz 16-bit stereo frames that a preview's decoder fills ahead of the render thread.
//
// How it works: one producer thread (a preview's decoder) writes frames, the render thread is
// the one consumer. Both positions only grow; each side owns one of them, so neither side takes
// a lock and the render side never allocates or waits. The render side adds what it takes to
// the output with saturation; what it lacks (an underrun) is silence, and the positions stay
// whole. A fade-out, requested from any thread, ramps the gain from 1 to 0 over kFadeFrames
// frames of output time (silence included) and leaves the ring silent until it is reset.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace orvo {

// What the host mixes into its output after the instruments: the media screen's file preview
// and the sharing panel's stream preview alike.
class PreviewSource {
public:
    virtual ~PreviewSource() = default;
    // Render thread: adds up to frames interleaved stereo frames to out, saturating at the
    // 16-bit range. Never blocks, allocates or logs.
    virtual void mixInto(int16_t* out, uint32_t frames) noexcept = 0;
};

class PreviewRing {
public:
    // 5 ms at 44.1 kHz: short enough to end within one 256-frame render chunk, long enough that
    // a stop does not click.
    static constexpr uint32_t kFadeFrames = 220;

    // Allocates capacityFrames stereo frames, all silent.
    explicit PreviewRing(uint32_t capacityFrames);
    PreviewRing(const PreviewRing&) = delete;
    PreviewRing& operator=(const PreviewRing&) = delete;

    uint32_t capacity() const { return capacity_; }

    // Producer: frames that fit now.
    uint32_t room() const noexcept;
    // Producer: copies up to count interleaved stereo frames; the count copied.
    uint32_t write(const int16_t* frames, uint32_t count) noexcept;

    // Frames written and not yet taken (either side).
    uint32_t available() const noexcept;
    // Frames the consumer has taken since the last reset (either side).
    uint64_t framesTaken() const noexcept { return readPos_.load(std::memory_order_acquire); }

    // Consumer: adds up to frames frames to out, saturating; the count taken from the ring.
    uint32_t mixInto(int16_t* out, uint32_t frames) noexcept;

    // Any thread: starts the fade-out at the consumer's next call.
    void fadeOut() noexcept { fadeRequested_.store(true, std::memory_order_release); }
    // The fade-out has run to its end: nothing is mixed any more.
    bool faded() const noexcept { return faded_.load(std::memory_order_acquire); }

    // Empties the ring and cancels a fade. Only while neither side uses it.
    void reset() noexcept;

private:
    const uint32_t capacity_;
    std::unique_ptr<int16_t[]> frames_;  // capacity_ interleaved stereo frames
    std::atomic<uint64_t> writePos_{0};  // frames written (producer)
    std::atomic<uint64_t> readPos_{0};   // frames taken (consumer)
    std::atomic<bool> fadeRequested_{false};
    std::atomic<bool> faded_{false};
    uint32_t fadePos_ = 0;  // consumer: frames of the fade already played
};

}  // namespace orvo
