// The Line 6 interface's MIDI handler: connection state, input, and sends through the main thread.
#include "host/midi/Line6MidiHandler.h"

#include "engine/core/SaturatingIndex.h"
#include "host/rack/AudioRack.h"
#include "platform/base/OrvoLog.h"

namespace orvo {

// ---- the message

int32_t Line6MidiMsg::data(int32_t n) const {
    // The index must pass both the message's own length and the fixed limit kMaxRawBytes, so an
    // overlong rawLength cannot lead past that limit. Any other n reads as 0.
    return n >= 0 && n < message.rawLength && n < Line6Message::kMaxRawBytes ? message.raw[n] : 0;
}

int32_t Line6MidiMsg::controllerValue() const {
    if (!isControllerMessage()) return 0;
    // Adding 0.5 before truncating rounds to the nearest step: 0.5 gives 63.5 + 0.5 = 64, and 1.0
    // gives 127.5, cut to 127. Values outside 0..1 are clamped.
    const int32_t v = truncToInt(message.value * 127.0f + 0.5f);
    return v < 0 ? 0 : v > 127 ? 127 : v;
}

// ---- set-up

Line6MidiHandler& Line6MidiHandler::sharedHandlerWithDelegate(MidiDelegate* delegate, MainQueue& mainQueue) {
    static Line6MidiHandler* handler = nullptr;  // lives for the process
    if (!handler) {
        handler = new Line6MidiHandler(delegate, line6SharedController(), mainQueue);
        addHandler(handler);
    }
    return *handler;
}

Line6MidiHandler::Line6MidiHandler(MidiDelegate* d, Line6Controller& c, MainQueue& q)
    : line6(c), mainQueue(q), mainThread(std::this_thread::get_id()) {
    // The delegate is set before setUp starts the controller, because a status change asks it for
    // permission and treats a null delegate as consent.
    setDelegate(d);
    setUp();
}

Line6MidiHandler::Line6MidiHandler(MidiDelegate* d, Line6Controller& c, MainQueue& q, AudioRack& rack,
                                   SampleClock clock)
    : MidiHandler(rack, std::move(clock)), line6(c), mainQueue(q), mainThread(std::this_thread::get_id()) {
    setDelegate(d);
    setUp();
}

void Line6MidiHandler::setUp() {
    // The queue must exist before the forwarding thread starts, since that thread reads it at
    // once. Both must exist before the controller can report a connection that opens the handler
    // to sends.
    sendQueue = std::make_shared<SendQueue>(line6);
    forwarder = std::thread([this] { forwarderLoop(); });
    line6.start(this);
}

Line6MidiHandler::~Line6MidiHandler() {
    // The controller stops first, since a later statusChanged could put the handler back into the
    // fan-out. The flag is set before the wake so that the forwarding thread sees it and returns;
    // the thread must be joined before its members go.
    line6.stop();
    getRack().midiOut().removeOut(this);  // waits for sends in progress
    stopping.store(true, std::memory_order_release);
    wake.post();
    forwarder.join();
}

void Line6MidiHandler::statusChanged() {
    const bool isOn = line6.isHardwareConnected();
    connected.store(isOn, std::memory_order_release);
    OrvoLog("%s", isOn ? "Midi Mobilizer Connected" : "Midi Mobilizer Not Connected");
    MidiOut& out = getRack().midiOut();
    // Withdrawing first means a repeated call while connected leaves one entry, and a lost
    // connection or permission leaves none.
    out.removeOut(this);
    MidiDelegate* d = getDelegate();
    if (isOn && (!d || d->mayConnectDestination({}, 0, *this))) out.addOut(this);
    enabled.store(isOn && (!d || d->mayConnectSource({}, 0, *this)), std::memory_order_release);
    setIdleTimerDisabled(isOn);
}

// ---- input

void Line6MidiHandler::receivedMessage(const Line6Message& message) {
    if (!isEnabled()) return;
    line6Msg.setMsg(message);
    inputMessage(line6Msg);
}

// ---- output

Line6Message Line6MidiHandler::outgoing(Line6MessageKind kind) const {
    Line6Message m = Line6Message::make(kind);
    m.timeStamp = 0;
    const int32_t channel = getActiveChannel();
    // Omni has no single channel to send on, so it uses channel 1, as does a number outside 1..16
    // (17 becomes 1).
    m.channel = isOnmi() || channel < 1 || channel > 16 ? 1 : channel;
    return m;
}

void Line6MidiHandler::keyOn(int64_t, uint16_t key, float velocity) {
    if (key > 127) return;
    Line6Message m = outgoing(Line6MessageKind::noteOn);
    m.note = key;
    // Truncated, not rounded as controllerValue does: 0.5 gives 63.5 and so 63.
    const int32_t v = truncToInt(velocity * 127.0f);
    m.velocity = v < 0 ? 0 : v > 127 ? 127 : v;
    sendMessage(m);
}

void Line6MidiHandler::keyOff(int64_t, uint16_t key) {
    if (key > 127) return;
    Line6Message m = outgoing(Line6MessageKind::noteOff);
    m.note = key;
    sendMessage(m);
}

void Line6MidiHandler::pitchBend(int64_t, float value) {
    Line6Message m = outgoing(Line6MessageKind::pitchWheel);
    m.value = value;
    sendMessage(m);
}

void Line6MidiHandler::controller(int64_t, int32_t number, float value) {
    if (number < 0 || number > 127) return;
    Line6Message m = outgoing(Line6MessageKind::controller);
    m.value = value;
    m.number = number;
    sendMessage(m);
}

void Line6MidiHandler::sendMessage(const Line6Message& message) {
    if (std::this_thread::get_id() == mainThread) {
        sendQueue->drain();  // what other threads sent before goes first
        line6.sendMessage(message);
        return;
    }
    // A full ring costs the new message, which is counted, rather than making the calling thread
    // wait.
    if (!sendQueue->ring.push(message)) {
        sendQueue->dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    wake.post();
}

uint64_t Line6MidiHandler::droppedSends() const { return sendQueue->dropped.load(std::memory_order_relaxed); }

void Line6MidiHandler::forwarderLoop() {
    const std::weak_ptr<SendQueue> queue = sendQueue;
    for (;;) {
        wake.wait();
        if (stopping.load(std::memory_order_acquire)) return;
        // One drain waits on the main queue at a time; it takes every message pushed before it runs.
        if (!sendQueue->drainPosted.exchange(true, std::memory_order_acq_rel)) {
            mainQueue.post([queue] {
                if (auto q = queue.lock()) q->drain();
            });
        }
    }
}

void Line6MidiHandler::SendQueue::drain() {
    // The flag is cleared before the ring is emptied. Cleared afterwards, a message pushed between
    // the last pop and the clearing would find a drain still marked as posted and stay in the ring
    // until some later send.
    drainPosted.store(false, std::memory_order_release);
    Line6Message m;
    while (ring.pop(m)) controller.sendMessage(m);
}

}  // namespace orvo
