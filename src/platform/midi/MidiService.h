// The platform's MIDI service: one client with one input and one output port, the system's
// sources and destinations, and notice of changes of the MIDI setup.
//
// How it works: the MIDI handler creates the client (its setup-change callback then runs on the
// main thread, through the main queue), the input port (its read callback runs on the service's
// one MIDI thread, with the context the handler gave when it connected the source the packets
// came from) and the output port. It lists sources and destinations by endpoint and display
// name, connects or disconnects a source to the input port, and sends bytes to destinations.
// Sending is safe on every thread, the render thread included: a send copies the bytes into a
// preallocated lock-free ring that the backend's output thread (or process callback) drains, so
// it never blocks or allocates, and two threads sending at once each get their message through
// intact. Every other call is for the main thread. A service that is not present (no MIDI system
// on this machine) answers kNotPresent to everything and lists nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvo {

// The names this system gives itself in the MIDI service.
inline constexpr const char* kMidiClientName = "OrvoSynth MIDI Client";
inline constexpr const char* kMidiInPortName = "OrvoSynth MIDI InPort";
inline constexpr const char* kMidiOutPortName = "OrvoSynth MIDI OutPort";

// A source or destination, opaque to callers; stable while the endpoint exists. 0 is none.
using MidiEndpoint = uint64_t;
inline constexpr MidiEndpoint kNoMidiEndpoint = 0;

// The result of a service call; 0 is success.
enum class MidiStatus : int32_t {
    ok = 0,
    notPresent = 1,       // the machine has no MIDI service
    noClient = 2,         // the client was not created, or could not be
    noPort = 3,           // the port needed was not created
    unknownEndpoint = 4,  // no such source or destination (any more)
    badMessage = 5,       // empty, or longer than kMidiMaxSendBytes
    busy = 6,             // the send ring is full: the message was dropped
    failed = 7,           // the MIDI system refused the call (the backend logs its reason)
};

// A short English name of a status, for logs.
const char* midiStatusName(MidiStatus status) noexcept;

// The longest message a send carries, in bytes.
inline constexpr uint32_t kMidiMaxSendBytes = 256;

// Message identifiers of the setup-change callback.
inline constexpr int32_t kMidiMsgSetupChanged = 1;  // sources, destinations or connections changed

struct MidiNotification {
    int32_t messageId = kMidiMsgSetupChanged;
};

// Called on the main thread.
using MidiNotifyProc = void (*)(const MidiNotification& notification, void* clientContext);

// Bytes received at one time from one source. data is valid only during the read callback.
struct MidiPacket {
    int64_t timeNs = 0;  // CLOCK_MONOTONIC nanoseconds of arrival
    uint16_t length = 0;
    const uint8_t* data = nullptr;
};

// Called on the service's MIDI thread with packets from the source connected with sourceContext.
using MidiReadProc = void (*)(const MidiPacket* packets, uint32_t count, void* portContext, void* sourceContext);

struct MidiEndpointInfo {
    MidiEndpoint endpoint = kNoMidiEndpoint;
    std::string displayName;
};

class MidiService {
public:
    virtual ~MidiService() = default;

    // Whether the machine has this MIDI service at all.
    virtual bool isPresent() const = 0;

    // Creates the client; notify is called on the main thread for every change of the setup.
    virtual MidiStatus createClient(const std::string& name, MidiNotifyProc notify, void* clientContext) = 0;
    // Creates the one input port; read is called on the MIDI thread for what connected sources send.
    virtual MidiStatus createInputPort(const std::string& name, MidiReadProc read, void* portContext) = 0;
    // Creates the one output port, through which sends go.
    virtual MidiStatus createOutputPort(const std::string& name) = 0;

    // The endpoints that send MIDI to us, and those we can send to, in the system's order. This
    // client, and loop-backs of the system that would feed our output back into our input, are
    // never listed.
    virtual std::vector<MidiEndpointInfo> sources() = 0;
    virtual std::vector<MidiEndpointInfo> destinations() = 0;

    // Connects a source to the input port; its packets reach the read callback with
    // sourceContext. Connecting a connected source again only replaces its context.
    virtual MidiStatus connectSource(MidiEndpoint source, void* sourceContext) = 0;
    // Disconnects a source; a source that is not connected is no error.
    virtual MidiStatus disconnectSource(MidiEndpoint source) = 0;

    // Sends length bytes (whole messages) through the output port to each of count destinations;
    // statuses, when given, gets one status per destination. The first failure, or ok. ok means
    // the message is on its way: a destination that has gone meanwhile is found by the backend's
    // output side, which logs it. Never blocks or allocates: any thread.
    virtual MidiStatus send(const MidiEndpoint* destinations, uint32_t count, const uint8_t* bytes, uint32_t length,
                            MidiStatus* statuses) noexcept = 0;

    MidiStatus send(MidiEndpoint destination, const uint8_t* bytes, uint32_t length) noexcept {
        return send(&destination, 1, bytes, length, nullptr);
    }
};

// Whether a name from the MIDI system is a loop-back ("Midi Through"), never to be listed: our
// output would come straight back into our input, endlessly with MIDI through on.
bool isMidiThroughName(const std::string& name) noexcept;

}  // namespace orvo
