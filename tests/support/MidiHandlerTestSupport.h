// Test helpers for the MIDI handlers: a rack with a synthesizer, a recording delegate, a message
// of free numbers, an output that records what the fan-out sends, and a log capture.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/render/AudioEngine.h"
#include "host/rack/AudioRack.h"
#include "host/midi/MidiDelegate.h"
#include "host/midi/MidiHandler.h"
#include "host/midi/MidiMsg.h"
#include "host/seq/MidiOutProtocol.h"
#include "platform/base/OrvoLog.h"

using namespace orvo;

namespace miditest {

// A message with any numbers, as a foreign or malformed source could present them.
struct TestMsg final : MidiMsg {
    enum Kind { on, off, cc, prog, pitch, pressure, system };
    Kind kind = on;
    int32_t ch = 1;
    int32_t a = 0;  // note, controller or program
    int32_t b = 0;  // velocity, value, or the bend's second data byte

    TestMsg(Kind k, int32_t channel, int32_t first, int32_t second = 0) : kind(k), ch(channel), a(first), b(second) {}
    int32_t data(int32_t n) const override { return n == 1 ? a : n == 2 ? b : 0; }
    bool isVoiceMessage() const override { return kind != system; }
    int32_t channel() const override { return ch; }
    bool isNoteOnMessage() const override { return kind == on; }
    bool isNoteOffMessage() const override { return kind == off; }
    int32_t note() const override { return a; }
    int32_t velocity() const override { return b; }
    bool isPitchWheelMessage() const override { return kind == pitch; }
    bool isControllerMessage() const override { return kind == cc; }
    int32_t controllerNumber() const override { return a; }
    int32_t controllerValue() const override { return b; }
    bool isProgramChangeMessage() const override { return kind == prog; }
    int32_t program() const override { return a; }
};

// Records what the handlers ask and play; every answer can be set. Thread-safe.
class RecordingDelegate : public MidiDelegate {
public:
    struct Note {
        bool on;
        int64_t time;
        int32_t key;
        float velocity;
        int32_t performer;
    };

    void keyOn(int64_t time, uint16_t key, float velocity, int32_t performer) override {
        std::lock_guard<std::mutex> g(mutex);
        notes.push_back({true, time, key, velocity, performer});
    }
    void keyOff(int64_t time, uint16_t key, int32_t performer) override {
        std::lock_guard<std::mutex> g(mutex);
        notes.push_back({false, time, key, 0.0f, performer});
    }
    bool mayConnectSource(const MidiConnectionSubject& s, int32_t port, MidiHandler&) override {
        std::lock_guard<std::mutex> g(mutex);
        askedSources.push_back({std::string(s.name), s.accessoryDevice, port});
        return refuseSource.empty() || s.name != refuseSource;
    }
    bool mayConnectDestination(const MidiConnectionSubject& s, int32_t, MidiHandler&) override {
        std::lock_guard<std::mutex> g(mutex);
        return allowDestinations && (refuseDestination.empty() || s.name != refuseDestination);
    }
    void didProgramChange(int32_t program, int32_t) override {
        std::lock_guard<std::mutex> g(mutex);
        programs.push_back(program);
    }
    bool wantsController(int32_t controller, int32_t, MidiHandler&, int32_t) override {
        controllersAsked.fetch_add(1);
        std::lock_guard<std::mutex> g(mutex);
        for (int32_t c : consumed)
            if (c == controller) return true;
        return false;
    }
    bool doesUseVelocity(MidiHandler&, int32_t) override { return useVelocity; }
    int32_t getPerformerIdx(MidiHandler&, int32_t) override { return performer; }

    // The notes as text: "on60 off60 ...".
    std::string noteText() {
        std::lock_guard<std::mutex> g(mutex);
        return textOf(notes);
    }
    static std::string textOf(const std::vector<Note>& of) {
        std::string text;
        for (const Note& n : of) text += (text.empty() ? "" : " ") + std::string(n.on ? "on" : "off") + std::to_string(n.key);
        return text;
    }
    std::vector<Note> takeNotes() {
        std::lock_guard<std::mutex> g(mutex);
        return std::exchange(notes, {});
    }

    struct Asked {
        std::string name;
        const void* device;
        int32_t port;
    };
    std::mutex mutex;
    std::vector<Note> notes;
    std::vector<int32_t> programs;
    std::vector<Asked> askedSources;
    std::vector<int32_t> consumed;
    std::string refuseSource, refuseDestination;
    std::atomic<int32_t> controllersAsked{0};
    bool allowDestinations = true;
    bool useVelocity = true;
    int32_t performer = 0;
};

// Records what reaches it through the fan-out. Thread-safe.
class CaptureOut : public MidiOutProtocol {
public:
    struct Sent {
        char kind;  // 'n' key on, 'f' key off, 'c' controller, 'b' bend
        int32_t number;
        float value;
    };
    void keyOn(int64_t, uint16_t key, float v) override { add({'n', key, v}); }
    void keyOff(int64_t, uint16_t key) override { add({'f', key, 0.0f}); }
    void pitchBend(int64_t, float v) override { add({'b', 0, v}); }
    void controller(int64_t, int32_t n, float v) override { add({'c', n, v}); }
    std::vector<Sent> sent() {
        std::lock_guard<std::mutex> g(mutex);
        return all;
    }
    void clear() {
        std::lock_guard<std::mutex> g(mutex);
        all.clear();
    }

private:
    void add(const Sent& s) {
        std::lock_guard<std::mutex> g(mutex);
        all.push_back(s);
    }
    std::mutex mutex;
    std::vector<Sent> all;
};

// A rack with a synthesizer in slot 0, three performers, MIDI through on and a capture on the
// fan-out; the process-wide MIDI tables are reset around each test.
class RackFixture : public ::testing::Test {
protected:
    void SetUp() override {
        MidiHandler::resetSharedStateForTests();
        rack.setEngine(&engine);
        rack.setCountPerformer(3);
        rack.setInstruments(0, 0, 1);
        for (int32_t p = 0; p < 3; ++p) rack.initPerformer(p, 0, 0, 128);
        rack.setMidiThrough(true);
        rack.midiOut().addOut(&out);
    }
    void TearDown() override {
        rack.midiOut().removeOut(&out);
        MidiHandler::resetSharedStateForTests();
    }
    MidiHandler::SampleClock clock() {
        return [this] { return now.load(); };
    }
    // The controller changes that reached the fan-out.
    std::vector<CaptureOut::Sent> sentOf(char kind) {
        std::vector<CaptureOut::Sent> of;
        for (const auto& s : out.sent())
            if (s.kind == kind) of.push_back(s);
        return of;
    }

    std::mutex lock;
    AudioEngine engine{44100.0f, 2, 256, 128, 8};
    AudioRack rack{lock};
    CaptureOut out;
    std::atomic<int64_t> now{1000};
};

// What the log received while run ran.
template <typename Run>
std::string logOf(Run&& run) {
    OrvoLogFlush();
    ::testing::internal::CaptureStderr();
    run();
    OrvoLogFlush();
    return ::testing::internal::GetCapturedStderr();
}

}  // namespace miditest
