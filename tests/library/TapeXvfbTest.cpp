// The recorder screen on the prepared main screen in a real X window at both idioms, played by
// pointer gestures that xdotool sends to the SDL backend under a private Xvfb: MIDI chosen, a
// take begun and ended by Rec., the click panel shown by Click and its mode stepped, the tape
// panel back when the screen is shown again (the window and the gestures: support/XvfbPointerTest.h).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <functional>
#include <memory>
#include <string>

#include "app/DigiButton.h"
#include "app/MainViewController.h"
#include "library/ClickSubviewController.h"
#include "library/TapeSubviewController.h"
#include "library/TapeViewController.h"
#include "support/MainScreenFixture.h"
#include "support/XvfbPointerTest.h"

namespace orvo::library {
namespace {

using app::Screen;
using test::Button;
using test::Gesture;
using ui::Point;

class TapeXvfbTest : public test::XvfbPointerTest, public ::testing::WithParamInterface<ui::Idiom> {
protected:
    TapeXvfbTest() : XvfbPointerTest("OrvoTapeXvfbTest") { idiom_ = GetParam(); }

    void SetUp() override {
        XvfbPointerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        env.set("ORVO_HOME", home.path());
    }
    void TearDown() override { rig.reset(); }

    bool didFinishLaunching(ui::Application& app, const ui::LaunchOptions&) override {
        rig = std::make_unique<test::PreparedMainScreen>(home.path(), idiom_, 1.0f, 1000, nullptr, std::string(),
                                                         nullptr, &app.window());
        if (!rig->error().empty()) return false;
        rig->main->showTapeView(nullptr);
        tape = dynamic_cast<TapeViewController*>(rig->main->screen(Screen::Tape));
        panel = tape != nullptr ? tape->tapeSubviewController() : nullptr;
        return panel != nullptr && panel->loadError().empty();
    }

    // A press and a release at the centre of view, the check after the release.
    static void tapOn(std::vector<Gesture>& gestures, const char* what, std::function<const ui::View*()> view,
                      std::function<void()> check) {
        const auto at = centreOf(std::move(view));
        gestures.push_back(Gesture{what, at, Button::Down, nullptr, nullptr});
        gestures.push_back(Gesture{"release", at, Button::Up, nullptr, std::move(check)});
    }

    ::orvo::test::TempDir home;
    std::unique_ptr<test::PreparedMainScreen> rig;
    TapeViewController* tape = nullptr;
    TapeSubviewController* panel = nullptr;
};

TEST_P(TapeXvfbTest, RecordsAMidiTakeAndShowsTheClickPanel) {
    std::vector<Gesture> gestures;
    tapOn(gestures, "press MIDI", [this] { return panel->midiButton(); }, [this] { EXPECT_TRUE(panel->inMidiMode()); });
    tapOn(gestures, "press Rec.", [this] { return panel->recButton(); }, [this] {
        EXPECT_TRUE(panel->isRecording());
        EXPECT_TRUE(rig->rack.seqInRecord());
    });
    tapOn(gestures, "press Rec. again", [this] { return panel->recButton(); }, [this] {
        EXPECT_FALSE(panel->isRecording());
        EXPECT_FALSE(rig->rack.seqInRecord());
    });
    tapOn(gestures, "press Click", [this] { return panel->clickButton(); }, [this] {
        ASSERT_NE(tape->clickSubviewController(), nullptr);
        EXPECT_EQ(tape->lastSubviewController(), static_cast<app::BaseViewController*>(tape->clickSubviewController()));
        EXPECT_EQ(panel->view()->superview(), nullptr);
    });
    tapOn(gestures, "press the click's mode", [this] { return tape->clickSubviewController()->modeButton(); },
          [this] {
              EXPECT_STREQ(tape->clickSubviewController()->modeButton()->digiTitle(), "On");
              rig->main->showTapeView(nullptr);
              EXPECT_EQ(panel->view()->superview(), tape->view().get()) << "showing the screen brings the tape panel back";
              rig->audio.waitForFinishingSave();
          });
    play(gestures);
}

INSTANTIATE_TEST_SUITE_P(Idioms, TapeXvfbTest, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) {
                             return std::string(ui::idiomName(info.param));
                         });

}  // namespace
}  // namespace orvo::library
