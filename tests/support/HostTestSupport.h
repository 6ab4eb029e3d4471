// Test helpers for the audio host: a ramp instrument whose note writes a known signal, and a host fixture.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/render/AudioEngine.h"
#include "engine/core/AudioGenerator.h"
#include "engine/render/AudioInstrument.h"
#include "host/audio/AudioManager.h"
#include "support/TestPrograms.h"

using namespace orvo;

namespace hosttest {

// The value of frame k of a ramp note: k mod 8192 steps of 1/16384, distinct in 16 bits.
inline float rampValue(int64_t k) { return static_cast<float>(k % 8192) / 16384.0f; }

// A note generator that adds a ramp running on across calls: left rampValue(k), right its negation.
class RampGenerator : public NoteGenerator {
public:
    void calc(float* buffer, uint32_t frames, int32_t) override {
        for (uint32_t block = 0; block < frames / 4; ++block) {
            for (uint32_t i = 0; i < 4; ++i) {
                const float v = rampValue(framesDone + block * 4 + i);
                buffer[block * 8 + i] += v;
                buffer[block * 8 + 4 + i] -= v;
            }
        }
        framesDone += frames;
    }
    void init(float f, int32_t k, float glide, int32_t slide, float v, float p, int64_t time) override {
        NoteGenerator::init(f, k, glide, slide, v, p, time);
        framesDone = 0;
    }
    void update(float, int32_t, float) override {}
    void calcOff(float* buffer, uint32_t frames, int32_t quality) override { calc(buffer, frames, quality); }
    void startOffPhase() override { released = true; }
    bool offPhaseFinished() const override { return released; }

    int64_t framesDone = 0;
    bool released = false;
};

// An instrument of ramp generators with a synthesizer-shaped edit program, marked for recording.
class RampInstrument : public AudioInstrument {
public:
    explicit RampInstrument(int32_t generators = 4) : AudioInstrument(generators, 44100.0f, 2, 256, nullptr) {
        auto prg = std::make_unique<AudioProgram>(3);
        orvotest::defineSynthLikeProgram(*prg);
        setProgram(std::move(prg));
        for (int32_t i = 0; i < generators; ++i) setGenerator(i, std::make_unique<RampGenerator>());
        createBank(1);
        setRecordFlag(true);
    }
};

// A host with a ramp instrument in slot 0, rendered by calling render directly.
class Host {
public:
    explicit Host(float seconds = 2.0f, int32_t raster = 128, bool loadControl = false, int32_t voices = 16) {
        manager.setResourceDir("/nonexistent-orvo-resources");
        manager.init(seconds, voices, raster, loadControl);
        manager.getEngine()->addInstrument(0, &ramp);
    }
    ~Host() {
        std::lock_guard<std::mutex> lock(orvo::AudioManager::getLock());
        manager.getEngine()->addInstrument(0, nullptr);
    }

    // Queues a ramp note at the engine's next chunk.
    EventRef press(int32_t key = 60) {
        std::lock_guard<std::mutex> lock(orvo::AudioManager::getLock());
        AudioEngine& e = *manager.getEngine();
        return e.putOnEvent(e.getNow(), key, -1, 1.0f, 1.0f, 0.5f, &ramp);
    }

    // Renders requests of the given sizes one after the other; the concatenated output.
    std::vector<int16_t> renderRequests(const std::vector<uint32_t>& sizes) {
        std::vector<int16_t> all;
        for (uint32_t n : sizes) {
            std::vector<int16_t> out(static_cast<size_t>(n) * 2, 0x5555);
            manager.render(out.data(), n);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }

    RampInstrument ramp;
    orvo::AudioManager manager;
};

}  // namespace hosttest
