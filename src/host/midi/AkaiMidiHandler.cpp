// The Akai accessory's MIDI handler: device connection and the port callbacks.
#include "host/midi/AkaiMidiHandler.h"

namespace orvo {

// The delegate counts only on the first call; later calls return the existing handler and ignore
// the argument.
AkaiMidiHandler& AkaiMidiHandler::sharedHandlerWithDelegate(MidiDelegate* delegate) {
    static AkaiMidiHandler* handler = nullptr;  // lives for the process
    if (!handler) {
        handler = new AkaiMidiHandler(delegate, akaiSharedDeviceRegistry());
        addHandler(handler);
    }
    return *handler;
}

AkaiMidiHandler::AkaiMidiHandler(MidiDelegate* d, AkaiDeviceRegistry& registry) : devices(registry) {
    setDelegate(d);
    setUp();
}

AkaiMidiHandler::AkaiMidiHandler(MidiDelegate* d, AkaiDeviceRegistry& registry, AudioRack& rack,
                                 SampleClock clock)
    : MidiHandler(rack, std::move(clock)), devices(registry) {
    setDelegate(d);
    setUp();
}

// Withdraws the handler from the registry, which would otherwise keep a pointer to a destroyed
// delegate.
AkaiMidiHandler::~AkaiMidiHandler() { devices.setDelegate(nullptr); }

void AkaiMidiHandler::setUp() {
    devices.setDelegate(this);
    // Devices already attached are connected here; those that come later arrive through
    // deviceAttached.
    for (AkaiDevice* device : devices.attachedDevices())
        if (device) connectDevice(*device);
}

void AkaiMidiHandler::connectDevice(AkaiDevice& device) {
    if (device.type() != kAkaiMidiDeviceType) return;
    const int32_t ports = device.portCount();
    for (int32_t port = 0; port < ports; ++port) {
        if ((device.portCapabilities(port) & kAkaiPortMidiInput) == 0) continue;
        MidiDelegate* d = getDelegate();
        // Having no delegate counts as consent. The port number is passed as the source index.
        if (!d || d->mayConnectSource({{}, &device}, port, *this)) device.connectPort(port, this);
    }
}

void AkaiMidiHandler::deviceAttached(AkaiDevice& device) {
    connectDevice(device);
    setIdleTimerDisabled(true);
}

void AkaiMidiHandler::deviceDetached(AkaiDevice&) { setIdleTimerDisabled(false); }

// Callers fill their own fields of msg first, and this adds the common ones. Fields of other
// message kinds keep values from earlier callbacks, so the type decides which are meaningful. The
// accessory counts channels from 0 and the message from 1: 0 becomes 1 and 15 becomes 16.
void AkaiMidiHandler::deliver(int32_t type, int32_t channel) {
    msg.isVoice = true;
    msg.channelNumber = channel + 1;
    msg.type = type;
    inputMessage(msg);
}

void AkaiMidiHandler::noteOn(int32_t channel, int32_t note, int32_t velocity) {
    msg.noteNumber = note;
    msg.velocityValue = velocity;
    deliver(AkaiMidiMessage::kNoteOn, channel);
}

void AkaiMidiHandler::noteOff(int32_t channel, int32_t note, int32_t velocity) {
    msg.noteNumber = note;
    msg.velocityValue = velocity;
    deliver(AkaiMidiMessage::kNoteOff, channel);
}

void AkaiMidiHandler::controlChange(int32_t channel, int32_t controller, int32_t value) {
    msg.controller = controller;
    msg.value = value;
    deliver(AkaiMidiMessage::kControlChange, channel);
}

void AkaiMidiHandler::programChange(int32_t channel, int32_t program) {
    // The program number shares the value field with controller values and bends.
    msg.value = program;
    deliver(AkaiMidiMessage::kProgramChange, channel);
}

void AkaiMidiHandler::pitchBend(int32_t channel, int32_t value) {
    // The bend is kept whole, and data() later yields its upper seven bits: the centre 8192
    // becomes 64.
    msg.value = value;
    deliver(AkaiMidiMessage::kPitchBend, channel);
}

}  // namespace orvo
