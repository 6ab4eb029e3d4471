// A rack with a synthesizer in slot 0 and three performers, on an engine of its own: what the
// control tests play on.
#pragma once

#include <mutex>

#include "engine/render/AudioEngine.h"
#include "host/rack/AudioRack.h"

namespace orvo::test {

struct SynthRack {
    SynthRack() {
        rack.setEngine(&engine);
        rack.setCountPerformer(3);
        rack.setInstruments(0, 0, 1);
        for (int32_t p = 0; p < 3; ++p) rack.initPerformer(p, 0, 0, 128);
    }
    SynthRack(const SynthRack&) = delete;
    SynthRack& operator=(const SynthRack&) = delete;

    std::mutex lock;
    AudioEngine engine{44100.0f, 2, 256, 128, 8};
    AudioRack rack{lock};
};

}  // namespace orvo::test
