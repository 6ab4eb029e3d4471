// The output side of a MIDI handler: what the MIDI output fan-out sends to each handler.
#pragma once

#include <cstdint>

namespace orvo {

// The first argument is the sample time of the event; handlers send at once and do not schedule
// by it. Sends arrive on the render, MIDI and main threads.
class MidiOutProtocol {
public:
    virtual ~MidiOutProtocol() = default;
    virtual void keyOn(int64_t time, uint16_t key, float velocity) = 0;  // key 0..127, velocity 0..1
    virtual void keyOff(int64_t time, uint16_t key) = 0;
    virtual void pitchBend(int64_t time, float value) = 0;               // -1..1, 0 the centre
    virtual void controller(int64_t time, int32_t number, float value) = 0;  // 0..127, value 0..1
};

}  // namespace orvo
