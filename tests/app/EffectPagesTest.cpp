// The effect pages and the modulation matrix page on a prepared main screen: their bindings
// against the rack's keys, the delay's sync rebinding, the bypass button against the master
// section's own test, the phaser/flanger/chorus modes, the matrix's pickers and damaged matrix
// values; and pictures of every page at both idioms.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "MainScreenRig.h"
#include "app/DigiButton.h"
#include "app/DigiColor.h"
#include "app/EffectDigiViewController.h"
#include "app/EffectPages.h"
#include "app/EffectSubpages.h"
#include "app/EffectViewController1.h"
#include "app/KVTView.h"
#include "app/MatrixViewController.h"
#include "app/OrvoDigiSlider.h"
#include "app/PFCViewController.h"
#include "engine/fx/OVMaster.h"
#include "engine/mod/ModMatrix.h"
#include "engine/mod/OVSynthParams.h"
#include "engine/synth/ProgramLayout.h"
#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo::app {
namespace {

// Stands in the tests for a damaged stored value. NaN compares false with everything, itself
// included, so the tests that check a stored value was left alone ask std::isnan as well as ==.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The main screen with the effect pages registered; pages are made by class name as the
// editor's frame makes them.
class EffectRig : public MainScreenRig {
public:
    // The defaults give a phone at scale 1, which the tests use except for the pictures; those
    // pass both idioms and a scale of 2.
    explicit EffectRig(ui::Idiom idiom = ui::Idiom::Phone, float scale = 1.0f)
        : MainScreenRig(idiom, 1000, nullptr, scale) {
        // Has to run before the first page() call, because makeController looks the class up by
        // name. The registry is the shared one, so this runs again for each rig built in the same
        // process and must bear the repetition.
        registerEffectPageClasses(ui::InterfaceRegistry::shared());
    }

    // Makes a page and brings it to the state the tests start from. The main controller and the
    // rack are set before view() is called, so that loading can already bind controls and read
    // values; loadError() is asked only after that. Returns null if the class is not made or is no
    // Page. Only EXPECT is possible here, since ASSERT needs a function returning void, so the
    // caller has to check the result before using it.
    template <class Page>
    std::shared_ptr<Page> page(const char* className) {
        auto page = std::dynamic_pointer_cast<Page>(ui::InterfaceRegistry::shared().makeController(className));
        EXPECT_NE(page, nullptr) << className;
        if (!page) return page;
        page->setMainViewController(main.get());
        page->setRack(&rack);
        page->view();
        EXPECT_EQ(page->loadError(), "") << className;
        return page;
    }

    // These four go straight to the rack, past any page. A page that is already open does not have
    // to notice such a write, so the tests follow it with updateGuiFromParams() or with an action
    // that rebinds, such as menu() or setSlot().
    float master(int32_t p) { return rack.getParam({p, kMasterGroup, 0}); }
    void setMaster(int32_t p, float v) { rack.setParam({p, kMasterGroup, 0}, v); }
    float voice(int32_t p) { return rack.getParam({p, kVoiceGroup, 0}); }
    void setVoice(int32_t p, float v) { rack.setParam({p, kVoiceGroup, 0}, v); }
};

// ---- bindings, written out as keys and captions

struct SlotRow {
    // Counts from zero and is the index given to control(), paramIdx() and caption().
    int32_t slot;
    // Compared as text with the rack's name for the bound parameter, so a binding to the wrong
    // parameter shows even if its number looks plausible.
    const char* key;
    const char* caption;  // null: the page has no captions
};

struct PageCase {
    // Also becomes the end of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char* name;
    int32_t menuItem;  // sub-page of the effect frame; -1: the delay page
    // The three modes are spread over 0 to 1: 0 is the phaser, 0.5 the flanger and 1 the chorus.
    float pfcMode;     // stored "PFCMode" (the PFC page only)
    float delaySync;   // stored "DelaySync" (the delay page only)
    // Has to be complete for the page: a slot missing here is required to be unbound on the delay
    // page and hidden on a sub-page.
    std::vector<SlotRow> rows;
};

// The delay page's slots with the two times' keys.
std::vector<SlotRow> delayRows(const char* left, const char* right) {
    // Only slots 0 and 1 depend on the sync switch. Slots 5 and 6 are not listed, so the binding
    // test requires them to be unbound.
    return {{0, left, nullptr},
            {1, right, nullptr},
            {2, "DelayFeedback", nullptr},
            {3, "DelayXFeedback", nullptr},
            {4, "DelayHiCut", nullptr},
            {7, "DelayDecouple", nullptr},
            {8, "DelaySync", nullptr},
            {9, "DelayMix", nullptr}};
}

const std::vector<PageCase>& pageCases() {
    // Built on the first call, so the list is ready when the parameterised suite asks for it,
    // whatever the order in which static objects are initialised.
    static const std::vector<PageCase> cases{
        {"DelayFree", -1, 0.0f, 0.0f, delayRows("DelayLeft", "DelayRight")},
        {"DelaySynced", -1, 0.0f, 1.0f, delayRows("DelayLeftSync", "DelayRightSync")},
        {"Reverb",
         EffectDigiViewController::kReverbItem,
         0.0f,
         0.0f,
         {{0, "ReverbSize", "Size"},
          {1, "ReverbDamp", "Damp"},
          {2, "ReverbWidth", "Wdith"},
          {3, "ReverbDry", "Dry"},
          {4, "ReverbWet", "Wet"}}},
        {"Eq1",
         EffectDigiViewController::kEq1Item,
         0.0f,
         0.0f,
         {{0, "LowShelfFreq", "LowFreq"},
          {1, "LowShelfGain", "LowGain"},
          {3, "HighShelfFreq", "HighFreq"},
          {4, "HighShelfGain", "HighGain"}}},
        {"Eq2",
         EffectDigiViewController::kEq2Item,
         0.0f,
         0.0f,
         {{0, "Peak1Freq", "Pk1Frq"},
          {1, "Peak1Gain", "Pk1Gain"},
          {2, "Peak1Q", "Pk1Q"},
          {3, "Peak2Freq", "Pk2Frq"},
          {4, "Peak2Gain", "Pk2Gain"},
          {5, "Peak2Q", "Pk2Q"}}},
        {"Phaser",
         EffectDigiViewController::kPfcItem,
         0.0f,
         0.0f,
         {{0, "PhaserSpeed", "Speed"},
          {1, "PhaserDepth", "Depth"},
          {2, "PhaserQ", "Color"},
          {3, "PhaserFeedback", "Feed"},
          {4, "PhaserPhase", "Phase"},
          {5, "PhaserDryWet", "Dry/Wet"}}},
        {"Flanger",
         EffectDigiViewController::kPfcItem,
         0.5f,
         0.0f,
         {{0, "FlangerSpeed", "Speed"},
          {1, "FlangerDepth", "Depth"},
          {2, "FlangerPhase", "Phase"},
          {3, "FlangerFeedback", "Feed"},
          {4, "FlangerDryWet", "Dry/Wet"}}},
        {"Chorus",
         EffectDigiViewController::kPfcItem,
         1.0f,
         0.0f,
         {{0, "ChorusSpeed", "Speed"}, {1, "ChorusDepth", "Depth"}}},
        {"Shaper",
         EffectDigiViewController::kShaperItem,
         0.0f,
         0.0f,
         {{2, "DistortionDrive", "Dist"}, {3, "DistortionDryWet", "Dry/Wet"}}},
    };
    return cases;
}

// The centred slots: the bipolar gains and the modulation stages' shaped feedback.
bool isCentredKey(const std::string& key) {
    // Works in both directions: the binding test compares the result with isCentered() for each
    // captioned row, so a slider whose key is not named here must not be centred. A new bipolar
    // parameter has to be added to this list.
    return key == "LowShelfGain" || key == "HighShelfGain" || key == "Peak1Gain" || key == "Peak2Gain" ||
           key == "PhaserFeedback" || key == "FlangerFeedback";
}

class PageBindings : public ::testing::TestWithParam<PageCase> {};

// Checks a page from two sides: the listed slots must have the right key, group, caption and
// slider style and be visible, and then the remaining slots must be unbound or hidden. The second
// half is what catches a control left over from another mode.
TEST_P(PageBindings, BindTheListedMasterKeysAndShowOnlyThem) {
    const PageCase& c = GetParam();
    EffectRig rig;
    // Stored before the page exists, so the bindings seen below come from what the page reads out
    // of the rack, with no mode button or switch touched.
    rig.setMaster(kMasterParamPFCMode, c.pfcMode);
    rig.setMaster(kMasterParamDelaySync, c.delaySync);
    // Only borrowed. The owners are declared next to it, outside the branches, so that the page is
    // still alive in the loops below.
    ElementViewController* page = nullptr;
    std::shared_ptr<EffectViewController1> delay;
    std::shared_ptr<EffectDigiViewController> frame;
    if (c.menuItem < 0) {
        // If the page could not be made, the pointer stays null and the check after the branches
        // ends the test. The other branch must check at once, because it calls menu() on the
        // frame.
        delay = rig.page<EffectViewController1>("EffectViewController1");
        page = delay.get();
    } else {
        frame = rig.page<EffectDigiViewController>("EffectDigiViewController");
        ASSERT_NE(frame, nullptr);
        frame->menu(c.menuItem);
        page = frame->subview(c.menuItem);
    }
    ASSERT_NE(page, nullptr);
    std::vector<bool> listed(ElementViewController::kSlots, false);
    for (const SlotRow& row : c.rows) {
        listed[static_cast<size_t>(row.slot)] = true;
        ASSERT_GE(page->paramIdx(row.slot), 0) << c.name << " slot " << row.slot;
        EXPECT_EQ(page->groupIdx(row.slot), kMasterGroup) << c.name << " slot " << row.slot;
        EXPECT_EQ(page->instrumentIdx(row.slot), ElementViewController::kCurrentInstrument);
        EXPECT_STREQ(rig.rack.getName({page->paramIdx(row.slot), kMasterGroup, 0}), row.key)
            << c.name << " slot " << row.slot;
        OrvoControl* control = page->control(row.slot);
        ASSERT_NE(control, nullptr) << c.name << " slot " << row.slot;
        EXPECT_FALSE(control->isHidden()) << c.name << " slot " << row.slot;
        // The delay rows end here; what follows holds for the sub-pages of the effect frame, where
        // each row has a caption.
        if (row.caption == nullptr) continue;
        auto* sub = dynamic_cast<EffectSubviewController*>(page);
        ASSERT_NE(sub, nullptr);
        ASSERT_NE(sub->caption(row.slot), nullptr);
        EXPECT_STREQ(sub->caption(row.slot)->digiTitle(), row.caption) << c.name << " slot " << row.slot;
        EXPECT_FALSE(sub->caption(row.slot)->isHidden());
        EXPECT_FALSE(sub->caption(row.slot)->hasFrame());
        // The centred flag belongs to the slider inside the digital control, so the control has to
        // be an OrvoDigiSlider before it can be asked.
        auto* slider = dynamic_cast<OrvoDigiSlider*>(control);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->slider()->isCentered(), isCentredKey(row.key)) << c.name << " " << row.key;
    }
    for (int32_t slot = 0; slot < ElementViewController::kSlots; ++slot) {
        if (listed[static_cast<size_t>(slot)]) continue;
        OrvoControl* control = page->control(slot);
        if (c.menuItem < 0) {
            // On the delay page an unlisted slot only has to be without a parameter; whether a
            // control stands there is not looked at.
            EXPECT_EQ(page->paramIdx(slot), ElementViewController::kUnbound) << c.name << " slot " << slot;
            continue;
        }
        // A sub-page hides what it does not edit, with the caption.
        if (control != nullptr) {
            EXPECT_TRUE(control->isHidden()) << c.name << " slot " << slot;
        }
        // The cast needs no check of its own: each sub-page case has at least one captioned row,
        // so the first loop has already asserted it for this page.
        auto* sub = dynamic_cast<EffectSubviewController*>(page);
        if (sub->caption(slot) != nullptr) {
            EXPECT_TRUE(sub->caption(slot)->isHidden()) << c.name << " slot " << slot;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, PageBindings, ::testing::ValuesIn(pageCases()),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// ---- the delay page

TEST(DelayPage, TheSyncSwitchRebindsTheTimesAtOnceBothWays) {
    EffectRig rig;
    auto page = rig.page<EffectViewController1>("EffectViewController1");
    ASSERT_NE(page, nullptr);
    OrvoControl* sync = page->control(EffectViewController1::kSyncSlot);
    ASSERT_NE(sync, nullptr);
    const AudioParamDisplayFunction freeDisplay = rig.rack.getDisplayFunction({kMasterParamDelayLeft, kMasterGroup, 0});
    const AudioParamDisplayFunction syncDisplay =
        rig.rack.getDisplayFunction({kMasterParamDelayLeftSync, kMasterGroup, 0});
    // The checks below tell the two states apart by display function, which would prove nothing if
    // both parameters had the same one.
    ASSERT_NE(freeDisplay, syncDisplay);
    for (int round = 0; round < 2; ++round) {
        // The switch reports as the user's touch does.
        page->setValue(1.0f, sync);
        EXPECT_GT(rig.master(kMasterParamDelaySync), 0.5f);
        for (int32_t slot : {0, 1}) {
            OrvoControl* knob = page->control(slot);
            EXPECT_EQ(page->paramIdx(slot), slot == 0 ? kMasterParamDelayLeftSync : kMasterParamDelayRightSync);
            EXPECT_TRUE(knob->discreteSteps()) << "round " << round << " slot " << slot;
            EXPECT_EQ(knob->numSteps(), 14);
            EXPECT_EQ(knob->displayFunction(), syncDisplay);
        }
        page->setValue(0.0f, sync);
        for (int32_t slot : {0, 1}) {
            OrvoControl* knob = page->control(slot);
            EXPECT_EQ(page->paramIdx(slot), slot == 0 ? kMasterParamDelayLeft : kMasterParamDelayRight);
            // A free time must turn continuous again; the step setting made for the synced time
            // does not belong to the new parameter.
            EXPECT_FALSE(knob->discreteSteps()) << "round " << round << " slot " << slot << " kept its steps";
            EXPECT_EQ(knob->displayFunction(), freeDisplay);
            // The knob has to show the free time stored in the rack, not the position it had for
            // the synced time.
            EXPECT_FLOAT_EQ(knob->value(), rig.master(page->paramIdx(slot)));
        }
    }
    // The switch's own test of the delay: just above 0.01 is synced.
    rig.setMaster(kMasterParamDelaySync, 0.011f);
    // The store above went past the page, so this refresh has to do the rebinding that the switch
    // otherwise causes.
    page->updateGuiFromParams();
    EXPECT_EQ(page->paramIdx(0), kMasterParamDelayLeftSync);
    // NaN has to count as free. The step before left the page synced, so the check cannot pass
    // merely because nothing was rebound.
    rig.setMaster(kMasterParamDelaySync, kNaN);
    page->updateGuiFromParams();
    EXPECT_EQ(page->paramIdx(0), kMasterParamDelayLeft);
}

// ---- the effect frame

TEST(EffectFrame, OpensOnTheReverbWithItsButtonInverse) {
    // No menu() call comes before the first checks: the sub-page, its place in the frame and the
    // lit button must all result from loading the frame.
    EffectRig rig;
    auto frame = rig.page<EffectDigiViewController>("EffectDigiViewController");
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->lastViewController(), nullptr);
    EXPECT_NE(dynamic_cast<ReverbViewController*>(frame->lastViewController()), nullptr);
    EXPECT_EQ(frame->lastViewController()->view()->superview(), frame->view().get());
    EXPECT_FLOAT_EQ(frame->lastViewController()->view()->frame().origin.y, EffectDigiViewController::kSubviewY);
    // In the order of the menu items. The loop indexes this array up to kMenuItems, so a new menu
    // item needs a title here too.
    const char* titles[] = {"Reverb", "EQ1", "EQ2", "Mods", "Shaper"};
    for (int32_t i = 0; i < EffectDigiViewController::kMenuItems; ++i) {
        ASSERT_NE(frame->menuButton(i), nullptr);
        EXPECT_STREQ(frame->menuButton(i)->digiTitle(), titles[i]);
        EXPECT_EQ(frame->menuButton(i)->isInverse(), i == EffectDigiViewController::kReverbItem) << titles[i];
    }
    EXPECT_STREQ(frame->bypassButton()->digiTitle(), "Bypass");
    EXPECT_EQ(frame->getBypassParam(), kMasterParamReverbBypass);
    // Another item replaces the sub-page and moves the light; the first page is kept.
    EffectSubviewController* reverb = frame->lastViewController();
    frame->menu(EffectDigiViewController::kShaperItem);
    EXPECT_EQ(reverb->view()->superview(), nullptr);
    EXPECT_FALSE(frame->menuButton(EffectDigiViewController::kReverbItem)->isInverse());
    EXPECT_TRUE(frame->menuButton(EffectDigiViewController::kShaperItem)->isInverse());
    frame->menu(EffectDigiViewController::kReverbItem);
    EXPECT_EQ(frame->lastViewController(), reverb);
}

TEST(EffectFrame, BothEqualiserPagesToggleTheOneEqualiserBypass) {
    EffectRig rig;
    auto frame = rig.page<EffectDigiViewController>("EffectDigiViewController");
    ASSERT_NE(frame, nullptr);
    rig.setMaster(kMasterParamEQBypass, 0.0f);
    frame->menu(EffectDigiViewController::kEq1Item);
    // There is no sender, so the parameter to toggle has to come from the sub-page on show.
    frame->bypass(nullptr);
    EXPECT_FLOAT_EQ(rig.master(kMasterParamEQBypass), 1.0f);
    frame->menu(EffectDigiViewController::kEq2Item);
    EXPECT_TRUE(frame->bypassButton()->isInverse()) << "EQ2 shows the bypass set on EQ1";
    frame->bypass(nullptr);
    EXPECT_FLOAT_EQ(rig.master(kMasterParamEQBypass), 0.0f);
    EXPECT_FALSE(frame->bypassButton()->isInverse());
    EXPECT_FLOAT_EQ(rig.master(kMasterParamReverbBypass), 0.0f) << "the reverb's bypass is its own";
}

struct BypassCase {
    float stored;
    bool bypassed;  // as the master section treats the stored value
};

class BypassButton : public ::testing::TestWithParam<BypassCase> {};

// Takes each menu item in turn, stores the value, and compares the button with the master
// section's own test before and after a press. The button must follow what is heard and not the
// raw number.
TEST_P(BypassButton, ShowsWhatIsHeardAndAPressAlwaysChangesIt) {
    const BypassCase& c = GetParam();
    EffectRig rig;
    auto frame = rig.page<EffectDigiViewController>("EffectDigiViewController");
    ASSERT_NE(frame, nullptr);
    for (int32_t item = 0; item < EffectDigiViewController::kMenuItems; ++item) {
        frame->menu(item);
        const int32_t param = frame->getBypassParam();
        rig.setMaster(param, c.stored);
        frame->updateGuiFromParams();
        // Checks the table itself against the master section, so the expectation in the next line
        // cannot drift away from what the engine does.
        ASSERT_EQ(OVMaster::isBypassed(rig.master(param)), c.bypassed) << c.stored;
        EXPECT_EQ(frame->bypassButton()->isInverse(), c.bypassed) << "item " << item << " at " << c.stored;
        // A press has to flip the state from any stored value. Writing one minus the value would
        // not do: 0.5 would stay 0.5 and remain bypassed, and NaN would stay NaN and remain
        // unbypassed.
        frame->bypass(nullptr);
        EXPECT_EQ(OVMaster::isBypassed(rig.master(param)), !c.bypassed) << "item " << item << " at " << c.stored;
        EXPECT_EQ(frame->bypassButton()->isInverse(), !c.bypassed);
        // The two equaliser items share one parameter, so it is put back and each item begins with
        // its bypass off.
        rig.setMaster(param, 0.0f);
    }
}

// The limit is 0.5 and belongs to the bypassed side: 0.49 is heard, 0.5 is not. The values outside
// 0 to 1 follow the same comparison, so -3 is heard and 7 is bypassed, while NaN counts as heard.
INSTANTIATE_TEST_SUITE_P(Values, BypassButton,
                         ::testing::Values(BypassCase{0.49f, false}, BypassCase{0.5f, true}, BypassCase{0.51f, true},
                                           BypassCase{kNaN, false}, BypassCase{-3.0f, false}, BypassCase{7.0f, true}));

TEST(EffectFrame, BypassWithoutASubPageDoesNothing) {
    EffectRig rig;
    auto frame = rig.page<EffectDigiViewController>("EffectDigiViewController");
    ASSERT_NE(frame, nullptr);
    // Takes the sub-page away as a menu change does, but puts no new one in its place, which
    // leaves the frame without a bypass parameter.
    frame->cleanBeforeMenu();
    EXPECT_EQ(frame->getBypassParam(), EffectDigiViewController::kNoBypass);
    // Four parameters for five menu items, as both equaliser pages use the same one. Each is
    // expected to be 0 in a fresh rack, so any write by the press would show.
    const int32_t bypasses[] = {kMasterParamReverbBypass, kMasterParamEQBypass, kMasterParamPFCBypass,
                                kMasterParamShaperBypass};
    frame->bypass(nullptr);
    for (int32_t p : bypasses) EXPECT_FLOAT_EQ(rig.master(p), 0.0f);
    EXPECT_FALSE(frame->bypassButton()->isInverse());
}

// ---- the phaser/flanger/chorus page

TEST(PfcPage, ModeButtonsRebindAndHideWhatTheModeDoesNotUse) {
    EffectRig rig;
    // The middle mode is stored first, so the opening checks fail if the page merely starts in its
    // first mode.
    rig.setMaster(kMasterParamPFCMode, 0.5f);
    auto frame = rig.page<EffectDigiViewController>("EffectDigiViewController");
    ASSERT_NE(frame, nullptr);
    frame->menu(EffectDigiViewController::kPfcItem);
    auto* pfc = dynamic_cast<PFCViewController*>(frame->lastViewController());
    ASSERT_NE(pfc, nullptr);
    EXPECT_EQ(frame->getBypassParam(), kMasterParamPFCBypass);
    ASSERT_TRUE(pfc->phaserButton() && pfc->flangerButton() && pfc->chorusButton());
    EXPECT_STREQ(pfc->phaserButton()->digiTitle(), "Phaser");
    EXPECT_STREQ(pfc->flangerButton()->digiTitle(), "Flanger");
    EXPECT_STREQ(pfc->chorusButton()->digiTitle(), "Chorus");
    // Takes outlet numbers, which count from 1, while control slots count from 0: outlet 6 is slot
    // 5.
    const auto shown = [&](int32_t outlet) { return !pfc->control(outlet - 1)->isHidden(); };
    // In the order phaser, flanger, chorus. Comparing all three together shows that the old button
    // was released as well as the new one marked.
    const auto dark = [&] {
        return std::vector<bool>{pfc->phaserButton()->isDark(), pfc->flangerButton()->isDark(),
                                 pfc->chorusButton()->isDark()};
    };
    EXPECT_EQ(pfc->mode(), PFCViewController::kFlanger);
    EXPECT_EQ(dark(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(pfc->paramIdx(0), kMasterParamFlangerSpeed);
    // The flanger has five parameters, so the last slider is hidden and the fifth, its Dry/Wet, is
    // still there.
    EXPECT_FALSE(shown(6));
    EXPECT_TRUE(shown(5));

    // The chorus uses the fewest sliders, two of the six. Going from here to the phaser, which
    // uses all six, proves that sliders and captions once hidden come back.
    pfc->chorus(nullptr);
    EXPECT_FLOAT_EQ(rig.master(kMasterParamPFCMode), 1.0f);
    EXPECT_EQ(dark(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(pfc->paramIdx(0), kMasterParamChorusSpeed);
    for (int32_t outlet : {1, 2}) EXPECT_TRUE(shown(outlet)) << outlet;
    for (int32_t outlet : {3, 4, 5, 6}) {
        EXPECT_FALSE(shown(outlet)) << outlet;
        EXPECT_TRUE(pfc->caption(outlet - 1)->isHidden()) << outlet;
    }

    pfc->phaser(nullptr);
    EXPECT_FLOAT_EQ(rig.master(kMasterParamPFCMode), 0.0f);
    EXPECT_EQ(dark(), (std::vector<bool>{true, false, false}));
    for (int32_t outlet = 1; outlet <= 6; ++outlet) {
        EXPECT_TRUE(shown(outlet)) << outlet;
        EXPECT_FALSE(pfc->caption(outlet - 1)->isHidden()) << outlet;
    }
    EXPECT_EQ(pfc->paramIdx(5), kMasterParamPhaserDryWet);
    // The loaded value is the rack's.
    EXPECT_FLOAT_EQ(pfc->control(5)->value(), rig.master(kMasterParamPhaserDryWet));

    pfc->flanger(nullptr);
    EXPECT_FLOAT_EQ(rig.master(kMasterParamPFCMode), 0.5f);
    EXPECT_EQ(pfc->mode(), PFCViewController::kFlanger);
}

// A stored mode that matches none of the three values must show the mode the engine plays for it:
// NaN and -2 give the phaser, 7 and infinity the chorus.
TEST(PfcPage, AStoredModeOutsideTheTableShowsTheModeThatPlays) {
    struct Case {
        float stored;
        OVMaster::ModulationMode playing;
    };
    for (const Case c : {Case{kNaN, OVMaster::ModulationMode::kPhaser}, Case{-2.0f, OVMaster::ModulationMode::kPhaser},
                         Case{7.0f, OVMaster::ModulationMode::kChorus},
                         Case{std::numeric_limits<float>::infinity(), OVMaster::ModulationMode::kChorus}}) {
        // A new rig for each value, with the mode stored before the page is made, so no mode shown
        // earlier can influence the result.
        EffectRig rig;
        rig.setMaster(kMasterParamPFCMode, c.stored);
        auto pfc = rig.page<PFCViewController>("PFCViewController");
        ASSERT_NE(pfc, nullptr);
        ASSERT_EQ(OVMaster::modulationMode(c.stored), c.playing);
        // Compares plain numbers, so the page's mode constants have to keep the same numbering as
        // OVMaster::ModulationMode.
        EXPECT_EQ(pfc->mode(), static_cast<int32_t>(c.playing)) << c.stored;
        // One flag is enough because the cases lead only to the phaser or the chorus; the flanger
        // button must stay unmarked in all of them.
        const bool chorus = c.playing == OVMaster::ModulationMode::kChorus;
        EXPECT_EQ(pfc->phaserButton()->isDark(), !chorus) << c.stored;
        EXPECT_EQ(pfc->chorusButton()->isDark(), chorus) << c.stored;
        EXPECT_FALSE(pfc->flangerButton()->isDark()) << c.stored;
        EXPECT_EQ(pfc->paramIdx(0), chorus ? kMasterParamChorusSpeed : kMasterParamPhaserSpeed) << c.stored;
        EXPECT_TRUE(std::isnan(rig.master(kMasterParamPFCMode)) || rig.master(kMasterParamPFCMode) == c.stored)
            << "showing the page writes nothing";
    }
}

// ---- the matrix page

class MatrixPage : public ::testing::Test {
protected:
    void SetUp() override {
        // The program as a reset leaves it: every voice parameter at its default.
        for (int32_t p = 0; p < kVoiceParamCount; ++p) rig.setVoice(p, rig.rack.getDefaultValue({p, kVoiceGroup, 0}));
        // Made after the defaults are stored, so the page loads them and needs no refresh. If the
        // check below fails, the test body is not run, so the tests can use page without checking
        // it.
        page = rig.page<MatrixViewController>("MatrixViewController");
        ASSERT_NE(page, nullptr);
    }
    // Opens the source picker as a touch on its button would, by passing that button as the
    // sender, and returns the picker. The caller has to end it with ok() or cancel().
    ItemSelectViewController* openSource() {
        page->setSrc(page->srcButton());
        return page->srcSelectViewController();
    }

    // Declared before the page and so destroyed after it: the page holds pointers to the rig's
    // rack and main controller.
    EffectRig rig;
    std::shared_ptr<MatrixViewController> page;
};

// A source or destination is stored as its table index divided by 100. LFO 3 is index 2 and Off is
// index 0, and an amount of 0.5 is the middle of a centred slider.
TEST_F(MatrixPage, TheDefaultProgramShowsLfo3ToNothingWithCentredAmounts) {
    EXPECT_EQ(page->slotIdx(), 0);
    EXPECT_TRUE(page->slotButton(0)->isInverse());
    EXPECT_FALSE(page->slotButton(1)->isInverse());
    EXPECT_STREQ(page->srcButton()->digiTitle(), "LFO 3");
    for (int32_t d = 0; d < MatrixViewController::kDestinations; ++d) {
        EXPECT_STREQ(page->dstButton(d)->digiTitle(), "Off") << d;
        OrvoDigiSlider* slider = page->dstSlider(d);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(page->control(d), slider) << "the sliders are control slots 0..2";
        EXPECT_EQ(page->paramIdx(d), ovMatAmountParam(0, d));
        EXPECT_FLOAT_EQ(slider->value(), 0.5f) << d;
        EXPECT_TRUE(slider->slider()->isCentered());
        EXPECT_FALSE(slider->slider()->isVertical());
    }
}

// Follows one choice from touch to stored value: the picker takes the place of the page's own
// controls, item() marks an entry, ok() writes it, and the page returns with the new name.
TEST_F(MatrixPage, ChoosingExpressionWritesATenthAndShowsIt) {
    ItemSelectViewController* picker = openSource();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(page->guiView()->isHidden());
    EXPECT_EQ(picker->view()->superview(), page->view().get());
    EXPECT_FLOAT_EQ(picker->view()->frame().origin.y, MatrixViewController::kPickerY);
    EXPECT_EQ(picker->itemCount(), kOVMatSrcCount);
    EXPECT_EQ(picker->itemIdx(), 2) << "opens on the current choice, LFO 3";
    EXPECT_STREQ(picker->itemLabel()->digiTitle(), "Set Source:");
    EXPECT_STREQ(picker->itemButton(10)->digiTitle(), "Expression");
    // OK can be touched: the page holds the whole picker while it is open.
    const ui::Point okCentre = picker->view()->frame().origin + picker->okButton()->frame().center();
    // The button's frame is relative to the picker, so the picker's origin was added to get a
    // point in the page. The hit only works if the page has grown to contain the picker down to
    // its buttons.
    EXPECT_EQ(page->view()->hitTest(okCentre), picker->okButton().get());
    // Taken while the picker is open, to be compared with the height after it has closed.
    const float height = page->view()->frame().size.height;
    picker->item(picker->itemButton(10).get());
    // Only this call writes. Expression is item 10, and 10 / 100 gives the 0.1 expected below.
    picker->ok();
    EXPECT_FLOAT_EQ(rig.voice(ovMatSrcParam(0)), 0.1f);
    EXPECT_STREQ(page->srcButton()->digiTitle(), "Expression");
    EXPECT_FALSE(page->guiView()->isHidden());
    EXPECT_EQ(picker->view()->superview(), nullptr);
    EXPECT_LT(page->view()->frame().size.height, height) << "the page is back to its own height";
}

TEST_F(MatrixPage, CancelWritesNothingAndShowsThePageAgain) {
    page->setDest(page->dstButton(1));
    ItemSelectViewController* picker = page->dstSelectViewController();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->itemCount(), kOVMatDstCount);
    EXPECT_EQ(page->lastParamIdx(), ovMatDstParam(0, 1));
    // Chooses an entry on a later page of the list, so something other than Off is marked when
    // cancel() comes. The stored value must still be 0, the index of Off.
    picker->page(2);
    picker->item(picker->itemButton(3).get());
    picker->cancel();
    EXPECT_FLOAT_EQ(rig.voice(ovMatDstParam(0, 1)), 0.0f);
    EXPECT_STREQ(page->dstButton(1)->digiTitle(), "Off");
    EXPECT_FALSE(page->guiView()->isHidden());
}

// Sends each entry of the destination table through picker, rack and name and back again, so a
// rounding error at a single index would be found.
TEST_F(MatrixPage, EveryDestinationRoundTripsThroughItsStoredValue) {
    for (int item = 0; item < kOVMatDstCount; ++item) {
        page->setDest(page->dstButton(2));
        ItemSelectViewController* picker = page->dstSelectViewController();
        ASSERT_NE(picker, nullptr);
        // The list is shown in pages, so an item number is split into the page, by division, and
        // the button on that page, by the remainder.
        picker->page(item / ItemSelectViewController::kItemsPerPage);
        picker->item(picker->itemButton(item % ItemSelectViewController::kItemsPerPage).get());
        picker->ok();
        const float stored = rig.voice(ovMatDstParam(0, 2));
        // Compared without tolerance: item 7 must be stored as exactly the float that 7 / 100
        // gives. The next check turns that float back into the index.
        EXPECT_EQ(stored, static_cast<float>(item) / 100.0f) << item;
        EXPECT_EQ(ovMatIndexFromValue(stored, kOVMatDstCount), item) << item;
        EXPECT_STREQ(page->dstButton(2)->digiTitle(), OVMatDstNames[item]) << item;
        // Opened again, the picker stands on the stored choice.
        page->setDest(page->dstButton(2));
        EXPECT_EQ(picker->itemIdx(), item);
        // Closes the picker without writing, so the next round opens it anew from the page.
        picker->cancel();
    }
}

TEST_F(MatrixPage, SlotThreeBindsTheSlidersToItsAmounts) {
    // Stored before the slot is chosen, so the slider can show 0.25 only if choosing the slot
    // loads the value from the rack as well as binding it.
    rig.setVoice(126, 0.25f);
    page->setSlot(page->slotButton(2));
    EXPECT_EQ(page->slotIdx(), 2);
    EXPECT_TRUE(page->slotButton(2)->isInverse());
    EXPECT_FALSE(page->slotButton(0)->isInverse());
    for (int32_t d = 0; d < 3; ++d) {
        // The numbers are written out instead of taken from the ovMat functions, so a shift in the
        // parameter layout fails here. The third slot has its source at 122, its first destination
        // at 123 and its amounts at 126 to 128.
        EXPECT_EQ(page->paramIdx(d), 126 + d);
        EXPECT_EQ(page->groupIdx(d), kVoiceGroup);
    }
    EXPECT_FLOAT_EQ(page->dstSlider(0)->value(), 0.25f);
    EXPECT_EQ(page->getSrcParamIdx(), 122);
    EXPECT_EQ(page->getDestParamIdx(page->dstButton(0)), 123);
    // A sender that is no slot button keeps the slot.
    page->setSlot(page->srcButton());
    EXPECT_EQ(page->slotIdx(), 2);
}

// The same stored value goes into a source and a destination, whose tables differ in length. For
// example 0.1149 is 11.49 hundredths and comes to index 11, which is a destination but lies just
// past the last source, Expression at 10. 0.33 is past the end of both.
TEST_F(MatrixPage, ValuesOutsideTheTablesShowADashAndWriteNothing) {
    struct Case {
        float stored;     // in the source and the first destination
        const char* src;  // the names shown
        const char* dst;
    };
    const char* dash = MatrixViewController::kNoName;
    for (const Case c :
         {Case{0.9f, dash, dash}, Case{-0.19f, dash, dash}, Case{kNaN, dash, dash}, Case{0.1149f, dash, "Lfo4 Amnt"},
          Case{0.33f, dash, dash}, Case{std::numeric_limits<float>::infinity(), dash, dash}}) {
        rig.setVoice(ovMatSrcParam(0), c.stored);
        rig.setVoice(ovMatDstParam(0, 0), c.stored);
        page->updateGuiFromParams();
        EXPECT_STREQ(page->srcButton()->digiTitle(), c.src) << c.stored;
        EXPECT_STREQ(page->dstButton(0)->digiTitle(), c.dst) << c.stored;
        ItemSelectViewController* picker = openSource();
        ASSERT_NE(picker, nullptr);
        // With no valid choice to stand on, the picker opens on its first entry. That must not
        // count as a choice, so after cancel() the source is read back and has to be the odd value
        // still.
        EXPECT_EQ(picker->itemIdx(), 0) << c.stored;
        picker->cancel();
        const float after = rig.voice(ovMatSrcParam(0));
        EXPECT_TRUE(after == c.stored || (std::isnan(after) && std::isnan(c.stored))) << c.stored;
    }
}

// ---- pictures of the pages (PNG files under reports/screens/ of the build tree)

struct SnapshotCase {
    // Serves as the start of the picture's file name and of the test's name, so it must be unique
    // among the cases.
    const char* file;
    const char* className;
    int32_t menuItem;  // of the effect frame; -1 none
    // Chooses only the ground put behind the page; the page draws itself the same way in either
    // case.
    bool digital;      // drawn in the digital look
};

// Each page is drawn once for each idiom: two idioms and seven cases make fourteen pictures.
class EffectPageSnapshot : public ::testing::TestWithParam<std::tuple<ui::Idiom, SnapshotCase>> {};

TEST_P(EffectPageSnapshot, DrawsThePage) {
    const auto& [idiom, c] = GetParam();
    constexpr float kScale = 2.0f;
    EffectRig rig(idiom, kScale);
    // Asked for by the base class, since the cases name three different controllers. Only the
    // effect frame is cast further, to choose its sub-page.
    auto page = rig.page<ElementViewController>(c.className);
    ASSERT_NE(page, nullptr);
    if (c.menuItem >= 0) {
        auto* frame = dynamic_cast<EffectDigiViewController*>(page.get());
        ASSERT_NE(frame, nullptr);
        frame->menu(c.menuItem);
    }
    // One size for each idiom holds for all the pages, the matrix included.
    const ui::Rect f = page->view()->frame();
    EXPECT_FLOAT_EQ(f.size.width, idiom == ui::Idiom::Tablet ? 496.0f : 480.0f) << c.file;
    EXPECT_FLOAT_EQ(f.size.height, idiom == ui::Idiom::Tablet ? 160.0f : 200.0f) << c.file;
    // The editor's frame draws the ground; here a plain one: dark under the knobs, the display's
    // colour under the digital look.
    auto ground = std::make_shared<ui::View>(f);
    ground->setBackgroundColor(c.digital ? DigiColor::backgroundColor() : ui::Color::rgb255(24, 24, 28));
    // Added before the page so that it lies behind it; it has the page's own frame and so covers
    // the same area.
    rig.ui.window.addSubview(ground);
    rig.ui.window.addSubview(page->view());
    rig.ui.backend.render(true);
    // Does nothing if the directory is already there, so the tests can run in any order.
    std::filesystem::create_directories(ORVO_SCREENS_DIR);
    // The idiom is part of the name, as otherwise the second idiom would overwrite the first one's
    // picture.
    const std::string file = std::string(ORVO_SCREENS_DIR) + "/" + c.file + "-" + ui::idiomName(idiom) + "@2x.png";
    ASSERT_TRUE(rig.ui.backend.writeSnapshot(file)) << file;
    // The picture is not compared with a reference. An almost empty page compresses to a very
    // small PNG, so the lower limit on the size catches a page that drew next to nothing.
    EXPECT_GT(std::filesystem::file_size(file), 5000u);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, EffectPageSnapshot,
    ::testing::Combine(::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                       ::testing::Values(SnapshotCase{"EffectView1", "EffectViewController1", -1, false},
                                         SnapshotCase{"ReverbView", "EffectDigiViewController", 0, true},
                                         SnapshotCase{"Eq1View", "EffectDigiViewController", 1, true},
                                         SnapshotCase{"Eq2View", "EffectDigiViewController", 2, true},
                                         SnapshotCase{"PFCView", "EffectDigiViewController", 3, true},
                                         SnapshotCase{"ShaperView", "EffectDigiViewController", 4, true},
                                         SnapshotCase{"MatrixView", "MatrixViewController", -1, true})),
    [](const ::testing::TestParamInfo<std::tuple<ui::Idiom, SnapshotCase>>& info) {
        // Joins the two names without the hyphen and the scale mark of the picture's file name,
        // because test names may hold only letters, digits and underscores.
        return std::string(std::get<1>(info.param).file) + ui::idiomName(std::get<0>(info.param));
    });

}  // namespace
}  // namespace orvo::app
