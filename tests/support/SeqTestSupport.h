// Stand-ins for the sequencer's tests: a performer target and a MIDI output that log their calls
// as text, an engine with performers to play into, small pools, and a builder of MIDI file bytes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/AudioEngine.h"
#include "engine/perf/AudioPerformer.h"
#include "support/RenderStubs.h"
#include "host/seq/MidiOutProtocol.h"
#include "host/seq/Sequencer.h"

using namespace orvo;

namespace seqtest {

using Log = std::vector<std::string>;

inline std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Logs what playback asks of the performers, as "P<n> keyOn 60 0.5 @1000"; a performer's number
// is its index in the list given.
class LogTarget : public SequencerTarget {
public:
    LogTarget(Log& callLog, std::vector<const AudioPerformer*> known) : log(callLog), performers(std::move(known)) {}

    void keyOn(AudioPerformer& p, int64_t time, int32_t key, float velocity) override {
        log.push_back(format("P%d keyOn %d %.4g @%lld", number(p), key, velocity, static_cast<long long>(time)));
    }
    void keyOff(AudioPerformer& p, int64_t time, int32_t key) override {
        log.push_back(format("P%d keyOff %d @%lld", number(p), key, static_cast<long long>(time)));
    }
    void allKeysOff(AudioPerformer& p, int64_t time) override {
        log.push_back(format("P%d allKeysOff @%lld", number(p), static_cast<long long>(time)));
    }
    void setParam(AudioPerformer& p, int32_t group, int32_t param, float value) override {
        log.push_back(format("P%d param %d/%d %.4g", number(p), group, param, value));
    }

private:
    int number(const AudioPerformer& p) const {
        for (size_t i = 0; i < performers.size(); ++i)
            if (performers[i] == &p) return static_cast<int>(i);
        return -1;
    }
    Log& log;
    std::vector<const AudioPerformer*> performers;
};

// Logs MIDI output as "midi keyOn 60 0.5 @1000": the sequencer's, or a handler's of the fan-out.
class LogMidiOut : public SequencerMidiOut, public MidiOutProtocol {
public:
    explicit LogMidiOut(Log& callLog) : log(callLog) {}
    void keyOn(int64_t time, uint16_t key, float velocity) override {
        log.push_back(format("midi keyOn %d %.4g @%lld", key, velocity, static_cast<long long>(time)));
    }
    void keyOff(int64_t time, uint16_t key) override {
        log.push_back(format("midi keyOff %d @%lld", key, static_cast<long long>(time)));
    }
    void pitchBend(int64_t time, float value) override {
        log.push_back(format("midi bend %.4g @%lld", value, static_cast<long long>(time)));
    }
    void controller(int64_t time, int32_t number, float value) override {
        log.push_back(format("midi cc %d %.4g @%lld", number, value, static_cast<long long>(time)));
    }
    void allKeysOff(int64_t time) override {
        log.push_back(format("midi allKeysOff @%lld", static_cast<long long>(time)));
    }

private:
    Log& log;
};

// Small pools made afresh for each test, an engine with a stub instrument and two performers.
// Sequencers made with makeSequencer are emptied before the pools are checked at the end.
class SeqFixture : public ::testing::Test {
protected:
    static constexpr int32_t kTracks = 16;
    static constexpr int32_t kParts = 32;
    static constexpr int32_t kEvents = 20000;

    void SetUp() override { Sequencer::initPools(kTracks, kParts, kEvents); }
    void TearDown() override {
        for (auto& s : sequencers) s->deleteAllTracks();
        EXPECT_EQ(Sequencer::poolUsage(), SeqPoolUsage{}) << "records left in the pools";
    }

    // A sequencer whose playback is logged into log.
    Sequencer& makeSequencer() {
        sequencers.push_back(std::make_unique<Sequencer>());
        Sequencer& s = *sequencers.back();
        s.setTarget(target);
        s.setMidiOut(&midi);
        return s;
    }
    SeqTrack& track(Sequencer& s, AudioPerformer* p, int64_t partPos = 0) {
        SeqTrack* t = s.newTrack();
        EXPECT_NE(t, nullptr);
        t->performer = p;
        SeqPart* part = Sequencer::newPart();
        EXPECT_NE(part, nullptr);
        Sequencer::addPart(part, t, partPos);
        return *t;
    }
    static SeqEvent* keyOn(SeqPart* part, int64_t time, int32_t key, float velocity = 0.5f) {
        SeqEvent* e = Sequencer::newEvent();
        e->type = kSeqKeyOn;
        e->key = static_cast<uint16_t>(key);
        e->velocity = velocity;
        e->chainHead = e;
        part->addEvent(e, time);
        return e;
    }
    static SeqEvent* keyOff(SeqEvent* on, int64_t time) {
        SeqEvent* e = Sequencer::newEvent();
        e->type = kSeqKeyOff;
        e->key = on->key;
        e->velocity = on->velocity;
        e->prevLinked = on;
        e->chainHead = on;
        on->nextLinked = e;
        on->part->addEvent(e, time);
        return e;
    }
    static SeqEvent* other(SeqPart* part, int32_t type, int64_t time, float value, int32_t group, int32_t param,
                           int32_t controller = 0) {
        SeqEvent* e = Sequencer::newEvent();
        e->type = type;
        e->value = value;
        e->group = group;
        e->param = param;
        e->controller = controller;
        e->chainHead = e;
        part->addEvent(e, time);
        return e;
    }

    Log log;
    rendertest::StubInstrument instrument{8};
    AudioEngine engine{44100.0f, 2, 256, 128, 8};
    AudioPerformer p0{&engine, &instrument, 0, 128};
    AudioPerformer p1{&engine, &instrument, 0, 128};
    LogTarget target{log, {&p0, &p1}};
    LogMidiOut midi{log};
    std::vector<std::unique_ptr<Sequencer>> sequencers;
};

// Bytes of Standard MIDI Files for the reader's tests.
inline std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}
inline std::string be16(uint32_t v) { return bytes({static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)}); }
inline std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }
inline std::string vlq(uint32_t v) {
    std::string s(1, static_cast<char>(v & 0x7F));
    while ((v >>= 7) != 0) s.insert(s.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    return s;
}
inline std::string header(uint32_t format, uint32_t tracks, uint32_t division) {
    return "MThd" + be32(6) + be16(format) + be16(tracks) + be16(division);
}
inline std::string chunk(const std::string& data) { return "MTrk" + be32(static_cast<uint32_t>(data.size())) + data; }
inline std::string endOfTrack() { return bytes({0x00, 0xFF, 0x2F, 0x00}); }
inline std::string meta(int type, const std::string& text) {
    return bytes({0x00, 0xFF, type}) + vlq(static_cast<uint32_t>(text.size())) + text;
}
inline std::string le(uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}
// A System Exclusive record of the system's own form: F0, length, 3 manufacturer bytes, tag,
// payload, F7 (the closing byte can be replaced to break it).
inline std::string record(const char* tag, const std::string& payload, int close = 0xF7) {
    return bytes({0x00, 0xF0}) + vlq(static_cast<uint32_t>(payload.size() + 12)) + bytes({0, 0, 0}) +
           std::string(tag, 8) + payload + std::string(1, static_cast<char>(close));
}
// A controller map record mapping controller c to (group, param) for the given entries.
inline std::string controllerMap(std::initializer_list<std::array<int32_t, 3>> entries) {
    int32_t param[128], group[128];
    for (int i = 0; i < 128; ++i) param[i] = group[i] = -1;
    for (const auto& e : entries) {
        group[e[0]] = e[1];
        param[e[0]] = e[2];
    }
    std::string payload;
    for (int32_t p : param) payload += le(static_cast<uint32_t>(p), 4);
    for (int32_t g : group) payload += le(static_cast<uint32_t>(g), 4);
    return record("orvocmap", payload);
}

}  // namespace seqtest
