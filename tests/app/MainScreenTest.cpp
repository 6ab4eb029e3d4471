// The main screen on a real rack and audio host (the null device, pumped by hand): preparation,
// the layout at both idioms, programs and compare, the keyboards, the screen table and the render
// hook; and the application delegate's start-up hand-off, orientation and sign-in answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/AboutViewController.h"
#include "app/KeyboardSettings.h"
#include "app/KeyboardView.h"
#include "app/MainSettings.h"
#include "app/MainView.h"
#include "app/MainViewController.h"
#include "app/SettingsRegistration.h"
#include "app/PerformViewController.h"
#include "app/OrvoWheel.h"
#include "app/XYView.h"
#include "app/XYViewController.h"
#include "host/midi/OrvoMidiHandler.h"
#include "app/LoadView.h"
#include "app/PrepareView.h"
#include "platform/ui/controls/TextView.h"
#include "platform/ui/Bitmap.h"
#include "app/OrvoSynthAppDelegate.h"
#include "app/ViewRegistration.h"
#include "engine/dsp/WavePaths.h"
#include "engine/mod/OVArpeggioParams.h"
#include "engine/synth/ProgramLayout.h"
#include "host/audio/AudioManager.h"
#include "host/midi/MidiHandler.h"
#include "host/rack/AudioRack.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/midi/FakeMidiService.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/controls/AlertView.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/InterfaceRegistry.h"
#include "support/MainScreenFixture.h"
#include "support/MidiHandlerTestSupport.h"
#include "support/PlatformTestSupport.h"
#include "support/UiControlsTestSupport.h"
#include "LaunchedApp.h"
#include "MainScreenRig.h"

namespace orvo::app {
namespace {

using test::ScopedEnv;
using test::TempDir;

// A screen of the table, counting what the main screen asks of it.
class FakeScreen : public BaseViewController {
public:
    // The view is built in code, so this screen needs no interface file when the registry makes
    // it.
    void loadView() override { setView(std::make_shared<ui::View>(ui::Rect{0, 0, 480, 124})); }
    void updateController() override { ++updates; }
    void updateGuiFromParams() override { ++guiUpdates; }
    void selectSound(int32_t program) override { selected = program; }
    void showPageSubview() override { ++subviews; }
    // -1 marks a screen that was never given a program, since 0 is a valid program index.
    int updates = 0, guiUpdates = 0, subviews = 0, selected = -1;
};

// ---- preparation

TEST(MainScreenPrepare, SetsUpTheRackForTheTierAndEndsAtNinetyPercent) {
    // The 700 is the clock in MHz that the preparation is told. It picks the tier, so the voice,
    // raster and loop values below belong to this clock and change with it.
    MainScreenRig rig(ui::Idiom::Phone, 700);
    EXPECT_FLOAT_EQ(rig.progress.get(), 0.9f);
    // Asserted, not expected, because the next line goes through the pointer.
    ASSERT_NE(rig.main->tier(), nullptr);
    EXPECT_EQ(rig.main->tier()->maxVoicesActive, 8);
    EXPECT_EQ(rig.audio.getEventRaster(), 128);
    EXPECT_EQ(MidiHandler::loopWorkCycles(), 5);
    EXPECT_EQ(rig.main->cpuSpeed(), 700u);
    EXPECT_NE(rig.rack.getInstrument(0), nullptr);
    EXPECT_NE(rig.rack.getPerformer(2), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(rig.main->recordsDir()));
    EXPECT_TRUE(std::filesystem::is_directory(rig.main->mediaDir()));
}

// The stored setting is read while the main screen is prepared, so each case builds a rig of its
// own and writes the setting through the callback first. Changing the default on a finished rig
// would not test this path.
TEST(MainScreenPrepare, KeyboardModeSetsBothKeyboardPerformers) {
    struct Case {
        int32_t stored;
        int32_t mode;  // the performers' mode afterwards (0 poly, 1 mono, 2 legato)
    };
    // 3 lies outside the three modes and falls back to poly, so the last case expects 0 and not a
    // clamped 2.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 0}}) {
        MainScreenRig rig(ui::Idiom::Phone, 1000, [&](UserDefaults& d) { d.setInt(kKeyboardModeKey, c.stored); });
        EXPECT_EQ(rig.rack.getPerformerMode(0), c.mode) << "Keyboard Mode " << c.stored;
        EXPECT_EQ(rig.rack.getPerformerMode(1), c.mode) << "Keyboard Mode " << c.stored;
    }
}

TEST(MainScreenPrepare, BadStoredIndexesGiveInstrumentAndProgramZero) {
    // Both stored values are out of range, and the fallbacks work in turn. Instrument 2 gives way
    // to 0, whose program is the first entry of the list, and that entry, 400, gives way to
    // program 0. Neither 7 nor 9 may be taken up instead.
    MainScreenRig rig(ui::Idiom::Phone, 1000, [](UserDefaults& d) {
        d.setInt(kInitialInstrumentKey, 2);
        d.setIntArray(kInitialTimbreProgramsKey, {400, 7, 9});
    });
    EXPECT_EQ(rig.main->currentInstrument(), 0);
    EXPECT_EQ(rig.main->currentPrgIdx(), 0);
    // The main screen's index and the program the instrument really loaded are separate records,
    // so both are checked.
    EXPECT_EQ(rig.rack.getInstrument(0)->getLastLoaded(), 0);
}

TEST(MainScreenPrepare, TheStoredProgramComesBackAfterARestart) {
    // This folder outlives the first rig. The rig's own folder is a member of the rig and ends
    // with the inner block, so the settings file has to be copied out before that.
    TempDir keep;
    {
        MainScreenRig rig(ui::Idiom::Phone);
        rig.main->setCurrentPrgIdx(37);
        rig.main->selectProgram(37, 0);
        // The copy on the next line reads the file on disk, so the program must have been written
        // out by the time this call returns.
        rig.main->saveKeyboardPositions();
        std::filesystem::copy_file(rig.home / "settings.plist", keep / "settings.plist");
    }
    // Only the program list is carried over; everything else in the second rig starts fresh. If
    // the key was not stored, the list is empty and the check for 37 below shows it.
    MainScreenRig again(ui::Idiom::Phone, 1000, [&](UserDefaults& d) {
        const UserDefaults stored((keep / "settings.plist"));
        d.setIntArray(kInitialTimbreProgramsKey, stored.getIntArray(kInitialTimbreProgramsKey).value_or(std::vector<int32_t>{}));
    });
    EXPECT_EQ(again.main->currentPrgIdx(), 37);
    EXPECT_EQ(again.rack.getInstrument(0)->getLastLoaded(), 37);
}

// ---- layout

TEST(MainScreenLayout, PhoneShowsEightButtonsAndThePerformanceKeyboard) {
    // keysView() answers whichever keyboard holds the main place, while perfKeysView() stands for
    // one particular keyboard. Comparing the two tells which keyboard the start layout has put
    // there.
    MainScreenRig rig(ui::Idiom::Phone);
    const char* titles[] = {"  Edit", "  Perf", "  Keyb", "  XY", "  Snd", "  Tape", "  Sys", "  Info"};
    for (int n = 1; n <= 8; ++n) {
        ui::Button* b = rig.main->menuButton(n);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(rig.onScreen(b));
        EXPECT_FALSE(b->isHidden());
        EXPECT_EQ(b->title(), titles[n - 1]);
    }
    EXPECT_TRUE(rig.lit(MenuRole::Perform));
    EXPECT_FALSE(rig.lit(MenuRole::Sound));
    EXPECT_EQ(rig.main->keysView(), rig.main->perfKeysView());
    EXPECT_TRUE(rig.onScreen(rig.main->keysView()));
    EXPECT_FALSE(rig.onScreen(rig.main->dualKeysView()));
    EXPECT_FLOAT_EQ(rig.main->keysView()->frame().size.height, 156.0f);
    // With a height of 156 and the lower edge at 320, the keyboard starts at 164. Checking the
    // height alone would miss a keyboard of the right size in the wrong place.
    EXPECT_FLOAT_EQ(rig.main->keysView()->frame().maxY(), 320.0f);
}

TEST(MainScreenLayout, TabletSetsUpSixButtonsAndKeepsThePermanentPagesOutOfTheMenu) {
    MainScreenRig rig(ui::Idiom::Tablet);
    EXPECT_TRUE(rig.main->menuButton(1)->isHidden());
    EXPECT_TRUE(rig.main->menuButton(2)->isHidden());
    const char* titles[] = {"  Save", "  Cmp", "  Load", "  Tape", "  Sys", "  Info"};
    // Button n has the title at n - 3, as buttons 1 and 2 are hidden: button 3 is Save and button
    // 8 is Info.
    for (int n = 3; n <= 8; ++n) EXPECT_EQ(rig.main->menuButton(n)->title(), titles[n - 3]);
    EXPECT_EQ(rig.main->button(MenuRole::Save), rig.main->menuButton(3));
    EXPECT_EQ(rig.main->button(MenuRole::Compare), rig.main->menuButton(4));
    // A role without a button on this idiom answers null, so callers have to test the pointer, as
    // lit() in the rig does.
    EXPECT_EQ(rig.main->button(MenuRole::Edit), nullptr);
    // The start layout shows the sound browser's place lit.
    EXPECT_TRUE(rig.lit(MenuRole::Sound));
    // Perform, keys and XY have no tablet back image: their show methods do nothing.
    const ui::ImagePtr back = rig.main->mainView()->backImage();
    rig.main->showPerformView(nullptr);
    rig.main->showXYView(nullptr);
    // The same image object as before shows that neither call changed the layout; the lit button
    // below confirms it.
    EXPECT_EQ(rig.main->mainView()->backImage(), back);
    EXPECT_TRUE(rig.lit(MenuRole::Sound));
}

TEST(MainScreenLayout, KeyboardHeightFollowsTheScreenTable) {
    MainScreenRig rig(ui::Idiom::Phone);
    // The pointer is taken once and used through all three layouts. The keyboard is only taken off
    // the screen, not destroyed, and the same view has to come back.
    KeyboardView* keys = rig.main->keysView();
    rig.main->showMediaView(nullptr);  // height 0: the keyboard goes
    EXPECT_FALSE(rig.onScreen(keys));
    EXPECT_TRUE(rig.lit(MenuRole::Tape));
    rig.main->showSoundView(nullptr);  // 80
    EXPECT_TRUE(rig.onScreen(keys));
    EXPECT_FLOAT_EQ(keys->frame().size.height, 80.0f);
    EXPECT_TRUE(rig.lit(MenuRole::Sound));
    rig.main->showPerformView(nullptr);  // 156, at the bottom again
    EXPECT_TRUE(rig.onScreen(keys));
    EXPECT_FLOAT_EQ(keys->frame().size.height, 156.0f);
    EXPECT_FLOAT_EQ(keys->frame().maxY(), 320.0f);
}

TEST(MainScreenLayout, RegisteredScreensAreMadeOnceAndRefreshed) {
    MainScreenRig rig(ui::Idiom::Phone);
    // The registry is shared by the whole process, so what is registered here would reach later
    // tests; the last two lines undo it. The class goes in before the first showing, because that
    // is when the page is made.
    ui::InterfaceRegistry::shared().registerController<FakeScreen>("KeysViewController");
    rig.main->showKeysView(nullptr);
    auto* keysPage = dynamic_cast<FakeScreen*>(rig.main->screen(Screen::Keys));
    ASSERT_NE(keysPage, nullptr);
    EXPECT_EQ(rig.main->lastViewController(), keysPage);
    EXPECT_TRUE(rig.onScreen(keysPage->view().get()));
    EXPECT_FLOAT_EQ(keysPage->view()->frame().origin.y, MainViewController::kPhoneScreenTop);
    // The subview call comes once per showing, so it is counted exactly. The two refresh calls may
    // come more often, so they only need to have happened.
    EXPECT_EQ(keysPage->subviews, 1);
    EXPECT_GE(keysPage->updates, 1);
    EXPECT_GE(keysPage->guiUpdates, 1);
    // Registering null takes the class out of the registry, which leaves the settings screen with
    // nothing to make.
    ui::InterfaceRegistry::shared().registerController("SettingsViewController", nullptr);
    rig.main->showSettingsView(nullptr);  // not registered: its place stays empty, the keys page goes
    EXPECT_FALSE(rig.onScreen(keysPage->view().get()));
    // Null and not the keys page: a screen that cannot be made still replaces the one before it,
    // and its menu button lights up all the same.
    EXPECT_EQ(rig.main->lastViewController(), nullptr);
    EXPECT_TRUE(rig.lit(MenuRole::Settings));
    rig.main->showKeysView(nullptr);
    // The same pointer as on the first showing: the page was kept while off the screen. Its
    // subview count goes on from 1 to 2 instead of starting again.
    EXPECT_EQ(rig.main->screen(Screen::Keys), keysPage);
    EXPECT_EQ(keysPage->subviews, 2);
    // Without this line and the next, later tests in the process would get the fake keys page and
    // no settings page.
    ui::InterfaceRegistry::shared().registerController("KeysViewController", nullptr);
    registerSettingsPageClasses(ui::InterfaceRegistry::shared());
}

// The XY screen comes from its interface file with the pad and both wheels, and takes the pad's
// targets from the current program.
TEST(MainScreenLayout, TheXYScreenShowsThePadDrivingTheProgramsTargets) {
    // The pad's targets are stored as parameter values of the program. Here 0.512 is read back as
    // index 12 of the master group and 0.015 as index 15 of the voice group. They are set before
    // the page is shown, so that the pad finds them when it takes its targets.
    MainScreenRig rig(ui::Idiom::Phone);
    rig.rack.setParam({OrvoMidiHandler::kXParamIdx, kVoiceGroup, 0}, 0.512f);
    rig.rack.setParam({OrvoMidiHandler::kYParamIdx, kVoiceGroup, 0}, 0.015f);
    rig.main->showXYView(nullptr);
    auto* page = dynamic_cast<XYViewController*>(rig.main->screen(Screen::XY));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(rig.main->lastViewController(), page);
    XYView* pad = page->pad();
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(page->loadError().empty()) << page->loadError();
    EXPECT_EQ(pad->mainViewController(), rig.main.get());
    // Both targets are optional and are read through below, so a missing one has to stop the test
    // here.
    ASSERT_TRUE(pad->xTarget() && pad->yTarget());
    EXPECT_EQ(pad->xTarget()->index, 12);
    EXPECT_EQ(pad->xTarget()->group, kMasterGroup);
    EXPECT_EQ(pad->yTarget()->index, 15);
    EXPECT_EQ(pad->yTarget()->group, kVoiceGroup);
    int wheels = 0;
    for (const auto& v : pad->subviews()) wheels += dynamic_cast<OrvoWheel*>(v.get()) != nullptr ? 1 : 0;
    EXPECT_EQ(wheels, 2);
}

// ---- programs

TEST(MainScreenPrograms, CompareTwiceReturnsToTheEdits) {
    // The first compare puts the stored sound in place of the edited one, and the second brings
    // the edits back. One parameter stands for the whole sound.
    MainScreenRig rig(ui::Idiom::Tablet);
    const AudioParamAddress cutoff{15, 0, 0};
    const float stored = rig.rack.getParam(cutoff);
    // The edit lies at least 0.4 from the stored value, whatever that is: 0.6 gives 0.1 and 0.5
    // gives 0.9. The checks below can therefore tell the two sounds apart.
    const float edited = stored > 0.5f ? 0.1f : 0.9f;
    rig.rack.setParam(cutoff, edited);
    rig.main->compare(nullptr);
    EXPECT_TRUE(rig.main->inCompare());
    EXPECT_TRUE(rig.lit(MenuRole::Compare));
    EXPECT_FLOAT_EQ(rig.rack.getParam(cutoff), stored);
    rig.main->compare(nullptr);
    EXPECT_FALSE(rig.main->inCompare());
    EXPECT_FALSE(rig.lit(MenuRole::Compare));
    EXPECT_FLOAT_EQ(rig.rack.getParam(cutoff), edited);

    // Compare is switched on again first, so that the false expected below comes from the change
    // of program and not from the state left by the second press.
    rig.main->compare(nullptr);
    rig.main->setCurrentPrgIdx(5);  // another program clears the compare state
    EXPECT_FALSE(rig.main->inCompare());
}

TEST(MainScreenPrograms, ArpeggioWithTransposerReplaysItsChordFromTheProgramKeyboard) {
    // The chord makes a round trip: pressed on the keyboard, taken up by the arpeggiator, saved to
    // bank program 40, let go, then brought back by loading that program.
    MainScreenRig rig(ui::Idiom::Phone);
    rig.setSwitch(kArpParamOn, 1.0f);
    rig.setSwitch(kArpParamTranspose, 1.0f);
    // The chord held on the performance keyboard is stored with the program.
    for (int32_t note : {48, 52, 55}) rig.main->perfKeysView()->pressKey(note, KeySource::Screen);
    ASSERT_NE(rig.output, nullptr);
    rig.output->pump(uint64_t{2048});  // the arpeggiator keeps its held keys with the program
    // This has to follow the pump. Until the engine has run, the arpeggiator has not taken in the
    // pressed keys, and the program would be saved without its chord.
    rig.rack.saveEditsToBank(40, "Chord", 0);
    // The keys and the hold are let go after saving, so whatever is down at the end can only have
    // come from the loaded program.
    for (int32_t note : {48, 52, 55}) rig.main->perfKeysView()->releaseKey(note, KeySource::Screen);
    rig.main->perfKeysView()->setHold(false);

    rig.main->setCurrentPrgIdx(40);
    rig.main->selectProgram(40, 0);
    EXPECT_EQ(rig.main->keysView(), rig.main->transKeysView()) << "the transposing keyboard takes the main place";
    for (int32_t note : {48, 52, 55}) EXPECT_TRUE(rig.main->perfKeysView()->isKeyDown(note)) << note;
    EXPECT_TRUE(rig.main->perfKeysView()->isHold());
}

TEST(MainScreenKeyboards, StuckKeysAreReleasedButMidiHeldKeysStay) {
    // Three keys sound for performer 0, each with a different owner: 60 has none, 62 is held in a
    // MIDI handler and 64 on the performance keyboard. The update has to release the first and
    // leave the other two.
    MainScreenRig rig(ui::Idiom::Phone);
    rig.rack.setParam({61, 0, 0}, 0.0f);  // no unison copies: every key sounds on its own
    rig.output->pump(uint64_t{512});
    MidiHandler midi(rig.rack, [] { return int64_t{0}; });
    // Handlers are found through a static list. This one lives on the test's stack, so it has to
    // leave the list again before the test ends.
    ASSERT_TRUE(MidiHandler::addHandler(&midi));
    miditest::RecordingDelegate delegate;
    midi.setDelegate(&delegate);
    midi.inputMessage(miditest::TestMsg(miditest::TestMsg::on, 1, 62, 100));
    ASSERT_TRUE(MidiHandler::isKeyOn(62, 0));
    rig.rack.keyOn(0, 60, 0.8f, 0, KeySource::Screen);  // held by nobody
    // The message above enters the key in the handler's own record; this call makes it sound in
    // the rack. The update compares the two, so both are needed.
    rig.rack.keyOn(0, 62, 0.8f, 0, KeySource::Midi);
    rig.main->perfKeysView()->pressKey(64, KeySource::Screen);
    // Checked before the update as well, so that a key found on afterwards is one that was kept.
    ASSERT_TRUE(rig.rack.isKeyOn(62, 0));
    ASSERT_TRUE(MidiHandler::isKeyOn(62, 0));
    rig.main->updateKeyboards();
    EXPECT_FALSE(rig.rack.isKeyOn(60, 0));
    EXPECT_TRUE(rig.rack.isKeyOn(62, 0));
    EXPECT_TRUE(rig.rack.isKeyOn(64, 0));
    rig.main->perfKeysView()->releaseKey(64, KeySource::Screen);
    MidiHandler::removeHandler(&midi);
}

TEST(MainScreenKeyboards, DualKeyboardTwiceLeavesNoKeySounding) {
    MainScreenRig rig(ui::Idiom::Phone);
    // showDualKeyboard() works as a toggle. The keyboard plays performer 1, so keysOn(1) counts
    // just the keys pressed on it. A key still held when the keyboard goes would have nothing left
    // to release it, so taking it off has to end the key.
    KeyboardView* dual = rig.main->dualKeysView();
    rig.main->showDualKeyboard();
    EXPECT_TRUE(rig.onScreen(dual));
    dual->pressKey(67, KeySource::Screen);
    EXPECT_EQ(rig.keysOn(1), 1);
    rig.main->showDualKeyboard();
    EXPECT_FALSE(rig.onScreen(dual));
    EXPECT_EQ(rig.keysOn(1), 0);
    // Any layout change takes it off too.
    rig.main->showDualKeyboard();
    rig.main->showSoundView(nullptr);
    EXPECT_FALSE(rig.onScreen(dual));
}

TEST(MainScreenKeyboards, SwapExchangesPlacesFramesAndListeners) {
    MainScreenRig rig(ui::Idiom::Phone);
    KeyboardView* perf = rig.main->perfKeysView();
    KeyboardView* trans = rig.main->transKeysView();
    // A copy of the frame, because the swap moves the very view it is read from.
    const ui::Rect mainFrame = perf->frame();
    rig.main->swapKeyViews();
    EXPECT_EQ(rig.main->keysView(), trans);
    EXPECT_EQ(rig.main->dualKeysView(), perf);
    EXPECT_EQ(trans->frame(), mainFrame);
    EXPECT_TRUE(rig.onScreen(trans));
    EXPECT_FALSE(rig.onScreen(perf));
    // The transposing keyboard plays performer 1 even from the main place.
    EXPECT_EQ(rig.main->getPerformerIdxForKeyboardView(trans), 1);
    rig.main->swapKeyViews();
    EXPECT_EQ(rig.main->keysView(), perf);
}

TEST(MainScreenPrograms, VoicesInReleaseFollowTheClock) {
    // 529 and 530 stand on either side of the limit: below 530 MHz two voices may ring out, from
    // there on four. The 1000 shows that the number does not grow further with the clock.
    for (const auto& [mhz, voices] : {std::pair{529u, 2}, std::pair{530u, 4}, std::pair{1000u, 4}}) {
        MainScreenRig rig(ui::Idiom::Phone, mhz);
        rig.main->adjustEngineToHardwareAndParams();
        EXPECT_EQ(rig.audio.getEngine()->getMaxVoicesInRelease(), voices) << mhz << " MHz";
    }
}

// ---- the render hook

TEST(MainScreenHook, PostsWheelRedrawsOnlyOnChangeFromSixHundredMegahertzToAPerformPage) {
    struct Case {
        uint32_t mhz;
        bool change;
        int posts;
    };
    // 600 and 599 stand on either side of the limit. The last case has a fast clock but no pitch
    // bend, so that a post made on every cycle would be noticed.
    for (const Case c : {Case{1000, true, 1}, Case{600, true, 1}, Case{599, true, 0}, Case{1000, false, 0}}) {
        // A new rig for each case, so that the count of posts starts at zero.
        MainScreenRig rig(ui::Idiom::Phone, c.mhz);
        auto* page = dynamic_cast<PerformViewController*>(rig.main->screen(Screen::Perform));
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->pitchWheel(), nullptr);
        MidiHandler midi(rig.rack, [] { return int64_t{0}; });
        ASSERT_TRUE(MidiHandler::addHandler(&midi));
        miditest::RecordingDelegate delegate;
        midi.setDelegate(&delegate);
        // A pitch bend up: the render hook applies it to "Pitch" and asks for the wheels' redraw.
        if (c.change) midi.inputMessage(miditest::TestMsg(miditest::TestMsg::pitch, 1, 0, 127));
        // Five cycles follow a single message, yet one post is expected: the first cycle applies
        // the bend and the other four find nothing new.
        for (int i = 0; i < 5; ++i) MainViewController::engineCycleCallback();
        EXPECT_EQ(rig.main->wheelPostsMade(), static_cast<uint64_t>(c.posts)) << c.mhz << " MHz";
        const float pitch = rig.rack.getParam({PerformWheels::kPitchParamIdx, 0, 0});
        if (c.change) {
            EXPECT_NE(page->pitchWheel()->value(), pitch) << "not redrawn before the main thread runs";
        }
        // Runs what the hook posted. Afterwards the wheel agrees with the parameter in three of
        // the four cases: in two because it was redrawn, and in the last because nothing had
        // moved. At 599 MHz the parameter moved but the wheel was not told.
        rig.loop.runDue();
        // Redrawn on the main thread only when posted (under 600 MHz it stays where it was).
        EXPECT_EQ(page->pitchWheel()->value() == pitch, c.posts > 0 || !c.change) << c.mhz << " MHz";
        MidiHandler::removeHandler(&midi);
    }
}

// ---- pictures of the screens (PNG files under reports/screens/ of the build tree)

class MainScreenSnapshot : public ::testing::TestWithParam<ui::Idiom> {
protected:
    // Two pixels to a point. Positions are given in points and multiplied in at(), so (240, 314)
    // reads pixel (480, 628).
    static constexpr float kScale = 2.0f;
    std::string path(const std::string& file) const {
        std::filesystem::create_directories(ORVO_SCREENS_DIR);
        // The idiom's name is part of the file name, so the two runs of a test do not overwrite
        // each other's picture.
        return std::string(ORVO_SCREENS_DIR) + "/" + file + "-" + ui::idiomName(GetParam()) + "@2x.png";
    }
    // The sum of the three colours, from 0 for black to 765 for white.
    static int brightness(ui::Rgba8 p) { return p.r + p.g + p.b; }
    static ui::Rgba8 at(const ui::Bitmap& b, ui::Point p) {
        return b.pixel(static_cast<int>(p.x * kScale), static_cast<int>(p.y * kScale));
    }
};

TEST_P(MainScreenSnapshot, MainViewShowsItsButtonsAndKeyboard) {
    MainScreenRig rig(GetParam(), 1000, nullptr, kScale);
    rig.ui.backend.render(true);
    const std::string file = path("MainView");
    ASSERT_TRUE(rig.ui.backend.writeSnapshot(file)) << file;
    EXPECT_GT(std::filesystem::file_size(file), 5000u);
    const ui::Bitmap& frame = rig.ui.backend.frame();
    // The frame has to measure the window's points times the scale, or at() would read the wrong
    // pixels below.
    ASSERT_EQ(frame.width(), static_cast<int>(rig.ui.window.size().width * kScale));
    // A white key near the bottom edge is bright; the lit menu button stands out from a plain one.
    const ui::Point low{rig.ui.window.size().width * 0.5f, rig.ui.window.size().height - 6.0f};
    EXPECT_GT(brightness(at(frame, low)), 500);
    ui::Button* lit = GetParam() == ui::Idiom::Tablet ? rig.main->button(MenuRole::Sound) : rig.main->button(MenuRole::Perform);
    ui::Button* plain = rig.main->button(MenuRole::Settings);
    // Both buttons are read at the same spot, 12 points below the centre, so a difference comes
    // from the state of the button and not from the place that was picked.
    const auto centre = [](ui::Button* b) { return test::UiHarness::centerOf(*b) + ui::Point{0.0f, 12.0f}; };
    EXPECT_NE(at(frame, centre(lit)), at(frame, centre(plain))) << "the lit button looks like a plain one";
}

// The progress display as start-up shows it, half way.
TEST_P(MainScreenSnapshot, MainWindowShowsTheProgressDisplay) {
    // Start-up's window is loaded without a main screen or an application. The interface file
    // needs its classes registered before it is loaded and an owner with outlets to fill.
    test::UiHarness ui(GetParam(), kScale);
    ui::InterfaceRegistry& registry = ui::InterfaceRegistry::shared();
    registerAppBaseClasses(registry);
    struct Owner : ui::InterfaceOwner {
        std::shared_ptr<PrepareView> prepare;
        std::shared_ptr<LoadView> load;
        std::shared_ptr<ui::TextView> log;
        void declareConnections(ui::InterfaceConnections& c) override {
            c.outlet("prepareView", prepare);
            c.outlet("loadView", load);
            c.outlet("logView", log);
        }
    } owner;
    ui::InterfaceLoadResult loaded = ui::loadInterface("MainWindow", &owner, GetParam());
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    // A successful load does not by itself prove that each outlet was connected, and the views are
    // used below.
    ASSERT_TRUE(owner.prepare && owner.load && owner.log);
    // Only views in the window are drawn, so the loaded view has to be added before rendering.
    ui.window.addSubview(loaded.view);
    owner.prepare->setProgress(0.5f);
    ui.backend.render(true);
    const std::string file = path("MainWindow");
    ASSERT_TRUE(ui.backend.writeSnapshot(file)) << file;
    // The bar fills the left half of its outline.
    const ui::Rect bar = owner.prepare->prepRect();
    // At half progress the edge of the fill is in the middle of the bar. A quarter and three
    // quarters of the width lie well on either side: on a bar 200 wide, 50 is filled and 150 is
    // empty.
    const ui::Point filled{bar.minX() + bar.size.width * 0.25f, bar.midY()};
    const ui::Point empty{bar.minX() + bar.size.width * 0.75f, bar.midY()};
    EXPECT_GT(brightness(at(ui.backend.frame(), filled)), brightness(at(ui.backend.frame(), empty)) + 60);
}

// The names go into the test names, where googletest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Idioms, MainScreenSnapshot, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) { return std::string(ui::idiomName(info.param)); });

// ---- the application delegate

TEST(AppDelegate, RefusesUrlsWhilePreparingAndStartsWithTheStoredProgram) {
    // A launch URL of a scheme nobody takes: the stored program and the start layout.
    LaunchedApp a(ui::Idiom::Phone, {"ftp://example.org/not-ours"});
    // Written before the launch, because the preparation that the launch starts reads it.
    a.defaults.setIntArray(kInitialTimbreProgramsKey, {12});
    ASSERT_TRUE(a.app->launch(*a.delegate));
    // The preparation may already be over when launch returns, so both states are accepted, and
    // the refusal is only tested while the delegate still prepares.
    ASSERT_TRUE(a.delegate->isPreparing() || a.delegate->isStarted());
    if (a.delegate->isPreparing()) {
        EXPECT_FALSE(a.app->handleOpenURL("orvopro://patch")) << "a URL while preparing is refused";
    }
    ASSERT_TRUE(a.runUntilStarted());
    MainViewController* main = a.delegate->mainViewController();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->currentPrgIdx(), 12);
    EXPECT_EQ(a.rack.getInstrument(0)->getLastLoaded(), 12);
    // The start layout: the performance page's button lit, the keyboard at the bottom.
    ui::Button* perf = main->button(MenuRole::Perform);
    ASSERT_NE(perf, nullptr);
    EXPECT_EQ(perf->backgroundImage(), MainViewController::getImage("menu_button_on.png"));
    EXPECT_EQ(main->keysView()->superview(), main->view().get());
    EXPECT_EQ(a.delegate->prepareView(), nullptr) << "the progress display is gone after the hold";
    // The null device says why sound is off.
    ASSERT_NE(a.delegate->shownAlert(), nullptr);
    EXPECT_EQ(a.delegate->shownAlert()->title(), "Sound is off");
}

TEST(AppDelegate, ACloseWhilePreparingNeverWaitsForThePreparation) {
    // The five rounds give the loop 4, 3, 2, 1 and 0 turns, so the close meets the preparation at
    // different stages, the last time directly after the launch.
    for (int i = 0; i < 5; ++i) {
        LaunchedApp a(ui::Idiom::Tablet);
        ASSERT_TRUE(a.app->launch(*a.delegate));
        // Some turns of the loop, fewer each time, then the close.
        for (int t = 0; t < 4 - i; ++t) a.loop.runOnce(false);
        a.app->terminate();
        // Asked straight after terminate, with no further turn of the loop: the close itself has
        // to end the preparation, and the application must not count as started.
        EXPECT_FALSE(a.delegate->isPreparing());
        EXPECT_FALSE(a.delegate->isStarted());
    }
}

// One launch per case: the MIDI handlers are the process's own.
class AppDelegateChannel : public ::testing::TestWithParam<std::pair<int, bool>> {};

TEST_P(AppDelegateChannel, MidiChannelZeroSetsEveryHandlerToOmni) {
    const auto [channel, omni] = GetParam();
    LaunchedApp a(ui::Idiom::Phone);
    a.defaults.setInt(kMidiChannelKey, channel);
    ASSERT_TRUE(a.app->launch(*a.delegate));
    ASSERT_TRUE(a.runUntilStarted());
    const std::vector<MidiHandler*> handlers = MidiHandler::getAllHandler();
    // The exact count keeps the loop below from passing on an empty list.
    ASSERT_EQ(handlers.size(), 3u);
    for (MidiHandler* h : handlers) {
        EXPECT_EQ(h->isOnmi(), omni) << "Midi Channel " << channel;
        // A channel that does not exist becomes channel 1, so 40 gives 1 with omni off. 0 stays 0
        // and turns omni on, and 5 is kept as it is.
        EXPECT_EQ(h->getActiveChannel(), channel == 40 ? 1 : channel);
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, AppDelegateChannel,
                         ::testing::Values(std::pair{0, true}, std::pair{5, false}, std::pair{40, false}));

TEST(AppDelegate, AutorotationTable) {
    struct Case {
        ui::Idiom idiom;
        std::vector<int> rotations;  // device orientations received first (-2: resigned active)
        int asked;
        bool answer;
    };
    // The phone takes only 4. The tablet takes 3 and 4 until it has received one of them, and then
    // only that one: after 3, asking for 4 is refused. Resigning active drops the choice, so 4,
    // -2, 3 ends at 3. Orientation 1 settles nothing.
    const Case cases[] = {
        {ui::Idiom::Phone, {}, 4, true},          {ui::Idiom::Phone, {}, 3, false},
        {ui::Idiom::Tablet, {}, 3, true},         {ui::Idiom::Tablet, {}, 4, true},
        {ui::Idiom::Tablet, {3}, 4, false},       {ui::Idiom::Tablet, {3}, 3, true},
        {ui::Idiom::Tablet, {4, -2, 3}, 3, true}, {ui::Idiom::Tablet, {4, -2, 3}, 4, false},
        {ui::Idiom::Tablet, {1}, 4, true},
    };
    for (const Case& c : cases) {
        // The idiom is a global setting, so it has to be set before the delegate of each case is
        // made and asked.
        ui::setInterfaceIdiom(c.idiom);
        OrvoSynthAppDelegate d;
        for (int r : c.rotations) {
            if (r == -2) {
                // Resigning active needs an application to be passed in, so one is made for this
                // call alone. The loop is declared first because the application refers to it and
                // has to be destroyed before it.
                RunLoop loop;
                ui::Application app(ui::ApplicationOptions{}, std::make_unique<ui::HeadlessBackend>(1.0f), loop);
                d.willResignActive(app);
            } else {
                d.receivedRotate(r);
            }
        }
        EXPECT_EQ(d.shouldAutorotateToInterfaceOrientation(c.asked), c.answer)
            << ui::idiomName(c.idiom) << " asked " << c.asked << " after " << c.rotations.size() << " events";
    }
}

class CountingListener : public SharingLoginListener {
public:
    void continueAfterSoundCloudLogin() override { ++continued; }
    int continued = 0;
};

// Both outcomes of the sign-in, accepted and refused, tell the listener to go on, so its count
// rises from 1 to 2. Without a listener, the refusal still has to show its alert.
TEST(AppDelegate, SignInReportsShowTheirAlertsAndReachTheMediaScreenOnlyWhenItExists) {
    LaunchedApp a(ui::Idiom::Phone);
    ASSERT_TRUE(a.app->launch(*a.delegate));
    ASSERT_TRUE(a.runUntilStarted());
    // A refused token before the media screen was ever shown: the alert, nothing else.
    a.delegate->accessTokenRefused("invalid_grant");
    ASSERT_NE(a.delegate->shownAlert(), nullptr);
    EXPECT_EQ(a.delegate->shownAlert()->title(), "SoundCloud Failure");
    EXPECT_EQ(a.delegate->shownAlert()->message(), "invalid_grant");

    CountingListener media;
    a.delegate->setSharingLoginListener(&media);
    a.delegate->didAuthenticate();
    EXPECT_EQ(media.continued, 1);
    a.delegate->accessTokenRefused("expired");
    EXPECT_EQ(media.continued, 2);

    std::string opened;
    // The opener is replaced so that the test records the address instead of starting a browser.
    a.app->setUrlOpener([&](const std::string& url) {
        opened = url;
        return true;
    });
    a.delegate->authorizationPagePrepared("https://soundcloud.example/connect");
    ASSERT_NE(a.delegate->shownAlert(), nullptr);
    EXPECT_EQ(a.delegate->shownAlert()->title(), "SoundCloud Authentication");
    // The address may only be opened once the user agrees. Cancelling must leave it unopened, and
    // button 0 of a second alert opens it.
    a.delegate->shownAlert()->cancel();
    EXPECT_EQ(opened, "") << "cancelling the alert opens nothing";
    a.delegate->authorizationPagePrepared("https://soundcloud.example/connect");
    a.delegate->shownAlert()->dismissWithClickedButtonIndex(0);
    EXPECT_EQ(opened, "https://soundcloud.example/connect");
    // The listener was declared after the application and is destroyed before it, so the delegate
    // must not keep a pointer to it.
    a.delegate->setSharingLoginListener(nullptr);
}

TEST(AppDelegate, TheSharingClientIsMadeOnceWithTheCallbackUrl) {
    // The application is not launched here: the client is made the first time it is asked for, so
    // the factory has to be set before that.
    LaunchedApp a(ui::Idiom::Phone);
    int made = 0;
    SharingConfig seen;
    a.delegate->setSharingFactory([&](const SharingConfig& config, SharingAuthDelegate&) {
        ++made;
        // Copied, because the reference is only known to be good during the call, while the check
        // comes at the end of the test.
        seen = config;
        return std::make_unique<SharingClient>();
    });
    SharingClient* first = a.delegate->soundCloudAPIMaster();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(a.delegate->soundCloudAPIMaster(), first);
    EXPECT_EQ(made, 1);
    // The address the service sends the user back to. It has to match the start of the URL that
    // the delegate recognises as the sign-in return, or the answer would not reach the client.
    EXPECT_EQ(seen.callbackUrl, "orvopro-oa2://oauth");
}

}  // namespace
}  // namespace orvo::app
