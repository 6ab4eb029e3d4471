// Rigs for the auto-players' tests: a synthesizer-like instrument with the real arpeggiator
// group, an arpeggiator on two performers, and a tap that reads the notes a player queued.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/render/AudioEngine.h"
#include "engine/core/AudioEvent.h"
#include "engine/render/AudioInstrument.h"
#include "engine/perf/AudioPerformer.h"
#include "engine/core/AudioProgram.h"
#include "engine/core/AudioTime.h"
#include "engine/mod/OVArpeggioParams.h"
#include "host/arp/AudioArpeggiator.h"
#include "support/RenderStubs.h"

using namespace orvo;

namespace arptest {

constexpr uint32_t kChunk = 256;
constexpr int32_t kFineRaster = 4;     // the smallest raster: event times stay within 3 samples of the exact ones
constexpr int32_t kDeviceRaster = 128; // the raster of the fast devices

// One note queued with the engine: its note-on and the note-off that follows it.
struct Note {
    int64_t on = 0;
    int64_t off = -1;  // -1: no note-off queued
    int32_t key = 0;
    int32_t slideKey = -1;
    float velocity = 0.0f;
    int32_t id = 0;
};

// What a player queued since the last look: its notes in queueing order, and the note-offs that
// follow notes queued before (a performer ending its notes).
struct Queued {
    std::vector<Note> notes;
    std::vector<AudioEvent> otherOffs;
};

// Reads the events appended to the engine's pool since the last read. Valid only while no
// render returns events to the pool: the rigs drive the players without rendering.
class EventTap {
public:
    explicit EventTap(const AudioEngine& e) : engine(e) {}

    Queued read() {
        Queued q;
        std::map<int32_t, size_t> byId;
        const Pool<AudioEvent>::Slot* s = tail ? tail->next : engine.getEventPool().getFirstUsed();
        for (; s; s = s->next) {
            tail = s;
            const AudioEvent& e = *s->element;
            if (e.type == kEventNoteOn) {
                byId[e.id] = q.notes.size();
                q.notes.push_back({e.time, -1, e.key, e.slideKey, e.velocity, e.id});
            } else if (e.type == kEventNoteOff) {
                auto it = byId.find(e.id);
                if (it != byId.end())
                    q.notes[it->second].off = e.time;
                else
                    q.otherOffs.push_back(e);
            }
        }
        return q;
    }

private:
    const AudioEngine& engine;
    const Pool<AudioEvent>::Slot* tail = nullptr;
};

// The synthesizer as the arpeggiator sees it: stub voices, group 2 defined by the arpeggiator's
// definer, and the auto-play answer from the arpeggiator's switch.
class ArpSynth : public AudioInstrument {
public:
    ArpSynth(AudioTime* clock, int32_t generators, rendertest::CallLog* log = nullptr)
        : AudioInstrument(generators, 44100.0f, 2, 256, clock) {
        auto prg = std::make_unique<AudioProgram>(3);
        defineOVArpeggioParamGroup(prg->group(2));
        setProgram(std::move(prg));
        for (int32_t i = 0; i < generators; ++i) {
            auto gen = std::make_unique<rendertest::StubGenerator>(i, log);
            gen->releaseFrames = 0;
            setGenerator(i, std::move(gen));
        }
        createBank(1);
    }
    bool isAutoPlay() override { return arpeggiatorIsOn(getProgram()->group(2)); }
    rendertest::StubGenerator& gen(int32_t i) const { return static_cast<rendertest::StubGenerator&>(*getGenerator(i)); }
};

// An arpeggiator on performer 0 of an ArpSynth, transposed by performer 1, both 128 keys from
// note 0, driven chunk by chunk as the instrument drives it, without rendering.
class ArpRig {
public:
    explicit ArpRig(int32_t raster = kFineRaster, int32_t maxVoicesActive = 4) {
        engine = std::make_unique<AudioEngine>(44100.0f, 2, 256, raster, 16);
        engine->setMaxVoicesActive(maxVoicesActive);
        synth = std::make_unique<ArpSynth>(&clock, 16);
        engine->addInstrument(0, synth.get());
        player = std::make_unique<AudioPerformer>(engine.get(), synth.get(), 0, 128);
        transposer = std::make_unique<AudioPerformer>(engine.get(), synth.get(), 0, 128);
        arp = std::make_unique<AudioArpeggiator>(engine.get(), player.get(), transposer.get());
        arp->paramGroup = &group();
        tap = std::make_unique<EventTap>(*engine);
    }

    AudioParamGroup& group() { return synth->getProgram()->group(2); }
    void set(int32_t idx, float value) { group().param(idx).setValue(value); }

    // One chunk: the update (forced the first time, as after installation), the perform, and
    // the changed flags cleared as the render loop clears them. Returns what was queued.
    Queued chunk(uint32_t frames = kChunk) {
        arp->updateFromParams(first);
        first = false;
        arp->perform(frames);
        group().clearChangedFlags();
        return tap->read();
    }
    // n chunks; the notes of all of them.
    std::vector<Note> run(int n, uint32_t frames = kChunk) {
        std::vector<Note> all;
        for (int i = 0; i < n; ++i) {
            Queued q = chunk(frames);
            all.insert(all.end(), q.notes.begin(), q.notes.end());
        }
        return all;
    }
    // Chunks until at least count notes have come (at most limit chunks); the first count.
    std::vector<Note> notes(size_t count, int limit = 100000) {
        std::vector<Note> all;
        for (int i = 0; i < limit && all.size() < count; ++i) {
            Queued q = chunk();
            all.insert(all.end(), q.notes.begin(), q.notes.end());
        }
        if (all.size() > count) all.resize(count);
        return all;
    }
    std::vector<int32_t> keysOf(size_t count) {
        std::vector<int32_t> keys;
        for (const Note& n : notes(count)) keys.push_back(n.key);
        return keys;
    }

    void press(int32_t key, float velocity = 1.0f) { player->keyOn(now(), key, velocity); }
    void release(int32_t key) { player->keyOff(now(), key); }
    void pressAll(std::initializer_list<int32_t> keys) {
        for (int32_t k : keys) press(k);
    }
    // The arpeggiator's clock: the first frame of the next chunk.
    int64_t now() const { return clock.sampleCount; }
    int64_t onRaster(double exactTime) const { return engine->roundToRaster(static_cast<int64_t>(std::ceil(exactTime))); }
    double samplesPerStep() const { return clock.samplesPerStep; }

    AudioTime clock;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<ArpSynth> synth;
    std::unique_ptr<AudioPerformer> player;
    std::unique_ptr<AudioPerformer> transposer;
    std::unique_ptr<AudioArpeggiator> arp;
    std::unique_ptr<EventTap> tap;
    bool first = true;
};

// Values of a normalised parameter for a step: step / (steps - 1).
constexpr float stepValue(int32_t step, int32_t steps) {
    return static_cast<float>(step) / static_cast<float>(steps - 1);
}

}  // namespace arptest
