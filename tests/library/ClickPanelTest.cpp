// The click panel on a prepared main screen: its bindings on the click instrument, tap tempo
// into the click's tempo, the mode button's three modes with the host's click, and pictures of
// the panel (PNG files under reports/screens/).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/DigiButton.h"
#include "app/OrvoDigiControl.h"
#include "library/ClickSubviewController.h"
#include "library/TapeViewController.h"
#include "platform/ui/controls/InterfaceRegistry.h"
#include "support/MainScreenFixture.h"
#include "support/PlatformTestSupport.h"

namespace orvo::library {
namespace {

// Drives the click panel as a user would, on a main screen prepared in a temporary home directory,
// and checks what arrives in the rack and the audio host. ClickRig opens the recorder screen,
// shows its click panel and keeps a pointer to it. Taps go from the panel to a tempo estimate and
// on to the rack's parameter, and presses of the mode button go to the host's click mode. If the
// panel could not be made the pointer stays null, so each test checks it before doing anything
// else.
struct Home {
    Home() { env.set("ORVO_HOME", dir.path()); }
    test::TempDir dir;
    test::ScopedEnv env;
};

// The prepared main screen with the click panel made as the recorder screen makes it.
class ClickRig : public Home, public test::PreparedMainScreen {
public:
    // Bases are built in the order they are listed. Home comes first, so the directory and
    // ORVO_HOME are in place when PreparedMainScreen is constructed.
    explicit ClickRig(ui::Idiom idiom = ui::Idiom::Phone, float scale = 1.0f)
        : PreparedMainScreen(dir.path(), idiom, scale) {
        EXPECT_TRUE(error().empty()) << error();
        // The recorder screen's own panel, as its Click button shows it.
        main->showTapeView(nullptr);
        auto* tape = dynamic_cast<library::TapeViewController*>(main->screen(app::Screen::Tape));
        EXPECT_NE(tape, nullptr);
        // A constructor cannot use ASSERT, so it returns here with panel still null and leaves it
        // to the test to stop.
        if (tape == nullptr) return;
        tape->showClickSubview();
        panel = tape->clickSubviewController();
        if (panel != nullptr) {
            EXPECT_TRUE(panel->loadError().empty()) << panel->loadError();
        }
    }

    float tempoParam() const { return rack.getParam({ClickSubviewController::kTempoParam, ClickSubviewController::kClickGroup, 1}); }
    // The rack keeps the tempo as 0 to 1 for 40 to 320 bpm: 120 is stored as 80 / 280, about
    // 0.286.
    void setTempo(float bpm) {
        rack.setParam({ClickSubviewController::kTempoParam, ClickSubviewController::kClickGroup, 1}, (bpm - 40.0f) / 280.0f);
    }
    // Taps the middle of the button through the UI instead of calling a handler, so the touch has
    // to find its way there too.
    void pressMode() { ui.tap(test::UiHarness::centerOf(*panel->modeButton())); }

    ClickSubviewController* panel = nullptr;
};

TEST(ClickPanel, BindsVolumePatternAndTempoOfTheClickInstrument) {
    ClickRig rig;
    ASSERT_NE(rig.panel, nullptr);
    EXPECT_EQ(rig.panel->interfaceName(), "ClickSubview");
    EXPECT_EQ(rig.panel->clickInstrumentIdx(), rig.audio.clickInstrumentIdx());
    struct Binding {
        int32_t slot, param, group;
    };
    // Slot, parameter and group, all on instrument 1. Slots 0 and 2 both use parameter 0 and
    // differ in the group alone.
    for (const Binding& b : {Binding{0, 0, 1}, Binding{1, 1, 2}, Binding{2, 0, 2}}) {
        SCOPED_TRACE(b.slot);
        ASSERT_NE(rig.panel->control(b.slot), nullptr);
        EXPECT_EQ(rig.panel->paramIdx(b.slot), b.param);
        EXPECT_EQ(rig.panel->groupIdx(b.slot), b.group);
        EXPECT_EQ(rig.panel->instrumentIdx(b.slot), 1);
    }
    // The three numbers are parameter, group and instrument, so these two names belong to slots 0
    // and 2 above.
    EXPECT_STREQ(rig.rack.getName({0, 1, 1}), "SamplingMasterVolume");
    EXPECT_STREQ(rig.rack.getName({0, 2, 1}), "ClickBpm");
    ASSERT_NE(rig.panel->volLabel(), nullptr);
    EXPECT_STREQ(rig.panel->volLabel()->digiTitle(), "Vol");
    EXPECT_FALSE(rig.panel->volLabel()->hasFrame());
    EXPECT_TRUE(rig.panel->volLabel()->isCentered());
    auto* tempo = dynamic_cast<app::OrvoDigiControl*>(rig.panel->control(ClickSubviewController::kTempoSlot));
    ASSERT_NE(tempo, nullptr);
    EXPECT_EQ(tempo->tapTarget(), rig.panel);
}

// ---- tap tempo

struct TapCase {
    const char* name;
    std::vector<double> taps;  // time stamps, seconds
    std::vector<float> bpms;   // the estimate after each tap
    float stored;              // the click tempo afterwards, bpm
};

class ClickTaps : public ::testing::TestWithParam<TapCase> {};

// A tap moves the estimate half way to 60 divided by the gap in seconds. A gap of 0.4 s means 150
// bpm, so 120 becomes 135 and then 142.5.
TEST_P(ClickTaps, MoveTheClickTempoHalfWayEachTap) {
    const TapCase& c = GetParam();
    ClickRig rig;
    ASSERT_NE(rig.panel, nullptr);
    rig.setTempo(120.0f);
    for (size_t i = 0; i < c.taps.size(); ++i) {
        rig.panel->tapAt(c.taps[i]);
        EXPECT_NEAR(rig.panel->bpm(), c.bpms[i], 1e-3f) << c.name << ", tap " << i;
        // The time is kept even for a tap that leaves the tempo alone, so the next gap is measured
        // from the latest tap.
        EXPECT_EQ(rig.panel->lastTap(), c.taps[i]) << c.name << ", tap " << i;
    }
    const float stored = rig.tempoParam() * 280.0f + 40.0f;
    // Equal time stamps make a gap of 0, and dividing by it must not leave an infinity or NaN in
    // the rack.
    ASSERT_TRUE(std::isfinite(stored)) << c.name;
    EXPECT_NEAR(stored, c.stored, 1e-3f) << c.name;
}

// A gap of 3 s would be 20 bpm, below the range, and is ignored instead of averaged to 70. A gap
// of 0.1 s is 600 bpm: half way from 120 is 360, which is then cut to 320. The cases are named by
// index because test names allow no spaces or dots.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClickTaps,
    ::testing::Values(TapCase{"the first tap changes nothing", {10.0}, {120.0f}, 120.0f},
                      TapCase{"0.4 s apart from 120", {10.0, 10.4, 10.8}, {120.0f, 135.0f, 142.5f}, 142.5f},
                      TapCase{"3 s apart never", {10.0, 13.0, 16.0}, {120.0f, 120.0f, 120.0f}, 120.0f},
                      TapCase{"0.1 s apart stop at 320", {10.0, 10.1}, {120.0f, 320.0f}, 320.0f},
                      TapCase{"equal time stamps are the fastest", {10.0, 10.0}, {120.0f, 320.0f}, 320.0f}),
    [](const ::testing::TestParamInfo<TapCase>& info) { return "Case" + std::to_string(info.index); });

// Just the touch-down may count as a tap. The release comes 0.05 s later, which as a tap would
// mean 1200 bpm and drive the estimate to 320.
TEST(ClickPanel, TouchesOnTheTempoValueTapAndItShowsTheNewTempo) {
    ClickRig rig;
    ASSERT_NE(rig.panel, nullptr);
    rig.setTempo(120.0f);
    auto* tempo = dynamic_cast<app::OrvoDigiControl*>(rig.panel->control(ClickSubviewController::kTempoSlot));
    ASSERT_NE(tempo, nullptr);
    const ui::Point p = test::UiHarness::centerOf(*tempo->digiLabel());
    // Touch-down stamps 10.0 and 10.4 (the harness adds 0.05 s per event).
    rig.ui.now = 9.95;
    rig.ui.down(p);
    rig.ui.up(p);
    rig.ui.now = 10.35;
    rig.ui.down(p);
    rig.ui.up(p);
    EXPECT_NEAR(rig.panel->bpm(), 135.0f, 1e-3f);
    EXPECT_NEAR(rig.tempoParam(), (135.0f - 40.0f) / 280.0f, 1e-6f);
    EXPECT_STREQ(tempo->digiLabel()->digiTitle(), "135/m");
}

// ---- the mode

TEST(ClickPanel, ThreePressesOfTheModeReturnToOff) {
    ClickRig rig;
    ASSERT_NE(rig.panel, nullptr);
    ASSERT_EQ(rig.audio.getClickMode(), 0);
    EXPECT_STREQ(rig.panel->modeButton()->digiTitle(), "Off");
    const struct {
        int32_t mode;
        const char* title;
        bool clicks;
    } steps[] = {{1, "On", true}, {2, "Rec", false}, {0, "Off", false}};
    for (const auto& s : steps) {
        rig.pressMode();
        EXPECT_EQ(rig.audio.getClickMode(), s.mode);
        EXPECT_STREQ(rig.panel->modeButton()->digiTitle(), s.title);
        EXPECT_EQ(rig.audio.inClick(), s.clicks) << s.title << " with no recording";
    }
}

TEST(ClickPanel, RecClicksOnlyWhileRecording) {
    ClickRig rig;
    ASSERT_NE(rig.panel, nullptr);
    rig.pressMode();  // On
    ASSERT_TRUE(rig.audio.inClick());
    rig.audio.startRecord();
    ASSERT_TRUE(rig.audio.isRecording());
    rig.pressMode();  // Rec during a recording: the click goes on
    EXPECT_EQ(rig.audio.getClickMode(), 2);
    EXPECT_TRUE(rig.audio.inClick());
    // Recording ends while the mode is still Rec; the presses then go once round, so that Rec is
    // chosen anew without a recording.
    rig.audio.stopRecord();
    rig.pressMode();  // Off
    rig.pressMode();  // On
    rig.pressMode();  // Rec with no recording: silent
    EXPECT_EQ(rig.audio.getClickMode(), 2);
    EXPECT_FALSE(rig.audio.inClick());
}

TEST(ClickPanel, AModeOutsideTheThreeCountsAsOff) {
    ClickRig rig;
    ASSERT_NE(rig.panel, nullptr);
    // Set on the host behind the panel's back, so updateController is needed before the button
    // shows it.
    rig.audio.setClickMode(7);
    rig.panel->updateController();
    EXPECT_STREQ(rig.panel->modeButton()->digiTitle(), "Off");
    // The step starts from Off and gives 1; counting on from 7 would give 8.
    rig.pressMode();
    EXPECT_EQ(rig.audio.getClickMode(), 1);
}

// ---- pictures

class ClickPictures : public ::testing::TestWithParam<ui::Idiom> {};

// Passes once the picture has been written; its contents are not compared with anything. One press
// beforehand puts the button on On, and the idiom in the file name keeps the phone and tablet
// pictures apart.
TEST_P(ClickPictures, ThePanelOnTheScreen) {
    ClickRig rig(GetParam(), 2.0f);
    ASSERT_NE(rig.panel, nullptr);
    rig.pressMode();
    std::filesystem::create_directories(ORVO_SCREENS_DIR);
    rig.ui.backend.render(true);
    const std::string path = std::string(ORVO_SCREENS_DIR) + "/ClickSubview-" + ui::idiomName(GetParam()) + "@2x.png";
    EXPECT_TRUE(rig.ui.backend.writeSnapshot(path)) << path;
}

INSTANTIATE_TEST_SUITE_P(Idioms, ClickPictures, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const auto& info) { return std::string(ui::idiomName(info.param)); });

}  // namespace
}  // namespace orvo::library
