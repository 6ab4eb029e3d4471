// The wheels and the XY pad in a real X window: pointer drags sent by xdotool to the SDL
// backend under a private Xvfb move the parameters the controls drive on the rack (the window
// and the gestures: support/XvfbPointerTest.h).
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/BaseViewController.h"
#include "app/InstrumentDelegate.h"
#include "app/OrvoWheel.h"
#include "app/XYView.h"
#include "app/XYViewController.h"
#include "engine/synth/ProgramLayout.h"
#include "host/midi/OrvoMidiHandler.h"
#include "host/rack/AudioRack.h"
#include "support/SynthRack.h"
#include "support/XvfbPointerTest.h"

namespace orvo::app {
namespace {

using test::Button;
using test::Gesture;
using ui::Point;
using ui::Rect;

constexpr AudioParamAddress kXAddr{27, kMasterGroup, 0};   // XParam 0.527
constexpr AudioParamAddress kYAddr{15, kVoiceGroup, 0};    // YParam 0.015
constexpr AudioParamAddress kModAddr{65, kVoiceGroup, 0};  // WheelParam 0.065
constexpr float kPointTolerance = 0.01f;                   // a unit value of about a point and a half of the pad

class FixedMain final : public BaseViewController, public InstrumentDelegate {
public:
    int32_t getInstrument() override { return 0; }
};

// The XY page as the phone's interface file lays it out (at the tablet idiom in the same place) (the pad across the page, the wheels
// left of the pad's area), on a rack with a synthesizer in slot 0.
class PerformControlsXvfbTest : public test::XvfbPointerTest, public ::testing::WithParamInterface<ui::Idiom> {
protected:
    PerformControlsXvfbTest() : XvfbPointerTest("OrvoPerformControlsXvfbTest") { idiom_ = GetParam(); }

    void SetUp() override {
        XvfbPointerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        rack.setParam({OrvoMidiHandler::kXParamIdx, kVoiceGroup, 0}, 0.527f);
        rack.setParam({OrvoMidiHandler::kYParamIdx, kVoiceGroup, 0}, 0.015f);
        rack.setParam({OrvoMidiHandler::kWheelParamIdx, kVoiceGroup, 0}, 0.065f);
        rack.setParam(kModAddr, 0.0f);
    }

    bool didFinishLaunching(ui::Application& app, const ui::LaunchOptions&) override {
        pad = std::make_shared<XYView>(Rect{0, 40, 480, 124});
        pad->setRack(&rack);
        pad->awakeFromNib();
        mod = std::make_shared<OrvoWheel>(Rect{64, 10, 33, 101});
        pad->addSubview(mod);
        mod->awakeFromNib();
        page = std::make_shared<XYViewController>();
        page->setRack(&rack);
        page->setMainViewController(&main);
        page->setWheelOutlets(nullptr, mod);
        page->setView(pad);
        app.window().addSubview(pad);
        return true;
    }

    // A point of the pad at unit position (ux, uy), y up, in window points.
    std::function<Point()> padAt(float ux, float uy) {
        return [this, ux, uy] {
            const Rect a = pad->padArea();
            return pad->convertPointToView({a.origin.x + ux * a.size.width, a.origin.y + (1.0f - uy) * a.size.height},
                                           nullptr);
        };
    }
    // A point of the modulation wheel at a share of its height from its top, in window points.
    std::function<Point()> wheelAt(float share) {
        return [this, share] {
            const ui::Size s = mod->bounds().size;
            return mod->convertPointToView({s.width / 2.0f, share * s.height}, nullptr);
        };
    }

    test::SynthRack synth;
    AudioRack& rack = synth.rack;
    FixedMain main;
    std::shared_ptr<XYView> pad;
    std::shared_ptr<OrvoWheel> mod;
    std::shared_ptr<XYViewController> page;
};

TEST_P(PerformControlsXvfbTest, AWheelDraggedUpRaisesItsTarget) {
    auto pressedAt = std::make_shared<float>(0.0f);
    play({
        Gesture{"press the wheel low", wheelAt(0.9f), Button::Down, nullptr,
                [this, pressedAt] {
                    EXPECT_EQ(rack.getParam(kModAddr), 0.0f);
                    *pressedAt = pointerPoint().y;
                }},
        Gesture{"drag it up", wheelAt(0.15f), Button::Down, nullptr,
                [this, pressedAt] {
                    const float expected = (*pressedAt - pointerPoint().y) / (mod->maxY() - mod->minY());
                    EXPECT_NEAR(rack.getParam(kModAddr), expected, 1e-4f);
                    EXPECT_GT(expected, 0.5f);
                }},
        Gesture{"release: the modulation wheel stays", nullptr, Button::Up, nullptr,
                [this] {
                    EXPECT_GT(mod->value(), 0.5f);
                    EXPECT_NEAR(rack.getParam(kModAddr), mod->value(), 1e-6f);
                }},
    });
}

TEST_P(PerformControlsXvfbTest, APadDragMovesBothTargets) {
    play({
        Gesture{"press the pad's centre", padAt(0.5f, 0.5f), Button::Down, nullptr, nullptr},
        Gesture{"drag towards the lower right", padAt(0.8f, 0.2f), Button::Down, nullptr, nullptr},
        // a step of its own: the writes of a loop turn's moves follow in the next pass
        Gesture{"the targets follow", nullptr, Button::Down, nullptr,
                [this] {
                    EXPECT_NEAR(rack.getParam(kXAddr), 0.8f, kPointTolerance);
                    EXPECT_NEAR(rack.getParam(kYAddr), 0.2f, kPointTolerance);
                    EXPECT_NEAR(pad->x(), rack.getParam(kXAddr), 1e-6f);
                }},
        Gesture{"release", nullptr, Button::Up, nullptr, nullptr},
    });
}

TEST_P(PerformControlsXvfbTest, ADoubleTapOnThePadRestoresTheLoadedValues) {
    float loadedX = 0.0f, loadedY = 0.0f;
    play({
        Gesture{"drag the pad away from the loaded values", padAt(0.5f, 0.5f), Button::Down,
                [&] {
                    loadedX = rack.getLastLoaded(kXAddr);
                    loadedY = rack.getLastLoaded(kYAddr);
                },
                nullptr},
        Gesture{"to the upper right", padAt(0.9f, 0.9f), Button::Down, nullptr, nullptr},
        Gesture{"release", nullptr, Button::Up, nullptr,
                [this] { EXPECT_NEAR(rack.getParam(kXAddr), 0.9f, kPointTolerance); }},
        Gesture{"double tap elsewhere", padAt(0.2f, 0.7f), Button::DoubleClick, nullptr, nullptr},
        // the restore and the cancelled tap move are main-loop work of the next turns
        Gesture{"the loaded values are back", nullptr, Button::Up, nullptr,
                [&] {
                    EXPECT_NEAR(rack.getParam(kXAddr), loadedX, 1e-6f);
                    EXPECT_NEAR(rack.getParam(kYAddr), loadedY, 1e-6f);
                }},
    });
}

INSTANTIATE_TEST_SUITE_P(Idioms, PerformControlsXvfbTest, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) { return std::string(ui::idiomName(info.param)); });

}  // namespace
}  // namespace orvo::app
