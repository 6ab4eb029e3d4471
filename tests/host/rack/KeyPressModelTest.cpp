// Tests of the keyboards' key model alone and played on a rack: slots, fingers, hold and latch,
// the replace rule, slides, the release rules and presses from two threads.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/AudioEngine.h"
#include "engine/mod/OVArpeggioParams.h"
#include "engine/synth/ProgramLayout.h"
#include "host/rack/AudioRack.h"
#include "host/rack/KeyPressModel.h"

using namespace orvo;

namespace {

using Kind = KeyPressModel::Request::Kind;

// Two fingers, as opaque touches.
const int kFingerA = 1;
const int kFingerB = 2;
// The model gets a touch as a bare pointer, so the addresses matter and the values 1 and 2 are not
// read. Both are non-null, which keeps them apart from the null that press() uses for no finger.
const void* const kA = &kFingerA;
const void* const kB = &kFingerB;

// The model with a stand-in for the rack: it keeps the sounding notes, answers wasOn from them
// and writes what it plays as "+note" / "-note@time".
class Player {
public:
    KeyPressModel model;
    std::set<int32_t> sounding;
    std::string log;
    bool replaces = false;

    // Does the rack's part of one request: it fills the context, lets the model decide under its
    // lock and applies the answer before the lock is dropped. The key-on goes first and the
    // key-offs follow, so the log shows a new note before the one it ends, as in "+62 -60@10".
    KeyPressModel::Decision run(const KeyPressModel::Request& r) {
        KeyPressModel::Context context;
        context.replaces = replaces;
        // Read before the decision is applied, so it tells whether the note sounded before this
        // request. After the insert below it would be true for a note that this very press
        // started.
        context.wasOn = sounding.count(r.note) > 0;
        const auto held = model.lock();
        const KeyPressModel::Decision d = model.decide(held, r, context);
        if (d.keyOn) {
            // A set keeps one entry per note, so a second key-on of 60 leaves one sounding 60, and
            // a single key-off removes it even if two slots hold the note. The log keeps both
            // key-ons.
            sounding.insert(d.note);
            log += "+" + std::to_string(d.note) + " ";
        }
        for (int32_t i = 0; i < d.keyOffCount; ++i) {
            const KeyPressModel::KeyOff& off = d.keyOffs[static_cast<size_t>(i)];
            sounding.erase(off.note);
            log += "-" + std::to_string(off.note) + "@" + std::to_string(off.time) + " ";
        }
        return d;
    }
    // The request's time is 10 and its clock is 20, so the log shows which one the model used for
    // a key-off: a slide ends the old key at 10, a replacing press ends it at 20. slideFrom is the
    // slot the finger comes from, or -1 for a plain press.
    KeyPressModel::Decision press(int32_t note, KeySource source = KeySource::Screen, const void* touch = nullptr,
                                  int32_t slideFrom = -1) {
        KeyPressModel::Request r;
        r.kind = Kind::Press;
        r.note = note;
        r.velocity = 0.5f;
        r.time = 10;
        r.now = 20;
        r.source = source;
        r.touch = touch;
        r.slot = slideFrom;
        return run(r);
    }
    // Sets no touch, so the slot is looked up by note and source. The time 30 marks the key-offs
    // that come from a release.
    KeyPressModel::Decision releaseNote(int32_t note, KeySource source = KeySource::Screen) {
        KeyPressModel::Request r;
        r.kind = Kind::Release;
        r.note = note;
        r.time = 30;
        r.source = source;
        return run(r);
    }
    // Gives the touch and no note: the model has to find the slot through the finger that owns it.
    KeyPressModel::Decision lift(const void* touch) {
        KeyPressModel::Request r;
        r.kind = Kind::Release;
        r.touch = touch;
        r.time = 30;
        return run(r);
    }
    KeyPressModel::Decision releaseAll() {
        KeyPressModel::Request r;
        r.kind = Kind::ReleaseAll;
        r.time = 40;
        return run(r);
    }
};

// One step of a case: press (p) or release by note (r), from the screen (s) or MIDI (m).
struct Step {
    char op;
    int32_t note;
    char source = 's';
};

// Each case sets hold and the replace answer, plays its steps and compares three results: what was
// played and in which order, what still sounds, and how many slots are in use.
TEST(KeyPressModel, HoldLatchAndReplaceRules) {
    struct Case {
        const char* name;
        bool hold;
        bool replaces;
        std::vector<Step> steps;
        const char* played;
        std::set<int32_t> sounding;
        // This can differ from the number of sounding notes. When MIDI plays a latched 60 again,
        // one note sounds but two slots are in use, the latched one and the MIDI one.
        int32_t held;  // slots in use at the end
    };
    // In the long replace case, 60 is pressed and latched. Pressing 64 plays it and ends 60 at 20;
    // its release latches 64. Pressing 67 does the same to 64, which leaves one note and one slot.
    // Without replacing, the latched keys would pile up.
    const Case cases[] = {
        {"plain press and release", false, false, {{'p', 60}, {'r', 60}}, "+60 -60@30 ", {}, 0},
        {"a mono performer without hold keeps every key", false, true, {{'p', 60}, {'p', 64}}, "+60 +64 ", {60, 64}, 2},
        {"hold latches a screen key", true, false, {{'p', 60}, {'r', 60}}, "+60 ", {60}, 1},
        {"pressing a latched key takes it over; its release lets go",
         true, false, {{'p', 60}, {'r', 60}, {'p', 60}, {'r', 60}}, "+60 -60@30 ", {}, 0},
        {"MIDI keys are never latched", true, false, {{'p', 60, 'm'}, {'r', 60, 'm'}}, "+60 -60@30 ", {}, 0},
        {"a MIDI press of a latched key plays it again", true, false,
         {{'p', 60}, {'r', 60}, {'p', 60, 'm'}}, "+60 +60 ", {60}, 2},
        {"hold with a replacing performer keeps only the new key, ended at the clock's time",
         true, true, {{'p', 60}, {'r', 60}, {'p', 64}, {'r', 64}, {'p', 67}}, "+60 +64 -60@20 +67 -64@20 ", {67}, 1},
        {"MIDI presses do not replace", true, true, {{'p', 60}, {'p', 64, 'm'}}, "+60 +64 ", {60, 64}, 2},
        {"taking over a latched key replaces nothing", true, true,
         {{'p', 60}, {'r', 60}, {'p', 60}}, "+60 ", {60}, 1},
        {"notes outside MIDI are refused", false, false, {{'p', -1}, {'p', 128}, {'r', 128}}, "", {}, 0},
        {"a release of a key without slot does nothing", false, false, {{'r', 60}}, "", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new player per case, so no latched key or slot of one case reaches the next.
        Player p;
        p.replaces = c.replaces;
        p.model.setHold(c.hold);
        for (const Step& s : c.steps) {
            const KeySource source = s.source == 'm' ? KeySource::Midi : KeySource::Screen;
            if (s.op == 'p')
                p.press(s.note, source);
            else
                p.releaseNote(s.note, source);
        }
        EXPECT_EQ(p.log, c.played);
        EXPECT_EQ(p.sounding, c.sounding);
        EXPECT_EQ(p.model.countKeysDown(), c.held);
    }
}

// A take-over moves the note to another slot without playing it again. The old slot must be out of
// the held set at once, or the key would count twice and one release could not free it.
TEST(KeyPressModel, TakeOverAnswersTheLatchedSlot) {
    Player p;
    p.model.setHold(true);
    const int32_t first = p.press(60).slot;
    p.releaseNote(60);
    const KeyPressModel::Decision again = p.press(60);
    EXPECT_FALSE(again.keyOn);
    EXPECT_EQ(again.takenOver, first);  // its highlight moves to the new slot
    EXPECT_NE(again.slot, first);
    EXPECT_FALSE(again.held.test(static_cast<size_t>(first)));
    // The new slot is marked so that its release ends the note although hold is still on. The
    // rules table plays the same steps and gets "-60@30" from the second release.
    EXPECT_TRUE(p.model.slot(again.slot).holdRelease);
}

// MIDI presses of one note are not merged: each takes the next slot in order until the table is
// full. The next press is then refused with slot -1 and no key-on, so there is no sounding note
// that no slot could release.
TEST(KeyPressModel, FullTableRefusesAndEverySlotReleases) {
    Player p;
    for (int32_t i = 0; i < KeyPressModel::kSlots; ++i) EXPECT_EQ(p.press(64, KeySource::Midi).slot, i);
    const KeyPressModel::Decision refused = p.press(40, KeySource::Midi);
    EXPECT_EQ(refused.slot, -1);
    EXPECT_FALSE(refused.keyOn);
    EXPECT_EQ(p.sounding.count(40), 0u);
    const KeyPressModel::Decision all = p.releaseAll();
    // One key-off per slot, though all slots hold note 64. The count can therefore reach kSlots,
    // and the decision's key-off array has to hold that many.
    EXPECT_EQ(all.keyOffCount, KeyPressModel::kSlots);
    EXPECT_TRUE(all.freed.all());
    EXPECT_TRUE(all.held.none());
    EXPECT_EQ(all.keyOffs[0].time, 40);
    EXPECT_EQ(p.model.countKeysDown(), 0);
}

// A touch finds its slot until the finger lifts. After that the link is gone whether the key ended
// or was latched, so a repeated lift, or a new finger at the same address, cannot release the old
// key.
TEST(KeyPressModel, FingersOwnTheirSlots) {
    Player p;
    p.press(60, KeySource::Screen, kA);
    p.press(64, KeySource::Screen, kB);
    EXPECT_EQ(p.model.slotOfTouch(kA), 0);
    EXPECT_EQ(p.model.slotOfTouch(kB), 1);
    EXPECT_EQ(p.model.lowestNote(), 60);
    p.lift(kA);
    EXPECT_EQ(p.log, "+60 +64 -60@30 ");
    EXPECT_EQ(p.model.slotOfTouch(kA), -1);
    p.lift(kA);  // lifted already: nothing
    EXPECT_EQ(p.model.countKeysDown(), 1);

    // With hold, the lifted finger leaves its key latched but owns it no more.
    p.model.setHold(true);
    p.lift(kB);
    EXPECT_EQ(p.sounding, std::set<int32_t>{64});
    EXPECT_EQ(p.model.slotOfTouch(kB), -1);
    // The note is still found in slot 1, so a later press or release by note can reach the latched
    // key.
    EXPECT_EQ(p.model.slotOfNote(64), 1);
}

// A slide is a press that names the finger's present slot. The model takes a new slot, plays the
// new key and then frees the old slot, so the two notes overlap and the finger ends up owning the
// new slot.
TEST(KeyPressModel, SlideEndsTheOldKeyAfterTheNewOne) {
    Player p;
    const int32_t from = p.press(60, KeySource::Screen, kA).slot;
    const KeyPressModel::Decision d = p.press(62, KeySource::Screen, kA, from);
    EXPECT_EQ(p.log, "+60 +62 -60@10 ");  // at the slide's time
    EXPECT_TRUE(d.freed.test(static_cast<size_t>(from)));
    EXPECT_EQ(p.model.slotOfTouch(kA), d.slot);
    EXPECT_EQ(p.model.countKeysDown(), 1);

    // A refused slide keeps the finger's key.
    Player full;
    const int32_t held = full.press(60, KeySource::Screen, kA).slot;
    // Starts at 1 because the finger's key already fills one slot; the MIDI presses take the rest.
    // The slide needs a free slot before it gives up its own, so it is refused here and key 60
    // stays as it was.
    for (int32_t i = 1; i < KeyPressModel::kSlots; ++i) full.press(70, KeySource::Midi);
    EXPECT_EQ(full.press(62, KeySource::Screen, kA, held).slot, -1);
    EXPECT_EQ(full.model.slotOfTouch(kA), held);
    EXPECT_EQ(full.sounding.count(60), 1u);
}

// The press on the latched key would normally let the next lift end the note, as in the rules
// table. fingerMoved() withdraws that, so the lift latches the key again and its slot stays in
// use.
TEST(KeyPressModel, AMovedFingerNoLongerLetsGoOfItsLatchedKey) {
    Player p;
    p.model.setHold(true);
    p.press(60, KeySource::Screen, kA);
    p.lift(kA);
    const int32_t slot = p.press(60, KeySource::Screen, kA).slot;  // takes the latched key over
    p.model.fingerMoved(slot);  // it scrolls the keyboard
    p.lift(kA);
    EXPECT_EQ(p.sounding, std::set<int32_t>{60});
    EXPECT_EQ(p.model.countKeysDown(), 1);
}

// clear() empties the slots and switches hold off but plays no key-off, so the log stays at "+60
// ". Notes that must end need a ReleaseAll before it, because a release finds no slot afterwards.
TEST(KeyPressModel, ClearForgetsWithoutReleasing) {
    Player p;
    p.model.setHold(true);
    p.press(60, KeySource::Screen, kA);
    p.model.clear();
    EXPECT_EQ(p.model.countKeysDown(), 0);
    EXPECT_EQ(p.model.slotOfTouch(kA), -1);
    EXPECT_FALSE(p.model.isHold());
    EXPECT_EQ(p.log, "+60 ");
}

// The model played on a rack with a synthesizer in slot 0 and two performers.
class KeyPressRackTest : public ::testing::Test {
protected:
    void SetUp() override {
        rack.setEngine(&engine);
        // The performer table needs its size before initPerformer() runs, since an index outside
        // it stops the program.
        rack.setCountPerformer(2);
        rack.setInstruments(0, 0, 1);
        for (int32_t p = 0; p < 2; ++p) rack.initPerformer(p, 0, 0, 128);
    }
    // Sends one request through the rack, which fills in the context that Player fakes above,
    // decides with the model and plays the result on the performer. The source and touch stay at
    // their defaults, so keys are found by note.
    KeyPressModel::Decision play(Kind kind, int32_t note, int32_t performer = 0, bool transPerformer = false) {
        KeyPressModel::Request r;
        r.kind = kind;
        r.note = note;
        r.velocity = 0.7f;
        r.time = 100;
        r.now = 100;
        r.performer = performer;
        r.transPerformer = transPerformer;
        r.expression = expression;
        return rack.playKeyRequest(keys, r);
    }
    bool on(int32_t note, int32_t performer = 0) const { return rack.isKeyOn(static_cast<uint16_t>(note), performer); }

    // Declared before the rack, which takes it by reference: members are built in this order and
    // destroyed in reverse, so the mutex outlives the rack. The same holds for the engine.
    std::mutex lock;
    AudioEngine engine{44100.0f, 2, 256, 128, 8};
    AudioRack rack{lock};
    KeyPressModel keys;
    // Index -1 names no parameter, so presses reset nothing until a test puts a real address here.
    AudioParamAddress expression{-1, 0, 0};
};

// The expected column follows one pattern. With the arpeggiator off, the performer's mono mode
// replaces. With it on, mono no longer counts, and a press replaces if the transposer is on and
// the press comes from the transposing keyboard.
TEST_F(KeyPressRackTest, TheRackDecidesWhoReplaces) {
    struct Case {
        const char* name;
        bool mono;
        bool arp;
        bool transposer;
        bool transPerformer;
        bool replaces;
    };
    const Case cases[] = {
        {"poly", false, false, false, false, false},
        {"mono", true, false, false, false, true},
        {"arpeggiator on, poly", false, true, false, false, false},
        {"arpeggiator on, mono: the performer mode no longer counts", true, true, false, false, false},
        {"transposer on, the transposing keyboard", false, true, true, true, true},
        {"transposer on, the other keyboard", false, true, true, false, false},
        {"transposer on without the arpeggiator", false, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rack is shared by all cases of the loop, so the mode and both switches are set each
        // time, also when they are off.
        if (c.mono)
            rack.setMono(0);
        else
            rack.setPoly(0);
        rack.setParam({kArpParamOn, kAutoPlayGroup, 0}, c.arp ? 1.0f : 0.0f);
        rack.setParam({kArpParamTranspose, kAutoPlayGroup, 0}, c.transposer ? 1.0f : 0.0f);
        keys.setHold(true);
        play(Kind::Press, 60, 0, c.transPerformer);
        play(Kind::Release, 60);
        play(Kind::Press, 64, 0, c.transPerformer);
        EXPECT_EQ(keys.slotOfNote(60) >= 0, !c.replaces);  // a latched key stays in its slot
        EXPECT_EQ(keys.countKeysDown(), c.replaces ? 1 : 2);
        if (!c.arp) {
            EXPECT_EQ(on(60), !c.replaces);  // with the arpeggiator on, it plays the keys
        }
        // Ends the case with no slot in use and no note on, because the next one plays the same
        // keys 60 and 64 on the same model.
        keys.setHold(false);
        play(Kind::ReleaseAll, -1);
        EXPECT_EQ(keys.countKeysDown(), 0);
        for (int32_t n : {60, 64}) EXPECT_FALSE(on(n)) << n;
    }
}

// The expression goes back to 0 when a press starts a note. A take-over and a refused press start
// none, so a value the player has set survives them.
TEST_F(KeyPressRackTest, SoundingPressesResetTheExpression) {
    expression = AudioParamAddress{3, kVoiceGroup, 0};
    keys.setHold(true);
    rack.setParam(expression, 0.7f);
    play(Kind::Press, 60);
    EXPECT_FLOAT_EQ(rack.getParam(expression), 0.0f);
    play(Kind::Release, 60);
    // Raised again so that a reset by the take-over would show as 0; the first press has left the
    // parameter at 0 already.
    rack.setParam(expression, 0.7f);
    play(Kind::Press, 60);  // takes the latched key over: nothing new sounds
    EXPECT_FLOAT_EQ(rack.getParam(expression), 0.7f);
    play(Kind::Press, 200);  // refused
    EXPECT_FLOAT_EQ(rack.getParam(expression), 0.7f);
}

TEST_F(KeyPressRackTest, PlaysTheRequestsPerformer) {
    play(Kind::Press, 60, 1);
    EXPECT_TRUE(on(60, 1));
    EXPECT_FALSE(on(60, 0));
    play(Kind::Release, 60, 1);
    EXPECT_FALSE(on(60, 1));
}

// The MIDI thread and the main thread press and release on one keyboard at once: every press
// is decided and played whole, so no key is left sounding without a slot or a slot without key.
TEST_F(KeyPressRackTest, TwoThreadsPressTogether) {
    constexpr int32_t kRounds = 2000;
    // The threads play 40 to 51 and 70 to 81. The ranges do not meet, so a release can free only a
    // key that its own thread pressed, and both the slots and the notes must be empty at the end.
    const auto player = [this](int32_t base, KeySource source) {
        for (int32_t i = 0; i < kRounds; ++i) {
            const int32_t note = base + i % 12;
            KeyPressModel::Request r;
            r.kind = Kind::Press;
            r.note = note;
            r.velocity = 0.5f;
            r.source = source;
            rack.playKeyRequest(keys, r);
            // The same request is turned into the release, so note, source and performer are sure
            // to match the press.
            r.kind = Kind::Release;
            rack.playKeyRequest(keys, r);
        }
    };
    std::thread midi(player, 40, KeySource::Midi);
    player(70, KeySource::Screen);
    // Joined before the checks, which would otherwise count keys the MIDI thread is still holding.
    midi.join();
    EXPECT_EQ(keys.countKeysDown(), 0);
    for (int32_t n = 0; n < 128; ++n) EXPECT_FALSE(on(n)) << n;
}

}  // namespace
