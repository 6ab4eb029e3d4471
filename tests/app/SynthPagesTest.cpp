// The synth editor's pages on a synthesizer rack: each page made by class name binds the voice
// parameters the editor's table names, its interface file holds its ten controls at both idioms,
// the second filter page's first knob follows the cutoff sync switch, and pictures of every page
// (PNG files under reports/screens/ of the build tree).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include "app/OrvoButton.h"
#include "app/OrvoSwitch.h"
#include "app/SynthPages.h"
#include "app/ViewRegistration.h"
#include "engine/mod/OVSynthParams.h"
#include "platform/ui/Image.h"
#include "platform/ui/controls/InterfaceRegistry.h"
#include "support/SynthRack.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::ui {
// Test names show the idiom by its name.
void PrintTo(Idiom idiom, std::ostream* os) { *os << idiomName(idiom); }
}  // namespace orvo::ui

namespace orvo::app {
namespace {

constexpr int32_t kPageSlots = 10;

// The editor's table of the synth pages: the key each slot edits (null: the slot is empty), all
// of group 0. FilterViewController2's first slot as the page loads, with the sync switch off.
struct PageTable {
    const char* className;
    const char* interfaceName;
    std::array<const char*, kPageSlots> keys;
};

const PageTable kPages[] = {
    {"OscViewController1",
     "OscView1",
     {"Osc1Wave", "Osc1Pitch", "Osc1PW", "OscFM", "OscMix", "Osc2Wave", "Osc2Pitch", "Osc2Detune", "OscRing",
      "NoiseVol"}},
    {"OscViewController2",
     "OscView2",
     {"Osc3OnOff", "Osc3Wave", "Osc3Pitch", "Osc3Detune", "Osc3Volume", "Osc4OnOff", "Osc4Wave", "Osc4Pitch",
      "Osc4Detune", "Osc4Volume"}},
    {"FilterViewController1",
     "FilterView1",
     {"VcfCutOff", "VcfResonance", "VcfType", "VcfKeytrack", "VcfVelocity", "Env2Attack", "Env2Decay", "Env2Sustain",
      "Env2Release", "VcfEnvelope"}},
    {"FilterViewController2",
     "FilterView2",
     {"Vcf2CutOff", "Vcf2Resonance", "Vcf2Type", "Vcf2Keytrack", "Vcf2Velocity", "FilterMode", "FilterPan",
      "CutoffSync", "Vcf2Envelope", "Vcf2Envelope3"}},
    {"ModViewController1",
     "ModView1",
     {"Lfo1Frequence", "Lfo1Wave", "Lfo1Osc1Mod", "Lfo1Osc2Mod", "Lfo1PW1Mod", "Lfo1Delay", "Lfo1Sync", "Lfo1CutOffMod",
      "Lfo1AmpMod", "Lfo1PanMod"}},
    {"ModViewController2",
     "ModView2",
     {"Lfo2Frequence", "Lfo2Wave", "Lfo2Osc12Mod", "Lfo2FMMod", "Lfo2RingMod", "Lfo2Delay", "Lfo2Keymod",
      "Lfo2NoiseMod", "Lfo2OscMixMod", "Lfo2CutOffMod"}},
    {"ModViewController3",
     "ModView3",
     {"Env3Osc1Mod", "Env3Osc2Mod", "Env3NoiseMod", "Env3FMMod", "Env3RingMod", "Env3Attack", "Env3Decay",
      "Env3Sustain", "Env3Release", "Env3VeloAttack"}},
    {"ModViewController4",
     "ModView4",
     {"Lfo3Frequence", "Lfo3Wave", "Lfo3Sync", "Env4Attack", "Env4Decay", "Lfo4Frequence", "Lfo4Wave", "Lfo4Sync",
      "Env4Sustain", "Env4Release"}},
    {"AmpViewController",
     "AmpView",
     {"SynthVolume", "SynthPan", "Glide", nullptr, nullptr, "Env1Attack", "Env1Decay", "Env1Sustain", "Env1Release",
      "Env1VeloAttack"}},
    {"EnvViewController",
     "EnvView",
     {"Env1Attack", "Env1Decay", "Env1Sustain", "Env1Release", "Env1VeloAttack", "Env2Attack", "Env2Decay",
      "Env2Sustain", "Env2Release", "VcfEnvelope"}},
};

void PrintTo(const PageTable& page, std::ostream* os) { *os << page.className; }

// The page's root frame in the editor's frame.
ui::Rect rootFrame(ui::Idiom idiom) {
    return idiom == ui::Idiom::Tablet ? ui::Rect{0, 40, 496, 160} : ui::Rect{0, 40, 480, 200};
}

// A window of an idiom with the page classes registered and a synthesizer rack; the named images
// are those of the window's scale while it lives.
class PageRig {
public:
    explicit PageRig(ui::Idiom idiom, float scale = 1.0f) : ui(idiom, scale) {
        ui::setPreferredImageScale(scale);
        ui::InterfaceRegistry& registry = ui::InterfaceRegistry::shared();
        registerAppBaseClasses(registry);
        registerAppControlsClasses(registry);
        registerSynthPageClasses(registry);
    }
    ~PageRig() { ui::setPreferredImageScale(imageScaleBefore_); }

    // The page of a class as the editor's frame makes it, loaded; null when the class is unknown
    // or not a parameter page.
    std::shared_ptr<ElementViewController> make(const char* className) {
        auto page =
            std::dynamic_pointer_cast<ElementViewController>(ui::InterfaceRegistry::shared().makeController(className));
        if (!page) return nullptr;
        page->setRack(&synth.rack);
        page->view();
        return page;
    }
    const char* keyOf(const ElementViewController& page, int32_t slot) const {
        return synth.rack.getName({page.paramIdx(slot), page.groupIdx(slot), 0});
    }
    float param(int32_t p) const { return synth.rack.getParam({p, 0, 0}); }

    test::UiHarness ui;
    test::SynthRack synth;

private:
    float imageScaleBefore_ = ui::preferredImageScale();
};

std::string pageName(const PageTable& page, ui::Idiom idiom) {
    return std::string(page.className) + "_" + ui::idiomName(idiom);
}

// ---- bindings and interface files, every page at both idioms

class SynthPage : public ::testing::TestWithParam<std::tuple<PageTable, ui::Idiom>> {};

TEST_P(SynthPage, BindsTheTablesKeysForTheCurrentInstrument) {
    const auto& [table, idiom] = GetParam();
    PageRig rig(idiom);
    std::shared_ptr<ElementViewController> page = rig.make(table.className);
    ASSERT_NE(page, nullptr) << table.className << " is not registered as a parameter page";
    EXPECT_EQ(page->interfaceName(), table.interfaceName);
    for (int32_t slot = 0; slot < kPageSlots; ++slot) {
        SCOPED_TRACE(::testing::Message() << table.className << " slot " << slot);
        const char* key = table.keys[static_cast<size_t>(slot)];
        OrvoControl* c = page->control(slot);
        ASSERT_NE(c, nullptr);
        if (key == nullptr) {
            EXPECT_EQ(page->paramIdx(slot), ElementViewController::kUnbound);
            EXPECT_EQ(c->title(), nullptr) << "an empty slot's control is hidden";
            continue;
        }
        const char* bound = rig.keyOf(*page, slot);
        ASSERT_NE(bound, nullptr) << "bound to parameter " << page->paramIdx(slot) << " of group "
                                  << page->groupIdx(slot);
        EXPECT_STREQ(bound, key);
        EXPECT_EQ(page->groupIdx(slot), 0);
        EXPECT_EQ(page->instrumentIdx(slot), ElementViewController::kCurrentInstrument);
        // The control shows the parameter: its label, and a switch exactly for an on/off one.
        const AudioParamAddress a{page->paramIdx(slot), 0, 0};
        EXPECT_STREQ(c->title(), rig.synth.rack.getDisplayName(a));
        const bool onOff = rig.synth.rack.isDiscrete(a) && rig.synth.rack.getSteps(a) == 2;
        EXPECT_EQ(dynamic_cast<OrvoSwitch*>(c) != nullptr, onOff);
        EXPECT_EQ(dynamic_cast<OrvoButton*>(c) != nullptr, !onOff);
        EXPECT_EQ(c->discreteSteps(), rig.synth.rack.isDiscrete(a));
    }
}

TEST_P(SynthPage, InterfaceFileHoldsTenSquareControlsInATransparentPage) {
    const auto& [table, idiom] = GetParam();
    PageRig rig(idiom);
    std::shared_ptr<ElementViewController> page = rig.make(table.className);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->loadError().empty()) << page->loadError();
    const ui::View& root = *page->view();
    EXPECT_EQ(root.frame(), rootFrame(idiom));
    EXPECT_FALSE(root.backgroundColor().has_value()) << "the frame draws the background";
    for (int32_t slot = 0; slot < kPageSlots; ++slot) {
        SCOPED_TRACE(::testing::Message() << table.className << " control" << slot + 1);
        OrvoControl* c = page->control(slot);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->superview(), &root);
        EXPECT_EQ(c->frame().size.width, c->frame().size.height) << "knob and switch artwork is square";
        EXPECT_TRUE(root.bounds().contains(c->frame()));
        for (int32_t other = 0; other < slot; ++other) {
            ASSERT_NE(page->control(other), nullptr);
            EXPECT_FALSE(c->frame().intersects(page->control(other)->frame())) << "overlaps control" << other + 1;
        }
    }
    EXPECT_EQ(page->control(10), nullptr);
    EXPECT_EQ(page->control(11), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Pages, SynthPage,
                         ::testing::Combine(::testing::ValuesIn(kPages),
                                            ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet)),
                         [](const auto& info) { return pageName(std::get<0>(info.param), std::get<1>(info.param)); });

// ---- the second filter page's cutoff knob

class FilterPage2 : public ::testing::Test {
protected:
    void SetUp() override {
        page = rig.make("FilterViewController2");
        ASSERT_NE(page, nullptr);
        rig.ui.add(page->view());
        page->updateGuiFromParams();
        cutoff = page->control(FilterViewController2::kCutoffSlot);
        sync = dynamic_cast<OrvoSwitch*>(page->control(FilterViewController2::kSyncSlot));
        ASSERT_NE(cutoff, nullptr);
        ASSERT_NE(sync, nullptr);
    }
    // The cutoff knob shows parameter p: its address, label, display function and text, its
    // value and continuous steps.
    void expectCutoffKnobShows(int32_t p) {
        const AudioParamAddress a{p, 0, 0};
        EXPECT_STREQ(rig.keyOf(*page, FilterViewController2::kCutoffSlot), rig.synth.rack.getName(a));
        EXPECT_STREQ(cutoff->title(), rig.synth.rack.getDisplayName(a));
        EXPECT_EQ(cutoff->displayFunction(), rig.synth.rack.getDisplayFunction(a));
        EXPECT_FLOAT_EQ(cutoff->value(), rig.param(p));
        char text[OrvoControl::kValueStrSize] = {};
        rig.synth.rack.getDisplayFunction(a)(rig.param(p), text);
        EXPECT_STREQ(cutoff->valueStr(), text);
        EXPECT_FALSE(cutoff->discreteSteps());
    }

    PageRig rig{ui::Idiom::Phone};
    std::shared_ptr<ElementViewController> page;
    OrvoControl* cutoff = nullptr;
    OrvoSwitch* sync = nullptr;
};

TEST_F(FilterPage2, TheSyncSwitchRebindsTheCutoffKnobAtOnce) {
    rig.synth.rack.setParam({kVoiceParamCutoffDelta, 0, 0}, 0.8f);
    page->updateGuiFromParams();
    expectCutoffKnobShows(kVoiceParamVcf2CutOff);

    rig.ui.tap(test::UiHarness::centerOf(*sync));
    ASSERT_FLOAT_EQ(rig.param(kVoiceParamCutoffSync), 1.0f) << "the switch reaches the rack";
    expectCutoffKnobShows(kVoiceParamCutoffDelta);
    // The knob now moves the offset, not filter 2's own cutoff.
    const float ownCutoff = rig.param(kVoiceParamVcf2CutOff);
    page->setValue(0.3f, cutoff);
    EXPECT_FLOAT_EQ(rig.param(kVoiceParamCutoffDelta), 0.3f);
    EXPECT_FLOAT_EQ(rig.param(kVoiceParamVcf2CutOff), ownCutoff);

    rig.ui.tap(test::UiHarness::centerOf(*sync));
    ASSERT_FLOAT_EQ(rig.param(kVoiceParamCutoffSync), 0.0f);
    expectCutoffKnobShows(kVoiceParamVcf2CutOff);
    page->setValue(0.6f, cutoff);
    EXPECT_FLOAT_EQ(rig.param(kVoiceParamVcf2CutOff), 0.6f);
    EXPECT_FLOAT_EQ(rig.param(kVoiceParamCutoffDelta), 0.3f);
}

TEST_F(FilterPage2, ARefreshRebindsTheCutoffKnobByTheVoicesReadingOfTheSwitch) {
    // Values a program may hold; the voice follows filter 1 above 0.01.
    struct Case {
        float sync;
        bool synced;
    };
    const Case cases[] = {{0.0f, false},
                          {0.01f, false},
                          {0.011f, true},
                          {0.3f, true},
                          {1.0f, true},
                          {-1.0f, false},
                          {std::numeric_limits<float>::quiet_NaN(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "CutoffSync " << c.sync);
        ASSERT_EQ(ovCutoffSyncOn(c.sync), c.synced) << "the voice reads the switch otherwise";
        rig.synth.rack.setParam({kVoiceParamCutoffSync, 0, 0}, c.sync);
        page->updateGuiFromParams();
        expectCutoffKnobShows(c.synced ? kVoiceParamCutoffDelta : kVoiceParamVcf2CutOff);
    }
}

TEST_F(FilterPage2, OtherControlsLeaveTheCutoffKnobBound) {
    rig.synth.rack.setParam({kVoiceParamCutoffSync, 0, 0}, 1.0f);
    page->updateGuiFromParams();
    // A program change behind the page's back turns the switch off; moving another control does
    // not rebind, the next refresh does.
    rig.synth.rack.setParam({kVoiceParamCutoffSync, 0, 0}, 0.0f);
    page->setValue(0.4f, page->control(1));
    EXPECT_STREQ(rig.keyOf(*page, FilterViewController2::kCutoffSlot), "CutoffDelta");
    page->updateGuiFromParams();
    EXPECT_STREQ(rig.keyOf(*page, FilterViewController2::kCutoffSlot), "Vcf2CutOff");
}

// ---- pictures of the pages on a plain dark window, at scale 2

class SynthPagesSnapshot : public ::testing::TestWithParam<ui::Idiom> {};

TEST_P(SynthPagesSnapshot, EveryPageDrawsItsBoundControlsOnly) {
    constexpr float kScale = 2.0f;
    const ui::Color dark = ui::Color::rgb255(24, 26, 30);
    PageRig rig(GetParam(), kScale);
    rig.ui.window.setBackgroundColor(dark);
    std::filesystem::create_directories(ORVO_SCREENS_DIR);
    for (const PageTable& table : kPages) {
        SCOPED_TRACE(table.className);
        std::shared_ptr<ElementViewController> page = rig.make(table.className);
        ASSERT_NE(page, nullptr);
        rig.ui.add(page->view());
        page->updateGuiFromParams();
        rig.ui.backend.render(true);
        const std::string path =
            std::string(ORVO_SCREENS_DIR) + "/" + table.interfaceName + "-" + ui::idiomName(GetParam()) + "@2x.png";
        ASSERT_TRUE(rig.ui.backend.writeSnapshot(path)) << path;
        // A bound control draws inside its frame; an empty slot's control draws nothing there.
        const ui::Rgba8 ground = rig.ui.backend.pixelAt({2.0f, 2.0f});
        for (int32_t slot = 0; slot < kPageSlots; ++slot) {
            const OrvoControl* c = page->control(slot);
            ASSERT_NE(c, nullptr);
            const ui::Rect f = c->convertRectToView(c->bounds(), nullptr);
            int drawn = 0;
            for (float x = f.minX() + 2.0f; x < f.maxX() - 2.0f; x += 4.0f)
                for (float y = f.minY() + 2.0f; y < f.maxY() - 2.0f; y += 4.0f)
                    drawn += rig.ui.backend.pixelAt({x, y}) == ground ? 0 : 1;
            if (table.keys[static_cast<size_t>(slot)] == nullptr) {
                EXPECT_EQ(drawn, 0) << "empty slot " << slot << " is drawn";
            } else {
                EXPECT_GT(drawn, 100) << "slot " << slot << " is not drawn";
            }
        }
        page->view()->removeFromSuperview();
    }
}

INSTANTIATE_TEST_SUITE_P(Idioms, SynthPagesSnapshot, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) {
                             return std::string(ui::idiomName(info.param));
                         });

}  // namespace
}  // namespace orvo::app
