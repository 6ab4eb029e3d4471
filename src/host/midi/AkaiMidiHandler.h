// The MIDI handler of the Akai Professional accessory: MIDI in from its connected ports.
//
// How it works: the handler is the delegate of the accessory library's device registry and the
// callback object of every input port it connects (devices of type 1, ports that deliver MIDI
// input, with the application's consent). Each callback fills the one reusable AkaiMidiMessage
// and hands it to the common input step; the library calls everything on the main thread, so
// the input step runs there.
#pragma once

#include <cstdint>

#include "host/midi/MidiHandler.h"
#include "platform/accessory/AkaiAccessory.h"

namespace orvo {

// One message of the accessory, filled by the handler for each callback.
class AkaiMidiMessage final : public MidiMsg {
public:
    enum Type : int32_t { kNoteOn = 0, kNoteOff = 1, kControlChange = 2, kPitchBend = 3, kProgramChange = 4 };

    int32_t data(int32_t) const override { return value >> 7; }  // a 14-bit bend's upper seven bits
    bool isVoiceMessage() const override { return isVoice; }
    int32_t channel() const override { return channelNumber; }
    bool isNoteOnMessage() const override { return type == kNoteOn; }
    bool isNoteOffMessage() const override { return type == kNoteOff; }
    int32_t note() const override { return noteNumber; }
    int32_t velocity() const override { return velocityValue; }
    bool isPitchWheelMessage() const override { return type == kPitchBend; }
    bool isControllerMessage() const override { return type == kControlChange; }
    int32_t controllerNumber() const override { return controller; }
    int32_t controllerValue() const override { return value; }
    bool isProgramChangeMessage() const override { return type == kProgramChange; }
    int32_t program() const override { return value; }

    int32_t channelNumber = 1;  // 1..16
    int32_t velocityValue = 0;
    int32_t noteNumber = 0;
    int32_t controller = 0;
    int32_t value = 0;
    int32_t type = kNoteOn;
    bool isVoice = false;
};

class AkaiMidiHandler final : public MidiHandler,
                              private AkaiDeviceRegistryDelegate,
                              private AkaiPortCallbacks {
public:
    // The process's handler on the library's shared registry: made and registered on the first
    // call (main thread), returned by later calls.
    static AkaiMidiHandler& sharedHandlerWithDelegate(MidiDelegate* delegate);

    // Becomes the registry's delegate and connects the devices already attached; not registered.
    AkaiMidiHandler(MidiDelegate* delegate, AkaiDeviceRegistry& registry);
    AkaiMidiHandler(MidiDelegate* delegate, AkaiDeviceRegistry& registry, AudioRack& rack, SampleClock clock);
    ~AkaiMidiHandler() override;

    // Connects the device's input ports that the delegate permits; other device types are ignored.
    void connectDevice(AkaiDevice& device);

private:
    void setUp();
    void deliver(int32_t type, int32_t channel);

    // AkaiDeviceRegistryDelegate
    void deviceAttached(AkaiDevice& device) override;
    void deviceDetached(AkaiDevice& device) override;
    // AkaiPortCallbacks
    void portConnected() override {}
    void portDisconnected() override {}
    void noteOn(int32_t channel, int32_t note, int32_t velocity) override;
    void noteOff(int32_t channel, int32_t note, int32_t velocity) override;
    void controlChange(int32_t channel, int32_t controller, int32_t value) override;
    void programChange(int32_t channel, int32_t program) override;
    void pitchBend(int32_t channel, int32_t value) override;
    void keyPressure(int32_t, int32_t, int32_t) override {}
    void channelPressure(int32_t, int32_t) override {}
    void systemExclusive(const uint8_t*, size_t) override {}
    void rawPacket(const uint8_t*, size_t) override {}

    AkaiDeviceRegistry& devices;
    AkaiMidiMessage msg;
};

}  // namespace orvo
