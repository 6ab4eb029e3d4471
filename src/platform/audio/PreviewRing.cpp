// The previews' ring: single producer, single consumer, fixed size, saturating mix with a fade.
#include "platform/audio/PreviewRing.h"

#include <algorithm>
#include <cstring>

namespace orvo {

// Passes stereo frames from one writing thread to one mixing thread. write copies frames in before
// it publishes writePos_, and mixInto publishes readPos_ only after using them, so a slot is not
// overwritten while it is being read. A position modulo capacity_ gives the slot, and the
// difference of the positions gives the fill, which tells full from empty without a spare slot. A
// capacity of 0 becomes 1, as the modulo needs.
PreviewRing::PreviewRing(uint32_t capacityFrames)
    : capacity_(std::max<uint32_t>(capacityFrames, 1)),
      frames_(new int16_t[static_cast<size_t>(capacity_) * 2]()) {}

uint32_t PreviewRing::room() const noexcept {
    const uint64_t w = writePos_.load(std::memory_order_relaxed);
    // An older read position only makes the room look smaller, never larger. With capacity 1000, w
    // 2500 and r 1800, 300 frames fit.
    const uint64_t r = readPos_.load(std::memory_order_acquire);
    return capacity_ - static_cast<uint32_t>(w - r);
}

uint32_t PreviewRing::available() const noexcept {
    // Loaded before writePos_: the write position seen afterwards is at least this one, so the
    // difference cannot wrap below zero.
    const uint64_t r = readPos_.load(std::memory_order_acquire);
    const uint64_t w = writePos_.load(std::memory_order_acquire);
    return static_cast<uint32_t>(w - r);
}

uint32_t PreviewRing::write(const int16_t* frames, uint32_t count) noexcept {
    const uint64_t w = writePos_.load(std::memory_order_relaxed);
    const uint32_t n = std::min(count, room());
    const uint32_t at = static_cast<uint32_t>(w % capacity_);
    // With capacity 1000, w 1900 and 300 frames to copy, at is 900: 100 frames go to the end and
    // 200 to the start. Without a wrap the second copy has length zero.
    const uint32_t first = std::min(n, capacity_ - at);
    std::memcpy(frames_.get() + static_cast<size_t>(at) * 2, frames, static_cast<size_t>(first) * 2 * sizeof(int16_t));
    std::memcpy(frames_.get(), frames + static_cast<size_t>(first) * 2, static_cast<size_t>(n - first) * 2 * sizeof(int16_t));
    writePos_.store(w + n, std::memory_order_release);
    return n;
}

uint32_t PreviewRing::mixInto(int16_t* out, uint32_t frames) noexcept {
    if (faded_.load(std::memory_order_relaxed)) return 0;
    const bool fading = fadeRequested_.load(std::memory_order_acquire);
    const uint64_t r = readPos_.load(std::memory_order_relaxed);
    const uint64_t w = writePos_.load(std::memory_order_acquire);
    // A fade only plays out what remains of it; the rest of the request stays silent.
    const uint32_t wanted = fading ? std::min(frames, kFadeFrames - fadePos_) : frames;
    // With fadePos_ at 200 and 256 frames asked, wanted is 20; if the ring holds 12, n is 12, yet
    // the fade still advances by 20.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(wanted, w - r));
    // The frames lie in at most two stretches: up to the ring's end, then from its start.
    const uint32_t at = static_cast<uint32_t>(r % capacity_);
    const uint32_t first = std::min(n, capacity_ - at);
    const int16_t* spans[2] = {frames_.get() + static_cast<size_t>(at) * 2, frames_.get()};
    const uint32_t lengths[2] = {first, n - first};
    uint32_t done = 0;
    for (int span = 0; span < 2; ++span) {
        const int16_t* from = spans[span];
        int16_t* to = out + static_cast<size_t>(done) * 2;
        if (fading) {
            for (uint32_t i = 0; i < lengths[span] * 2; ++i) {
                // i counts samples, so i / 2 gives both channels of a frame the same gain, and
                // done carries the ramp across the wrap. Fade frame 0 has gain 1, frame 110 has
                // 0.5.
                const float gain = 1.0f - static_cast<float>(fadePos_ + done + i / 2) / static_cast<float>(kFadeFrames);
                // Summed in 32 bits so that 30000 + 10000 is clamped to 32767 instead of wrapping.
                const int32_t sum = int32_t{to[i]} + static_cast<int32_t>(static_cast<float>(from[i]) * gain);
                to[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
            }
        } else {
            for (uint32_t i = 0; i < lengths[span] * 2; ++i)
                to[i] = static_cast<int16_t>(std::clamp(int32_t{to[i]} + int32_t{from[i]}, -32768, 32767));
        }
        done += lengths[span];
    }
    readPos_.store(r + n, std::memory_order_release);
    if (fading) {
        // The fade runs in output time: an underrun inside it counts as faded frames.
        fadePos_ += wanted;
        if (fadePos_ >= kFadeFrames) faded_.store(true, std::memory_order_release);
    }
    return n;
}

// The old samples stay in memory, but equal positions make them unreachable. Relaxed stores order
// nothing for other threads, so the caller must synchronise before either side starts again.
void PreviewRing::reset() noexcept {
    writePos_.store(0, std::memory_order_relaxed);
    readPos_.store(0, std::memory_order_relaxed);
    fadeRequested_.store(false, std::memory_order_relaxed);
    faded_.store(false, std::memory_order_relaxed);
    fadePos_ = 0;
}

}  // namespace orvo
