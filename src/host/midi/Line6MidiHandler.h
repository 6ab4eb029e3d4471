// The MIDI handler of the Line 6 MIDI Mobilizer interface: MIDI in, and an output of the fan-out.
//
// How it works: the handler is the delegate of the library's shared controller, which calls it
// on the main thread with each incoming message and each plug-in or -out of the interface.
// While the interface is connected and the application permits, incoming messages go through
// the common input step (on the main thread) and the handler is an output of the MIDI fan-out;
// it adds or removes only itself. Sends on the main thread go to the controller at once, after
// any messages other threads sent before them. Sends
// from other threads (the render thread's sequencer playback, the MIDI thread's MIDI through)
// are copied into a preallocated lock-free ring and a semaphore wakes the handler's forwarding
// thread, which posts one drain to the main queue; the drain sends the waiting messages in order
// on the main thread. So a send never allocates, locks or waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "host/midi/MidiHandler.h"
#include "host/seq/MidiOutProtocol.h"
#include "platform/accessory/Line6Accessory.h"
#include "platform/base/BoundedQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/midi/MidiSendRing.h"

namespace orvo {

// One incoming message of the interface.
class Line6MidiMsg final : public MidiMsg {
public:
    void setMsg(const Line6Message& m) { message = m; }
    const Line6Message& getMsg() const { return message; }

    int32_t data(int32_t n) const override;
    bool isVoiceMessage() const override { return message.isChannelVoice(); }
    int32_t channel() const override { return message.isChannelVoice() ? message.channel : 0; }
    bool isNoteOnMessage() const override { return message.kind == Line6MessageKind::noteOn; }
    bool isNoteOffMessage() const override { return message.kind == Line6MessageKind::noteOff; }
    int32_t note() const override { return isNote() ? message.note : 0; }
    int32_t velocity() const override { return isNote() ? message.velocity : 0; }
    bool isPitchWheelMessage() const override { return message.kind == Line6MessageKind::pitchWheel; }
    bool isControllerMessage() const override { return message.kind == Line6MessageKind::controller; }
    int32_t controllerNumber() const override { return isControllerMessage() ? message.number : 0; }
    // The controller's value 0..1 as 0..127.
    int32_t controllerValue() const override;
    bool isProgramChangeMessage() const override { return message.kind == Line6MessageKind::programChange; }
    int32_t program() const override { return isProgramChangeMessage() ? message.number : 0; }

private:
    bool isNote() const { return isNoteOnMessage() || isNoteOffMessage(); }
    Line6Message message;
};

class Line6MidiHandler final : public MidiHandler, public MidiOutProtocol, private Line6ControllerDelegate {
public:
    static constexpr uint64_t kSendSlots = 256;  // messages waiting for the main thread

    // The process's handler on the library's shared controller: made and registered on the
    // first call (main thread), returned by later calls.
    static Line6MidiHandler& sharedHandlerWithDelegate(MidiDelegate* delegate, MainQueue& mainQueue);

    // Starts controller with this handler as its delegate (main thread, which it remembers as
    // the thread that sends at once); not registered.
    Line6MidiHandler(MidiDelegate* delegate, Line6Controller& controller, MainQueue& mainQueue);
    Line6MidiHandler(MidiDelegate* delegate, Line6Controller& controller, MainQueue& mainQueue,
                     AudioRack& rack, SampleClock clock);
    ~Line6MidiHandler() override;

    // Reads the interface's state and registers or withdraws input and output (main thread).
    void statusChanged();
    bool isConnected() const { return connected.load(std::memory_order_acquire); }
    bool isEnabled() const { return enabled.load(std::memory_order_acquire); }

    // MidiOutProtocol, any thread.
    void keyOn(int64_t time, uint16_t key, float velocity) override;
    void keyOff(int64_t time, uint16_t key) override;
    void pitchBend(int64_t time, float value) override;
    void controller(int64_t time, int32_t number, float value) override;

    // At once on the main thread (after what waits in the ring); from any other thread through
    // the ring.
    void sendMessage(const Line6Message& message);
    // Messages dropped because the ring was full.
    uint64_t droppedSends() const;

private:
    // The ring and what the main thread's drain needs; a drain still queued after the handler
    // has gone finds it expired and does nothing.
    struct SendQueue {
        explicit SendQueue(Line6Controller& c) : controller(c) {}
        void drain();
        Line6Controller& controller;
        BoundedQueue<Line6Message, kSendSlots> ring;
        std::atomic<bool> drainPosted{false};
        std::atomic<uint64_t> dropped{0};
    };

    void setUp();
    Line6Message outgoing(Line6MessageKind kind) const;
    void forwarderLoop();

    // Line6ControllerDelegate
    void receivedMessage(const Line6Message& message) override;
    void connectionChanged() override { statusChanged(); }

    Line6Controller& line6;
    MainQueue& mainQueue;
    Line6MidiMsg line6Msg;
    std::atomic<bool> connected{false};
    std::atomic<bool> enabled{false};
    const std::thread::id mainThread;
    std::shared_ptr<SendQueue> sendQueue;
    MidiWake wake;
    std::atomic<bool> stopping{false};
    std::thread forwarder;
};

}  // namespace orvo
