// Stand-ins for the render loop's tests and benchmarks: note generators that add known levels
// and log their calls, an instrument built from them, and a master section, auto-player and
// sequencer that log or write known values.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/AudioGenerator.h"
#include "engine/render/AudioInstrument.h"
#include "support/TestPrograms.h"

using namespace orvo;

namespace rendertest {

// One call on a stub, in the order of the shared log.
struct Call {
    std::string what;              // "init", "update", "calc", "calcOff", "startOff", "reset", "master", ...
    int32_t who = -1;              // generator index or instrument slot
    const float* buffer = nullptr; // where calc / calcOff wrote
    uint32_t frames = 0;
    float frequency = 0.0f;
    int32_t key = -1;
    float velocity = 0.0f;
    int64_t time = 0;
};
using CallLog = std::vector<Call>;

// Adds onLevel to every sample it renders with calc and offLevel with calcOff. Its release ends
// once releaseFrames frames of calcOff have been rendered (never with a negative count).
class StubGenerator : public NoteGenerator {
public:
    StubGenerator(int32_t index, CallLog* callLog) : index(index), log(callLog) {}

    void calc(float* buffer, uint32_t frames, int32_t) override {
        add(buffer, frames, channels, onLevel);
        note({"calc", index, buffer, frames});
    }
    void init(float f, int32_t k, float glide, int32_t slide, float v, float p, int64_t time) override {
        NoteGenerator::init(f, k, glide, slide, v, p, time);
        inRelease = false;
        releasedFrames = 0;
        note({"init", index, nullptr, 0, f, k, v, time});
    }
    void update(float f, int32_t k, float v) override {
        frequency = f;
        key = k;
        velocity = v;
        note({"update", index, nullptr, 0, f, k, v});
    }
    void calcOff(float* buffer, uint32_t frames, int32_t) override {
        add(buffer, frames, channels, offLevel);
        releasedFrames += frames;
        note({"calcOff", index, buffer, frames});
    }
    void startOffPhase() override {
        inRelease = true;
        note({"startOff", index});
    }
    bool offPhaseFinished() const override {
        return inRelease && releaseFrames >= 0 && releasedFrames >= static_cast<int64_t>(releaseFrames);
    }
    void reset() override {
        NoteGenerator::reset();
        note({"reset", index});
    }

    float onLevel = 0.25f;
    float offLevel = 0.125f;
    int32_t releaseFrames = -1;
    bool inRelease = false;
    int64_t releasedFrames = 0;

private:
    // In blocks of 4 floats, so that the stub itself costs next to nothing in the benchmarks.
    static void add(float* buffer, uint32_t frames, int16_t channels, float level) {
        const uint32_t n = frames * static_cast<uint32_t>(channels);
        typedef float Float4 __attribute__((vector_size(16)));
        const Float4 add4 = {level, level, level, level};
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            Float4 x;
            std::memcpy(&x, buffer + i, sizeof x);
            x += add4;
            std::memcpy(buffer + i, &x, sizeof x);
        }
        for (; i < n; ++i) buffer[i] += level;
    }
    void note(Call c) const {
        if (log) log->push_back(std::move(c));
    }

    int32_t index;
    CallLog* log;
};

// A master section that logs its calls and then runs an optional action on the buffer.
class StubMaster : public AudioGenerator {
public:
    StubMaster(int32_t slot, CallLog* callLog) : slot(slot), log(callLog) {}
    void calc(float* buffer, uint32_t frames, int32_t) override {
        if (log) log->push_back({"master", slot, buffer, frames});
        if (action) action(buffer, frames);
    }
    std::function<void(float*, uint32_t)> action;

private:
    int32_t slot;
    CallLog* log;
};

// An instrument of stub generators with a synthesizer-shaped edit program and a bank of 4.
class StubInstrument : public AudioInstrument {
public:
    StubInstrument(int32_t generators, CallLog* log = nullptr, float loadValue = 1.0f, int32_t maxFrames = 256,
                   int16_t channels = 2)
        : AudioInstrument(generators, 44100.0f, channels, maxFrames, nullptr), load(loadValue) {
        auto prg = std::make_unique<AudioProgram>(3);
        orvotest::defineSynthLikeProgram(*prg);
        setProgram(std::move(prg));
        for (int32_t i = 0; i < generators; ++i) {
            auto gen = std::make_unique<StubGenerator>(i, log);
            gen->channels = channels;
            setGenerator(i, std::move(gen));
        }
        createBank(4);
    }
    float getLoad() override { return load; }
    StubGenerator& gen(int32_t i) const { return static_cast<StubGenerator&>(*getGenerator(i)); }
    StubMaster& installMaster(int32_t slot, CallLog* log) {
        auto m = std::make_unique<StubMaster>(slot, log);
        StubMaster& ref = *m;
        setMaster(std::move(m));
        return ref;
    }

    float load;
};

// An auto-player that logs its calls and runs an optional action in perform.
class StubAutoPlayer : public AutoPlayer {
public:
    explicit StubAutoPlayer(CallLog* callLog) : log(callLog) {}
    void updateFromParams(bool force) override {
        forced.push_back(force);
        if (log) log->push_back({"autoUpdate", force ? 1 : 0});
    }
    void perform(uint32_t frames) override {
        if (log) log->push_back({"autoPerform", -1, nullptr, frames});
        if (action) action(frames);
    }
    std::vector<bool> forced;
    std::function<void(uint32_t)> action;

private:
    CallLog* log;
};

// A sequencer that logs its runs and runs an optional action.
class StubSequencer : public SequencerRoot {
public:
    explicit StubSequencer(CallLog* callLog) : log(callLog) {}
    void run(uint32_t frames) override {
        if (log) log->push_back({"seq", -1, nullptr, frames});
        if (action) action(frames);
    }
    std::function<void(uint32_t)> action;

private:
    CallLog* log;
};

}  // namespace rendertest
