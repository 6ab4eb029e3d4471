// The platform MIDI handler: every source of the MIDI service is an input, every destination an
// output of the MIDI fan-out.
//
// How it works: the handler creates the service's client ("OrvoSynth MIDI Client") with its
// setup-change callback (main thread), the input port ("OrvoSynth MIDI InPort") with its read
// callback (the service's MIDI thread) and the output port ("OrvoSynth MIDI OutPort"), then
// connects every source and destination the application's delegate permits, and again on
// every change of the setup. Each connected source gets a CoreMidiMsg of its own as the
// connection's context; the read callback scans each packet for channel voice messages (every
// message needs its own status byte; a message cut short by a status byte is dropped and
// scanning resumes at that byte; real-time bytes between data bytes are skipped) and hands them
// to the common input step. Sends build their three bytes on the caller's stack and hand them to
// the service, which never blocks, so the render, MIDI and main threads may send at once. While
// it re-reads its destinations the handler takes itself, and only itself, out of the fan-out,
// so no send sees a list half rewritten; it comes back when it has a destination.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "host/midi/MidiHandler.h"
#include "host/seq/MidiOutProtocol.h"
#include "platform/midi/MidiBytes.h"
#include "platform/midi/MidiService.h"

namespace orvo {

// One received channel voice message, as read out of its packet.
class CoreMidiMsg final : public MidiMsg {
public:
    void setMessage(const MidiVoiceMessage& m) { message = m; }
    const MidiVoiceMessage& getMessage() const { return message; }

    int32_t data(int32_t n) const override;
    bool isVoiceMessage() const override { return message.status >= 0x80 && message.status <= 0xEF; }
    int32_t channel() const override { return message.channel(); }
    bool isNoteOnMessage() const override { return message.kind() == kMidiNoteOn; }
    bool isNoteOffMessage() const override { return message.kind() == kMidiNoteOff; }
    int32_t note() const override { return message.data1; }
    int32_t velocity() const override { return message.data2; }
    bool isPitchWheelMessage() const override { return message.kind() == kMidiPitchBend; }
    bool isControllerMessage() const override { return message.kind() == kMidiControlChange; }
    int32_t controllerNumber() const override { return message.data1; }
    int32_t controllerValue() const override { return message.data2; }
    bool isProgramChangeMessage() const override { return message.kind() == kMidiProgramChange; }
    int32_t program() const override { return message.data1; }

private:
    MidiVoiceMessage message;
};

class CoreMidiHandler final : public MidiHandler, public MidiOutProtocol {
public:
    static constexpr int32_t kMaxDestinations = 100;

    // The process's handler on service: made and registered on the first call (main thread),
    // returned by later calls, which ignore their arguments.
    static CoreMidiHandler& sharedHandlerWithDelegate(MidiDelegate* delegate, MidiService& service);
    // The handler, or null before it exists.
    static CoreMidiHandler* sharedHandler();

    // Sets up on service (main thread); not registered. The service calls the handler until it
    // is destroyed: destroy the service (which ends its MIDI thread) before the handler, and
    // run its notifications still queued on the main thread first.
    CoreMidiHandler(MidiDelegate* delegate, MidiService& service);
    CoreMidiHandler(MidiDelegate* delegate, MidiService& service, AudioRack& rack, SampleClock clock);
    ~CoreMidiHandler() override;

    // (Re)connect inputs and outputs (main thread).
    void connectSources();
    void connectDestinations();
    int32_t destinationCount() const { return nDest.load(std::memory_order_acquire); }

    // MidiOutProtocol: one message to every connected destination, on channel activeChannel.
    void keyOn(int64_t time, uint16_t key, float velocity) override;
    void keyOff(int64_t time, uint16_t key) override;
    void pitchBend(int64_t time, float value) override;
    void controller(int64_t time, int32_t number, float value) override;
    void flushMessages() {}

    // The bytes each send puts on the wire (0 when the message cannot be sent: a key or
    // controller outside 0..127).
    static size_t noteOnBytes(int32_t channel, uint16_t key, float velocity, uint8_t out[3]);
    static size_t noteOffBytes(int32_t channel, uint16_t key, uint8_t out[3]);
    static size_t controllerBytes(int32_t channel, int32_t number, float value, uint8_t out[3]);
    static size_t pitchBendBytes(int32_t channel, float value, uint8_t out[3]);

private:
    void setUp();
    void send(const uint8_t* bytes, size_t length);
    CoreMidiMsg* contextFor(MidiEndpoint source);
    static void setupChanged(const MidiNotification& notification, void* context);
    static void readPackets(const MidiPacket* packets, uint32_t count, void* portContext, void* sourceContext);

    MidiService& service;
    bool present = false;
    std::array<MidiEndpoint, kMaxDestinations> dest{};
    std::atomic<int32_t> nDest{0};
    // One message object per source ever connected, kept for the handler's life: the service
    // may still hold a context while it disconnects.
    std::map<MidiEndpoint, std::unique_ptr<CoreMidiMsg>> sourceMessages;
    CoreMidiMsg unknownSourceMessage;  // for packets that come without a source context
};

}  // namespace orvo
