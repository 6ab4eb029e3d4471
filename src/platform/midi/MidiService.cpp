// Status names and the loop-back filter shared by the MIDI backends.
#include "platform/midi/MidiService.h"

namespace orvo {

// Two stateless helpers: one maps a status to a string literal that callers never free, the other
// tests a port name for a fixed substring.
const char* midiStatusName(MidiStatus status) noexcept {
    switch (status) {
        case MidiStatus::ok: return "ok";
        case MidiStatus::notPresent: return "no MIDI service";
        case MidiStatus::noClient: return "no MIDI client";
        case MidiStatus::noPort: return "no MIDI port";
        case MidiStatus::unknownEndpoint: return "unknown MIDI endpoint";
        case MidiStatus::badMessage: return "bad MIDI message";
        case MidiStatus::busy: return "MIDI output busy";
        case MidiStatus::failed: return "MIDI system call failed";
    }
    // Reached only by a value outside the enumerators, such as 8 cast to MidiStatus.
    return "unknown MIDI status";
}

bool isMidiThroughName(const std::string& name) noexcept {
    // Case-sensitive, matched anywhere: "Midi Through Port-0" gives true, "MIDI Through" false.
    return name.find("Midi Through") != std::string::npos;
}

}  // namespace orvo
