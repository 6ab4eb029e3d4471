// The ALSA sequencer MIDI service: listing, subscriptions, the MIDI and output threads.
#include "platform/midi/AlsaMidiService.h"

#include "platform/base/OrvoLog.h"
#include "platform/midi/MidiBytes.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace orvo {
namespace {

// Connects the program to the ALSA sequencer with one client, at most one input and one output
// port, and two threads. midiThreadLoop reads incoming events, turns them into MIDI bytes and
// hands them to the read procedure with the context registered for their source; announcements
// from the system client go to setupNotifier_ instead. In the other direction send only queues
// bytes in sendRing_, and outputThreadLoop turns them into events. createClient must come first,
// then the ports, then connectSource or send. An endpoint is a packed client and port number, so
// no table of devices is needed.
constexpr MidiEndpoint kAlsaEndpointTag = MidiEndpoint{1} << 32;  // keeps client 0 port 0 apart from "none"

// Monotonic time does not jump when the wall clock is set, so packet times stay in order.
int64_t monotonicNs() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before the multiplication so that it cannot overflow a narrower time_t: 2 s and 5 ns
    // give 2000000005.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A data byte above 127 would have its top bit set and be read as a status byte, so values are
// held to 0..127.
uint8_t clamp7(int v) noexcept { return static_cast<uint8_t>(std::clamp(v, 0, 127)); }

// Changes of subscriptions count as setup changes too, not just clients and ports coming and
// going.
bool isSetupEvent(int type) noexcept {
    switch (type) {
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_CLIENT_EXIT:
        case SND_SEQ_EVENT_CLIENT_CHANGE:
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_PORT_CHANGE:
        case SND_SEQ_EVENT_PORT_SUBSCRIBED:
        case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Leaves out the program's own client, the system client, names that isMidiThroughName accepts and
// ports marked as not for export. The roles are seen from this side: a source is a port that can
// be read, a destination one that can be written.
bool isListedAlsaPort(const AlsaPortFacts& port, int ownClient, AlsaPortRole role) {
    if (port.client == ownClient || port.client == SND_SEQ_CLIENT_SYSTEM) return false;
    if (isMidiThroughName(port.clientName) || port.noExport) return false;
    return role == AlsaPortRole::source ? port.canRead : port.canWrite;
}

std::string alsaDisplayName(const std::string& clientName, const std::string& portName) {
    if (clientName.empty()) return portName;
    if (portName.empty()) return clientName;
    // Avoids saying the client's name twice: "Synth" with "Synth MIDI 1" stays "Synth MIDI 1",
    // while "Synth" with "MIDI 1" becomes "Synth: MIDI 1".
    if (portName.rfind(clientName, 0) == 0) return portName;
    return clientName + ": " + portName;
}

// The client sits in bits 8 to 15 and the port in bits 0 to 7, below the tag: client 128, port 1
// gives 0x100008001. alsaAddress reverses this.
MidiEndpoint alsaEndpoint(int client, int port) noexcept {
    return kAlsaEndpointTag | (static_cast<MidiEndpoint>(client & 0xFF) << 8) | static_cast<MidiEndpoint>(port & 0xFF);
}

bool alsaAddress(MidiEndpoint endpoint, int& client, int& port) noexcept {
    // Everything above the low 16 bits must equal the tag exactly, so 0 and foreign values are
    // refused, and client and port are then left untouched.
    if ((endpoint & ~MidiEndpoint{0xFFFF}) != kAlsaEndpointTag) return false;
    client = static_cast<int>((endpoint >> 8) & 0xFF);
    port = static_cast<int>(endpoint & 0xFF);
    return true;
}

// Returns the number of bytes written, or 0 when the event has no byte form here, a number is out
// of range or the result does not fit. Nothing is written in part: the size is checked before the
// copy.
size_t alsaEventToBytes(const snd_seq_event& event, uint8_t* out, size_t capacity) noexcept {
    auto put = [&](std::initializer_list<uint8_t> bytes) -> size_t {
        if (out == nullptr || bytes.size() > capacity) return 0;
        std::copy(bytes.begin(), bytes.end(), out);
        return bytes.size();
    };
    const snd_seq_ev_note_t& note = event.data.note;
    const snd_seq_ev_ctrl_t& ctrl = event.data.control;
    const uint8_t noteChannel = static_cast<uint8_t>(note.channel & 0x0F);
    const uint8_t ctrlChannel = static_cast<uint8_t>(ctrl.channel & 0x0F);
    switch (event.type) {
        case SND_SEQ_EVENT_NOTEON:
        case SND_SEQ_EVENT_NOTEOFF:
        case SND_SEQ_EVENT_KEYPRESS: {
            // A note number out of range drops the event, since clamping it would sound a
            // different key; a velocity is merely clamped.
            if (note.note > 127) return 0;
            const uint8_t kind = event.type == SND_SEQ_EVENT_NOTEON    ? kMidiNoteOn
                                 : event.type == SND_SEQ_EVENT_NOTEOFF ? kMidiNoteOff
                                                                       : kMidiKeyPressure;
            return put({static_cast<uint8_t>(kind | noteChannel), note.note, clamp7(note.velocity)});
        }
        case SND_SEQ_EVENT_CONTROLLER:
            if (ctrl.param > 127) return 0;
            return put({static_cast<uint8_t>(kMidiControlChange | ctrlChannel), static_cast<uint8_t>(ctrl.param), clamp7(ctrl.value)});
        case SND_SEQ_EVENT_CONTROL14: {
            if (ctrl.param > 127) return 0;
            const uint8_t status = static_cast<uint8_t>(kMidiControlChange | ctrlChannel);
            // Controllers from 32 up have no partner 32 above to carry the low bits, so the value
            // goes out as one plain 7-bit message.
            if (ctrl.param >= 32) return put({status, static_cast<uint8_t>(ctrl.param), clamp7(ctrl.value)});
            // A 14-bit controller: the most significant seven bits on the controller, the least on
            // the controller 32 above it.
            const int v = std::clamp(ctrl.value, 0, 16383);
            // Controller 7 with value 1000 becomes 7 on controller 7 and 104 on controller 39, as
            // 7 * 128 + 104 = 1000. The status is repeated, so each half is a complete message.
            return put({status, static_cast<uint8_t>(ctrl.param), static_cast<uint8_t>(v >> 7), status,
                        static_cast<uint8_t>(ctrl.param + 32), static_cast<uint8_t>(v & 0x7F)});
        }
        case SND_SEQ_EVENT_PGMCHANGE:
            if (ctrl.value < 0 || ctrl.value > 127) return 0;
            return put({static_cast<uint8_t>(kMidiProgramChange | ctrlChannel), static_cast<uint8_t>(ctrl.value)});
        case SND_SEQ_EVENT_CHANPRESS:
            return put({static_cast<uint8_t>(kMidiChannelPressure | ctrlChannel), clamp7(ctrl.value)});
        case SND_SEQ_EVENT_PITCHBEND: {
            const int v = std::clamp(ctrl.value, -8192, 8191) + 8192;  // the sequencer centres bends on 0
            // The low seven bits go first, the reverse of the controller pair above. A centred
            // bend of 0 becomes 8192, sent as 0 then 64; the highest, 8191, becomes 127 then 127.
            return put({static_cast<uint8_t>(kMidiPitchBend | ctrlChannel), static_cast<uint8_t>(v & 0x7F),
                        static_cast<uint8_t>(v >> 7)});
        }
        case SND_SEQ_EVENT_SYSEX: {
            const size_t n = event.data.ext.len;
            // ext.ptr is only meaningful when the flags mark the event as variable length;
            // otherwise the same bytes of the union hold something else. A block larger than the
            // buffer is dropped whole, not cut short.
            if ((event.flags & SND_SEQ_EVENT_LENGTH_MASK) != SND_SEQ_EVENT_LENGTH_VARIABLE || event.data.ext.ptr == nullptr ||
                n == 0 || n > capacity || out == nullptr) {
                return 0;
            }
            std::memcpy(out, event.data.ext.ptr, n);
            return n;
        }
        case SND_SEQ_EVENT_CLOCK: return put({0xF8});
        case SND_SEQ_EVENT_START: return put({0xFA});
        case SND_SEQ_EVENT_CONTINUE: return put({0xFB});
        case SND_SEQ_EVENT_STOP: return put({0xFC});
        case SND_SEQ_EVENT_SENSING: return put({0xFE});
        case SND_SEQ_EVENT_RESET: return put({0xFF});
        default:
            return 0;
    }
}

// When the device is missing or the open fails, seq_ stays null; the other methods then report
// notPresent or an empty list.
AlsaMidiService::AlsaMidiService(MainQueue& mainQueue, const char* devicePath) : setupNotifier_(mainQueue) {
    // Without the device, alsa-lib would print its own complaint; there is simply no MIDI here.
    if (devicePath == nullptr || ::access(devicePath, F_OK) != 0) return;
    snd_seq_t* seq = nullptr;
    // Non-blocking mode matters to midiThreadLoop, which reads until -EAGAIN and would otherwise
    // hang in the read and miss the stop signal.
    const int result = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (result < 0) {
        OrvoLog("ALSA MIDI: the sequencer cannot be opened: %s", snd_strerror(result));
        return;
    }
    seq_ = seq;
    ownClient_ = snd_seq_client_id(seq_);
}

AlsaMidiService::~AlsaMidiService() {
    // Set before either thread is woken, so that a woken thread finds the flag and leaves its
    // loop.
    stopping_.store(true);
    if (stopFd_ >= 0) {
        // The event counter is never read back, so stopFd_ stays readable and poll returns even if
        // the thread reaches it after this write.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(stopFd_, &one, sizeof one);
    }
    outputWake_.post();
    // Both threads use seq_, and the MIDI thread also polls stopFd_, so they have to end before
    // those are closed. The notifier closes after them because handleEvent posts to it.
    if (midiThread_.joinable()) midiThread_.join();
    if (outputThread_.joinable()) outputThread_.join();
    if (stopFd_ >= 0) ::close(stopFd_);
    if (seq_ != nullptr) snd_seq_close(seq_);
    setupNotifier_.close();
}

// Works once per service; a second call fails. A name that ALSA refuses is only logged, as the
// client works without it.
MidiStatus AlsaMidiService::createClient(const std::string& name, MidiNotifyProc notify, void* clientContext) {
    if (seq_ == nullptr) return MidiStatus::notPresent;
    if (haveClient_) return MidiStatus::failed;
    if (const int r = snd_seq_set_client_name(seq_, name.c_str()); r < 0) {
        OrvoLog("ALSA MIDI: the client cannot be named: %s", snd_strerror(r));
    }
    // The descriptor and the open notifier must be ready before the threads start, because
    // midiThreadLoop polls the one and posts to the other. If eventfd fails, haveClient_ is still
    // false and the call can be repeated.
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) return MidiStatus::failed;
    setupNotifier_.open(notify, clientContext);
    haveClient_ = true;
    midiThread_ = std::thread([this] { midiThreadLoop(); });
    outputThread_ = std::thread([this] { outputThreadLoop(); });
    return MidiStatus::ok;
}

MidiStatus AlsaMidiService::createInputPort(const std::string& name, MidiReadProc read, void* portContext) {
    if (seq_ == nullptr) return MidiStatus::notPresent;
    if (!haveClient_) return MidiStatus::noClient;
    if (inPort_.load() >= 0) return MidiStatus::failed;
    // Capabilities are stated from the other clients' side: they write into this port, so an input
    // port needs the write flags. createOutputPort uses the read flags for the same reason.
    const int port = snd_seq_create_simple_port(seq_, name.c_str(), SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) {
        OrvoLog("ALSA MIDI: no input port: %s", snd_strerror(port));
        return MidiStatus::failed;
    }
    // Stored before inPort_ is published. connectSource registers no source until inPort_ is set,
    // and handleEvent calls read_ only for a registered source, so it cannot meet a half-set pair.
    read_ = read;
    portContext_ = portContext;
    inPort_.store(port, std::memory_order_release);
    // Announcements arrive through the same port and thread as the music. If this subscription
    // fails the port still works, only without notices of setup changes.
    if (const int r = snd_seq_connect_from(seq_, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE); r < 0) {
        OrvoLog("ALSA MIDI: no setup changes (announce port: %s)", snd_strerror(r));
    }
    return MidiStatus::ok;
}

MidiStatus AlsaMidiService::createOutputPort(const std::string& name) {
    if (seq_ == nullptr) return MidiStatus::notPresent;
    if (!haveClient_) return MidiStatus::noClient;
    if (outPort_.load() >= 0) return MidiStatus::failed;
    const int port = snd_seq_create_simple_port(seq_, name.c_str(), SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) {
        OrvoLog("ALSA MIDI: no output port: %s", snd_strerror(port));
        return MidiStatus::failed;
    }
    // send refuses with noPort until this store; deliver reads the same number as the source of
    // its events.
    outPort_.store(port, std::memory_order_release);
    return MidiStatus::ok;
}

std::vector<MidiEndpointInfo> AlsaMidiService::list(AlsaPortRole role) {
    std::vector<MidiEndpointInfo> out;
    if (seq_ == nullptr) return out;
    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    if (snd_seq_client_info_malloc(&clientInfo) < 0) return out;
    if (snd_seq_port_info_malloc(&portInfo) < 0) {
        snd_seq_client_info_free(clientInfo);
        return out;
    }
    // The query functions look for the next number above the current one, so -1 makes client 0 the
    // first candidate. The port is set back to -1 for each client for the same reason.
    snd_seq_client_info_set_client(clientInfo, -1);
    while (snd_seq_query_next_client(seq_, clientInfo) >= 0) {
        const int client = snd_seq_client_info_get_client(clientInfo);
        const char* clientName = snd_seq_client_info_get_name(clientInfo);
        snd_seq_port_info_set_client(portInfo, client);
        snd_seq_port_info_set_port(portInfo, -1);
        while (snd_seq_query_next_port(seq_, portInfo) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(portInfo);
            const char* portName = snd_seq_port_info_get_name(portInfo);
            AlsaPortFacts facts;
            facts.client = client;
            facts.port = snd_seq_port_info_get_port(portInfo);
            facts.clientName = clientName != nullptr ? clientName : "";
            facts.portName = portName != nullptr ? portName : "";
            // Reading alone is not enough: connectSource works by subscription, so the port must
            // allow that as well.
            facts.canRead = (caps & SND_SEQ_PORT_CAP_READ) && (caps & SND_SEQ_PORT_CAP_SUBS_READ);
            facts.canWrite = (caps & SND_SEQ_PORT_CAP_WRITE) && (caps & SND_SEQ_PORT_CAP_SUBS_WRITE);
            facts.noExport = (caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0;
            if (isListedAlsaPort(facts, ownClient_, role)) {
                out.push_back({alsaEndpoint(facts.client, facts.port), alsaDisplayName(facts.clientName, facts.portName)});
            }
        }
    }
    snd_seq_port_info_free(portInfo);
    snd_seq_client_info_free(clientInfo);
    return out;
}

std::vector<MidiEndpointInfo> AlsaMidiService::sources() { return list(AlsaPortRole::source); }

std::vector<MidiEndpointInfo> AlsaMidiService::destinations() { return list(AlsaPortRole::destination); }

// Connecting a source again replaces its context and still succeeds, since -EBUSY counts as
// connected. Any other failure removes the context, so no entry remains for a source that is not
// subscribed.
MidiStatus AlsaMidiService::connectSource(MidiEndpoint source, void* sourceContext) {
    if (seq_ == nullptr) return MidiStatus::notPresent;
    if (!haveClient_) return MidiStatus::noClient;
    const int in = inPort_.load();
    if (in < 0) return MidiStatus::noPort;
    int client = 0;
    int port = 0;
    if (!alsaAddress(source, client, port) || client == ownClient_) return MidiStatus::unknownEndpoint;
    {
        // The context is in place before the first event can arrive.
        std::lock_guard<std::mutex> lock(sourcesMutex_);
        sourceContexts_[source] = sourceContext;
    }
    const int r = snd_seq_connect_from(seq_, in, client, port);
    if (r < 0 && r != -EBUSY) {  // EBUSY: subscribed already
        OrvoLog("ALSA MIDI: cannot connect source %d:%d: %s", client, port, snd_strerror(r));
        std::lock_guard<std::mutex> lock(sourcesMutex_);
        sourceContexts_.erase(source);
        // These codes mean that the address no longer leads to a usable port, for example after a
        // device was unplugged since the listing.
        return r == -ENOENT || r == -ENXIO || r == -EINVAL ? MidiStatus::unknownEndpoint : MidiStatus::failed;
    }
    return MidiStatus::ok;
}

MidiStatus AlsaMidiService::disconnectSource(MidiEndpoint source) {
    if (seq_ == nullptr) return MidiStatus::notPresent;
    if (!haveClient_) return MidiStatus::noClient;
    const int in = inPort_.load();
    if (in < 0) return MidiStatus::noPort;
    int client = 0;
    int port = 0;
    if (!alsaAddress(source, client, port)) return MidiStatus::unknownEndpoint;
    {
        std::lock_guard<std::mutex> lock(sourcesMutex_);
        // Removed before the subscription ends, so events of this source still waiting in the
        // queue find no context and are dropped by handleEvent.
        sourceContexts_.erase(source);
    }
    const int r = snd_seq_disconnect_from(seq_, in, client, port);
    if (r < 0 && r != -ENOENT && r != -ENXIO && r != -EINVAL) {  // not subscribed, or gone: nothing to undo
        OrvoLog("ALSA MIDI: cannot disconnect source %d:%d: %s", client, port, snd_strerror(r));
        return MidiStatus::failed;
    }
    return MidiStatus::ok;
}

// Makes no ALSA call itself: it checks, copies into the ring and wakes the output thread, so ok
// means queued, not delivered. One bad destination does not stop the others: with the second of
// three unknown, the first and third are queued, and the result is unknownEndpoint.
MidiStatus AlsaMidiService::send(const MidiEndpoint* destinations, uint32_t count, const uint8_t* bytes,
                                 uint32_t length, MidiStatus* statuses) noexcept {
    // A fault shared by all destinations is found once and then reported for each of them.
    MidiStatus common = seq_ == nullptr ? MidiStatus::notPresent : checkMidiSend(bytes, length);
    if (common == MidiStatus::ok && !haveClient_) common = MidiStatus::noClient;
    if (common == MidiStatus::ok && outPort_.load(std::memory_order_acquire) < 0) common = MidiStatus::noPort;
    MidiStatus first = MidiStatus::ok;
    bool wake = false;
    for (uint32_t i = 0; i < count; ++i) {
        MidiStatus s = common;
        int client = 0;
        int port = 0;
        if (s == MidiStatus::ok && !alsaAddress(destinations[i], client, port)) s = MidiStatus::unknownEndpoint;
        if (s == MidiStatus::ok) {
            // A push fails when the ring has no room; that destination gets busy instead of making
            // the caller wait.
            if (sendRing_.push(destinations[i], bytes, length)) {
                wake = true;
            } else {
                s = MidiStatus::busy;
            }
        }
        if (statuses != nullptr) statuses[i] = s;
        if (first == MidiStatus::ok) first = s;
    }
    // One post serves the whole batch, because the output thread empties the ring each time it
    // wakes.
    if (wake) outputWake_.post();
    return first;
}

void AlsaMidiService::handleEvent(const snd_seq_event& event) {
    // Events of the system client never reach read_, whether or not they change the setup.
    if (event.source.client == SND_SEQ_CLIENT_SYSTEM) {
        if (event.source.port == SND_SEQ_PORT_SYSTEM_ANNOUNCE && isSetupEvent(event.type)) setupNotifier_.post();
        return;
    }
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(sourcesMutex_);
        auto it = sourceContexts_.find(alsaEndpoint(event.source.client, event.source.port));
        if (it == sourceContexts_.end()) return;  // a subscription we did not make
        // Copied out so that the lock is free before read_ runs; read_ can then call connectSource
        // or disconnectSource without a deadlock.
        context = it->second;
    }
    uint8_t bytes[kMaxPacketBytes];
    const size_t n = alsaEventToBytes(event, bytes, sizeof bytes);
    if (n == 0 || read_ == nullptr) return;
    // The time is that of handling, not one carried by the event. The bytes live on this stack
    // frame, so they are valid only during the read_ call.
    const MidiPacket packet{monotonicNs(), static_cast<uint16_t>(n), bytes};
    read_(&packet, 1, portContext_, context);
}

void AlsaMidiService::midiThreadLoop() {
    const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
    // One slot more than ALSA asks for, kept for stopFd_. A negative count is an error and leaves
    // just that slot.
    std::vector<pollfd> fds(static_cast<size_t>(std::max(count, 0)) + 1);
    const int got = snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(std::max(count, 0)), POLLIN);
    // ALSA may fill fewer slots than it announced; shrinking to the filled ones plus one keeps
    // stopFd_ directly behind them.
    fds.resize(static_cast<size_t>(std::max(got, 0)) + 1);
    fds.back() = pollfd{stopFd_, POLLIN, 0};
    while (!stopping_.load()) {
        if (::poll(fds.data(), static_cast<nfds_t>(fds.size()), -1) < 0) {
            if (errno == EINTR) continue;
            OrvoLog("ALSA MIDI: poll failed: %s", std::strerror(errno));
            return;
        }
        if (stopping_.load()) return;
        // Empties the input before polling again, as one wake-up can stand for many events.
        for (;;) {
            snd_seq_event_t* event = nullptr;
            const int r = snd_seq_event_input(seq_, &event);
            if (r == -EAGAIN) break;
            // An overrun loses events but leaves the input usable, so reading goes on with what
            // follows.
            if (r == -ENOSPC) {
                OrvoLog("ALSA MIDI: input overrun, events were lost");
                continue;
            }
            if (r < 0) break;
            if (event != nullptr) handleEvent(*event);
        }
    }
}

void AlsaMidiService::deliver(const MidiSendEntry& entry) {
    int client = 0;
    int port = 0;
    const int out = outPort_.load(std::memory_order_acquire);
    if (out < 0 || !alsaAddress(entry.destination, client, port)) return;
    // An entry can hold several messages, and one may leave out a status byte equal to the one
    // before it; each becomes an event of its own.
    forEachMidiVoiceMessage(entry.bytes, entry.length, MidiRunningStatus::accept, [&](const MidiVoiceMessage& m) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, out);
        // Addressed straight to one client and port, so the destination needs no subscription to
        // the output port. set_direct below bypasses the sequencer's queues, so nothing is
        // scheduled for later.
        snd_seq_ev_set_dest(&ev, client, port);
        snd_seq_ev_set_direct(&ev);
        const int ch = m.status & 0x0F;
        switch (m.kind()) {
            case kMidiNoteOn: snd_seq_ev_set_noteon(&ev, ch, m.data1, m.data2); break;
            case kMidiNoteOff: snd_seq_ev_set_noteoff(&ev, ch, m.data1, m.data2); break;
            case kMidiKeyPressure: snd_seq_ev_set_keypress(&ev, ch, m.data1, m.data2); break;
            case kMidiControlChange: snd_seq_ev_set_controller(&ev, ch, m.data1, m.data2); break;
            case kMidiProgramChange: snd_seq_ev_set_pgmchange(&ev, ch, m.data1); break;
            case kMidiChannelPressure: snd_seq_ev_set_chanpress(&ev, ch, m.data1); break;
            // Undoes the split made in alsaEventToBytes: data bytes 0 and 64 give 8192, minus 8192
            // is 0, the centre.
            case kMidiPitchBend: snd_seq_ev_set_pitchbend(&ev, ch, ((m.data2 << 7) | m.data1) - 8192); break;
            // Leaves only the callback for this message; the rest of the entry is still sent.
            default: return;
        }
        int r = snd_seq_event_output_direct(seq_, &ev);
        // The kernel's pool is full for a moment: wait a little, a few times (this is not the
        // render thread).
        for (int tries = 0; r == -EAGAIN && tries < 20; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            r = snd_seq_event_output_direct(seq_, &ev);
        }
        // Each failure is counted but only the first is logged, so a vanished device cannot flood
        // the log.
        if (r < 0 && outputErrors_++ == 0) OrvoLog("ALSA MIDI: cannot send to %d:%d: %s", client, port, snd_strerror(r));
    });
}

void AlsaMidiService::outputThreadLoop() {
    MidiSendEntry entry;
    while (!stopping_.load()) {
        // Sleeps until send or the destructor posts. Posts can outnumber the entries left, in
        // which case the ring is found empty and the thread waits again. Once stopping_ is set,
        // entries still queued are not sent.
        outputWake_.wait();
        while (!stopping_.load() && sendRing_.pop(entry)) deliver(entry);
    }
}

}  // namespace orvo
