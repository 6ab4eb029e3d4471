// The preallocated ring that carries sends from any thread to a MIDI backend's output side.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/base/BoundedQueue.h"
#include "platform/midi/MidiService.h"

namespace orvo {

struct MidiSendEntry {
    MidiEndpoint destination = kNoMidiEndpoint;
    uint16_t length = 0;
    uint8_t bytes[kMidiMaxSendBytes] = {};
};

// Messages waiting to go out; a full ring drops the newest and counts it.
class MidiSendRing {
public:
    static constexpr uint64_t kSlots = 512;  // about 170 three-byte messages to each of 3 outputs

    // Copies the message in; false when the ring is full. Lock-free, no allocation.
    bool push(MidiEndpoint destination, const uint8_t* bytes, uint32_t length) noexcept {
        const bool pushed = queue_.pushWith([&](MidiSendEntry& e) {
            e.destination = destination;
            e.length = static_cast<uint16_t>(length);
            std::memcpy(e.bytes, bytes, length);
        });
        if (!pushed) dropped_.fetch_add(1, std::memory_order_relaxed);
        return pushed;
    }

    bool pop(MidiSendEntry& out) noexcept { return queue_.pop(out); }

    uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    BoundedQueue<MidiSendEntry, kSlots> queue_;
    std::atomic<uint64_t> dropped_{0};
};

// Wakes a MIDI backend's own thread: post() is one atomic step and, only when the thread sleeps,
// one futex call (sem_post is async-signal-safe and never blocks), so the render thread and
// JACK's process callback may post.
class MidiWake {
public:
    MidiWake() noexcept { ::sem_init(&sem_, 0, 0); }
    ~MidiWake() { ::sem_destroy(&sem_); }
    MidiWake(const MidiWake&) = delete;
    MidiWake& operator=(const MidiWake&) = delete;

    void post() noexcept { ::sem_post(&sem_); }
    void wait() noexcept {
        while (::sem_wait(&sem_) != 0 && errno == EINTR) {
        }
    }

private:
    sem_t sem_;
};

// The checks every backend makes of a send before it queues anything.
inline MidiStatus checkMidiSend(const uint8_t* bytes, uint32_t length) noexcept {
    if (bytes == nullptr || length == 0 || length > kMidiMaxSendBytes) return MidiStatus::badMessage;
    return MidiStatus::ok;
}

}  // namespace orvo
