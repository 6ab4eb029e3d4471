// The arpeggiator's timing and life: note times and lengths, swing, humanising, repeats, the
// chord, the raster minimum, restarts, switching on, the held-key blob, hostile programs, very
// long runs, and the route through the render loop.
#include "host/arp/AudioArpeggiator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "support/ArpTestSupport.h"
#include "engine/perf/KeyMap.h"

using namespace orvo;

namespace {

using arptest::ArpRig;
using arptest::kChunk;
using arptest::Note;
using arptest::stepValue;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kSamplesPerStep120 = 22050.0;  // one step per beat at 120 per minute

// The exact sample of a step on a clock re-based at 0: the note-on's time before the raster.
int64_t onAt(double steps, double samplesPerStep) { return static_cast<int64_t>(std::ceil(steps * samplesPerStep)); }
int64_t offAt(double steps, double samplesPerStep) { return static_cast<int64_t>(std::floor(steps * samplesPerStep)); }

TEST(ArpTiming, EighthNotesAtTheInitialTempoAndLength) {
    ArpRig rig;
    rig.set(kArpParamOn, 1.0f);
    rig.press(60);
    const std::vector<Note> notes = rig.notes(40);
    const float rel = arpReleaseFactor(0.5555556f);  // 0.55
    for (size_t n = 0; n < notes.size(); ++n) {
        const double start = 0.5 * static_cast<double>(n);
        EXPECT_EQ(notes[n].on, rig.engine->roundToRaster(onAt(start, kSamplesPerStep120))) << n;
        EXPECT_EQ(notes[n].off, rig.engine->roundToRaster(offAt(start + rel * 0.5f, kSamplesPerStep120))) << n;
        EXPECT_NEAR(static_cast<double>(notes[n].off - notes[n].on), 6064.0, arptest::kFineRaster) << n;
        EXPECT_EQ(notes[n].key, 60);
        EXPECT_EQ(notes[n].velocity, 1.0f);
        EXPECT_EQ(notes[n].slideKey, n == 0 ? -1 : 60);
    }
    EXPECT_EQ(notes[1].on - notes[0].on, 11028);  // 11,025 rounded up to the raster of 4
}

// Full swing: the off-beat note starts 0.225 step late and is shortened by as much; the on-beat
// note is lengthened by 0.45 step.
TEST(ArpTiming, SwingMovesAndReshapesTheOffBeat) {
    ArpRig rig;
    rig.set(kArpParamOn, 1.0f);
    rig.set(kArpParamSwing, 1.0f);
    rig.press(60);
    const std::vector<Note> notes = rig.notes(20);
    const float rel = arpReleaseFactor(0.5555556f);
    const float shift = arpSwing(1.0f) - 0.5f;  // 0.45
    for (size_t n = 0; n < notes.size(); ++n) {
        const double t = 0.5 * static_cast<double>(n);
        const bool offBeat = n % 2 == 1;
        const double start = offBeat ? t + static_cast<double>(shift) * 0.5 : t;
        const float length = offBeat ? 0.5f - shift * 0.5f : 0.5f + shift;
        EXPECT_EQ(notes[n].on, rig.engine->roundToRaster(onAt(start, kSamplesPerStep120))) << n;
        EXPECT_EQ(notes[n].off, rig.engine->roundToRaster(offAt(start + rel * length, kSamplesPerStep120))) << n;
    }
    EXPECT_NEAR(static_cast<double>(notes[1].on - notes[0].on), 0.725 * kSamplesPerStep120, 4.0);
}

TEST(ArpTiming, EachKeyRepeats) {
    for (int32_t repeat = 1; repeat <= 4; ++repeat) {
        ArpRig rig;
        rig.set(kArpParamOn, 1.0f);
        rig.set(kArpParamRepeat, stepValue(repeat - 1, 4));
        rig.pressAll({60, 64, 67});
        std::vector<int32_t> expected;
        for (int32_t pass = 0; pass < 2; ++pass)
            for (int32_t k : {60, 64, 67}) expected.insert(expected.end(), static_cast<size_t>(repeat), k);
        EXPECT_EQ(rig.keysOf(expected.size()), expected) << "repeat " << repeat;
    }
}

// The chord: the lowest key, then from the highest down, at most the engine's active-voice limit
// of notes at once; the octave moves once per chord.
TEST(ArpChord, LimitOrderAndOctave) {
    struct Case {
        int32_t limit;
        std::vector<int32_t> keys;
        std::vector<int32_t> firstChord;
    };
    const Case cases[] = {
        {4, {60, 62, 64, 65, 67, 69}, {60, 69, 67, 65}},
        {2, {60, 62, 64, 65, 67, 69}, {60, 69}},
        {8, {60, 67}, {60, 67}},
        {1, {60, 64, 67}, {60}},
    };
    for (const Case& c : cases) {
        ArpRig rig(arptest::kFineRaster, c.limit);
        EXPECT_EQ(rig.arp->getChordLimit(), c.limit);
        rig.set(kArpParamOn, 1.0f);
        rig.set(kArpParamAlgo, stepValue(kArpAlgoChord, kArpAlgoCount));
        rig.set(kArpParamOct, stepValue(1, kArpOctaveModeCount));
        for (int32_t k : c.keys) rig.press(k);
        const size_t n = c.firstChord.size();
        const std::vector<Note> notes = rig.notes(3 * n);
        for (size_t chord = 0; chord < 3; ++chord) {
            for (size_t i = 0; i < n; ++i) {
                const Note& note = notes[chord * n + i];
                EXPECT_EQ(note.key, c.firstChord[i] + (chord == 1 ? 12 : 0)) << "limit " << c.limit << " chord " << chord;
                EXPECT_EQ(note.on, notes[chord * n].on);
                EXPECT_EQ(note.off, notes[chord * n].off);
                EXPECT_EQ(note.slideKey, chord == 0 ? -1 : (chord == 1 ? 60 : 72));
            }
        }
    }
}

// A note shorter than the event raster is made one raster long: on and off never fall into
// the same raster slot, so the voice hears a note at all.
TEST(ArpTiming, NotesAtLeastOneRasterLong) {
    ArpRig rig(arptest::kDeviceRaster);
    rig.set(kArpParamOn, 1.0f);
    rig.set(kArpParamBpm, 1.0f);        // 320 per minute
    rig.set(kArpParamBeat, 0.5f);       // 1/32: a step of 2,067 samples
    rig.set(kArpParamRelLength, 0.0f);  // 5 % of half a step: 52 samples
    rig.press(60);
    const std::vector<Note> notes = rig.notes(50);
    ASSERT_EQ(notes.size(), 50u);
    for (const Note& n : notes) EXPECT_EQ(n.off - n.on, arptest::kDeviceRaster);
}

TEST(ArpRestart, TheFirstKeyOfANewHoldStartsTheRhythm) {
    ArpRig rig;
    rig.set(kArpParamOn, 1.0f);
    EXPECT_TRUE(rig.run(7).empty());
    for (int hold = 0; hold < 2; ++hold) {
        const int64_t pressed = rig.now();
        rig.press(60);
        const std::vector<Note> notes = rig.notes(3);
        for (size_t n = 0; n < notes.size(); ++n)
            EXPECT_EQ(notes[n].on, rig.engine->roundToRaster(pressed + onAt(0.5 * n, kSamplesPerStep120))) << hold;
        rig.release(60);
        EXPECT_TRUE(rig.run(5).empty()) << "nothing while no key is held";
    }
}

// Two keys in one chunk are no first key of a hold: the rhythm goes on where it stands.
TEST(ArpRestart, TwoKeysInOneChunkKeepTheRunningRhythm) {
    ArpRig rig;
    rig.set(kArpParamOn, 1.0f);
    rig.run(7);  // 1,792 samples after the switch
    rig.pressAll({60, 64});
    const std::vector<Note> notes = rig.notes(2);
    EXPECT_EQ(notes[0].on, rig.engine->roundToRaster(11025));
    EXPECT_EQ(notes[1].on, rig.engine->roundToRaster(22050));
}

// With humanising, the first note of a new hold comes within the drawn delay however short the
// chunks: the rhythm restarts once per hold, not in every chunk until a note came.
TEST(ArpRestart, HumanisedFirstNoteOfAHoldComes) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        ArpRig rig;
        rig.arp->getRandom().seed(seed);
        rig.set(kArpParamOn, 1.0f);
        rig.set(kArpParamHumanize, 1.0f);
        rig.run(3, 64);
        const int64_t pressed = rig.now();
        rig.press(60);
        std::vector<Note> notes;
        for (int i = 0; i < 100 && notes.empty(); ++i) notes = rig.run(1, 64);
        ASSERT_FALSE(notes.empty()) << seed;
        EXPECT_GE(notes[0].on, pressed);
        EXPECT_LE(notes[0].on, pressed + static_cast<int64_t>(0.05 * kSamplesPerStep120) + arptest::kFineRaster);
    }
}

// Switching on ends what the performer sounds for its held keys at once and keeps the keys held:
// the arpeggiator plays them from the same chunk on.
TEST(ArpSwitch, SwitchingOnTakesTheHeldKeysOver) {
    ArpRig rig;
    rig.chunk();  // off
    rig.pressAll({60, 64});
    const arptest::Queued direct = rig.tap->read();
    ASSERT_EQ(direct.notes.size(), 2u) << "the performer sounds the keys itself";
    rig.set(kArpParamOn, 1.0f);
    const int64_t at = rig.engine->getNow();  // where the switch re-bases the clock (the rig renders nothing)
    const arptest::Queued q = rig.chunk();
    ASSERT_EQ(q.otherOffs.size(), 2u);
    for (const AudioEvent& off : q.otherOffs) {
        EXPECT_TRUE(off.id == direct.notes[0].id || off.id == direct.notes[1].id);
        EXPECT_EQ(off.time, rig.engine->roundToRaster(at));
    }
    EXPECT_TRUE(rig.player->getKeyMap().isKeyOn(60));
    EXPECT_TRUE(rig.player->getKeyMap().isKeyOn(64));
    ASSERT_EQ(q.notes.size(), 1u);
    EXPECT_EQ(q.notes[0].key, 60);
    EXPECT_EQ(q.notes[0].on, rig.engine->roundToRaster(at));
}

// At exactly 0.5 the switch is on for the instrument and for the arpeggiator alike: the keys
// reach the arpeggiator and sound; below it the performer plays them itself.
TEST(ArpSwitch, OneThresholdForInstrumentAndArpeggiator) {
    for (float value : {0.5f, 0.4999f}) {
        ArpRig rig;
        rig.set(kArpParamOn, value);
        rig.chunk();
        rig.press(60);
        const std::vector<Note> notes = rig.run(200);
        const bool on = value >= 0.5f;
        EXPECT_EQ(rig.arp->isOn(), on);
        EXPECT_EQ(rig.synth->isAutoPlay(), on);
        EXPECT_EQ(notes.size(), on ? 5u : 1u) << value;  // arpeggiated eighths, or the key itself once
        EXPECT_FALSE(notes.empty());
    }
}

TEST(ArpSwitch, SwitchingOffLeavesQueuedNotesAndStops) {
    ArpRig rig;
    rig.set(kArpParamOn, 1.0f);
    rig.press(60);
    ASSERT_EQ(rig.notes(1).size(), 1u);
    rig.set(kArpParamOn, 0.0f);
    const arptest::Queued q = rig.chunk();
    EXPECT_TRUE(q.notes.empty());
    EXPECT_TRUE(q.otherOffs.empty());
    EXPECT_TRUE(rig.run(200).empty());
}

// "ArpOn" carries the held keys, mirrored from the key map in the chunk after each change.
TEST(ArpBlob, MirrorsTheKeyMap) {
    ArpRig rig;
    rig.set(kArpParamOn, 1.0f);
    const uint8_t* blob = rig.group().param(kArpParamOn).getData();
    rig.pressAll({3, 40, 127});
    rig.chunk();
    uint8_t expected[kArpHeldKeyBlobBytes] = {};
    expected[0] = 1u << 3;
    expected[5] = 1u << 0;
    expected[15] = 1u << 7;
    EXPECT_TRUE(std::equal(blob, blob + kArpHeldKeyBlobBytes, expected));
    EXPECT_FALSE(rig.player->getKeyMap().isChanged());
    rig.release(40);
    rig.chunk();
    expected[5] = 0;
    EXPECT_TRUE(std::equal(blob, blob + kArpHeldKeyBlobBytes, expected));
    const KeyMap back(blob, kArpHeldKeyBlobBytes);
    EXPECT_EQ(back.keysOn(), 2);
    EXPECT_TRUE(back.isKeyOn(3) && back.isKeyOn(127));
}

// Humanising delays each element by at most 0.05 step from its place on the grid: the delay
// never adds up from pass to pass.
TEST(ArpHumanize, DelaysStayNearTheGrid) {
    ArpRig rig;
    rig.arp->getRandom().seed(42);
    rig.set(kArpParamOn, 1.0f);
    rig.set(kArpParamHumanize, 1.0f);
    rig.press(60, 0.8f);
    const std::vector<Note> notes = rig.notes(2000);
    ASSERT_EQ(notes.size(), 2000u);
    int64_t minDelay = std::numeric_limits<int64_t>::max(), maxDelay = 0;
    for (size_t n = 0; n < notes.size(); ++n) {
        const int64_t grid = onAt(0.5 * static_cast<double>(n), kSamplesPerStep120);
        const int64_t delay = notes[n].on - grid;
        EXPECT_GE(delay, 0) << n;
        EXPECT_LE(delay, static_cast<int64_t>(0.05 * kSamplesPerStep120) + arptest::kFineRaster) << n;
        minDelay = std::min(minDelay, delay);
        maxDelay = std::max(maxDelay, delay);
        EXPECT_GE(notes[n].velocity, 0.01f * 0.8f);
        EXPECT_LE(notes[n].velocity, 1.0f);
        EXPECT_GE(notes[n].off - notes[n].on, arptest::kFineRaster);
    }
    EXPECT_GT(maxDelay - minDelay, 500) << "the delays vary";
}

// Whatever a program holds, nothing aborts, every chunk queues a bounded number of notes and
// the arpeggiator's state stays within its tables.
TEST(ArpHostile, ValuesOutsideTheirRangesAreLimited) {
    const float values[] = {kNaN, kInf, -kInf, -1e30f, 1e30f, -0.5f, -0.2f, 1.5f, 9.0f};
    for (int32_t param = 0; param < kArpParamCount; ++param) {
        for (float x : values) {
            ArpRig rig;
            rig.set(kArpParamOn, 1.0f);
            rig.set(kArpParamBpm, 1.0f);
            rig.set(kArpParamBeat, 0.5f);  // the fastest: 320 per minute in 1/32
            rig.set(param, x);
            rig.pressAll({60, 64, 67, 71, 74});
            rig.transposer->keyOn(rig.now(), 62, 1.0f);
            rig.chunk();  // with the arpeggiator off the performer sounds the keys itself here
            size_t total = 0;
            for (int i = 0; i < 300; ++i) {
                const size_t n = rig.chunk().notes.size();
                EXPECT_LE(n, 8u) << "param " << param << " value " << x;
                total += n;
            }
            const AudioArpeggiator& a = *rig.arp;
            const bool plays = param != kArpParamOn || arpeggiatorIsOn(x);
            EXPECT_EQ(total > 0u, plays) << "param " << param << " value " << x;
            const auto within = [](auto v, auto lo, auto hi) { return v >= lo && v <= hi; };
            EXPECT_TRUE(within(a.getAlgorithm(), 0, kArpAlgoCount - 1));
            EXPECT_TRUE(within(a.getRepeat(), 1, kArpMaxRepeat));
            EXPECT_TRUE(within(a.getOctaveMode(), 0, kArpOctaveModeCount - 1));
            EXPECT_TRUE(within(a.getPatternIndex(), 0, kArpPatternCount - 1));
            EXPECT_TRUE(within(a.getSwing(), 0.5f, 0.95f));
            EXPECT_TRUE(within(a.getHumanize(), 0.0f, 1.0f));
            EXPECT_TRUE(within(a.getReleaseFactor(), 0.05f, 0.95f));
            EXPECT_TRUE(within(a.getTransposeMode(), 0, kArpTransposeModeCount - 1));
            EXPECT_GE(rig.clock.tempo, 40.0f);
            EXPECT_LE(rig.clock.tempo, 320.0f);
        }
    }
}

// Every parameter changes to some value in every chunk: a program played by a hostile source.
TEST(ArpHostile, EveryParameterChangingEveryChunk) {
    const float values[] = {kNaN, kInf, -kInf, -1e30f, 1e30f, -0.5f, 0.0f, 0.5f, 1.0f, 0.3f, 2.0f};
    constexpr int32_t kValues = sizeof values / sizeof values[0];
    AutoPlayRandom pick(3);
    ArpRig rig(arptest::kDeviceRaster, 8);
    rig.set(kArpParamOn, 1.0f);  // the keys go to the arpeggiator only
    rig.pressAll({0, 5, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 127});
    rig.transposer->keyOn(rig.now(), 127, 1.0f);
    for (int i = 0; i < 20000; ++i) {
        for (int32_t p = 0; p < kArpParamCount; ++p)
            if (pick.below(3) == 0) rig.set(p, values[pick.below(kValues)]);
        if (i % 50 == 0) rig.arp->setTransposeMode(pick.below(7) - 3);
        const arptest::Queued q = rig.chunk();
        EXPECT_LE(q.notes.size(), 16u);
        for (const Note& n : q.notes) {
            EXPECT_GE(n.key, 0);
            EXPECT_LE(n.key, 127);
        }
    }
}

// After days without a held key the step count is far beyond float range; the first notes of
// the next hold come at once on the exact grid, with a bounded walk.
TEST(ArpLongRun, ResumesOnTheGridAfterDaysIdle) {
    ArpRig rig;
    rig.set(kArpParamOn, 1.0f);
    rig.set(kArpParamBpm, 1.0f);
    rig.set(kArpParamBeat, 0.5f);
    rig.chunk();
    for (int i = 0; i < 5; ++i) rig.chunk(4000000000u);  // 5.25 days: 9.7 million steps
    ASSERT_GT(rig.arp->getStepClock().getTotal(), 8388608.0);
    rig.pressAll({60, 64});  // no restart: the rhythm goes on where it stands
    const double half = 0.5 * rig.samplesPerStep();
    std::vector<Note> notes = rig.run(300);
    ASSERT_GT(notes.size(), 30u);
    int64_t j0 = 0;
    for (size_t n = 0; n < notes.size(); ++n) {
        const int64_t j = static_cast<int64_t>(std::floor(static_cast<double>(notes[n].on) / half));
        if (n == 0) j0 = j;
        EXPECT_EQ(j, j0 + static_cast<int64_t>(n)) << "no element lost or doubled";
        EXPECT_EQ(notes[n].on, rig.engine->roundToRaster(static_cast<int64_t>(std::ceil(static_cast<double>(j) * half))));
    }
}

// A million chunks (an hour and a half) at a constant tempo: every note exactly on its grid.
TEST(ArpLongRun, NoDriftOverAMillionChunks) {
    struct Case {
        float bpm;
        float beat;
    };
    const Case cases[] = {{0.2857143f, 0.0f}, {73.0f / 280.0f, 0.75f}};  // 120 in 1/8, 113 in 1/8T
    for (const Case& c : cases) {
        ArpRig rig;
        rig.set(kArpParamOn, 1.0f);
        rig.set(kArpParamBpm, c.bpm);
        rig.set(kArpParamBeat, c.beat);
        rig.press(60);
        std::vector<Note> notes;
        notes.reserve(40000);
        for (int i = 0; i < 1000000; ++i) {
            const arptest::Queued q = rig.chunk();
            notes.insert(notes.end(), q.notes.begin(), q.notes.end());
        }
        const double half = 0.5 * rig.samplesPerStep();
        ASSERT_EQ(notes.size(), static_cast<size_t>(std::ceil(1000000.0 * kChunk / half)));
        size_t wrong = 0;
        for (size_t n = 0; n < notes.size(); ++n)
            if (notes[n].on != rig.engine->roundToRaster(onAt(static_cast<double>(n), half))) ++wrong;
        EXPECT_EQ(wrong, 0u) << "bpm value " << c.bpm;
    }
}

// The arpeggiator installed on its instrument, rendered by the engine: the voices start the
// notes on the raster of the device, an eighth apart, from the first chunk on.
TEST(ArpRender, VoicesStartOnTheRhythm) {
    rendertest::CallLog log;
    AudioTime clock;
    AudioEngine engine(44100.0f, 2, 256, arptest::kDeviceRaster, 16);
    arptest::ArpSynth synth(&clock, 16, &log);
    engine.addInstrument(0, &synth);
    AudioPerformer player(&engine, &synth, 0, 128);
    AudioPerformer transposer(&engine, &synth, 0, 128);
    AudioArpeggiator arp(&engine, &player, &transposer);
    synth.setAutoPlayer(&arp);
    synth.getProgram()->group(2).param(kArpParamOn).setValue(1.0f);
    player.keyOn(0, 60, 1.0f);
    player.keyOn(0, 67, 1.0f);
    std::vector<int16_t> out(2 * kChunk);
    for (int i = 0; i < 4000; ++i) engine.calc(out.data(), kChunk, nullptr, 10);  // 23 s
    std::vector<int64_t> times;
    std::vector<int32_t> keys;
    for (const rendertest::Call& c : log)
        if (c.what == "init") {
            times.push_back(c.time);
            keys.push_back(c.key);
        }
    ASSERT_EQ(times.size(), static_cast<size_t>(4000 * kChunk / 11025 + 1));
    for (size_t n = 0; n < times.size(); ++n) {
        EXPECT_EQ(times[n], engine.roundToRaster(11025 * static_cast<int64_t>(n))) << n;
        EXPECT_EQ(keys[n], n % 2 == 0 ? 60 : 67);
    }
}

TEST(ArpGroup, AGroupWithoutTheLayoutChangesNothing) {
    ArpRig rig;
    AudioParamGroup empty;
    rig.arp->paramGroup = &empty;
    rig.press(60);
    EXPECT_EQ(rig.run(1).size(), 1u) << "the performer sounds the key: the arpeggiator stays off";
    EXPECT_TRUE(rig.run(100).empty());
    EXPECT_FALSE(rig.arp->isOn());
    rig.arp->paramGroup = nullptr;
    EXPECT_TRUE(rig.run(10).empty());
}

using ArpDeathTest = ::testing::Test;

TEST(ArpDeathTest, AnInstrumentWithoutClockIsABrokenSetUp) {
    AudioEngine engine(44100.0f, 2, 256, arptest::kFineRaster, 4);
    rendertest::StubInstrument clockless(4);  // no tempo clock
    AudioPerformer player(&engine, &clockless, 0, 128);
    EXPECT_DEATH(AudioArpeggiator(&engine, &player, nullptr), "instrument && clock");
}

}  // namespace
