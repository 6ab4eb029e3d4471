// A JACK client for MIDI tests: a MIDI output that plays what the test queues and two MIDI
// inputs that record what reaches them.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "support/JackTestServer.h"
#include "support/MidiTestSupport.h"
#include "platform/base/BoundedQueue.h"

namespace orvo::test {

struct PeerMessage {
    uint8_t port = 0;  // which input of the peer it reached
    uint16_t length = 0;
    uint8_t bytes[320] = {};
};

// A JACK client with a MIDI output "out" that plays what the test queues, and MIDI inputs "in"
// and "in2" that record what reaches them.
class JackPeer {
public:
    static constexpr const char* kName = "orvo-midi-peer";

    ~JackPeer() { close(); }

    // Leaves the server; call it before the server stops: closing a client whose server has
    // gone can hang in the JACK library.
    void close() {
        if (client_ == nullptr) return;
        jack_deactivate(client_);
        jack_client_close(client_);
        client_ = nullptr;
    }

    bool open(const std::string& server) {
        client_ = orvo::test::openJackClient(kName, server);
        if (client_ == nullptr) return false;
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        in_[0] = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        in_[1] = jack_port_register(client_, "in2", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (out_ == nullptr || in_[0] == nullptr || in_[1] == nullptr) return false;
        jack_set_process_callback(client_, &JackPeer::process, this);
        return jack_activate(client_) == 0;
    }

    jack_client_t* client() const { return client_; }
    static std::string port(const char* shortName) { return std::string(kName) + ":" + shortName; }

    bool play(std::initializer_list<uint8_t> bytes) { return play(std::vector<uint8_t>(bytes)); }
    bool play(const std::vector<uint8_t>& bytes) {
        PeerMessage m;
        m.length = static_cast<uint16_t>(std::min(bytes.size(), sizeof m.bytes));
        std::copy(bytes.begin(), bytes.begin() + m.length, m.bytes);
        return outgoing_.push(m);
    }

    // Waits until two more cycles of the server have begun. JACK applies a change of
    // connections at the start of a cycle, not when jack_connect returns: an event played in the
    // cycle already running still follows the old connections. The second cycle begun after
    // this call began after the change, so events played from now on follow the new ones.
    bool awaitConnectionsInEffect(std::chrono::milliseconds limit = kArrivalLimit) {
        const uint64_t from = cycles_.load(std::memory_order_acquire);
        return waitUntil([&] { return cycles_.load(std::memory_order_acquire) >= from + 2; }, limit);
    }

    // Waits until everything queued so far has been written to "out" and two more cycles have
    // begun: the cycle that wrote it has ended, and the clients it feeds have read it.
    bool awaitPlayed(std::chrono::milliseconds limit = kArrivalLimit) {
        const uint64_t queued = outgoing_.pushPosition();
        const bool written = waitUntil(
            [&] { return outgoing_.popPosition() >= queued && !haveCarry_.load(std::memory_order_acquire); }, limit);
        if (!written) return false;
        return awaitConnectionsInEffect(limit);
    }

    // What reached the inputs so far.
    std::vector<PeerMessage> received() {
        std::lock_guard<std::mutex> lock(mutex_);
        PeerMessage m;
        while (incoming_.pop(m)) received_.push_back(m);
        return received_;
    }

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto& self = *static_cast<JackPeer*>(arg);
        self.cycles_.fetch_add(1, std::memory_order_acq_rel);
        void* out = jack_port_get_buffer(self.out_, frames);
        jack_midi_clear_buffer(out);
        // A message the port buffer had no room for goes first in the next cycle, never lost.
        bool carried = self.haveCarry_.load(std::memory_order_relaxed);
        for (int i = 0; i < 256 && (carried || self.outgoing_.pop(self.carry_)); ++i) {
            if (jack_midi_event_write(out, 0, self.carry_.bytes, self.carry_.length) != 0) {
                carried = true;
                break;
            }
            carried = false;
        }
        self.haveCarry_.store(carried, std::memory_order_release);
        for (uint8_t p = 0; p < 2; ++p) {
            void* in = jack_port_get_buffer(self.in_[p], frames);
            const uint32_t n = jack_midi_get_event_count(in);
            for (uint32_t i = 0; i < n; ++i) {
                jack_midi_event_t ev{};
                if (jack_midi_event_get(&ev, in, i) != 0) continue;
                PeerMessage r;
                r.port = p;
                r.length = static_cast<uint16_t>(std::min<size_t>(ev.size, sizeof r.bytes));
                std::memcpy(r.bytes, ev.buffer, r.length);
                self.incoming_.push(r);
            }
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_port_t* in_[2] = {nullptr, nullptr};
    std::atomic<uint64_t> cycles_{0};  // process calls so far
    PeerMessage carry_;                 // the process thread's alone
    std::atomic<bool> haveCarry_{false};
    orvo::BoundedQueue<PeerMessage, 4096> outgoing_;
    orvo::BoundedQueue<PeerMessage, 4096> incoming_;
    std::mutex mutex_;
    std::vector<PeerMessage> received_;
};

}  // namespace orvo::test
