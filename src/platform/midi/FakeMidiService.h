// A MIDI service for tests: sources and destinations made by the test, packets injected, sends
// recorded.
//
// The test plays the MIDI system: it adds and removes endpoints, announces setup changes (the
// notification is posted to the main queue, as a real backend does), and injects packets from a
// source, which reach the read callback on the injecting thread (the test's MIDI thread) with
// that source's context, but only while the source is connected. Sends are recorded whole under
// a lock, so a test can send from several threads and check every message arrived intact.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/MainQueue.h"
#include "platform/midi/MidiService.h"

namespace orvo {

class FakeMidiService final : public MidiService {
public:
    struct Sent {
        MidiEndpoint destination = kNoMidiEndpoint;
        std::vector<uint8_t> bytes;
    };

    explicit FakeMidiService(MainQueue& mainQueue, bool present = true);

    // MidiService
    bool isPresent() const override { return present_; }
    MidiStatus createClient(const std::string& name, MidiNotifyProc notify, void* clientContext) override;
    MidiStatus createInputPort(const std::string& name, MidiReadProc read, void* portContext) override;
    MidiStatus createOutputPort(const std::string& name) override;
    std::vector<MidiEndpointInfo> sources() override;
    std::vector<MidiEndpointInfo> destinations() override;
    MidiStatus connectSource(MidiEndpoint source, void* sourceContext) override;
    MidiStatus disconnectSource(MidiEndpoint source) override;
    MidiStatus send(const MidiEndpoint* destinations, uint32_t count, const uint8_t* bytes, uint32_t length,
                    MidiStatus* statuses) noexcept override;
    using MidiService::send;

    // The test's side.
    MidiEndpoint addSource(const std::string& displayName);
    MidiEndpoint addDestination(const std::string& displayName);
    void removeEndpoint(MidiEndpoint endpoint);
    // Posts the setup-change callback to the main queue (when a client exists).
    void announceSetupChange(int32_t messageId = kMidiMsgSetupChanged);
    // Makes the next create calls answer status (ok again to succeed).
    void setCreateStatus(MidiStatus status);
    // Makes sends to destination answer status.
    void setSendStatus(MidiEndpoint destination, MidiStatus status);

    // Delivers packets from source to the read callback on this thread; false when nothing was
    // delivered (no input port, or the source is not connected).
    bool inject(MidiEndpoint source, const std::vector<std::vector<uint8_t>>& packets);
    bool inject(MidiEndpoint source, const std::vector<uint8_t>& packet) { return inject(source, std::vector<std::vector<uint8_t>>{packet}); }

    bool isConnected(MidiEndpoint source) const;
    std::vector<Sent> sent() const;
    void clearSent();
    const std::string& clientName() const { return clientName_; }
    const std::string& inPortName() const { return inPortName_; }
    const std::string& outPortName() const { return outPortName_; }
    int connectCalls() const;
    int disconnectCalls() const;

private:
    struct Endpoint {
        std::string name;
        bool isSource = false;
        bool connected = false;
        void* context = nullptr;
        MidiStatus sendStatus = MidiStatus::ok;
    };

    MidiStatus createCheck() const;

    MainQueue& mainQueue_;
    const bool present_;
    MidiStatus createStatus_ = MidiStatus::ok;
    bool haveClient_ = false;
    bool haveOutPort_ = false;
    MidiNotifyProc notify_ = nullptr;
    void* clientContext_ = nullptr;
    MidiReadProc read_ = nullptr;
    void* portContext_ = nullptr;
    std::string clientName_, inPortName_, outPortName_;

    mutable std::mutex mutex_;  // endpoints_, sent_ and the call counts: sends and injects come from any thread
    MidiEndpoint nextId_ = 1;
    std::map<MidiEndpoint, Endpoint> endpoints_;
    std::vector<Sent> sent_;
    int connectCalls_ = 0;
    int disconnectCalls_ = 0;
};

}  // namespace orvo
