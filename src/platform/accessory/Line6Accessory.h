// The Line 6 MIDI Mobilizer client library: a shared controller that receives and sends MIDI
// messages, with notice of the interface being plugged in or out.
//
// How it works: the controller is started once with a delegate; from then on it hands the
// delegate every incoming message and every connect or disconnect of the interface, on the main
// thread, and answers whether the interface hardware is connected. Messages are small value
// records of a kind (the channel-voice kinds note on, note off, pitch wheel, controller and
// program change, a generic channel-voice kind for the others, and non-voice messages) with a
// time stamp, channel 1..16, note, velocity, number, a float value (a controller's 0..1, a pitch
// wheel's -1..1) and the raw MIDI bytes. Sending is for the main thread. This system cannot
// reach the interface: the shared controller never reports it connected and sends nowhere.
#pragma once

#include <cstdint>

namespace orvo {

enum class Line6MessageKind : uint8_t {
    other,         // not a channel-voice message (system exclusive, real time, ...)
    channelVoice,  // a channel-voice message of no more specific kind (key or channel pressure)
    noteOn,
    noteOff,
    pitchWheel,
    controller,
    programChange,
};

struct Line6Message {
    static constexpr int32_t kMaxRawBytes = 3;

    Line6MessageKind kind = Line6MessageKind::other;
    uint64_t timeStamp = 0;  // 0: now
    int32_t channel = 1;     // 1..16
    int32_t note = 0;
    int32_t velocity = 0;
    int32_t number = 0;  // controller number or program
    float value = 0.0f;
    uint8_t raw[kMaxRawBytes] = {0, 0, 0};
    uint8_t rawLength = 0;

    // An empty message of a kind.
    static Line6Message make(Line6MessageKind kind) noexcept {
        Line6Message m;
        m.kind = kind;
        return m;
    }
    // Of a channel-voice kind, the specific ones included.
    bool isChannelVoice() const noexcept { return kind != Line6MessageKind::other; }
};

class Line6ControllerDelegate {
public:
    virtual ~Line6ControllerDelegate() = default;
    virtual void receivedMessage(const Line6Message& message) = 0;
    // The interface was plugged in or out.
    virtual void connectionChanged() = 0;
};

class Line6Controller {
public:
    virtual ~Line6Controller() = default;
    // Starts the controller with its delegate (not owned); later calls only replace the delegate.
    virtual void start(Line6ControllerDelegate* delegate) = 0;
    // Stops calling the delegate.
    virtual void stop() = 0;
    virtual bool isHardwareConnected() const = 0;
    virtual void sendMessage(const Line6Message& message) = 0;
};

// The process's controller: on this system the interface is never connected.
Line6Controller& line6SharedController();

}  // namespace orvo
