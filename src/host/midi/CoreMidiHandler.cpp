// The platform MIDI handler: set-up, connections, the packet scan and the sends.
#include "host/midi/CoreMidiHandler.h"

#include <string>
#include <vector>

#include "engine/core/SaturatingIndex.h"
#include "host/rack/AudioRack.h"
#include "platform/base/OrvoLog.h"

namespace orvo {

namespace {

// The shared handler lives for the process and is never torn down.
CoreMidiHandler*& sharedInstance() {
    // Returned by reference, so that sharedHandlerWithDelegate can store the new handler in this
    // static. Until it has done so, sharedHandler returns null.
    static CoreMidiHandler* handler = nullptr;
    return handler;
}

void logFailure(const char* call, MidiStatus status) {
    OrvoLog("CoreMidiHandler: %s failed: %s (status %d)", call, midiStatusName(status),
            static_cast<int>(status));
}

// The channel nibble of a send: the receive channel 1..16 less one, 0 for any other value.
uint8_t channelNibble(int32_t channel) {
    // Channel 1 gives 0 and 16 gives 15; 0 and 17 both fall back to 0, so the result never spills
    // into the upper half of the status byte.
    return channel >= 1 && channel <= 16 ? static_cast<uint8_t>(channel - 1) : 0;
}

// The integer part of value x 127, limited to 0..127 (NaN gives 0).
uint8_t seven(float value) {
    // The fraction is cut, not rounded: 0.5 gives 63.5 and so 63, and only 1.0 or more reaches
    // 127. The limits are applied after the conversion, so 2.0 gives 254 and then 127.
    const int32_t v = truncToInt(value * 127.0f);
    return static_cast<uint8_t>(v < 0 ? 0 : v > 127 ? 127 : v);
}

}  // namespace

// ---- the message

int32_t CoreMidiMsg::data(int32_t n) const {
    switch (n) {
        case 0: return message.status;
        case 1: return message.data1;
        case 2: return message.data2;
        default: return 0;
    }
}

// ---- set-up

CoreMidiHandler& CoreMidiHandler::sharedHandlerWithDelegate(MidiDelegate* delegate, MidiService& service) {
    // A reference to the static pointer, so the assignment below is what later calls find. The
    // delegate and the service are used only by the call that creates the handler.
    CoreMidiHandler*& handler = sharedInstance();
    if (!handler) {
        handler = new CoreMidiHandler(delegate, service);
        addHandler(handler);
    }
    return *handler;
}

CoreMidiHandler* CoreMidiHandler::sharedHandler() { return sharedInstance(); }

CoreMidiHandler::CoreMidiHandler(MidiDelegate* d, MidiService& s) : service(s) {
    setDelegate(d);
    setUp();
}

CoreMidiHandler::CoreMidiHandler(MidiDelegate* d, MidiService& s, AudioRack& rack, SampleClock clock)
    : MidiHandler(rack, std::move(clock)), service(s) {
    setDelegate(d);
    setUp();
}

CoreMidiHandler::~CoreMidiHandler() {
    getRack().midiOut().removeOut(this);  // waits for sends in progress
}

// The client comes first, then the ports, then the connections that use them. A failed step is
// logged and the set-up goes on, so one missing port does not by itself stop the other steps from
// being tried. The object's address goes along as context, because the callbacks are static and
// have to find their way back to it.
void CoreMidiHandler::setUp() {
    present = service.isPresent();
    if (!present) return;  // registered, but silent
    MidiStatus status = service.createClient(kMidiClientName, &CoreMidiHandler::setupChanged, this);
    if (status != MidiStatus::ok) logFailure("MIDIClientCreate", status);
    status = service.createInputPort(kMidiInPortName, &CoreMidiHandler::readPackets, this);
    if (status != MidiStatus::ok) logFailure("MIDIInputPortCreate", status);
    status = service.createOutputPort(kMidiOutPortName);
    if (status != MidiStatus::ok) logFailure("MIDIOutputPortCreate", status);
    connectSources();
    connectDestinations();
}

void CoreMidiHandler::setupChanged(const MidiNotification& notification, void* context) {
    auto* self = static_cast<CoreMidiHandler*>(context);
    OrvoLog("OrvoMIDIStateChangedHander: notification ID: %d", notification.messageId);
    // Other notifications are only logged. A changed set-up runs both connection passes again over
    // the full current lists.
    if (notification.messageId == kMidiMsgSetupChanged) {
        self->connectSources();
        self->connectDestinations();
    }
}

// Keeps one message object for each source endpoint and returns the same one when the endpoint is
// seen again. The service holds this address as the source's context, so the object is allocated
// on its own and does not move when entries are added.
CoreMidiMsg* CoreMidiHandler::contextFor(MidiEndpoint source) {
    std::unique_ptr<CoreMidiMsg>& msg = sourceMessages[source];
    if (!msg) msg = std::make_unique<CoreMidiMsg>();
    return msg.get();
}

void CoreMidiHandler::connectSources() {
    if (!present) return;
    const std::vector<MidiEndpointInfo> sources = service.sources();
    for (size_t i = 0; i < sources.size(); ++i) {
        const MidiEndpointInfo& source = sources[i];
        const auto index = static_cast<int32_t>(i);
        MidiDelegate* d = getDelegate();
        // The delegate is asked again on each pass, and a refusal disconnects the source, so
        // consent withdrawn since the last pass takes effect. Having no delegate counts as
        // consent.
        if (!d || d->mayConnectSource({source.displayName, nullptr}, index, *this)) {
            OrvoLog("Connect Source %d: %s", index, source.displayName.c_str());
            const MidiStatus status = service.connectSource(source.endpoint, contextFor(source.endpoint));
            if (status != MidiStatus::ok) logFailure("MIDIPortConnectSource", status);
            setIdleTimerDisabled(true);
        } else {
            service.disconnectSource(source.endpoint);
            OrvoLog("Disconnect Source %d: %s", index, source.displayName.c_str());
        }
    }
}

void CoreMidiHandler::connectDestinations() {
    if (!present) return;
    // Out of the fan-out first: once removeOut returns no send reads the list being rewritten.
    MidiOut& out = getRack().midiOut();
    out.removeOut(this);
    int32_t n = 0;
    const std::vector<MidiEndpointInfo> destinations = service.destinations();
    for (size_t i = 0; i < destinations.size(); ++i) {
        const MidiEndpointInfo& destination = destinations[i];
        // The index counts every destination listed, while n counts only those stored. If the
        // second of three is refused, the delegate has seen 0, 1 and 2, but the endpoints fill
        // dest[0] and dest[1].
        const auto index = static_cast<int32_t>(i);
        MidiDelegate* d = getDelegate();
        if (d && !d->mayConnectDestination({destination.displayName, nullptr}, index, *this)) continue;
        OrvoLog("Connect Destination %d: %s", index, destination.displayName.c_str());
        // Permitted destinations beyond kMaxDestinations are logged but not stored, which keeps n
        // within the array.
        if (n < kMaxDestinations) dest[static_cast<size_t>(n++)] = destination.endpoint;
    }
    // The release order pairs with the acquire in send: a send that reads this count also sees the
    // endpoints written before it.
    nDest.store(n, std::memory_order_release);
    if (n == 0) {
        OrvoLog("No CoreMIDI Destinations");
    } else {
        // The handler joins the fan-out only after the list and its count are complete, and stays
        // out of it when there is nothing to send to.
        out.addOut(this);
    }
}

// ---- input

void CoreMidiHandler::readPackets(const MidiPacket* packets, uint32_t count, void* portContext,
                                  void* sourceContext) {
    // The port context is the handler given to createInputPort, and the source context is the
    // message that contextFor made for that source. A packet without a source context uses the
    // handler's spare message.
    auto* self = static_cast<CoreMidiHandler*>(portContext);
    CoreMidiMsg* msg = sourceContext ? static_cast<CoreMidiMsg*>(sourceContext) : &self->unknownSourceMessage;
    if (packets == nullptr) return;
    for (uint32_t p = 0; p < count; ++p) {
        forEachMidiVoiceMessage(packets[p].data, packets[p].length, MidiRunningStatus::ignore,
                                      [&](const MidiVoiceMessage& m) {
                                          // The source's message is overwritten for each voice
                                          // message in the packet, so it holds the current one
                                          // only until the next is parsed.
                                          msg->setMessage(m);
                                          self->inputMessage(*msg);
                                      });
    }
}

// ---- output

size_t CoreMidiHandler::noteOnBytes(int32_t channel, uint16_t key, float velocity, uint8_t out[3]) {
    // A key outside MIDI's range gives length 0, which send takes as nothing to send. Channel 10,
    // key 60 and velocity 0.5 give the bytes 0x99, 60 and 63.
    if (key > 127) return 0;
    out[0] = static_cast<uint8_t>(0x90 | channelNibble(channel));
    out[1] = static_cast<uint8_t>(key);
    out[2] = seven(velocity);
    return 3;
}

size_t CoreMidiHandler::noteOffBytes(int32_t channel, uint16_t key, uint8_t out[3]) {
    if (key > 127) return 0;
    out[0] = static_cast<uint8_t>(0x80 | channelNibble(channel));
    out[1] = static_cast<uint8_t>(key);
    // The sends carry no release velocity, so this byte is fixed at 0.
    out[2] = 0;
    return 3;
}

size_t CoreMidiHandler::controllerBytes(int32_t channel, int32_t number, float value, uint8_t out[3]) {
    // The number is checked rather than limited, so a wrong one sends nothing instead of moving
    // another controller. The value, in contrast, is limited by seven.
    if (number < 0 || number > 127) return 0;
    out[0] = static_cast<uint8_t>(0xB0 | channelNibble(channel));
    out[1] = static_cast<uint8_t>(number);
    out[2] = seven(value);
    return 3;
}

size_t CoreMidiHandler::pitchBendBytes(int32_t channel, float value, uint8_t out[3]) {
    // The most significant seven bits from -1..1 over 0..128; at the top both bytes are 127.
    if (value != value) value = 0.0f;  // NaN: the centre
    // The centre 0 gives 64 with a low byte of 0, which is MIDI's centre 64 x 128 = 8192. A value
    // of -1 gives 0, and 0.5 gives 96.
    int32_t m = truncToInt((value + 1.0f) * 0.5f * 128.0f);
    uint8_t lsb = 0;
    if (m < 0) m = 0;
    // A value of 1 computes to 128, which does not fit into seven bits. Setting both bytes to 127
    // reaches the highest bend, 127 x 128 + 127 = 16383.
    if (m >= 128) {
        m = 127;
        lsb = 127;
    }
    out[0] = static_cast<uint8_t>(0xE0 | channelNibble(channel));
    out[1] = lsb;
    out[2] = static_cast<uint8_t>(m);
    return 3;
}

void CoreMidiHandler::send(const uint8_t* bytes, size_t length) {
    // Read once, so the service call and the loop over the statuses use the same count even if the
    // list is rebuilt meanwhile.
    const int32_t n = nDest.load(std::memory_order_acquire);
    if (!present || n == 0 || length == 0) return;
    // There is one status for each destination, so a failure is logged for the destination
    // concerned.
    std::array<MidiStatus, kMaxDestinations> statuses{};
    service.send(dest.data(), static_cast<uint32_t>(n), bytes, static_cast<uint32_t>(length), statuses.data());
    for (int32_t i = 0; i < n; ++i)
        if (statuses[static_cast<size_t>(i)] != MidiStatus::ok) logFailure("MIDISend", statuses[static_cast<size_t>(i)]);
}

// The time argument is unused here and in the other three sends: the bytes are handed to the
// service at once. The builder fills b and returns its length before send runs, so a rejected key
// arrives as length 0 and the unfilled bytes are never read.
void CoreMidiHandler::keyOn(int64_t, uint16_t key, float velocity) {
    uint8_t b[3];
    send(b, noteOnBytes(getActiveChannel(), key, velocity, b));
}

void CoreMidiHandler::keyOff(int64_t, uint16_t key) {
    uint8_t b[3];
    send(b, noteOffBytes(getActiveChannel(), key, b));
}

void CoreMidiHandler::pitchBend(int64_t, float value) {
    uint8_t b[3];
    send(b, pitchBendBytes(getActiveChannel(), value, b));
}

void CoreMidiHandler::controller(int64_t, int32_t number, float value) {
    uint8_t b[3];
    // The channel is read at each send, so a change of the active channel applies from the next
    // message on.
    send(b, controllerBytes(getActiveChannel(), number, value, b));
}

}  // namespace orvo
