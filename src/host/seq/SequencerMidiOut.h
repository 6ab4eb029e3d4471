// The sequencer's abstract MIDI output: where played events are mirrored.
#pragma once

#include <cstdint>

namespace orvo {

// Every call carries the engine sample time the event plays at. Called from the render thread
// during playback, so implementations neither allocate nor block.
class SequencerMidiOut {
public:
    virtual ~SequencerMidiOut() = default;
    virtual void keyOn(int64_t time, uint16_t key, float velocity) = 0;  // velocity 0..1
    virtual void keyOff(int64_t time, uint16_t key) = 0;
    virtual void pitchBend(int64_t time, float value) = 0;               // -1..1, 0 the centre
    virtual void controller(int64_t time, int32_t number, float value) = 0;  // value 0..1
    virtual void allKeysOff(int64_t time) = 0;
};

}  // namespace orvo
