// One received channel message as every MIDI handler presents it to the common input step.
#pragma once

#include <cstdint>

namespace orvo {

class MidiMsg {
public:
    virtual ~MidiMsg() = default;
    // Data byte n of the message (data(2) is the second data byte).
    virtual int32_t data(int32_t n) const = 0;
    // A channel voice message (status 0x80..0xEF).
    virtual bool isVoiceMessage() const = 0;
    // Channel 1..16.
    virtual int32_t channel() const = 0;
    // A note on (velocity 0 included) or a note off.
    virtual bool isNoteOnMessage() const = 0;
    virtual bool isNoteOffMessage() const = 0;
    virtual int32_t note() const = 0;
    virtual int32_t velocity() const = 0;
    virtual bool isPitchWheelMessage() const = 0;
    virtual bool isControllerMessage() const = 0;
    virtual int32_t controllerNumber() const = 0;
    virtual int32_t controllerValue() const = 0;
    virtual bool isProgramChangeMessage() const = 0;
    virtual int32_t program() const = 0;
};

}  // namespace orvo
