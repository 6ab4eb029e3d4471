// The settings screen on the prepared main screen in a real X window at both idioms, played by
// pointer gestures that xdotool sends to the SDL backend under a private Xvfb: the menu switches
// pages, the tuning's "+" raises the master tuning and stores it, and a wheel target chosen
// through the picker is written to the program and mapped (the window and the gestures:
// support/XvfbPointerTest.h).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/MainSettings.h"
#include "app/MainViewController.h"
#include "app/SettingsPages.h"
#include "app/SettingsViewController.h"
#include "engine/core/AudioEvent.h"
#include "engine/mod/OVSynthParams.h"
#include "engine/synth/ProgramLayout.h"
#include "host/midi/MidiHandler.h"
#include "platform/base/UserDefaults.h"
#include "support/MainScreenFixture.h"
#include "support/XvfbPointerTest.h"

namespace orvo::app {
namespace {

using test::Button;
using test::Gesture;
using ui::Point;

// Plays pointer gestures against the settings screen in a live X window, once per idiom, and
// checks what they leave in the page shown, the rack, the stored defaults and the MIDI mapping.
// The launch callback builds the prepared main screen on the application's window and opens the
// settings; each test then hands play a list of gestures in which later steps build on the state
// left by earlier ones. Targets are looked up through lambdas, because the launch callback sets
// settings and the pages change as the gestures go on. The master tuning is global state, so it is
// put back after each test.
class SettingsXvfbTest : public test::XvfbPointerTest, public ::testing::WithParamInterface<ui::Idiom> {
protected:
    SettingsXvfbTest() : XvfbPointerTest("OrvoSettingsXvfbTest") { idiom_ = GetParam(); }

    void SetUp() override {
        XvfbPointerTest::SetUp();
        // A skip or a fatal failure in the base's SetUp only returns from that function, so it has
        // to be asked for here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        env.set("ORVO_HOME", home.path());
    }
    // The rig was built on the application's window, so it is dropped here; settings points into
    // it and must not be used afterwards. Resetting a null rig, as after a skipped SetUp, does
    // nothing.
    void TearDown() override {
        rig.reset();
        // The tuning is static and outlives the test; left at 441 it could carry over into the
        // next idiom's run.
        AudioEvent::masterTune440 = 440.0f;
    }

    bool didFinishLaunching(ui::Application& app, const ui::LaunchOptions&) override {
        rig = std::make_unique<test::PreparedMainScreen>(home.path(), idiom_, 1.0f, 1000, nullptr, std::string(),
                                                         nullptr, &app.window());
        if (!rig->error().empty()) return false;
        rig->main->showSettingsView(nullptr);
        // The cast gives null for a screen of another class, which the next line tests before it
        // reads loadError.
        settings = dynamic_cast<SettingsViewController*>(rig->main->screen(Screen::Settings));
        return settings != nullptr && settings->loadError().empty();
    }

    template <class Page>
    Page* shown() const {
        // Null when the page on show is of another class, so the same call serves to ask which
        // page is open. It reads settings unchecked and needs a successful launch first.
        return dynamic_cast<Page*>(settings->lastViewController());
    }

    test::TempDir home;
    std::unique_ptr<test::PreparedMainScreen> rig;
    SettingsViewController* settings = nullptr;
};

TEST_P(SettingsXvfbTest, TheMenuSwitchesPagesAndTheTuningStepsUp) {
    const auto midiMenu = centreOf([this] { return settings->menuButton(SettingsViewController::kMidiItem); });
    const auto pitchMenu = centreOf([this] { return settings->menuButton(SettingsViewController::kPitchItem); });
    const auto plus = centreOf([this] {
        auto* pitch = shown<PitchSettingsViewController>();
        return pitch != nullptr ? static_cast<const ui::View*>(pitch->incTuningButton()) : nullptr;
    });
    // The fourth member of a gesture is a check made before it, the fifth one made after it: Pitch
    // is expected before the first press and MIDI after it. The checks hang on the presses, so the
    // page has to change at button down.
    play({
        Gesture{"press MIDI", midiMenu, Button::Down,
                [this] { ASSERT_NE(shown<PitchSettingsViewController>(), nullptr) << "the screen opens on Pitch"; },
                [this] {
                    EXPECT_NE(shown<MidiSettingsViewController>(), nullptr);
                    EXPECT_TRUE(settings->menuButton(SettingsViewController::kMidiItem)->isInverse());
                    EXPECT_FALSE(settings->menuButton(SettingsViewController::kPitchItem)->isInverse());
                }},
        Gesture{"release", midiMenu, Button::Up, nullptr, nullptr},
        Gesture{"press Pitch", pitchMenu, Button::Down, nullptr,
                [this] { EXPECT_NE(shown<PitchSettingsViewController>(), nullptr); }},
        Gesture{"release", pitchMenu, Button::Up, nullptr, nullptr},
        Gesture{"press the tuning's +", plus, Button::Down, nullptr,
                [this] {
                    // One press is one step of 1 Hz: 440 becomes 441 in the engine's tuning, as an
                    // integer in the defaults, and in the label.
                    EXPECT_FLOAT_EQ(AudioEvent::masterTune440, 441.0f);
                    EXPECT_EQ(rig->defaults.getInt(kTuning440Key), 441);
                    EXPECT_STREQ(shown<PitchSettingsViewController>()->tuningLabel()->digiTitle(), "Tuning 441 Hz");
                }},
        Gesture{"release", plus, Button::Up, nullptr, nullptr},
    });
}

TEST_P(SettingsXvfbTest, AWheelTargetChosenThroughThePickerIsWrittenAndMapped) {
    const auto wheelsMenu = centreOf([this] { return settings->menuButton(SettingsViewController::kWheelsItem); });
    const auto wheel = centreOf([this] {
        auto* page = shown<WheelsSettingsViewController>();
        return page != nullptr ? static_cast<const ui::View*>(page->wheelButton()) : nullptr;
    });
    // Looks the picker up anew at each call and gives null while another page is shown, so the
    // targets below can be described before it is opened.
    const auto picker = [this]() -> ItemSelectViewController* {
        auto* page = shown<WheelsSettingsViewController>();
        return page != nullptr ? page->itemSelectViewController() : nullptr;
    };
    const auto firstPage = centreOf([picker] { return picker() ? picker()->pageButton(0).get() : nullptr; });
    const auto delayMix = centreOf([picker] { return picker() ? picker()->itemButton(2).get() : nullptr; });
    const auto ok = centreOf([picker] { return picker() ? picker()->okButton().get() : nullptr; });
    play({
        Gesture{"press Wheels", wheelsMenu, Button::Down, nullptr,
                [this] { ASSERT_NE(shown<WheelsSettingsViewController>(), nullptr); }},
        Gesture{"release", wheelsMenu, Button::Up, nullptr, nullptr},
        Gesture{"press the wheel's target", wheel, Button::Down, nullptr,
                [this] { EXPECT_TRUE(shown<WheelsSettingsViewController>()->isPickerOpen()); }},
        Gesture{"release", wheel, Button::Up, nullptr, nullptr},
        Gesture{"press page 1", firstPage, Button::Down, nullptr, nullptr},
        Gesture{"release", firstPage, Button::Up, nullptr, nullptr},
        Gesture{"press DelayMix", delayMix, Button::Down, nullptr, nullptr},
        Gesture{"release", delayMix, Button::Up, nullptr, nullptr},
        Gesture{"press OK", ok, Button::Down, nullptr,
                [this] {
                    // Checked only after OK, in the places the choice has to reach: the voice
                    // parameter, the button's title and the handler's mapping, here parameter 7 of
                    // group 1.
                    EXPECT_FLOAT_EQ(rig->rack.getParam({kVoiceParamWheelParam, kVoiceGroup, 0}), 0.507f);
                    EXPECT_STREQ(shown<WheelsSettingsViewController>()->wheelButton()->digiTitle(), "DelayMix");
                    EXPECT_EQ(MidiHandler::mappedParam(1), 7);
                    EXPECT_EQ(MidiHandler::mappedGroup(1), 1);
                    EXPECT_FALSE(shown<WheelsSettingsViewController>()->isPickerOpen());
                }},
        Gesture{"release", ok, Button::Up, nullptr, nullptr},
    });
}

INSTANTIATE_TEST_SUITE_P(Idioms, SettingsXvfbTest, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) {
                             // The idiom's name becomes the test name's suffix, so it must differ
                             // between idioms and hold only characters GoogleTest accepts.
                             return std::string(ui::idiomName(info.param));
                         });

}  // namespace
}  // namespace orvo::app
