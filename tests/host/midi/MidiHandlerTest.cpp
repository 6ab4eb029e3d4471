// Tests of the common MIDI input step: channels, notes, the pedal, programs, the controller
// tables and loopWork, and the controller map from the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/AudioInstrument.h"
#include "engine/core/AudioProgram.h"
#include "engine/synth/ProgramLayout.h"
#include "support/MidiHandlerTestSupport.h"
#include "host/midi/OrvoMidiHandler.h"

using namespace orvo;

namespace {

using miditest::RackFixture;
using miditest::RecordingDelegate;
using miditest::TestMsg;

// Fixture that feeds one handler directly, with a recording delegate in place of the application.
// Notes and program changes reach the delegate during the input call, while mapped controllers and
// the pitch wheel wait in tables shared by all handlers until loopWork applies them to the rack.
// Tests therefore check the delegate at once, but the parameters only after a pass.
class MidiInputTest : public RackFixture {
protected:
    void SetUp() override {
        RackFixture::SetUp();
        handler.setDelegate(&delegate);
        // loopWork applies nothing while no handler is registered, so the tests that expect a pass
        // depend on this.
        MidiHandler::addHandler(&handler);
    }
    // The channel comes last here so that it can default to 1, whereas TestMsg takes it second.
    // For notes, a is the key and b the velocity; for controllers, a is the number and b the
    // value.
    void input(TestMsg::Kind kind, int32_t a, int32_t b = 0, int32_t channel = 1) {
        handler.inputMessage(TestMsg(kind, channel, a, b));
    }
    // Runs loopWork until it applies (at most cycles calls); the call that applied, 0 for none.
    int32_t callsUntilApplied(int32_t limit) {
        // Counting starts at 1 so that the result is a number of calls: a pass due on the fifth
        // call returns 5, and 0 stays free to mean none.
        for (int32_t i = 1; i <= limit; ++i)
            if (MidiHandler::loopWork(rack)) return i;
        return 0;
    }

    RecordingDelegate delegate;
    MidiHandler handler{rack, clock()};
};

TEST_F(MidiInputTest, ChannelFilter) {
    struct Case {
        bool omni;
        int8_t active;
        int32_t channel;
        bool plays;
    };
    // The first two cases differ only in the channel sent, the first and third only in omni. The
    // last one checks that 16, the highest channel, can be the active one.
    const Case cases[] = {{false, 3, 4, false}, {false, 3, 3, true}, {true, 3, 4, true}, {false, 16, 16, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "omni " << c.omni << " active " << int(c.active) << " channel " << c.channel);
        // One delegate serves all the cases, so notes left from the previous case must be dropped
        // first.
        delegate.takeNotes();
        handler.setIsOnmi(c.omni);
        handler.setActiveChannel(c.active);
        input(TestMsg::on, 60, 100, c.channel);
        input(TestMsg::off, 60, 0, c.channel);
        // A filtered channel loses its release as well as its press, hence the empty text rather
        // than a lone off60.
        EXPECT_EQ(delegate.noteText(), c.plays ? "on60 off60" : "");
    }
}

// Outside input that keeps switching channels must not write a log line per message.
TEST_F(MidiInputTest, EachChannelIsLoggedOnce) {
    struct Case {
        const char* what;
        std::vector<int32_t> channels;  // sent in turn, 500 times over
        std::vector<int32_t> logged;
    };
    // In the last case 17, -1 and 1000 are never announced, but 0 is, although channels otherwise
    // run from 1 to 16. Lines are expected in the order in which the channels first appear.
    const Case cases[] = {
        {"one channel", {5}, {5}},
        {"two alternating", {1, 2}, {1, 2}},
        {"all sixteen in turn", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"numbers no MIDI byte carries", {0, 17, -1, 1000, 3}, {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record of announced channels is shared and outlives a case. Without the reset,
        // channels 1 and 2 from the second case would be missing from the log of the third.
        MidiHandler::resetSharedStateForTests();  // no channel announced yet
        MidiHandler::addHandler(&handler);
        const std::string log = miditest::logOf([&] {
            // Sixteen channels over 500 rounds make 8000 messages, which must leave just 16 lines.
            // The modulo keeps the controller value within 0 to 127.
            for (int32_t round = 0; round < 500; ++round)
                for (int32_t channel : c.channels) input(TestMsg::cc, 7, round % 128, channel);
        });
        std::string expected;
        for (int32_t channel : c.logged) expected += "MidiHandler new channel " + std::to_string(channel) + "\n";
        EXPECT_EQ(log, expected);
    }
}

TEST_F(MidiInputTest, VelocityCurve) {
    struct Case {
        int32_t velocity;
        bool useVelocity;
        float played;
    };
    // The curve is 1.15 x (velocity/127)^2, limited to 1: velocity 100 gives 1.15 x 0.620 = 0.713,
    // and 127 would give 1.15 but plays as 1. With velocity switched off the same 100 plays at a
    // fixed 0.647.
    const Case cases[] = {{127, true, 1.0f}, {100, true, 0.713f}, {64, true, 0.292f}, {1, true, 0.000115f},
                          {100, false, 0.647f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "velocity " << c.velocity);
        delegate.useVelocity = c.useVelocity;
        input(TestMsg::on, 60, c.velocity);
        // The key must be up before the next case, because pressing a sounding key again adds a
        // release of its own and the count of two would no longer hold.
        input(TestMsg::off, 60);
        const auto notes = delegate.takeNotes();
        // This has to stop the test, since the next check indexes the first note.
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_NEAR(notes[0].velocity, c.played, 0.0005f);
    }
}

// The pedal holds releases: what the delegate hears, with the clock moved for every event.
TEST_F(MidiInputTest, SustainPedal) {
    struct Step {
        TestMsg::Kind kind;
        int32_t a, b;
    };
    const Step down{TestMsg::cc, 64, 127}, up{TestMsg::cc, 64, 0};
    // A note-on with velocity 0 counts as a release in MIDI, so zero60 must behave like off60.
    const Step on60{TestMsg::on, 60, 100}, off60{TestMsg::off, 60, 0}, zero60{TestMsg::on, 60, 0};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* heard;
        int64_t lastTime;  // of the last event heard
    };
    // Each step happens at its own position, counted from 1. In the first case the key is released
    // at 3 but heard at 4, when the pedal rises. A second press ends the sounding note first, so
    // "pressed twice" yields off60 and on60 both at 2. In "pressed again under the pedal" the key
    // is still down when the pedal rises at 5, so nothing is released then and the last time stays
    // 4.
    const Case cases[] = {
        {"released under the pedal", {down, on60, off60, up}, "on60 off60", 4},
        {"ghost release under the pedal", {down, off60, up}, "off60", 3},
        {"velocity 0 under the pedal", {down, on60, zero60, up}, "on60 off60", 4},
        {"pressed twice", {on60, on60}, "on60 off60 on60", 2},
        {"pressed again under the pedal", {down, on60, off60, on60, up}, "on60 off60 on60", 4},
        {"no pedal", {on60, off60}, "on60 off60", 2},
        {"pedal up twice", {down, on60, off60, up, up}, "on60 off60", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.takeNotes();
        int64_t t = 0;
        for (const Step& s : c.steps) {
            // The clock moves before the message goes in, so the event carries the time of its own
            // step.
            now = ++t;
            input(s.kind, s.a, s.b);
        }
        // The notes are taken once and kept, because both the text and the last time are read from
        // the same list.
        const auto notes = delegate.takeNotes();
        EXPECT_EQ(RecordingDelegate::textOf(notes), c.heard);
        if (!notes.empty()) {
            EXPECT_EQ(notes.back().time, c.lastTime);
        }
        // Some cases end with key 60 still down. Raising the pedal and releasing the key here
        // keeps the next case's first press from producing an extra off60, and the notes this
        // causes are then discarded.
        input(TestMsg::cc, 64, 0);
        input(TestMsg::off, 60);
        delegate.takeNotes();
    }
}

TEST_F(MidiInputTest, BankSelectAndProgramChange) {
    struct Case {
        int32_t bank, program;
        std::vector<int32_t> delivered;
    };
    // The cases below are chosen around this count. A program is bank x 128 + program: 1 x 128 + 5
    // = 133, and 2 x 128 + 31 = 287 is the last valid one. 2 x 128 + 32 = 288 and 3 x 128 = 384
    // lie beyond it and are not delivered.
    ASSERT_EQ(rack.getProgramCount(0), 288);
    const Case cases[] = {{1, 5, {133}}, {3, 0, {}}, {2, 31, {287}}, {2, 32, {}}, {0, 0, {0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bank " << c.bank << " program " << c.program);
        delegate.programs.clear();
        // Bank select delivers nothing by itself; it only sets the bank that the following program
        // change is combined with.
        input(TestMsg::cc, 0, c.bank);
        input(TestMsg::prog, c.program);
        EXPECT_EQ(delegate.programs, c.delivered);
    }
    // Without a delegate a program change does nothing.
    handler.setDelegate(nullptr);
    input(TestMsg::prog, 1);
}

// A burst of one mapped controller between two passes is one parameter change, to its last value.
TEST_F(MidiInputTest, MappedControllerIsCoalescedAndAppliedOnTheFifthCall) {
    // The arguments are controller, parameter and group: controller 7 moves parameter 3 of the
    // voice group.
    MidiHandler::enableMapping(7, 3, kVoiceGroup);
    ASSERT_EQ(MidiHandler::loopWorkCycles(), 5);
    // Idle calls count too. These five complete a cycle, so the count starts afresh and the pass
    // after the burst falls on exactly the fifth call.
    EXPECT_EQ(callsUntilApplied(5), 0) << "nothing waits";
    for (int32_t v : {10, 20, 30}) input(TestMsg::cc, 7, v);
    // A controller holds one place in the queue however often it moves; later values overwrite the
    // waiting one, so three messages leave one entry with 30.
    EXPECT_EQ(MidiHandler::queuedControllerCount(), 1);
    EXPECT_EQ(MidiHandler::waitingControllerValue(7), 30);
    EXPECT_EQ(callsUntilApplied(10), 5);
    // An applied change is also echoed to the MIDI output, under its controller number and with
    // its value scaled by 1/127.
    const auto changes = sentOf('c');
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].number, 7);
    EXPECT_FLOAT_EQ(changes[0].value, 30.0f / 127.0f);
    EXPECT_FLOAT_EQ(rack.getParam({3, kVoiceGroup, 0}), 30.0f / 127.0f);
    // -1 marks a controller with nothing waiting, since 0 is a valid value.
    EXPECT_EQ(MidiHandler::waitingControllerValue(7), -1);
    EXPECT_EQ(MidiHandler::queuedControllerCount(), 0);
    // Ten calls span two full cycles, so a value applied twice would show up here.
    EXPECT_EQ(callsUntilApplied(10), 0) << "applied once";
}

// Mapped controllers 0 and 64 move parameters; bank select and the pedal do not happen.
TEST_F(MidiInputTest, MappedBankSelectAndPedalAreParameters) {
    MidiHandler::setLoopWorkCycles(1);
    MidiHandler::enableMapping(0, 2, kVoiceGroup);
    MidiHandler::enableMapping(64, 4, kMasterGroup);
    input(TestMsg::cc, 0, 3);
    input(TestMsg::cc, 64, 127);
    input(TestMsg::on, 60, 100);
    input(TestMsg::off, 60);
    // Had the 3 sent on controller 0 become the bank, this would ask for program 384 of 288 and
    // nothing would be delivered. Receiving 0 proves that the bank did not move.
    input(TestMsg::prog, 0);
    EXPECT_EQ(delegate.noteText(), "on60 off60") << "the pedal is not down";
    EXPECT_EQ(delegate.programs, std::vector<int32_t>{0}) << "the bank is still 0";
    EXPECT_TRUE(MidiHandler::loopWork(rack));
    EXPECT_FLOAT_EQ(rack.getParam({2, kVoiceGroup, 0}), 3.0f / 127.0f);
    EXPECT_FLOAT_EQ(rack.getParam({4, kMasterGroup, 0}), 1.0f);
}

TEST_F(MidiInputTest, ControllerConsumedByTheApplication) {
    MidiHandler::setLoopWorkCycles(1);
    MidiHandler::enableMapping(7, 3, kVoiceGroup);
    // A controller the delegate consumes goes no further: 7 does not reach its mapping, 64 does
    // not press the pedal and 0 does not select a bank. With bank 2 in effect, the program below
    // would have arrived as 257 instead of 1.
    delegate.consumed = {0, 7, 64};
    input(TestMsg::cc, 7, 50);
    input(TestMsg::cc, 64, 127);
    input(TestMsg::cc, 0, 2);
    input(TestMsg::on, 60, 100);
    input(TestMsg::off, 60);
    input(TestMsg::prog, 1);
    EXPECT_EQ(MidiHandler::waitingControllerValue(7), -1);
    EXPECT_EQ(delegate.noteText(), "on60 off60");
    EXPECT_EQ(delegate.programs, std::vector<int32_t>{1});
    EXPECT_FALSE(MidiHandler::loopWork(rack));
}

TEST_F(MidiInputTest, PitchWheelFromItsSecondDataByte) {
    MidiHandler::setLoopWorkCycles(1);
    struct Case {
        int32_t msb;
        float param, echoed;
    };
    // The parameter is (msb - 1) / 126, not below 0, so that the wheel's centre 64 gives exactly
    // 63/126 = 0.5. Both 0 and 1 therefore end at 0. The echo is spread over -1 to 1 as 2 x
    // parameter - 1.
    const Case cases[] = {{0, 0.0f, -1.0f}, {1, 0.0f, -1.0f}, {64, 0.5f, 0.0f}, {127, 1.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "msb " << c.msb);
        // Echoes of earlier cases would break the count of one bend per case.
        out.clear();
        input(TestMsg::pitch, 0x7F, c.msb);  // the first data byte is ignored
        EXPECT_EQ(MidiHandler::waitingPitchBend(), c.msb);
        EXPECT_TRUE(MidiHandler::loopWork(rack));
        EXPECT_FLOAT_EQ(rack.getParam({MidiHandler::kPitchParamIdx, kVoiceGroup, 0}), c.param);
        const auto bends = sentOf('b');
        ASSERT_EQ(bends.size(), 1u);
        EXPECT_FLOAT_EQ(bends[0].value, c.echoed);
        EXPECT_EQ(MidiHandler::waitingPitchBend(), -1);
    }
}

// Numbers no MIDI byte can carry change nothing and index no table outside its 128 entries.
TEST_F(MidiInputTest, NumbersOutsideMidiAreIgnored) {
    MidiHandler::setLoopWorkCycles(1);
    // 128 is the first number past the tables, and the smallest int32_t has no positive
    // counterpart, so it also catches a check that relies on negating. Neither mapping nor
    // unmapping such a number may touch a table.
    for (int32_t c : {128, 144, 255, 300, -1, std::numeric_limits<int32_t>::min()}) {
        MidiHandler::enableMapping(c, 3, kVoiceGroup);
        MidiHandler::disableMapping(c);
        EXPECT_FALSE(MidiHandler::isMapped(c));
        input(TestMsg::cc, c, 10);
    }
    // Controller 7 is validly mapped, so the next two messages can be refused only for their
    // values, 200 and -5.
    MidiHandler::enableMapping(7, 3, kVoiceGroup);
    input(TestMsg::cc, 7, 200);
    input(TestMsg::cc, 7, -5);
    input(TestMsg::pitch, 0, 200);
    input(TestMsg::pitch, 0, -1);
    input(TestMsg::on, 200, 100);
    input(TestMsg::on, -3, 100);
    input(TestMsg::off, 128);
    input(TestMsg::prog, 300);
    input(TestMsg::prog, -1);
    // Pressure and system messages carry valid numbers here, but these kinds have no effect on
    // notes, programs or the waiting values.
    input(TestMsg::pressure, 60, 10);
    input(TestMsg::system, 60, 10);
    EXPECT_EQ(MidiHandler::queuedControllerCount(), 0);
    EXPECT_EQ(MidiHandler::waitingPitchBend(), -1);
    EXPECT_EQ(delegate.noteText(), "");
    EXPECT_TRUE(delegate.programs.empty());
    EXPECT_FALSE(MidiHandler::loopWork(rack));
}

// A handler created while values wait (the accessories come after the platform handler) leaves
// them waiting; they are applied with their own values.
TEST_F(MidiInputTest, ANewHandlerKeepsWaitingValues) {
    MidiHandler::setLoopWorkCycles(1);
    MidiHandler::enableMapping(7, 3, kVoiceGroup);
    input(TestMsg::cc, 7, 64);
    input(TestMsg::pitch, 0, 100);
    // The waiting tables are shared, so a constructor that cleared them would lose the values sent
    // through the first handler.
    MidiHandler second(rack, clock());
    EXPECT_EQ(MidiHandler::waitingControllerValue(7), 64);
    EXPECT_EQ(MidiHandler::waitingPitchBend(), 100);
    EXPECT_TRUE(MidiHandler::loopWork(rack));
    EXPECT_FLOAT_EQ(rack.getParam({3, kVoiceGroup, 0}), 64.0f / 127.0f);
    // The wheel value 100 becomes (100 - 1) / 126.
    EXPECT_FLOAT_EQ(rack.getParam({MidiHandler::kPitchParamIdx, kVoiceGroup, 0}), 99.0f / 126.0f);
}

TEST_F(MidiInputTest, LoopWorkNeedsAHandlerAndFollowsLoweredCycles) {
    MidiHandler::enableMapping(7, 3, kVoiceGroup);
    input(TestMsg::cc, 7, 1);
    EXPECT_EQ(callsUntilApplied(3), 0);  // 3 of 5 calls counted
    // The count already stands above the new limit. The next call must still apply, so a lowered
    // limit may not be missed just because it has been passed.
    MidiHandler::setLoopWorkCycles(1);    // the fastest tier, set meanwhile
    EXPECT_EQ(callsUntilApplied(1), 1);
    input(TestMsg::cc, 7, 2);
    MidiHandler::removeHandler(&handler);
    // Without a handler the pass is refused but the value is not consumed; it stays waiting, as
    // the next check shows.
    EXPECT_FALSE(MidiHandler::loopWork(rack));
    EXPECT_EQ(MidiHandler::waitingControllerValue(7), 2);
}

TEST_F(MidiInputTest, KeysHeldByAnyHandler) {
    MidiHandler second(rack, clock());
    MidiHandler::addHandler(&second);
    // This handler has no delegate, and the query must find its key just as it finds those of the
    // first handler.
    second.inputMessage(TestMsg(TestMsg::on, 1, 62, 100));
    input(TestMsg::cc, 64, 127);
    input(TestMsg::on, 60, 100);
    input(TestMsg::off, 60);
    EXPECT_TRUE(MidiHandler::isKeyOn(60, 0)) << "held by the pedal";
    EXPECT_TRUE(MidiHandler::isKeyOn(62, 0));
    EXPECT_FALSE(MidiHandler::isKeyOn(61, 0));
    EXPECT_FALSE(MidiHandler::isKeyOn(60, 1));
    // A key outside the MIDI range answers false like any key that is not held.
    EXPECT_FALSE(MidiHandler::isKeyOn(300, 0));
    // Raising the pedal carries out the delayed release, so key 60 stops counting as held.
    input(TestMsg::cc, 64, 0);
    EXPECT_FALSE(MidiHandler::isKeyOn(60, 0));
}

// Without a delegate notes go straight to the rack with source 1: echoed with MIDI through.
TEST_F(MidiInputTest, WithoutADelegateNotesPlayOnTheRack) {
    handler.setDelegate(nullptr);
    input(TestMsg::on, 60, 127);
    EXPECT_TRUE(rack.isKeyOn(60, 0));
    input(TestMsg::off, 60);
    EXPECT_FALSE(rack.isKeyOn(60, 0));
    const auto sent = out.sent();
    // One press and one release are expected, each echoed once; the press at velocity 127 arrives
    // as 1 after the curve's limit.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, 'n');
    EXPECT_FLOAT_EQ(sent[0].value, 1.0f);
    EXPECT_EQ(sent[1].kind, 'f');
}

// A MIDI thread floods controllers and the wheel while the render thread runs loopWork: every
// pass applies at most one change per controller, and the last values always arrive.
TEST_F(MidiInputTest, FloodWhileTheRenderThreadApplies) {
    MidiHandler::setLoopWorkCycles(1);
    // Controllers 10 to 17 drive voice parameters 0 to 7, so each has its own parameter to check
    // at the end.
    for (int32_t c = 0; c < 8; ++c) MidiHandler::enableMapping(10 + c, c, kVoiceGroup);
    handler.setDelegate(nullptr);
    // With MIDI through on, the render thread would echo the changes it applies to the output.
    rack.setMidiThrough(false);
    // The flood waits for started so that it really overlaps with the render thread; done ends
    // that thread's loop.
    std::atomic<bool> done{false}, started{false};
    std::thread render([&] {
        started = true;
        while (!done.load()) MidiHandler::loopWork(rack);
    });
    while (!started.load()) std::this_thread::yield();
    constexpr int32_t kMessages = 20000;
    for (int32_t i = 0; i < kMessages; ++i) {
        // i % 127 never reaches 127, so a parameter at 1.0 afterwards can only come from the final
        // value sent after the loop.
        input(TestMsg::cc, 10 + i % 8, i % 127);
        if (i % 5 == 0) input(TestMsg::pitch, 0, i % 128);
    }
    for (int32_t c = 0; c < 8; ++c) input(TestMsg::cc, 10 + c, 127);
    input(TestMsg::pitch, 0, 127);
    done = true;
    render.join();
    // The render thread may see done and leave before it has applied the last values. This pass
    // picks up what remains, and after the join no other thread is running loopWork.
    MidiHandler::loopWork(rack);
    for (int32_t c = 0; c < 8; ++c) EXPECT_FLOAT_EQ(rack.getParam({c, kVoiceGroup, 0}), 1.0f) << "controller " << 10 + c;
    EXPECT_FLOAT_EQ(rack.getParam({MidiHandler::kPitchParamIdx, kVoiceGroup, 0}), 1.0f);
    EXPECT_EQ(MidiHandler::queuedControllerCount(), 0);
}

// ---- the controller map

class Settings : public MidiMappingSettings {
public:
    int32_t currentInstrument() const override { return instrument; }
    // A missing key reads as 0. Knobs without settings therefore name controller 0, parameter 0
    // and group 0, which the tests below have to allow for.
    int64_t integerForKey(const std::string& key) const override {
        auto it = values.find(key);
        return it == values.end() ? 0 : it->second;
    }
    int32_t instrument = 0;
    std::map<std::string, int64_t> values;
};

// Fixture for building the controller map from two sources: reference parameters of the program,
// which say what the wheel and the two axes move, and settings, which say which controllers the
// axes and knobs use. It needs no handler, because the map is shared.
class ControllerMapTest : public RackFixture {
protected:
    // A reference codes its target as a parameter value: index / 1000 for the voice group and 0.5
    // + index / 1000 for the master group. So 0.015 means voice parameter 15, and 0.503 master
    // parameter 3.
    void setReferences(float wheel, float x, float y) {
        rack.setParam({OrvoMidiHandler::kWheelParamIdx, kVoiceGroup, 0}, wheel);
        rack.setParam({OrvoMidiHandler::kXParamIdx, kVoiceGroup, 0}, x);
        rack.setParam({OrvoMidiHandler::kYParamIdx, kVoiceGroup, 0}, y);
    }
    // Renders the whole map in ascending controller order as controller:group/parameter, so
    // "30:1/12" is controller 30 on parameter 12 of group 1. One comparison thus also catches
    // entries that should not be there.
    std::string mapped() {
        std::string text;
        for (int32_t c = 0; c < MidiHandler::kControllers; ++c) {
            if (MidiHandler::isMapped(c))
                text += (text.empty() ? "" : " ") + std::to_string(c) + ":" + std::to_string(MidiHandler::mappedGroup(c)) +
                        "/" + std::to_string(MidiHandler::mappedParam(c));
        }
        return text;
    }
    Settings settings;
};

TEST_F(ControllerMapTest, WheelAxesAndKnobsFromProgramAndSettings) {
    setReferences(0.015f, 0.001f, 0.007f);  // a new program's references
    // Knobs 3 and 4 have no group setting and so fall to group 0.
    settings.values = {{"X Controller v2", 20},           {"Y Controller v2", 21},
                       {"Perf1 Controller v2", 30},       {"Performance Parameter 1", 12},
                       {"Performance Group 1", 1},        {"Perf2 Controller v2", 31},
                       {"Performance Parameter 2", 40},   {"Performance Group 2", 0},
                       {"Perf3 Controller v2", 32},       {"Performance Parameter 3", 5},
                       {"Perf4 Controller v2", 33},       {"Performance Parameter 4", 6}};
    MidiHandler::enableMapping(90, 1, 0);  // cleared by the rebuild
    OrvoMidiHandler::initializeMappings(rack, settings);
    // The wheel sits on controller 1 without any setting. The axes take their controllers from the
    // settings but their targets from the references, 0.001 and 0.007.
    EXPECT_EQ(mapped(), "1:0/15 20:0/1 21:0/7 30:1/12 31:0/40 32:0/5 33:0/6");
    std::string log = miditest::logOf([] { MidiHandler::debugMappings(); });
    EXPECT_NE(log.find("cc 20 mapped YES param 1 group 0"), std::string::npos) << log;

    // A master parameter coded as 0.5 + index / 1000; a later mapping of a controller wins.
    setReferences(0.503f, 0.001f, 0.007f);
    // Now the X axis claims controller 1, which the wheel's reference maps to master parameter 3.
    // The axis is mapped later and replaces it.
    settings.values["X Controller v2"] = 1;
    OrvoMidiHandler::refreshMappings(rack, settings);
    // The trailing space matters: without it "1:0/1" would also match the start of "1:0/15".
    EXPECT_EQ(mapped().substr(0, 6), "1:0/1 ");
}

// References and settings that name no parameter, or no controller, stay unmapped and are logged.
TEST_F(ControllerMapTest, ReferencesOutsideTheGroupsAreNotMapped) {
    // The size of the voice group is used as an index below, which makes it the first one past the
    // end.
    const int32_t voiceParams = rack.getInstrument(0)->getProgram()->group(kVoiceGroup).getNumParams();
    struct Case {
        const char* name;
        float wheel;
        std::map<std::string, int64_t> values;
        const char* expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A wheel reference of 0.9 means master index 400. The controller 2^40 would turn into 0 if
    // cut to 32 bits, so its range must be checked at full width. In the cases with a good wheel
    // reference the wheel's mapping has to survive the bad entry.
    const Case cases[] = {
        {"master index beyond the group", 0.9f, {}, ""},
        {"voice index beyond the group", static_cast<float>(voiceParams) / 1000.0f, {}, ""},
        {"negative reference", -3.0f, {}, ""},
        {"infinite reference", std::numeric_limits<float>::infinity(), {}, ""},
        {"not a number", nan, {}, ""},
        {"controller 255", 0.015f, {{"X Controller v2", 255}}, "1:0/15"},
        {"controller 2^40", 0.015f, {{"Y Controller v2", int64_t{1} << 40}}, "1:0/15"},
        {"group 2", 0.015f, {{"Perf1 Controller v2", 30}, {"Performance Group 1", 2}}, "1:0/15"},
        {"negative parameter", 0.015f, {{"Perf2 Controller v2", 30}, {"Performance Parameter 2", -1}}, "1:0/15"},
        {"parameter beyond the master group", 0.015f,
         {{"Perf3 Controller v2", 30}, {"Performance Parameter 3", 50}, {"Performance Group 3", 1}}, "1:0/15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setReferences(c.wheel, 0.001f, 0.007f);
        settings.values = c.values;
        // Left unset, the axes would read controller 0 and be mapped to it. 200 and -1 lie outside
        // 0 to 127 and keep them out of the map.
        if (!settings.values.count("X Controller v2")) settings.values["X Controller v2"] = 200;  // never mapped
        if (!settings.values.count("Y Controller v2")) settings.values["Y Controller v2"] = -1;
        const std::string log = miditest::logOf([&] { OrvoMidiHandler::refreshMappings(rack, settings); });
        // The knobs without settings map controller 0 to parameter 0 of group 0.
        std::string expected = c.expected;
        std::string got = mapped();
        // Drops a leading "0:0/0" and the space after it if more follows: "0:0/0 1:0/15" becomes
        // "1:0/15", and "0:0/0" alone becomes empty.
        if (got.rfind("0:0/0", 0) == 0) got = got.substr(got.size() > 5 ? 6 : 5);
        EXPECT_EQ(got, expected);
        EXPECT_NE(log.find("not mapped"), std::string::npos);
    }
}

TEST_F(ControllerMapTest, AnInstrumentOutsideTheRackFallsBackToTheFirst) {
    setReferences(0.015f, 0.001f, 0.007f);
    // The references were set on instrument 0, so finding them in the map despite index 7 shows
    // that the first instrument was used.
    settings.instrument = 7;
    settings.values = {{"X Controller v2", 20}, {"Y Controller v2", 21}};
    OrvoMidiHandler::refreshMappings(rack, settings);
    EXPECT_TRUE(MidiHandler::isMapped(1));
    // Controller 21 is the Y axis, whose reference 0.007 names parameter 7.
    EXPECT_EQ(MidiHandler::mappedParam(21), 7);
}

}  // namespace
