// The JACK MIDI service: process callback, MIDI thread, connection thread, setup changes.
#include "platform/midi/JackMidiService.h"

#include "platform/base/OrvoLog.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <time.h>

namespace orvo {
namespace {

// Carries MIDI between JACK's process callback and the rest of the program through rings, so that
// the callback itself takes no lock. Input events are stamped and copied into a ring, from which
// the MIDI thread hands them to the read callback in batches. Sends fill another ring that the
// process callback empties into the output port, while a connection thread links destinations that
// are not yet fed and holds the output back until it has finished. The client must be created
// first, then the ports; after a server shutdown the service stays unusable.
int64_t monotonicNs() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A null port, as a failed lookup gives, counts as not MIDI; callers that want it otherwise must
// test for null first.
bool isMidiPort(jack_port_t* port) {
    if (port == nullptr) return false;
    const char* type = jack_port_type(port);
    return type != nullptr && std::strcmp(type, JACK_DEFAULT_MIDI_TYPE) == 0;
}

}  // namespace

JackMidiService::JackMidiService(MainQueue& mainQueue, std::string serverName)
    : serverName_(std::move(serverName)), setupNotifier_(mainQueue) {}

// The order matters: callbacks stop first, then the threads, and only then is the client closed,
// since the connection thread uses it until it is joined. Deactivation is skipped when activation
// never succeeded or the server has gone.
JackMidiService::~JackMidiService() {
    if (client_ != nullptr) {
        // No process call or JACK callback runs after deactivation.
        if (clientReady_.load() && !serverGone_.load()) jack_deactivate(client_);
    }
    // Set before the posts, so that a thread woken by them sees it and leaves its loop.
    stopping_.store(true);
    inputWake_.post();
    connectWake_.post();
    if (midiThread_.joinable()) midiThread_.join();
    if (connectionThread_.joinable()) connectionThread_.join();
    if (client_ != nullptr) jack_client_close(client_);
    setupNotifier_.close();  // setup changes still queued for the main thread find no one
}

// True between a successful activation and the server's shutdown. Both flags are atomic because
// sends and the connection thread ask this as well as the main thread.
bool JackMidiService::usable() const noexcept {
    return clientReady_.load(std::memory_order_acquire) && !serverGone_.load(std::memory_order_acquire);
}

MidiStatus JackMidiService::createClient(const std::string& name, MidiNotifyProc notify, void* clientContext) {
    if (client_ != nullptr) return MidiStatus::failed;  // one client per service
    jack_status_t status{};
    // No server is started on the program's behalf: without a running one the open fails and the
    // caller gets noClient. The server name is an extra argument that JACK reads only when
    // JackServerName is set.
    const auto options = static_cast<jack_options_t>(JackNoStartServer | (serverName_.empty() ? 0 : JackServerName));
    client_ = serverName_.empty() ? jack_client_open(name.c_str(), options, &status)
                                  : jack_client_open(name.c_str(), options, &status, serverName_.c_str());
    if (client_ == nullptr) {
        OrvoLog("JACK MIDI: no client (JACK status 0x%x)", static_cast<unsigned>(status));
        return MidiStatus::noClient;
    }
    // The notifier and both threads are ready before activation, because callbacks may come as
    // soon as the client is active. JACK also wants its callbacks set on an inactive client.
    setupNotifier_.open(notify, clientContext);
    midiThread_ = std::thread([this] { midiThreadLoop(); });
    connectionThread_ = std::thread([this] { connectionThreadLoop(); });
    jack_set_process_callback(client_, &JackMidiService::process, this);
    jack_set_port_registration_callback(client_, &JackMidiService::portRegistered, this);
    jack_set_port_connect_callback(client_, &JackMidiService::portConnected, this);
    jack_on_shutdown(client_, &JackMidiService::serverShutdown, this);
    // After a failure here the client stays open until the destructor closes it, so another
    // createClient call answers failed.
    if (jack_activate(client_) != 0) {
        OrvoLog("JACK MIDI: the client cannot be activated");
        return MidiStatus::failed;
    }
    clientReady_.store(true, std::memory_order_release);
    return MidiStatus::ok;
}

MidiStatus JackMidiService::createInputPort(const std::string& name, MidiReadProc read, void* portContext) {
    if (!usable()) return MidiStatus::noClient;
    if (inPort_.load() != nullptr) return MidiStatus::failed;
    jack_port_t* port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (port == nullptr) return MidiStatus::failed;
    // The callback and its context are written before the port is published with release order.
    // The process callback takes no input until it sees the port, so no packet can reach the MIDI
    // thread ahead of them.
    read_ = read;
    portContext_ = portContext;
    inPort_.store(port, std::memory_order_release);
    return MidiStatus::ok;
}

MidiStatus JackMidiService::createOutputPort(const std::string& name) {
    if (!usable()) return MidiStatus::noClient;
    if (outPort_.load() != nullptr) return MidiStatus::failed;
    jack_port_t* port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (port == nullptr) return MidiStatus::failed;
    outPort_.store(port, std::memory_order_release);
    return MidiStatus::ok;
}

// Gives each port name a number that lasts as long as the service. Entries are not removed, so
// size plus one is always new: the first name gets 1, the second 2, and the first one seen again
// still gets 1, even if its port left and came back. The lock is needed because the connection
// thread calls this as well as the listing.
MidiEndpoint JackMidiService::endpointFor(const std::string& portName) {
    std::lock_guard<std::mutex> lock(namesMutex_);
    auto [it, added] = endpointByName_.try_emplace(portName, endpointByName_.size() + 1);
    if (added) nameByEndpoint_[it->second] = portName;
    return it->second;
}

// An empty result means the endpoint was never handed out. A name found here does not prove that
// the port still exists.
std::string JackMidiService::nameOf(MidiEndpoint endpoint) {
    std::lock_guard<std::mutex> lock(namesMutex_);
    auto it = nameByEndpoint_.find(endpoint);
    return it == nameByEndpoint_.end() ? std::string() : it->second;
}

// The flags are seen from the other client's side: its output ports are our sources and its input
// ports our destinations.
std::vector<MidiEndpointInfo> JackMidiService::listPorts(unsigned long flags) {
    std::vector<MidiEndpointInfo> out;
    if (!usable()) return out;
    const char** names = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (names == nullptr) return out;
    for (int i = 0; names[i] != nullptr; ++i) {
        const std::string name = names[i];
        jack_port_t* port = jack_port_by_name(client_, names[i]);
        // A port can vanish between the listing and this lookup, which then gives null.
        if (port == nullptr || jack_port_is_mine(client_, port) || isMidiThroughName(name)) continue;
        out.push_back({endpointFor(name), name});
    }
    // One call frees the whole array; each name has been copied by then.
    jack_free(names);
    return out;
}

std::vector<MidiEndpointInfo> JackMidiService::sources() { return listPorts(JackPortIsOutput); }

std::vector<MidiEndpointInfo> JackMidiService::destinations() { return listPorts(JackPortIsInput); }

// Our single input port merges all its connections, so an event does not tell which source sent
// it: the context of the earliest source still connected stands for them all. With A and B
// connected, everything carries A's context; once A is disconnected, B's.
void JackMidiService::publishSourceContext() {
    const bool have = !connectedSources_.empty();
    sourceContext_.store(have ? connectedSources_.front().context : nullptr, std::memory_order_release);
    // Stored after the context, so that when the first source connects, a cycle that sees the flag
    // also sees its context.
    haveSource_.store(have, std::memory_order_release);
}

MidiStatus JackMidiService::connectSource(MidiEndpoint source, void* sourceContext) {
    if (!usable()) return MidiStatus::noClient;
    jack_port_t* in = inPort_.load();
    if (in == nullptr) return MidiStatus::noPort;
    const std::string name = nameOf(source);
    // Looked up afresh, since the port may have gone since it was listed.
    jack_port_t* port = name.empty() ? nullptr : jack_port_by_name(client_, name.c_str());
    if (port == nullptr || jack_port_is_mine(client_, port) || !(jack_port_flags(port) & JackPortIsOutput)) {
        return MidiStatus::unknownEndpoint;
    }
    const int result = jack_connect(client_, name.c_str(), jack_port_name(in));
    // EEXIST means that the connection already stands, perhaps made by another program, which
    // serves as well.
    if (result != 0 && result != EEXIST) {
        OrvoLog("JACK MIDI: cannot connect %s (error %d)", name.c_str(), result);
        return MidiStatus::failed;
    }
    auto it = std::find_if(connectedSources_.begin(), connectedSources_.end(),
                           [source](const ConnectedSource& s) { return s.endpoint == source; });
    if (it != connectedSources_.end()) {
        // The entry keeps its place in the list, so connecting again does not change which source
        // supplies the context.
        it->context = sourceContext;
    } else {
        connectedSources_.push_back({source, sourceContext});
    }
    publishSourceContext();
    return MidiStatus::ok;
}

MidiStatus JackMidiService::disconnectSource(MidiEndpoint source) {
    if (!usable()) return MidiStatus::noClient;
    jack_port_t* in = inPort_.load();
    if (in == nullptr) return MidiStatus::noPort;
    const std::string name = nameOf(source);
    if (name.empty()) return MidiStatus::unknownEndpoint;
    // Forgotten before JACK is asked, so the source's context is out of use for later cycles even
    // if the disconnection fails.
    std::erase_if(connectedSources_, [source](const ConnectedSource& s) { return s.endpoint == source; });
    publishSourceContext();
    // A loaded server can answer a request late and report an error; the connection's state,
    // read back, is what counts, and one more attempt is made while it stands.
    for (int attempt = 0; attempt < 2; ++attempt) {
        jack_port_t* port = jack_port_by_name(client_, name.c_str());
        // A port that has vanished took its connection with it, so that counts as success.
        if (port == nullptr || !jack_port_connected_to(in, name.c_str())) return MidiStatus::ok;
        const int result = jack_disconnect(client_, name.c_str(), jack_port_name(in));
        if (result == 0) return MidiStatus::ok;
        OrvoLog("JACK MIDI: cannot disconnect %s (error %d)", name.c_str(), result);
    }
    return jack_port_connected_to(in, name.c_str()) ? MidiStatus::failed : MidiStatus::ok;
}

// Searches the table that refreshFed fills, without a lock. The acquire load of the count pairs
// with the release store there, so the entries it covers are visible. A destination missed here
// costs only a request, which the connection thread drops if JACK already has the connection.
bool JackMidiService::isFed(MidiEndpoint destination) const noexcept {
    const uint32_t n = std::min(fedCount_.load(std::memory_order_acquire), kMaxFed);
    for (uint32_t i = 0; i < n; ++i) {
        if (fed_[i].load(std::memory_order_relaxed) == destination) return true;
    }
    return false;
}

// An ok status means that the message was queued, not that it was delivered. For {3,
// kNoMidiEndpoint, 5} one message enters the ring, the statuses are ok, unknownEndpoint and ok,
// and the result is unknownEndpoint, the first failure.
MidiStatus JackMidiService::send(const MidiEndpoint* destinations, uint32_t count, const uint8_t* bytes,
                                 uint32_t length, MidiStatus* statuses) noexcept {
    MidiStatus common = checkMidiSend(bytes, length);
    if (common == MidiStatus::ok && !usable()) common = MidiStatus::noClient;
    if (common == MidiStatus::ok && outPort_.load(std::memory_order_acquire) == nullptr) common = MidiStatus::noPort;
    // Destinations our output does not feed yet are connected first; the output holds back
    // until then, so that they hear this message too.
    bool wake = false;
    bool anyDestination = false;
    for (uint32_t i = 0; common == MidiStatus::ok && i < count; ++i) {
        if (destinations[i] == kNoMidiEndpoint) continue;
        anyDestination = true;
        if (isFed(destinations[i])) continue;
        // Counted before the push, since the connection thread could otherwise subtract a request
        // that had not been added yet.
        connectsPending_.fetch_add(1, std::memory_order_acq_rel);
        if (connectRequests_.push(destinations[i])) {
            wake = true;
        } else {
            // The request queue is full, so the count is taken back; left standing, it would hold
            // the output for ever.
            connectsPending_.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
    if (wake) connectWake_.post();
    // One write reaches every connected destination.
    if (common == MidiStatus::ok && anyDestination && !sendRing_.push(kNoMidiEndpoint, bytes, length)) common = MidiStatus::busy;
    MidiStatus first = MidiStatus::ok;
    for (uint32_t i = 0; i < count; ++i) {
        MidiStatus s = common;
        if (s == MidiStatus::ok && destinations[i] == kNoMidiEndpoint) s = MidiStatus::unknownEndpoint;
        if (statuses != nullptr) statuses[i] = s;
        if (first == MidiStatus::ok) first = s;
    }
    return first;
}

// Runs on JACK's real-time thread once per cycle, so nothing called from here may block. JACK
// takes a result other than 0 as an error.
int JackMidiService::process(uint32_t frames, void* arg) {
    auto& self = *static_cast<JackMidiService*>(arg);
    self.processInput(frames);
    self.processOutput(frames);
    return 0;
}

void JackMidiService::processInput(uint32_t frames) noexcept {
    jack_port_t* port = inPort_.load(std::memory_order_acquire);
    if (port == nullptr) return;
    void* buffer = jack_port_get_buffer(port, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    // Events that arrive while no source is connected are ignored and do not count as dropped.
    if (count == 0 || !haveSource_.load(std::memory_order_acquire)) return;
    void* const context = sourceContext_.load(std::memory_order_acquire);
    const int64_t cycleNs = monotonicNs();
    const double rate = static_cast<double>(jack_get_sample_rate(client_));
    bool pushed = false;
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event{};
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        // The size limit also protects the copy below.
        if (event.size == 0 || event.size > kMaxPacketBytes || event.buffer == nullptr) {
            droppedInput_.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        const bool ok = inRing_.pushWith([&](InPacket& p) {
            p.sourceContext = context;
            // An event's time is its frame offset within the cycle: at 48000 frames per second,
            // frame 480 adds 10,000,000 ns, or 10 ms.
            p.timeNs = cycleNs + static_cast<int64_t>(event.time * 1e9 / rate);
            p.length = static_cast<uint16_t>(event.size);
            // JACK's buffer is valid only during this cycle, so the bytes must be copied.
            std::memcpy(p.bytes, event.buffer, event.size);
        });
        if (ok) {
            pushed = true;
        } else {
            droppedInput_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // One wake serves the whole cycle, since the MIDI thread empties the ring each time it wakes.
    if (pushed) inputWake_.post();
}

void JackMidiService::processOutput(uint32_t frames) noexcept {
    jack_port_t* port = outPort_.load(std::memory_order_acquire);
    if (port == nullptr) return;
    void* buffer = jack_port_get_buffer(port, frames);
    // Must come before any return below: JACK does not empty the buffer itself, and the last
    // cycle's events could be heard again.
    jack_midi_clear_buffer(buffer);
    if (connectsPending_.load(std::memory_order_acquire) > 0) return;  // a destination is being connected
    // The message that did not fit last time goes before anything in the ring, which keeps the
    // order. carry_ is also the target of the pop below, so it must be written out before the next
    // pop overwrites it.
    if (haveCarry_) {
        if (jack_midi_event_write(buffer, 0, carry_.bytes, carry_.length) != 0) return;
        haveCarry_ = false;
    }
    while (sendRing_.pop(carry_)) {
        // Every event at frame 0: JACK keeps the order they were written in.
        if (jack_midi_event_write(buffer, 0, carry_.bytes, carry_.length) != 0) {
            haveCarry_ = true;  // the buffer is full: first thing next cycle
            return;
        }
    }
}

// Called for ports that come and ports that go. Either may change whether a refused destination
// can be connected, so the connection thread is told to forget its refusals at its next pass.
void JackMidiService::portRegistered(uint32_t port, int registered, void* arg) {
    auto& self = *static_cast<JackMidiService*>(arg);
    jack_port_t* p = jack_port_by_id(self.client_, port);
    // A port on its way out may no longer be found: count it as a MIDI port.
    if (p == nullptr || isMidiPort(p)) {
        self.retryRefused_.store(true);
        self.setupNotifier_.post();
    }
}

void JackMidiService::portConnected(uint32_t a, uint32_t b, int connected, void* arg) {
    auto& self = *static_cast<JackMidiService*>(arg);
    jack_port_t* pa = jack_port_by_id(self.client_, a);
    jack_port_t* pb = jack_port_by_id(self.client_, b);
    // One MIDI end is enough, as the other may already be gone.
    if (!isMidiPort(pa) && !isMidiPort(pb)) return;
    jack_port_t* out = self.outPort_.load(std::memory_order_acquire);
    if (out != nullptr && (pa == out || pb == out)) self.connectWake_.post();  // refresh what our output feeds
    self.setupNotifier_.post();
}

void JackMidiService::serverShutdown(void* arg) {
    auto& self = *static_cast<JackMidiService*>(arg);
    // Set before the notification, so that a listener who lists the ports in response finds none.
    self.serverGone_.store(true, std::memory_order_release);
    OrvoLog("JACK MIDI: the server shut down");
    self.setupNotifier_.post();
}

void JackMidiService::midiThreadLoop() {
    constexpr int kBatch = 32;  // packets per read callback at most
    static_assert(kBatch > 0);
    // The packets handed to the callback point into this storage, so their bytes last only until
    // the callback returns; the next batch overwrites them.
    std::vector<InPacket> batch(kBatch);  // allocated once, on this thread, before any MIDI arrives
    MidiPacket packets[kBatch];
    while (!stopping_.load()) {
        inputWake_.wait();
        // Repeats until the ring is empty, because one wake may stand for many packets.
        for (;;) {
            int n = 0;
            while (n < kBatch && inRing_.pop(batch[static_cast<size_t>(n)])) ++n;
            if (n == 0) break;
            // One callback per run of packets from one source context.
            int start = 0;
            while (start < n) {
                int end = start;
                // Packets whose contexts are A, A, B give two calls, one with two packets and one
                // with one. Only neighbours are joined, so the order of arrival is kept.
                while (end < n && batch[static_cast<size_t>(end)].sourceContext == batch[static_cast<size_t>(start)].sourceContext) {
                    const InPacket& p = batch[static_cast<size_t>(end)];
                    packets[end - start] = MidiPacket{p.timeNs, p.length, p.bytes};
                    ++end;
                }
                // Checked before each call, so that packets left over at shutdown are taken from
                // the ring but not delivered.
                if (read_ != nullptr && !stopping_.load()) {
                    read_(packets, static_cast<uint32_t>(end - start), portContext_, batch[static_cast<size_t>(start)].sourceContext);
                }
                start = end;
            }
        }
    }
}

// Rebuilds the table from JACK's own list of connections, so links made or cut by other programs
// are included. Connections beyond kMaxFed are left out.
void JackMidiService::refreshFed() {
    jack_port_t* out = outPort_.load(std::memory_order_acquire);
    if (out == nullptr || !usable()) return;
    const char** names = jack_port_get_connections(out);
    uint32_t n = 0;
    if (names != nullptr) {
        for (int i = 0; names[i] != nullptr && n < kMaxFed; ++i) fed_[n++].store(endpointFor(names[i]), std::memory_order_relaxed);
        jack_free(names);
    }
    // The count goes last, with release order, to publish the entries written above.
    fedCount_.store(n, std::memory_order_release);
}

void JackMidiService::connectionThreadLoop() {
    std::set<MidiEndpoint> refused;  // destinations that could not be connected
    while (!stopping_.load()) {
        connectWake_.wait();
        // A wake can also mean shutdown, and then JACK is left alone.
        if (stopping_.load()) break;
        jack_port_t* out = outPort_.load(std::memory_order_acquire);
        // The flag is read and cleared in one step, so a port change that comes later sets it
        // again for the next pass.
        if (retryRefused_.exchange(false)) refused.clear();
        MidiEndpoint destination = kNoMidiEndpoint;
        int64_t handled = 0;
        while (connectRequests_.pop(destination)) {
            // Counted even when the request is then skipped or refused, or the output would wait
            // for it for ever.
            ++handled;
            if (out == nullptr || !usable() || isFed(destination) || refused.count(destination) != 0) continue;
            const std::string name = nameOf(destination);
            // Covers a destination requested by several sends before the first request was served,
            // and one connected from outside.
            if (name.empty() || jack_port_connected_to(out, name.c_str())) continue;
            const int result = jack_connect(client_, jack_port_name(out), name.c_str());
            if (result != 0 && result != EEXIST) {
                // Tried again only after the ports change, not on every send.
                refused.insert(destination);
                OrvoLog("JACK MIDI: cannot send to %s (error %d)", name.c_str(), result);
            }
        }
        // Runs without any requests too, as when portConnected wakes this thread because our
        // output's connections changed.
        refreshFed();
        // Only now may the output go on: the destinations connected are in the fed table.
        connectsPending_.fetch_sub(handled, std::memory_order_acq_rel);
    }
}

}  // namespace orvo
