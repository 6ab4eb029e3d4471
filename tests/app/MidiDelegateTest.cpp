// The application's MIDI delegate on a prepared main screen: which road a note takes at each
// clock speed, the accessory's buttons against platform MIDI's controllers, program changes and
// their floods, and the outputs it permits. MIDI arrives through the real handlers on the fake
// MIDI service and the accessory fakes.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "MidiDelegateRig.h"
#include "app/EditPages.h"
#include "app/EditViewController.h"
#include "host/midi/AkaiMidiHandler.h"
#include "host/midi/CoreMidiHandler.h"
#include "host/midi/Line6MidiHandler.h"
#include "platform/midi/FakeMidiService.h"
#include "support/AccessoryFakes.h"

namespace orvo::app {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- notes

TEST(MidiDelegateNotes, RoadOfANoteByClockAndPerformer) {
    struct Case {
        uint32_t mhz;
        int32_t performer;  // 0: the main keyboard's; 1: the transposing keyboard's, not shown
        bool throughKeyboard;
    };
    // The cases sit on both sides of the limit: 599 MHz plays the rack directly, 600 MHz goes
    // through the keyboard. Performer 1 stays off the keyboard even at 1000 MHz, because the
    // keyboard shows performer 0.
    const Case cases[] = {{599, 0, false}, {600, 0, true}, {1000, 0, true}, {600, 1, false}, {1000, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mhz) + " MHz, performer " + std::to_string(c.performer));
        MidiDelegateRig rig(ui::Idiom::Phone, c.mhz);
        ASSERT_EQ(rig.keys().getPerformerIdx(), 0);
        rig.delegate->keyOn(5000, 60, 0.8f, c.performer);
        // The rack must hold the key before the loop has run, on both roads. Only the highlight
        // may need the main thread.
        EXPECT_TRUE(rig.rack.isKeyOn(60, c.performer));
        EXPECT_EQ(rig.keys().isKeyDown(60), c.throughKeyboard);
        EXPECT_FALSE(rig.keyLit(60)) << "the highlight waits for the main thread";
        rig.loop.runDue();
        EXPECT_EQ(rig.keyLit(60), c.throughKeyboard);

        rig.delegate->keyOff(7000, 60, c.performer);
        EXPECT_FALSE(rig.rack.isKeyOn(60, c.performer));
        EXPECT_FALSE(rig.keys().isKeyDown(60));
        // Taking the highlight away is main-thread work like showing it, so the loop has to turn
        // once more before the layer is checked.
        rig.loop.runDue();
        EXPECT_FALSE(rig.keyLit(60));
        // Both roads keep the events' sample times.
        const std::vector<TimedOut::Note> notes = rig.out.notes();
        // The size is asserted first, because the next lines index both notes and a missing
        // key-off would read past the end.
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_TRUE(notes[0].on && notes[0].time == 5000);
        EXPECT_TRUE(!notes[1].on && notes[1].time == 7000);
    }
}

TEST(MidiDelegateNotes, KeysLightFromPlatformMidiAndVelocityFollowsTheMainKeyboard) {
    MidiDelegateRig rig(ui::Idiom::Phone, 1000);
    FakeMidiService service(rig.loop);
    const MidiEndpoint source = service.addSource("USB Keyboard");
    CoreMidiHandler core(rig.delegate.get(), service, rig.rack, rig.clock());
    // One packet carries two note-ons, key 64 with velocity 100 and key 67 with velocity 90. Both
    // must be taken from it, not just the first.
    ASSERT_TRUE(service.inject(source, Bytes{0x90, 64, 100, 0x90, 67, 90}));
    rig.loop.runDue();
    EXPECT_TRUE(rig.keyLit(64));
    EXPECT_TRUE(rig.keyLit(67));
    ASSERT_TRUE(service.inject(source, Bytes{0x80, 64, 0}));
    rig.loop.runDue();
    EXPECT_FALSE(rig.keyLit(64));
    EXPECT_TRUE(rig.keyLit(67));
    ASSERT_TRUE(service.inject(source, Bytes{0x80, 67, 0}));
    rig.loop.runDue();
    // Counts the keys held rather than their highlights, so a key left down without a visible
    // layer is caught as well.
    EXPECT_EQ(rig.keys().countKeysDown(), 0);

    // The current timbre plays the keyboard's velocity setting, another timbre always its own.
    for (bool use : {false, true}) {
        // Timbre 0 is the current one, so its answer must change with the setting on each pass,
        // while timbre 1 answers true on both.
        rig.keys().setUseVelocity(use);
        EXPECT_EQ(rig.delegate->doesUseVelocity(core, 0), use);
        EXPECT_TRUE(rig.delegate->doesUseVelocity(core, 1));
    }
}

// ---- the accessory's buttons

// A main screen with the accessory plugged in and platform MIDI connected; controllers 80..86
// mapped, so that one the delegate does not consume shows as a waiting value.
struct ButtonsRig : MidiDelegateRig {
    // The pad is put in the registry before the Akai handler is built, since the handler installs
    // its callbacks on the devices it finds while it is constructed. The check on the callbacks
    // stops a rig whose accessory was never connected from passing the tests that expect nothing
    // to happen.
    explicit ButtonsRig(ui::Idiom idiom) : MidiDelegateRig(idiom) {
        registry.devices = {&pad};
        akai = std::make_unique<AkaiMidiHandler>(delegate.get(), registry, rack, clock());
        core = std::make_unique<CoreMidiHandler>(delegate.get(), service, rack, clock());
        EXPECT_NE(pad.callbacks, nullptr);
        // The range ends at 86, one past the last button, to give the tests a controller that is
        // mapped but is not a button.
        for (int32_t c = 80; c <= 86; ++c) MidiHandler::enableMapping(c, 15, 0);
    }
    // Sends the change through the callbacks the handler installed, on the calling thread. The
    // tests therefore see its effect at once, without a turn of the loop.
    void accessory(int32_t controller, int32_t value) { pad.callbacks->controlChange(0, controller, value); }

    // The order of the members matters. The fakes are declared before the handlers that use them,
    // so the handlers are destroyed first, and the source needs the service to be constructed
    // already.
    miditest::FakeAkaiRegistry registry;
    miditest::FakeAkaiDevice pad{kAkaiMidiDeviceType, {kAkaiPortMidiInput}};
    std::unique_ptr<AkaiMidiHandler> akai;
    FakeMidiService service{loop};
    MidiEndpoint source = service.addSource("USB Keyboard");
    std::unique_ptr<CoreMidiHandler> core;
};

TEST(MidiDelegateButtons, ProgramButtonsStepAroundTheBankWhateverTheStoredProgram) {
    struct Case {
        int32_t from;
        int32_t controller;
        int32_t selected;
    };
    // Programs run from 0 to 287, and a step wraps at both ends: 287 + 1 = 288 gives 0, and 0 - 1
    // gives 287.
    const Case cases[] = {
        {287, 84, 0}, {0, 85, 287}, {5, 84, 6}, {5, 85, 4},
        // A damaged setting: never a negative program (which would restore the kept edits).
        {-5, 84, 284}, {-5, 85, 282}, {-1, 84, 0}, {INT_MAX, 84, 128}, {INT_MIN, 85, 159},
    };
    // One rig serves all cases, as each one sets its own starting program first.
    ButtonsRig rig(ui::Idiom::Phone);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " with controller " + std::to_string(c.controller));
        rig.main->setCurrentPrgIdx(c.from);
        rig.accessory(c.controller, 127);
        EXPECT_EQ(rig.main->currentPrgIdx(), c.selected);
        // The instrument must have loaded the program too. A step that only changed the stored
        // index would pass the line above.
        EXPECT_EQ(rig.rack.getInstrument(0)->getLastLoaded(), c.selected);
        // -1 means that no value waits for this controller, so the button press did not go on to
        // the controller map.
        EXPECT_EQ(MidiHandler::waitingControllerValue(c.controller), -1) << "consumed";
    }
}

TEST(MidiDelegateButtons, AReleaseIsConsumedWithoutAction) {
    ButtonsRig rig(ui::Idiom::Phone);
    rig.main->setCurrentPrgIdx(9);
    BaseViewController* shown = rig.main->lastViewController();
    // Value 0 is the release of a button. All six buttons are released without a press before, and
    // none may step, record, play or change the screen.
    for (int32_t c = 80; c <= 85; ++c) rig.accessory(c, 0);
    for (int32_t c = 80; c <= 85; ++c) EXPECT_EQ(MidiHandler::waitingControllerValue(c), -1) << c;
    EXPECT_EQ(rig.main->currentPrgIdx(), 9);
    EXPECT_EQ(rig.main->lastViewController(), shown);
    EXPECT_EQ(rig.tape(), nullptr) << "the recorder was never shown";
    // The next controller is not a button: it reaches the controller map.
    rig.accessory(86, 0);
    // A waiting 0 differs from the -1 of a consumed controller, so even a value of zero proves
    // that the change got through.
    EXPECT_EQ(MidiHandler::waitingControllerValue(86), 0);
}

TEST(MidiDelegateButtons, RecordAndPlayShowTheRecorderAndReachIt) {
    ButtonsRig rig(ui::Idiom::Phone);
    rig.accessory(81, 127);
    ASSERT_NE(rig.tape(), nullptr);
    EXPECT_EQ(rig.main->lastViewController(), rig.tape());
    EXPECT_TRUE(rig.lit(MenuRole::Tape));
    EXPECT_EQ(rig.tape()->records, 1);
    EXPECT_EQ(rig.tape()->plays, 0);
    // Leaves the recorder first, so that the play button has to bring it back by itself.
    rig.main->showPerformView(nullptr);
    // A press need not be 127: the value 1 already acts, as only 0 is a release.
    rig.accessory(82, 1);
    EXPECT_EQ(rig.main->lastViewController(), rig.tape());
    // The count from before the page change is still there, so the same recorder screen is shown
    // again and play did not also record.
    EXPECT_EQ(rig.tape()->records, 1);
    EXPECT_EQ(rig.tape()->plays, 1);
}

TEST(MidiDelegateButtons, PhoneButtonsShowThePerformancePageAndTheEditor) {
    ButtonsRig rig(ui::Idiom::Phone);
    // The editor comes first, so that the return to the performance page is a change that can be
    // seen.
    rig.accessory(83, 127);
    EXPECT_EQ(rig.main->lastViewController(), rig.main->editViewController());
    rig.accessory(80, 127);
    EXPECT_EQ(rig.main->lastViewController(), rig.main->screen(Screen::Perform));
    EXPECT_TRUE(rig.lit(MenuRole::Perform));
}

TEST(MidiDelegateButtons, TabletButtonsTurnTheFirstEditorPanel) {
    ButtonsRig rig(ui::Idiom::Tablet);
    auto* left = dynamic_cast<EditViewController*>(rig.main->editViewController());
    ASSERT_NE(left, nullptr);
    // Tells whether the panel's current page belongs to a section, by comparing the controller it
    // shows with each page of that section. The null check keeps a panel that shows nothing from
    // matching a page that has no controller.
    const auto showsSection = [left](EditSection section) {
        for (const EditPage& p : kEditPages)
            if (p.section == section && left->lastSubviewController() != nullptr &&
                left->page(p.className) == left->lastSubviewController())
                return true;
        return false;
    };
    // On the tablet the same two controllers turn a panel instead of changing the screen: 80
    // selects the amplifier section and 83 the filter section.
    rig.accessory(80, 127);
    EXPECT_TRUE(showsSection(EditSection::Amp));
    rig.accessory(83, 127);
    EXPECT_TRUE(showsSection(EditSection::Filter));
}

TEST(MidiDelegateButtons, PlatformMidiControllersAreNeverButtons) {
    ButtonsRig rig(ui::Idiom::Phone);
    rig.main->setCurrentPrgIdx(9);
    for (uint8_t c = 80; c <= 85; ++c) {
        ASSERT_TRUE(rig.service.inject(rig.source, Bytes{0xB0, c, 100}));
        // These are the accessory's button numbers, but from platform MIDI the value 100 must be
        // left waiting for the mapping.
        EXPECT_EQ(MidiHandler::waitingControllerValue(c), 100) << "mapped, not consumed: " << int{c};
    }
    EXPECT_EQ(rig.main->currentPrgIdx(), 9);
    EXPECT_EQ(rig.tape(), nullptr);
}

// ---- program changes

TEST(MidiDelegatePrograms, TheNinthBankSelectsExactlyTheProgram) {
    MidiDelegateRig rig(ui::Idiom::Phone);
    FakeMidiService service(rig.loop);
    const MidiEndpoint source = service.addSource("USB Keyboard");
    CoreMidiHandler core(rig.delegate.get(), service, rig.rack, rig.clock());
    for (int32_t program : {256, 257, 270, 287}) {
        // Controller 0 with value 2 selects the bank and the program change picks within it: 2 *
        // 128 + 14 = 270. Both travel in one packet, so the bank must be in force when the program
        // change is read.
        ASSERT_TRUE(service.inject(source, Bytes{0xB0, 0, 2, 0xC0, static_cast<uint8_t>(program - 256)}));
        EXPECT_NE(rig.main->currentPrgIdx(), program) << "applied on the main thread";
        rig.loop.runDue();
        EXPECT_EQ(rig.main->currentPrgIdx(), program);
        EXPECT_EQ(rig.rack.getInstrument(0)->getLastLoaded(), program);
    }
}

TEST(MidiDelegatePrograms, AFloodAppliesTheLastOnce) {
    MidiDelegateRig rig(ui::Idiom::Phone);
    // The sound page is shown before the flood, because the fake screen that records the
    // selections exists only once it has been shown.
    rig.main->showSoundView(nullptr);
    ASSERT_NE(rig.sound(), nullptr);
    FakeMidiService service(rig.loop);
    const MidiEndpoint source = service.addSource("USB Keyboard");
    CoreMidiHandler core(rig.delegate.get(), service, rig.rack, rig.clock());
    // The second round shows that a post which has run lets the next change post again. Its last
    // program also differs: 999 % 128 = 103, then 1000 % 128 = 104.
    for (int round = 0; round < 2; ++round) {
        // Drops what showing the page or the round before has recorded, so that the list holds
        // this flood alone.
        rig.sound()->selected.clear();
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(service.inject(source, Bytes{0xC0, static_cast<uint8_t>((i + round) % 128)}));
        const int32_t last = (999 + round) % 128;
        // A thousand changes leave a single task in the loop, which applies the newest program
        // when it runs.
        EXPECT_EQ(rig.loop.runDue(), 1u) << "one post";
        EXPECT_EQ(rig.sound()->selected, std::vector<int32_t>{last});
        EXPECT_EQ(rig.main->currentPrgIdx(), last);
    }
}

TEST(MidiDelegatePrograms, ProgramsTheInstrumentLacksAreDroppedWhenTheyRun) {
    MidiDelegateRig rig(ui::Idiom::Phone);
    rig.main->setCurrentPrgIdx(9);
    // 288 is the first number past the last program and -3 is negative. Program 5 exists, but
    // timbres 1 and -1 are not the one the main screen plays.
    for (const auto& [program, timbre] : {std::pair{288, 0}, std::pair{-3, 0}, std::pair{5, 1}, std::pair{5, -1}}) {
        rig.delegate->didProgramChange(program, timbre);
        rig.loop.runDue();
        EXPECT_EQ(rig.main->currentPrgIdx(), 9) << program << " on timbre " << timbre;
    }
    // The direct call checks the range as well, with no post in between.
    rig.delegate->selectProgramForTimbre(300, 0);
    EXPECT_EQ(rig.main->currentPrgIdx(), 9);
    // A post that runs after the delegate has gone does nothing.
    rig.delegate->didProgramChange(3, 0);
    // Program 3 is valid and would have replaced 9, so the unchanged 9 shows that the waiting post
    // did not act without its delegate.
    rig.delegate.reset();
    rig.loop.runDue();
    EXPECT_EQ(rig.main->currentPrgIdx(), 9);
}

// ---- outputs

TEST(MidiDelegateOutputs, TheLine6OutputOnlyFromSixHundredMegahertz) {
    for (const auto& [mhz, connected] : {std::pair{599u, false}, std::pair{600u, true}, std::pair{1000u, true}}) {
        MidiDelegateRig rig(ui::Idiom::Phone, mhz);
        miditest::FakeLine6Controller controller;
        Line6MidiHandler line6(rig.delegate.get(), controller, rig.loop, rig.rack, rig.clock());
        // Plugging in happens after the handler exists, so the output is connected, or refused, in
        // answer to the connection itself.
        controller.plug(true);
        EXPECT_EQ(rig.rack.midiOut().hasOut(&line6), connected) << mhz << " MHz";
        EXPECT_TRUE(line6.isEnabled()) << "its input is always taken";
        // Platform MIDI's destinations are connected at any clock.
        FakeMidiService service(rig.loop);
        service.addDestination("Hardware Synth");
        CoreMidiHandler core(rig.delegate.get(), service, rig.rack, rig.clock());
        EXPECT_EQ(core.destinationCount(), 1);
    }
}

}  // namespace
}  // namespace orvo::app
