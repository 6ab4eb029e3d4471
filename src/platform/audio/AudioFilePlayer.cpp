// The preview player: a decoding worker ahead of a lock-free ring that the render thread mixes.
#include "platform/audio/AudioFilePlayer.h"

#include <chrono>

#include "platform/base/MainQueue.h"

namespace orvo {

namespace {
// Plays one file by decoding into a ring that the render thread empties. play() ends any earlier
// run, reopens the file and fills the first stretch itself before it starts the worker, so the
// ring has one writer at a time. The worker then refills and naps until the decoder has ended and
// the ring is empty, and posts the finish call.
constexpr uint32_t kDecodeFrames = 2048;  // 44.1 kHz frames decoded per step
}

AudioFilePlayer::AudioFilePlayer(MainQueue& mainQueue)
    : mainQueue_(mainQueue),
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
        if (ring_.room() < kDecodeFrames) return true;
        const int64_t got = reader_.read(block_.get(), kDecodeFrames);
        if (got <= 0) {
            // Set before ended_, so that whoever sees the end also sees the failure. Frames
            // decoded before it are still played.
            if (got < 0) failed_.store(true, std::memory_order_release);
            ended_.store(true, std::memory_order_release);
            return false;
        }
        ring_.write(block_.get(), static_cast<uint32_t>(got));
        // Before playback this stops after 8192 / 2048 = 4 full steps; once playing_ is set, only
        // a full ring or the end stops it.
        if (ring_.available() >= kPrefillFrames && !playing_.load(std::memory_order_relaxed))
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
    ring_.reset();
    ended_.store(false, std::memory_order_relaxed);
    failed_.store(false, std::memory_order_relaxed);
    quit_.store(false, std::memory_order_relaxed);
    fill();
    if (ring_.available() == 0 && failed_.load(std::memory_order_relaxed)) {
        error_ = reader_.error();
        return false;
    }
    // Each run gets its own flag, so a finish call still queued from an earlier run finds its own
    // one false.
    wanted_ = std::make_shared<std::atomic<bool>>(true);
    playing_.store(true, std::memory_order_release);
    worker_ = std::thread([this] { work(); });
    return true;
}

void AudioFilePlayer::stop() {
    if (wanted_) wanted_->store(false);
    playing_.store(false, std::memory_order_release);
    quit_.store(true, std::memory_order_release);
    // After the join nothing else uses the reader, which lets open() and play() reopen it.
    if (worker_.joinable()) worker_.join();
}

void AudioFilePlayer::work() {
    while (!quit_.load(std::memory_order_acquire)) {
        if (!ended_.load(std::memory_order_relaxed)) fill();
        if (ended_.load(std::memory_order_acquire) && ring_.available() == 0) {
            playing_.store(false, std::memory_order_release);
            const bool ok = !failed_.load(std::memory_order_acquire);
            std::shared_ptr<std::atomic<bool>> wanted = wanted_;
            mainQueue_.post([this, wanted, ok] {
                // Checked before any member is touched, as the player may be gone by now.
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
    ring_.mixInto(out, frames);
}

}  // namespace orvo
