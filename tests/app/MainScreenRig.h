// The main screen's tests' rig: the prepared main screen (tests/support/MainScreenFixture.h) in a
// folder of its own, with what the tests ask of it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/MainViewController.h"
#include "engine/synth/ProgramLayout.h"
#include "platform/ui/controls/Button.h"
#include "support/MainScreenFixture.h"
#include "support/PlatformTestSupport.h"

namespace orvo::app {

using test::ScopedEnv;
using test::TempDir;

// The folder of a rig, with ORVO_HOME pointing at it before the main screen is made.
struct RigHome {
    RigHome() { env.set("ORVO_HOME", home.path()); }
    TempDir home;
    ScopedEnv env;
};

// The prepared main screen in a folder of its own; a main screen that is not ready fails the test.
class MainScreenRig : public RigHome, public test::PreparedMainScreen {
public:
    explicit MainScreenRig(ui::Idiom idiom, uint32_t cpuMhz = 1000, std::function<void(UserDefaults&)> settings = nullptr,
                           float scale = 1.0f, std::function<void(ui::InterfaceRegistry&)> classes = nullptr)
        : PreparedMainScreen(home.path(), idiom, scale, cpuMhz, settings, {}, classes) {
        EXPECT_TRUE(error().empty()) << error();
    }
    // On the real output of an audio API ("jack") instead of the pumped null device.
    MainScreenRig(ui::Idiom idiom, const std::string& audioApi)
        : PreparedMainScreen(home.path(), idiom, 1.0f, 1000, nullptr, audioApi) {
        EXPECT_TRUE(error().empty()) << error();
    }

    bool lit(MenuRole role) const {
        ui::Button* b = main->button(role);
        return b != nullptr && b->backgroundImage() != nullptr && b->backgroundImage() == onImage();
    }
    ui::ImagePtr onImage() const { return litImage; }
    bool onScreen(const ui::View* v) const { return v != nullptr && v->superview() == main->view().get(); }
    void setSwitch(int32_t param, float value) { rack.setParam({param, kAutoPlayGroup, 0}, value); }
    int keysOn(int32_t performer) const {
        int n = 0;
        for (uint16_t k = 0; k < 128; ++k) n += rack.isKeyOn(k, performer) ? 1 : 0;
        return n;
    }

    ui::ImagePtr litImage = MainViewController::getImage("menu_button_on.png");
};

}  // namespace orvo::app
