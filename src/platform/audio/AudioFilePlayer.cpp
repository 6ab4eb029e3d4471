// The preview player: a decoding worker ahead of a lock-free ring that the render thread mixes.
#include "platform/audio/AudioFilePlayer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/base/MainQueue.h"

namespace orvo {

namespace {
constexpr uint32_t kDecodeFrames = 2048;  // 44.1 kHz frames decoded per step
}

AudioFilePlayer::AudioFilePlayer(MainQueue& mainQueue)
    : mainQueue_(mainQueue),
      ring_(new int16_t[static_cast<size_t>(kRingFrames) * 2]()),
      block_(new int16_t[static_cast<size_t>(kDecodeFrames) * 2]()),
      wanted_(std::make_shared<std::atomic<bool>>(false)) {}

AudioFilePlayer::~AudioFilePlayer() { stop(); }

bool AudioFilePlayer::open(const std::string& path) {
    stop();
    open_ = reader_.open(path);
    path_ = path;
    error_ = open_ ? std::string() : reader_.error();
    return open_;
}

bool AudioFilePlayer::fill() {
    for (;;) {
        const uint64_t w = writePos_.load(std::memory_order_relaxed);
        const uint64_t r = readPos_.load(std::memory_order_acquire);
        const uint64_t room = kRingFrames - (w - r);
        if (room < kDecodeFrames) return true;
        const int64_t got = reader_.read(block_.get(), kDecodeFrames);
        if (got <= 0) {
            if (got < 0) failed_.store(true, std::memory_order_release);
            ended_.store(true, std::memory_order_release);
            return false;
        }
        const uint32_t at = static_cast<uint32_t>(w % kRingFrames);
        const uint32_t first = std::min(static_cast<uint32_t>(got), kRingFrames - at);
        std::memcpy(ring_.get() + at * 2, block_.get(), first * 2 * sizeof(int16_t));
        std::memcpy(ring_.get(), block_.get() + first * 2, (static_cast<uint32_t>(got) - first) * 2 * sizeof(int16_t));
        writePos_.store(w + static_cast<uint64_t>(got), std::memory_order_release);
        if (static_cast<uint64_t>(got) + (w - r) >= kPrefillFrames && !playing_.load(std::memory_order_relaxed))
            return true;  // play() prefills only a first stretch
    }
}

bool AudioFilePlayer::play() {
    stop();
    if (!open_) return false;
    // From the beginning: reopen to rewind (the reader has no seek).
    reader_.close();
    if (!reader_.open(path_)) {
        error_ = reader_.error();
        return false;
    }
    writePos_.store(0, std::memory_order_relaxed);
    readPos_.store(0, std::memory_order_relaxed);
    played_.store(0, std::memory_order_relaxed);
    ended_.store(false, std::memory_order_relaxed);
    failed_.store(false, std::memory_order_relaxed);
    quit_.store(false, std::memory_order_relaxed);
    fill();
    if (writePos_.load(std::memory_order_relaxed) == 0 && failed_.load(std::memory_order_relaxed)) {
        error_ = reader_.error();
        return false;
    }
    wanted_ = std::make_shared<std::atomic<bool>>(true);
    playing_.store(true, std::memory_order_release);
    worker_ = std::thread([this] { work(); });
    return true;
}

void AudioFilePlayer::stop() {
    if (wanted_) wanted_->store(false);
    playing_.store(false, std::memory_order_release);
    quit_.store(true, std::memory_order_release);
    if (worker_.joinable()) worker_.join();
}

void AudioFilePlayer::work() {
    while (!quit_.load(std::memory_order_acquire)) {
        if (!ended_.load(std::memory_order_relaxed)) fill();
        if (ended_.load(std::memory_order_acquire) &&
            readPos_.load(std::memory_order_acquire) == writePos_.load(std::memory_order_acquire)) {
            playing_.store(false, std::memory_order_release);
            const bool ok = !failed_.load(std::memory_order_acquire);
            std::shared_ptr<std::atomic<bool>> wanted = wanted_;
            mainQueue_.post([this, wanted, ok] {
                if (!wanted->exchange(false)) return;
                if (didFinish_) didFinish_(ok);
            });
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(kWorkerNapMicros));
    }
}

void AudioFilePlayer::mixInto(int16_t* out, uint32_t frames) noexcept {
    if (!playing_.load(std::memory_order_acquire)) return;
    const uint64_t r = readPos_.load(std::memory_order_relaxed);
    const uint64_t w = writePos_.load(std::memory_order_acquire);
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, w - r));
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = static_cast<uint32_t>((r + i) % kRingFrames) * 2;
        for (uint32_t c = 0; c < 2; ++c) {
            const int32_t sum = int32_t{out[i * 2 + c]} + int32_t{ring_[at + c]};
            out[i * 2 + c] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
        }
    }
    readPos_.store(r + n, std::memory_order_release);
    played_.fetch_add(n, std::memory_order_release);
}

}  // namespace orvo
