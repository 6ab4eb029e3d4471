// Test helpers for the MIDI suites: a read callback that records what reaches it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/midi/MidiService.h"

namespace orvo::test {

// How long a wait for MIDI to arrive may take before the test fails: a machine loaded by
// parallel test runs can stall a JACK or sequencer cycle for seconds, and a wait that holds ends
// as soon as it does.
inline constexpr std::chrono::milliseconds kArrivalLimit{30000};

// Polls done() every 2 ms for up to limit; whether it held.
template <typename Done>
bool waitUntil(Done&& done, std::chrono::milliseconds limit = kArrivalLimit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Records every packet a MIDI service delivers, with its contexts and the delivering thread.
class ReadRecorder {
public:
    struct Packet {
        std::vector<uint8_t> bytes;
        void* portContext = nullptr;
        void* sourceContext = nullptr;
        std::thread::id thread;
    };

    static void read(const MidiPacket* packets, uint32_t count, void* portContext, void* sourceContext) {
        auto& self = *static_cast<ReadRecorder*>(portContext);
        {
            std::lock_guard<std::mutex> lock(self.mutex_);
            for (uint32_t i = 0; i < count; ++i) {
                self.packets_.push_back({std::vector<uint8_t>(packets[i].data, packets[i].data + packets[i].length), portContext,
                                         sourceContext, std::this_thread::get_id()});
            }
        }
        self.arrived_.notify_all();
    }

    // Waits up to limit for at least n packets; all packets so far.
    std::vector<Packet> waitFor(size_t n, std::chrono::milliseconds limit = kArrivalLimit) {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, limit, [&] { return packets_.size() >= n; });
        return packets_;
    }

    std::vector<Packet> packets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return packets_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Packet> packets_;
};

// Counts setup changes and notes the thread they came on.
struct SetupRecorder {
    static void notify(const MidiNotification& n, void* ctx) {
        auto& self = *static_cast<SetupRecorder*>(ctx);
        self.ids.push_back(n.messageId);
        self.thread = std::this_thread::get_id();
    }
    std::vector<int32_t> ids;
    std::thread::id thread;
};

}  // namespace orvo::test
