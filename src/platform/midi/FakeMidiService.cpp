// The fake MIDI service: endpoints in a map, injected packets, recorded sends.
#include "platform/midi/FakeMidiService.h"

#include "platform/midi/MidiSendRing.h"

#include <algorithm>
#include <cstdint>
#include <time.h>

namespace orvo {

// Keeps a MIDI system in memory: listing, connecting, sending and injecting work on one map of
// endpoints under one mutex. The client must be created before either port, and connectSource
// needs the read callback that createInputPort stored. The context given to connectSource comes
// back through inject, while send appends to a list that the test reads back. Adding or removing
// an endpoint notifies nobody; that takes a call to announceSetupChange.
FakeMidiService::FakeMidiService(MainQueue& mainQueue, bool present) : mainQueue_(mainQueue), present_(present) {}

// Absence wins over the scripted status, which stays in force for every later create call until it
// is set again.
MidiStatus FakeMidiService::createCheck() const {
    if (!present_) return MidiStatus::notPresent;
    return createStatus_;
}

MidiStatus FakeMidiService::createClient(const std::string& name, MidiNotifyProc notify, void* clientContext) {
    if (const MidiStatus s = createCheck(); s != MidiStatus::ok) return s;
    clientName_ = name;
    notify_ = notify;
    clientContext_ = clientContext;
    haveClient_ = true;
    return MidiStatus::ok;
}

// Stored under the mutex because inject reads the callback from other threads. A null callback
// leaves the service as if it had no input port.
MidiStatus FakeMidiService::createInputPort(const std::string& name, MidiReadProc read, void* portContext) {
    if (const MidiStatus s = createCheck(); s != MidiStatus::ok) return s;
    if (!haveClient_) return MidiStatus::noClient;
    std::lock_guard<std::mutex> lock(mutex_);
    inPortName_ = name;
    read_ = read;
    portContext_ = portContext;
    return MidiStatus::ok;
}

MidiStatus FakeMidiService::createOutputPort(const std::string& name) {
    if (const MidiStatus s = createCheck(); s != MidiStatus::ok) return s;
    if (!haveClient_) return MidiStatus::noClient;
    std::lock_guard<std::mutex> lock(mutex_);
    outPortName_ = name;
    haveOutPort_ = true;
    return MidiStatus::ok;
}

// The map is ordered by id, so endpoints come out in the order they were added.
std::vector<MidiEndpointInfo> FakeMidiService::sources() {
    std::vector<MidiEndpointInfo> out;
    if (!present_) return out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, e] : endpoints_) {
        if (e.isSource) out.push_back({id, e.name});
    }
    return out;
}

std::vector<MidiEndpointInfo> FakeMidiService::destinations() {
    std::vector<MidiEndpointInfo> out;
    if (!present_) return out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, e] : endpoints_) {
        if (!e.isSource) out.push_back({id, e.name});
    }
    return out;
}

MidiStatus FakeMidiService::connectSource(MidiEndpoint source, void* sourceContext) {
    if (!present_) return MidiStatus::notPresent;
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before the checks below, so attempts that fail count too.
    ++connectCalls_;
    if (read_ == nullptr) return MidiStatus::noPort;
    auto it = endpoints_.find(source);
    if (it == endpoints_.end() || !it->second.isSource) return MidiStatus::unknownEndpoint;
    // Connecting again is no error: the new context replaces the old one.
    it->second.connected = true;
    it->second.context = sourceContext;
    return MidiStatus::ok;
}

MidiStatus FakeMidiService::disconnectSource(MidiEndpoint source) {
    if (!present_) return MidiStatus::notPresent;
    std::lock_guard<std::mutex> lock(mutex_);
    ++disconnectCalls_;
    auto it = endpoints_.find(source);
    if (it == endpoints_.end() || !it->second.isSource) return MidiStatus::unknownEndpoint;
    // Disconnecting a known source that was not connected also answers ok.
    it->second.connected = false;
    it->second.context = nullptr;
    return MidiStatus::ok;
}

// Errors that concern the whole call are found once and given to every destination; the rest are
// judged one by one. With endpoint 2 a destination and 9 unknown, sending to {2, 9} records one
// message, sets the statuses to ok and unknownEndpoint, and returns unknownEndpoint, the first
// failure. The lock is held throughout, so the records of one call stay together.
MidiStatus FakeMidiService::send(const MidiEndpoint* destinations, uint32_t count, const uint8_t* bytes,
                                 uint32_t length, MidiStatus* statuses) noexcept {
    MidiStatus first = MidiStatus::ok;
    MidiStatus common = !present_ ? MidiStatus::notPresent : checkMidiSend(bytes, length);
    std::lock_guard<std::mutex> lock(mutex_);
    if (common == MidiStatus::ok && !haveOutPort_) common = MidiStatus::noPort;
    for (uint32_t i = 0; i < count; ++i) {
        MidiStatus s = common;
        if (s == MidiStatus::ok) {
            auto it = endpoints_.find(destinations[i]);
            if (it == endpoints_.end() || it->second.isSource) {
                s = MidiStatus::unknownEndpoint;
            } else {
                s = it->second.sendStatus;
            }
        }
        if (s == MidiStatus::ok) sent_.push_back({destinations[i], std::vector<uint8_t>(bytes, bytes + length)});
        if (statuses != nullptr) statuses[i] = s;
        if (first == MidiStatus::ok) first = s;
    }
    return first;
}

MidiEndpoint FakeMidiService::addSource(const std::string& displayName) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sources and destinations share one counter and ids are not reused, so the id of a removed
    // endpoint stays unknown.
    const MidiEndpoint id = nextId_++;
    endpoints_[id] = Endpoint{displayName, true};
    return id;
}

MidiEndpoint FakeMidiService::addDestination(const std::string& displayName) {
    std::lock_guard<std::mutex> lock(mutex_);
    const MidiEndpoint id = nextId_++;
    endpoints_[id] = Endpoint{displayName, false};
    return id;
}

// The connection and its context go with the entry, but sends already recorded remain.
void FakeMidiService::removeEndpoint(MidiEndpoint endpoint) {
    std::lock_guard<std::mutex> lock(mutex_);
    endpoints_.erase(endpoint);
}

void FakeMidiService::announceSetupChange(int32_t messageId) {
    if (!haveClient_ || notify_ == nullptr) return;
    // Copied so that the queued task does not touch this object when it runs later.
    const MidiNotifyProc notify = notify_;
    void* const context = clientContext_;
    mainQueue_.post([notify, context, messageId] { notify(MidiNotification{messageId}, context); });
}

void FakeMidiService::setCreateStatus(MidiStatus status) { createStatus_ = status; }

void FakeMidiService::setSendStatus(MidiEndpoint destination, MidiStatus status) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = endpoints_.find(destination);
    if (it != endpoints_.end()) it->second.sendStatus = status;
}

// The callback and contexts are copied under the lock and the call is made after its release, so
// the callback may itself call send or disconnectSource without deadlock. An empty packet list
// still makes a call, with a count of 0.
bool FakeMidiService::inject(MidiEndpoint source, const std::vector<std::vector<uint8_t>>& packets) {
    MidiReadProc read = nullptr;
    void* portContext = nullptr;
    void* sourceContext = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = endpoints_.find(source);
        if (read_ == nullptr || it == endpoints_.end() || !it->second.connected) return false;
        read = read_;
        portContext = portContext_;
        sourceContext = it->second.context;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::vector<MidiPacket> list;
    for (const auto& p : packets) {
        MidiPacket packet;
        packet.timeNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
        // The length field has 16 bits: a packet of 70000 bytes is delivered as its first 65535.
        packet.length = static_cast<uint16_t>(std::min<size_t>(p.size(), UINT16_MAX));
        // Points into the caller's bytes, which inject does not copy.
        packet.data = p.data();
        list.push_back(packet);
    }
    read(list.data(), static_cast<uint32_t>(list.size()), portContext, sourceContext);
    return true;
}

bool FakeMidiService::isConnected(MidiEndpoint source) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = endpoints_.find(source);
    return it != endpoints_.end() && it->second.connected;
}

// Returns a copy, so the test can examine it while other threads go on sending.
std::vector<FakeMidiService::Sent> FakeMidiService::sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

void FakeMidiService::clearSent() {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.clear();
}

int FakeMidiService::connectCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connectCalls_;
}

int FakeMidiService::disconnectCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return disconnectCalls_;
}

}  // namespace orvo
