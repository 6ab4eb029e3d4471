// The editor's pages in a real X window at both idioms, played by pointer gestures sent by xdotool
// to the SDL backend under a private Xvfb: a knob turned on the filter page moves its parameter in
// the rack, a matrix source chosen through the picker is written for the voice (the window and the
// gestures: support/XvfbPointerTest.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/ElementViewController.h"
#include "app/ItemSelectViewController.h"
#include "app/MatrixViewController.h"
#include "app/OrvoControl.h"
#include "app/ViewRegistration.h"
#include "engine/mod/OVSynthParams.h"
#include "engine/render/AudioEngine.h"
#include "engine/synth/ProgramLayout.h"
#include "host/rack/AudioRack.h"
#include "platform/ui/controls/InterfaceRegistry.h"
#include "support/SynthRack.h"
#include "support/XvfbPointerTest.h"

namespace orvo::app {
namespace {

using test::Button;
using test::Gesture;
using ui::Point;

constexpr AudioParamAddress kCutoff{kVoiceParamVcfCutOff, kVoiceGroup, 0};

class EditorXvfbTest : public test::XvfbPointerTest, public ::testing::WithParamInterface<ui::Idiom> {
protected:
    EditorXvfbTest() : XvfbPointerTest("OrvoEditorXvfbTest") { idiom_ = GetParam(); }

    bool didFinishLaunching(ui::Application& app, const ui::LaunchOptions&) override {
        ui::InterfaceRegistry& registry = ui::InterfaceRegistry::shared();
        registerAppBaseClasses(registry);
        registerAppControlsClasses(registry);
        page = std::dynamic_pointer_cast<ElementViewController>(registry.makeController("FilterViewController1"));
        if (!page) return false;
        page->setRack(&synth.rack);
        app.window().addSubview(page->view());
        page->updateGuiFromParams();
        return page->loadError().empty() && page->control(0) != nullptr;
    }

    // A point on the circle of radius r (a share of the knob's size) around the cutoff knob's
    // centre at angle a (radians, 0 straight up, clockwise), in window points.
    std::function<Point()> aroundKnob(float a, float r = 0.32f) {
        return [this, a, r] {
            const OrvoControl& k = *page->control(0);
            const ui::Size s = k.bounds().size;
            const Point c{s.width / 2.0f + std::sin(a) * r * s.width, s.height / 2.0f - std::cos(a) * r * s.height};
            return k.convertPointToView(c, nullptr);
        };
    }

    // How bright a held note sounds: the mean step between neighbouring samples of one channel
    // over the mean level (higher with more high partials), for half a second of key 48.
    float brightness() {
        AudioEngine& e = synth.engine;
        synth.rack.keyOn(e.getNow(), 48, 0.8f, 0, KeySource::Program);
        std::vector<int16_t> out(2 * 256);
        double steps = 0.0, level = 0.0;
        for (int chunk = 0; chunk < 86; ++chunk) {
            e.calc(out.data(), 256, nullptr, 10);
            for (size_t i = 2; i < out.size(); i += 2) {
                steps += std::abs(out[i] - out[i - 2]);
                level += std::abs(out[i]);
            }
        }
        synth.rack.keyOff(e.getNow(), 48, 0, KeySource::Program);
        for (int chunk = 0; chunk < 400; ++chunk) e.calc(out.data(), 256, nullptr, 10);  // the release dies away
        return level > 0.0 ? static_cast<float>(steps / level) : 0.0f;
    }

    test::SynthRack synth;
    std::shared_ptr<ElementViewController> page;
};

TEST_P(EditorXvfbTest, AKnobTurnedOnTheFilterPageMovesItsParameterAndTheSound) {
    float before = 0.0f;
    float brightBefore = 0.0f;
    play({
        Gesture{"press the cutoff knob at its right", aroundKnob(1.57f), Button::Down,
                [&] {
                    before = synth.rack.getParam(kCutoff);
                    brightBefore = brightness();
                },
                nullptr},
        Gesture{"turn it back over the top", aroundKnob(0.0f), Button::Down, nullptr, nullptr},
        Gesture{"to its left", aroundKnob(-1.57f), Button::Down, nullptr, nullptr},
        Gesture{"release", nullptr, Button::Up, nullptr,
                [&] {
                    const float after = synth.rack.getParam(kCutoff);
                    EXPECT_LT(after, before - 0.2f) << "a half turn back lowers the cutoff";
                    EXPECT_FLOAT_EQ(page->control(0)->value(), after);
                    const float brightAfter = brightness();
                    EXPECT_GT(brightBefore, 0.0f) << "the note sounds";
                    EXPECT_GT(brightAfter, 0.0f) << "the note still sounds";
                    EXPECT_LT(brightAfter, 0.8f * brightBefore) << "the lower cutoff darkens the note";
                }},
    });
}

// The matrix page: a source chosen through its picker is written to the program the voice plays.
class MatrixXvfbTest : public test::XvfbPointerTest, public ::testing::WithParamInterface<ui::Idiom> {
protected:
    MatrixXvfbTest() : XvfbPointerTest("OrvoMatrixXvfbTest") { idiom_ = GetParam(); }

    bool didFinishLaunching(ui::Application& app, const ui::LaunchOptions&) override {
        ui::InterfaceRegistry& registry = ui::InterfaceRegistry::shared();
        registerAppBaseClasses(registry);
        registerAppControlsClasses(registry);
        page = std::dynamic_pointer_cast<MatrixViewController>(registry.makeController("MatrixViewController"));
        if (!page) return false;
        page->setRack(&synth.rack);
        app.window().addSubview(page->view());
        page->updateGuiFromParams();
        return page->loadError().empty() && page->srcButton() != nullptr;
    }
    std::vector<float> voiceValues() const {
        std::vector<float> v;
        for (int32_t p = 0; p < kVoiceParamCount; ++p) v.push_back(synth.rack.getParam({p, kVoiceGroup, 0}));
        return v;
    }

    test::SynthRack synth;
    std::shared_ptr<MatrixViewController> page;
};

TEST_P(MatrixXvfbTest, ASourceChosenThroughThePickerReachesTheVoice) {
    std::vector<float> before;
    const auto source = centreOf([this] { return page->srcButton(); });
    // "Expression" is the eleventh source: the third row's third button of the first page.
    const auto expression = centreOf([this] {
        ItemSelectViewController* picker = page->srcSelectViewController();
        return picker != nullptr ? static_cast<const ui::View*>(picker->itemButton(10).get()) : nullptr;
    });
    const auto ok = centreOf([this] {
        ItemSelectViewController* picker = page->srcSelectViewController();
        return picker != nullptr ? static_cast<const ui::View*>(picker->okButton().get()) : nullptr;
    });
    play({
        Gesture{"press the source", source, Button::Down, [&] { before = voiceValues(); }, nullptr},
        Gesture{"release: the picker opens", source, Button::Up, nullptr,
                [this] { ASSERT_NE(page->srcSelectViewController(), nullptr); }},
        Gesture{"press Expression", expression, Button::Down, nullptr, nullptr},
        Gesture{"release", expression, Button::Up, nullptr,
                [&] { EXPECT_EQ(voiceValues(), before) << "nothing is written before OK"; }},
        Gesture{"press OK", ok, Button::Down, nullptr, nullptr},
        Gesture{"release", ok, Button::Up, nullptr,
                [&] {
                    const std::vector<float> after = voiceValues();
                    int changed = 0;
                    for (size_t p = 0; p < after.size(); ++p) {
                        if (after[p] == before[p]) continue;
                        ++changed;
                        EXPECT_FLOAT_EQ(after[p], 0.10f) << "parameter " << p;
                    }
                    EXPECT_EQ(changed, 1) << "one source of the matrix";
                }},
    });
}

INSTANTIATE_TEST_SUITE_P(Idioms, MatrixXvfbTest, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) { return std::string(ui::idiomName(info.param)); });

INSTANTIATE_TEST_SUITE_P(Idioms, EditorXvfbTest, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) { return std::string(ui::idiomName(info.param)); });

}  // namespace
}  // namespace orvo::app
