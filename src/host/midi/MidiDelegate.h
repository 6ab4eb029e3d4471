// How a MIDI handler asks the application before it connects ports, plays keys, takes
// controllers and changes programs.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvo {

class MidiHandler;

// What a handler asks to connect: a port of the MIDI service by its name, or an accessory device
// (the accessory library's device object; none for the Line 6 interface).
struct MidiConnectionSubject {
    std::string_view name;
    const void* accessoryDevice = nullptr;
};

// Called on the thread the handler receives on (the MIDI thread for platform MIDI, the main
// thread for the accessories), except the two connection questions, which come on the main
// thread. timbre is always 0 (one timbre, instrument 0).
class MidiDelegate {
public:
    virtual ~MidiDelegate() = default;
    virtual void keyOn(int64_t time, uint16_t key, float velocity, int32_t performer) = 0;
    virtual void keyOff(int64_t time, uint16_t key, int32_t performer) = 0;
    virtual bool mayConnectSource(const MidiConnectionSubject& source, int32_t port, MidiHandler& handler) = 0;
    virtual bool mayConnectDestination(const MidiConnectionSubject& destination, int32_t port,
                                       MidiHandler& handler) = 0;
    // program = bank x 128 + program.
    virtual void didProgramChange(int32_t program, int32_t timbre) = 0;
    // True when the application consumed the controller.
    virtual bool wantsController(int32_t controller, int32_t value, MidiHandler& handler, int32_t timbre) = 0;
    // False: play a fixed velocity instead of the received one.
    virtual bool doesUseVelocity(MidiHandler& handler, int32_t timbre) = 0;
    // The performer that plays incoming notes.
    virtual int32_t getPerformerIdx(MidiHandler& handler, int32_t timbre) = 0;
};

}  // namespace orvo
