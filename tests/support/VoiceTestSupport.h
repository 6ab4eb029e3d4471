// Helpers of the synthesizer voice's tests: the build's wave stores, a voice with its own
// parameter group, chunked rendering and the reading of stereo block buffers.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/AudioParam.h"
#include "engine/voice/OVSynth.h"
#include "engine/mod/OVSynthParams.h"
#include "engine/dsp/WavePaths.h"

using namespace orvo;

namespace voicetest {

constexpr float kRate = 44100.0f;
constexpr uint32_t kRaster = 256;
constexpr uint32_t kChunk = 256;  // the engine's largest chunk
constexpr float kKey60 = 261.62556f;  // Hz

// One set of the instrument's eight stores over the build's wave files (ORVO_RESOURCES) for the
// whole test program: reading the files takes a while.
inline OVSynthWaveSet& sharedWaves() {
    static OVSynthWaveSet waves(orvo::waveResourcePath);
    return waves;
}

// A voice over its own group (defined by the voice with the table's starting values).
struct Voice {
    AudioParamGroup group;
    std::unique_ptr<OVSynth> synth;

    explicit Voice(uint32_t raster = kRaster, uint32_t maxFrames = kChunk) {
        synth = std::make_unique<OVSynth>(kRate, 2, maxFrames, raster, &group, sharedWaves().stores());
    }
    void set(int32_t idx, float v) { group.param(idx).setValue(v); }
    float get(int32_t idx) const { return group.param(idx).getValue(); }
    // A note with no glide at the centre.
    void noteOn(float f = kKey60, float velocity = 1.0f, float pan = 0.5f, int64_t time = 0) {
        synth->init(f, 60, 0.0f, -1, velocity, pan, time);
    }
    // Renders `calls` calls of `frames` frames each, as the engine does (clearing the changed
    // flags after each), and returns the stereo blocks.
    std::vector<float> render(int32_t calls, uint32_t frames = kChunk, bool off = false, int32_t quality = 10) {
        std::vector<float> out(static_cast<size_t>(calls) * frames * 2, 0.0f);
        for (int32_t c = 0; c < calls; ++c) {
            float* p = out.data() + static_cast<size_t>(c) * frames * 2;
            if (off)
                synth->calcOff(p, frames, quality);
            else
                synth->calc(p, frames, quality);
            group.clearChangedFlags();
        }
        return out;
    }
};

// Channel ch (0 left, 1 right) of a buffer of stereo blocks.
inline std::vector<float> channel(const std::vector<float>& blocks, int ch) {
    std::vector<float> x;
    x.reserve(blocks.size() / 2);
    for (size_t b = 0; b + 8 <= blocks.size(); b += 8)
        for (int f = 0; f < 4; ++f) x.push_back(blocks[b + 4 * ch + f]);
    return x;
}

inline float peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    float m = 0.0f;
    for (size_t i = from; i < x.size() && i < to; ++i) m = std::max(m, std::fabs(x[i]));
    return m;
}

inline bool allFinite(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace voicetest
