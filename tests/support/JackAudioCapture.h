// A JACK client for tests that records what reaches its two input ports.
#pragma once

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "support/JackTestServer.h"

namespace orvo::test {

// A JACK client with two input ports that records what reaches them.
class JackCapture {
public:
    ~JackCapture() {
        if (client_ != nullptr) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }

    bool open(const std::string& server, double seconds) {
        client_ = openJackClient("orvo-capture", server);
        if (client_ == nullptr) return false;
        for (int c = 0; c < 2; ++c) {
            const std::string port = "in_" + std::to_string(c + 1);
            ports_[c] = jack_port_register(client_, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            if (ports_[c] == nullptr) return false;
            samples_[c].assign(static_cast<size_t>(seconds * jack_get_sample_rate(client_)), 0.0f);
        }
        capacity_ = samples_[0].size();
        armed_.store(true, std::memory_order_release);  // the buffers are ready for the process thread
        jack_set_process_callback(client_, &JackCapture::process, this);
        return jack_activate(client_) == 0;
    }

    // Connects the two output ports whose names match pattern (sorted by name) to ours.
    bool connectFrom(const char* pattern) {
        const char** found = jack_get_ports(client_, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        if (found == nullptr) return false;
        std::vector<std::string> names;
        for (int i = 0; found[i] != nullptr; ++i) names.emplace_back(found[i]);
        jack_free(found);
        std::sort(names.begin(), names.end());
        if (names.size() != 2) return false;
        for (int c = 0; c < 2; ++c) {
            if (jack_connect(client_, names[static_cast<size_t>(c)].c_str(), jack_port_name(ports_[c])) != 0)
                return false;
        }
        return true;
    }

    void record() { recording_.store(true, std::memory_order_release); }
    bool full() const { return recorded_.load(std::memory_order_acquire) == capacity_; }
    // The frames recorded so far: where an event of the test falls in the recording.
    size_t recordedFrames() const { return recorded_.load(std::memory_order_acquire); }
    double rate() const { return jack_get_sample_rate(client_); }

    // Channel c of what was recorded, from frame skip on (once full).
    std::vector<float> channel(int c, size_t skip) const {
        const size_t n = recorded_.load(std::memory_order_acquire);
        return std::vector<float>(samples_[c].begin() + static_cast<std::ptrdiff_t>(std::min(skip, n)),
                                  samples_[c].begin() + static_cast<std::ptrdiff_t>(n));
    }

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto& self = *static_cast<JackCapture*>(arg);
        if (!self.armed_.load(std::memory_order_acquire) || !self.recording_.load(std::memory_order_acquire)) return 0;
        const size_t at = self.recorded_.load(std::memory_order_relaxed);
        const size_t n = std::min<size_t>(frames, self.capacity_ - at);
        for (int c = 0; c < 2; ++c) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(self.ports_[c], frames));
            std::copy(in, in + n, self.samples_[c].begin() + static_cast<std::ptrdiff_t>(at));
        }
        self.recorded_.store(at + n, std::memory_order_release);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* ports_[2] = {nullptr, nullptr};
    std::vector<float> samples_[2];
    size_t capacity_ = 0;
    std::atomic<bool> armed_{false};
    std::atomic<bool> recording_{false};
    std::atomic<size_t> recorded_{0};
};

}  // namespace orvo::test
