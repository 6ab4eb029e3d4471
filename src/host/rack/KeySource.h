// Who pressed a key or moved a controller: the rack echoes to MIDI output by it.
#pragma once

#include <cstdint>

namespace orvo {

enum class KeySource : int32_t {
    Screen,   // a finger on the on-screen keyboard or a control: always echoed
    Midi,     // MIDI input: echoed only with MIDI through
    Program,  // the program itself (sequencer playback, renders): never echoed
};

}  // namespace orvo
