// Tests of the parameter page base: slot binding, the four control calls and the refresh, on a
// real instrument rack.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <vector>

#include "app/ViewRegistration.h"
#include "app/ElementViewController.h"
#include "app/InstrumentDelegate.h"
#include "app/OrvoButton.h"
#include "engine/fx/OVMasterParams.h"
#include "engine/mod/OVArpeggioParams.h"
#include "engine/mod/OVSynthParams.h"
#include "engine/render/AudioEngine.h"
#include "engine/render/AudioInstrument.h"
#include "engine/synth/ProgramLayout.h"
#include "host/rack/AudioRack.h"
#include "platform/ui/controls/InterfaceFile.h"
#include "platform/ui/controls/InterfaceRegistry.h"

using namespace orvo;

namespace {

namespace fs = std::filesystem;
using orvo::app::BaseViewController;
using orvo::app::ElementViewController;
using orvo::app::InstrumentDelegate;
using orvo::app::OrvoControl;
using orvo::ui::Rect;

constexpr int32_t kGroup = 0;  // the synth voice group

// Stands in for a main screen that can tell the instrument. The tests change current while the
// page is bound, so a page that kept an earlier answer instead of asking again would fail them.
class MainWithInstrument : public BaseViewController, public InstrumentDelegate {
public:
    int32_t current = 0;
    int32_t getInstrument() override { return current; }
};

// Fixture with a real rack and engine, three woken controls and a page that has its rack but no
// view yet. A test picks its parameters by kind, calls load() to put controls into slots, then
// binds slots with setControlIdx.
class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number keeps test processes running at the same time out of each other's
        // folder, which TearDown deletes whole.
        dir = fs::temp_directory_path() / ("app_page_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        rack.setResourceDir(dir.string());
        rack.setEngine(&engine);
        rack.setCountPerformer(3);
        rack.setInstruments(0, 0, kMaxInstruments);
        for (int32_t p = 0; p < 3; ++p) rack.initPerformer(p, 0, 0, 128);
        for (auto& c : ctl) {
            c = std::make_shared<OrvoControl>(Rect{0, 0, 80, 96});
            // Controls built in code do not pass through the interface loader, so the wake-up call
            // it would make is made here by hand.
            c->awakeFromNib();
        }
        page = std::make_shared<ElementViewController>();
        page->setRack(&rack);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Loads the page with the controls in the given slots.
    void load(const std::vector<std::pair<int32_t, int32_t>>& slotControl) {
        for (auto [slot, c] : slotControl) page->setControlOutlet(slot, ctl[static_cast<size_t>(c)]);
        page->setView(std::make_shared<orvo::ui::View>(Rect{0, 0, 480, 320}));
    }
    // The first parameter of the group with the given number of steps (0: a continuous one).
    int32_t findParam(int32_t steps) const {
        // Numbers without a display name are skipped before their kind is asked. Only group kGroup
        // of instrument 0 is searched, up to number 399, and the lowest match wins. With steps 3,
        // a continuous parameter and a two-step one are both passed over; with 0, the first that
        // is not discrete is taken. No match gives -1.
        for (int32_t p = 0; p < 400; ++p) {
            if (rack.getDisplayName({p, kGroup, 0}) == nullptr) continue;
            const bool discrete = rack.isDiscrete({p, kGroup, 0});
            if (steps == 0 ? !discrete : (discrete && rack.getSteps({p, kGroup, 0}) == steps)) return p;
        }
        return -1;
    }
    // The check is an EXPECT because a fatal assertion cannot be used in a function that returns a
    // value. After a failure the test therefore runs on with -1.
    int32_t needParam(int32_t steps) {
        const int32_t p = findParam(steps);
        EXPECT_GE(p, 0) << "no parameter of " << steps << " steps";
        return p;
    }

    fs::path dir;
    // Members are built in this order and destroyed in reverse. The mutex must come before the
    // rack that is constructed on it, the engine must outlive the rack that was given its address,
    // and the page, declared last, goes before the rack it points to.
    std::mutex lock;
    AudioEngine engine{44100.0f, 2, 256, 128, 8};
    AudioRack rack{lock};
    std::array<std::shared_ptr<OrvoControl>, 3> ctl;
    std::shared_ptr<ElementViewController> page;
};

TEST_F(PageTest, LoadingMakesThePageTheTargetAndLeavesSlotsUnbound) {
    load({{0, 0}, {11, 1}});
    EXPECT_EQ(ctl[0]->target(), page.get());
    EXPECT_EQ(ctl[1]->target(), page.get());
    EXPECT_EQ(ctl[2]->target(), nullptr);
    // Having a control in a slot and having a parameter bound to it are separate states: slots 0
    // and 11 hold controls here and still report -1.
    for (int32_t s = 0; s < ElementViewController::kSlots; ++s) EXPECT_EQ(page->paramIdx(s), -1);
    EXPECT_EQ(page->control(11), ctl[1].get());
    EXPECT_EQ(page->control(5), nullptr);
}

TEST_F(PageTest, BindingLoadsTitleDefaultTextAndStepsButNotTheValue) {
    const int32_t cont = needParam(0);
    const int32_t disc = needParam(3);
    load({{0, 0}, {1, 1}});
    // A marker value that is unlikely to be a parameter's default, so a binding that wrote the
    // default or the rack's value into the control would show below.
    ctl[0]->setValue(0.123f);
    page->setControlIdx(0, cont, kGroup, 0);
    page->setControlIdx(1, disc, kGroup, 0);
    EXPECT_STREQ(ctl[0]->title(), rack.getDisplayName({cont, kGroup, 0}));
    EXPECT_EQ(ctl[0]->defaultValue(), rack.getDefaultValue({cont, kGroup, 0}));
    EXPECT_EQ(ctl[0]->displayFunction(), rack.getDisplayFunction({cont, kGroup, 0}));
    EXPECT_FALSE(ctl[0]->discreteSteps());
    EXPECT_EQ(ctl[0]->value(), 0.123f);  // the value comes with the refresh
    EXPECT_TRUE(ctl[1]->discreteSteps());
    EXPECT_EQ(ctl[1]->numSteps(), 3);

    // Writing to the rack does not by itself move the control in this test; the refresh on the
    // next line fetches the value and rebuilds the text.
    rack.setParam({cont, kGroup, 0}, 0.75f);
    page->updateGuiFromParams();
    EXPECT_EQ(ctl[0]->value(), 0.75f);
    char expected[256] = {};
    // The expected text comes from the parameter's own display function, so the test holds for
    // whichever continuous parameter the search found.
    rack.getDisplayFunction({cont, kGroup, 0})(0.75f, expected);
    EXPECT_STREQ(ctl[0]->valueStr(), expected);

    // Rebinding to a continuous parameter leaves the discrete mode.
    page->setControlIdx(1, cont, kGroup, 0);
    EXPECT_FALSE(ctl[1]->discreteSteps());
}

// A knob rebound between kinds takes each parameter's steps and travel: a continuous parameter
// bound after a discrete one must not snap to the old steps.
TEST_F(PageTest, AKnobReboundBetweenKindsTakesTheNewKind) {
    const int32_t cont = needParam(0);
    const int32_t disc = needParam(3);
    auto knob = std::make_shared<orvo::app::OrvoButton>(Rect{0, 0, 96, 96});
    knob->awakeFromNib();
    page->setControlOutlet(0, knob);
    // The knob already sits in slot 0, so the empty list adds no control and the call only sets
    // the view.
    load({});
    const struct {
        int32_t param;
        bool discrete;
        int32_t steps;
        float limit;  // radians either side of straight up
        float written;  // the value reaching the rack after the knob is set to 0.37
    } cases[] = {
        {cont, false, 5, 2.5f, 0.37f},
        {disc, true, 3, 1.0f, 0.5f},
        {cont, false, 5, 2.5f, 0.37f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "param " << c.param);
        page->setControlIdx(0, c.param, kGroup, 0);
        EXPECT_EQ(knob->discreteSteps(), c.discrete);
        EXPECT_EQ(knob->numSteps(), c.steps);
        EXPECT_FLOAT_EQ(knob->minAngle(), -c.limit);
        EXPECT_FLOAT_EQ(knob->maxAngle(), c.limit);
        knob->setValue(0.37f);
        // The knob reports its value as it does after a drag.
        page->setValue(knob->value(), knob.get());
        EXPECT_NEAR(rack.getParam({c.param, kGroup, 0}), c.written, 1e-5f);
    }
}

TEST_F(PageTest, ControlMovesReachTheRackOnlyFromBoundSlots) {
    const int32_t cont = needParam(0);
    const float before = rack.getParam({cont, kGroup, 0});
    load({{0, 0}, {1, 1}});
    page->setControlIdx(1, cont, kGroup, 0);
    // Three senders that must be ignored: a control whose slot has no parameter, a control in no
    // slot, and null. The unmodified instrument checked afterwards shows that they did not count
    // as edits either.
    page->setValue(0.9f, ctl[0].get());  // unbound slot
    page->setValue(0.9f, ctl[2].get());  // not a control of the page
    page->setValue(0.9f, nullptr);
    EXPECT_EQ(rack.getParam({cont, kGroup, 0}), before);
    EXPECT_FALSE(rack.getInstrument(0)->isModified());
    page->setValue(0.9f, ctl[1].get());
    EXPECT_EQ(rack.getParam({cont, kGroup, 0}), 0.9f);
    // Values outside 0..1 are passed on as the control reported them.
    page->setValue(1.5f, ctl[1].get());
    EXPECT_EQ(rack.getParam({cont, kGroup, 0}), 1.5f);
}

TEST_F(PageTest, TheLowestSlotHoldingASharedControlWins) {
    const int32_t a = needParam(0);
    const int32_t disc = needParam(3);
    // The same control goes into slots 2 and 5, which are then bound to parameters of different
    // kinds. The sender alone cannot tell the slots apart, so the page has to choose one.
    load({{2, 0}, {5, 0}});
    page->setControlIdx(2, a, kGroup, 0);
    page->setControlIdx(5, disc, kGroup, 0);
    const float discBefore = rack.getParam({disc, kGroup, 0});
    // The discrete parameter was bound last, yet the value goes to slot 2 and arrives as exactly
    // 0.61. Snapped to three steps it would have been 0.5.
    page->setValue(0.61f, ctl[0].get());
    EXPECT_EQ(rack.getParam({a, kGroup, 0}), 0.61f);
    EXPECT_EQ(rack.getParam({disc, kGroup, 0}), discBefore);
}

TEST_F(PageTest, TogglesCycleThroughTheStepsAndWrap) {
    // A parameter of n steps takes the values k / (n - 1). From 0, three steps give 0.5, 1, then 0
    // again; the fourth entry shows that the cycle continues after the wrap. Two steps alternate
    // between 1 and 0.
    const struct {
        int32_t steps;
        std::vector<float> shown;
    } cases[] = {{3, {0.5f, 1.0f, 0.0f, 0.5f}}, {2, {1.0f, 0.0f, 1.0f, 0.0f}}};
    load({{0, 0}});
    for (const auto& c : cases) {
        const int32_t p = findParam(c.steps);
        // findParam is used instead of needParam so that a missing kind is recorded as a failure
        // and skipped, while the other case still runs.
        if (p < 0) {
            ADD_FAILURE() << "no parameter of " << c.steps << " steps";
            continue;
        }
        page->setControlIdx(0, p, kGroup, 0);
        // Each case starts from the first step whatever the previous case left behind. Only the
        // rack is written, with no refresh before the first toggle.
        rack.setParam({p, kGroup, 0}, 0.0f);
        for (float expected : c.shown) {
            page->toggleValueFrom(ctl[0].get());
            EXPECT_EQ(ctl[0]->value(), expected) << c.steps << " steps";
            EXPECT_EQ(rack.getParam({p, kGroup, 0}), expected) << c.steps << " steps";
        }
    }
}

TEST_F(PageTest, StepsShowTheRackValueAndStopAtTheEnds) {
    const int32_t p = needParam(3);
    load({{0, 0}});
    page->setControlIdx(0, p, kGroup, 0);
    rack.setParam({p, kGroup, 0}, 1.0f);
    // The control is made to disagree with the rack on purpose. Stepping starts from the rack's
    // 1.0, where there is no step above, and the control is then brought to 1.0. Starting from the
    // shown 0.2 would have lowered the parameter.
    ctl[0]->setValue(0.2f);
    page->incValueFrom(ctl[0].get());  // already on the last step
    EXPECT_EQ(rack.getParam({p, kGroup, 0}), 1.0f);
    EXPECT_EQ(ctl[0]->value(), 1.0f);
    page->decValueFrom(ctl[0].get());
    EXPECT_EQ(ctl[0]->value(), 0.5f);
    page->decValueFrom(ctl[0].get());
    page->decValueFrom(ctl[0].get());  // already on the first step
    EXPECT_EQ(ctl[0]->value(), 0.0f);
    EXPECT_EQ(rack.getParam({p, kGroup, 0}), 0.0f);
}

// A step request for a continuous parameter (a page binding a stepping control to the wrong
// kind) is ignored instead of reaching the rack's invariant.
TEST_F(PageTest, StepsOnAContinuousParameterAreIgnored) {
    const int32_t p = needParam(0);
    load({{0, 0}});
    page->setControlIdx(0, p, kGroup, 0);
    // Rack and control start from the same value, so a write to either one by the three calls
    // below would show.
    rack.setParam({p, kGroup, 0}, 0.3f);
    ctl[0]->setValue(0.3f);
    page->incValueFrom(ctl[0].get());
    page->decValueFrom(ctl[0].get());
    page->toggleValueFrom(ctl[0].get());
    EXPECT_EQ(rack.getParam({p, kGroup, 0}), 0.3f);
    EXPECT_EQ(ctl[0]->value(), 0.3f);
}

TEST_F(PageTest, StoredValuesOutsideTheRangeRefreshAndToggleSafely) {
    const int32_t cont = needParam(0);
    const int32_t disc = needParam(3);
    load({{0, 0}, {1, 1}});
    page->setControlIdx(0, cont, kGroup, 0);
    page->setControlIdx(1, disc, kGroup, 0);
    // These values are stored directly in the rack, bypassing the controls. One is not a number,
    // one lies below the range and two lie above it, the last being infinite.
    for (float stored : {std::numeric_limits<float>::quiet_NaN(), -4.0f, 9.0f,
                         std::numeric_limits<float>::infinity()}) {
        rack.setParam({cont, kGroup, 0}, stored);
        rack.setParam({disc, kGroup, 0}, stored);
        page->updateGuiFromParams();
        // Both bounds are needed and also catch NaN, because every ordered comparison with NaN is
        // false.
        EXPECT_GE(ctl[0]->displayValue(), 0.0f);
        EXPECT_LE(ctl[0]->displayValue(), 1.0f);
        EXPECT_LT(std::strlen(ctl[0]->valueStr()), 256u);
        page->toggleValueFrom(ctl[1].get());
        const float v = rack.getParam({disc, kGroup, 0});
        // A toggle from a damaged value must land on one of the three real steps, without a
        // particular one being required. NaN would fail all three comparisons.
        EXPECT_TRUE(v == 0.0f || v == 0.5f || v == 1.0f) << stored << " -> " << v;
        EXPECT_EQ(ctl[1]->value(), v);
    }
}

TEST_F(PageTest, CurrentInstrumentSlotsFollowTheMainScreen) {
    const int32_t p = needParam(0);
    load({{0, 0}, {1, 1}});
    // Slot 0 follows the main screen while slot 1 is fixed to instrument 2. Both use the same
    // parameter number, so the instrument alone decides which stored value is read or written.
    page->setControlIdx(0, p, kGroup, ElementViewController::kCurrentInstrument);
    page->setControlIdx(1, p, kGroup, 2);

    // No main screen, then one that cannot tell the instrument: instrument 0.
    EXPECT_EQ(page->getInstrument(0), 0);
    // This main screen does not implement InstrumentDelegate, so the page falls back to instrument
    // 0, just as it does with no main screen.
    BaseViewController plainMain;
    page->setMainViewController(&plainMain);
    EXPECT_EQ(page->getInstrument(0), 0);
    page->setValue(0.11f, ctl[0].get());
    EXPECT_EQ(rack.getParam({p, kGroup, 0}), 0.11f);

    MainWithInstrument main;
    main.current = 1;
    page->setMainViewController(&main);
    EXPECT_EQ(page->getInstrument(0), 1);
    EXPECT_EQ(page->getInstrument(1), 2);
    page->setValue(0.22f, ctl[0].get());
    EXPECT_EQ(rack.getParam({p, kGroup, 1}), 0.22f);
    EXPECT_EQ(rack.getParam({p, kGroup, 0}), 0.11f);

    // Instruments 0, 1 and 2 now hold 0.11, 0.22 and 0.33, so the value a control shows tells
    // which instrument was read.
    rack.setParam({p, kGroup, 2}, 0.33f);
    main.current = 0;
    page->updateGuiFromParams();
    EXPECT_EQ(ctl[0]->value(), 0.11f);
    EXPECT_EQ(ctl[1]->value(), 0.33f);
    // The instrument changes without a new binding or any call to the page; the next refresh alone
    // must pick it up.
    main.current = 1;
    page->updateGuiFromParams();
    EXPECT_EQ(ctl[0]->value(), 0.22f);
}

// A page made from its interface file: outlets by name, one control in two outlets, wake-up.
TEST_F(PageTest, InterfaceFileOutletsBecomeSlots) {
    // The class names used in the interface text are looked up in the shared registry, so they
    // have to be registered before the view is loaded.
    orvo::app::registerAppBaseClasses(orvo::ui::InterfaceRegistry::shared());
    const fs::path ui = dir / "ui";
    fs::create_directories(ui);
    // The stream is a temporary, closed at the end of this statement, so the whole text is on disk
    // before the page reads it.
    std::ofstream(ui / "TestPage.json") << R"({"format": "orvo-interface", "version": 1,
      "view": {"class": "View", "frame": [0, 0, 480, 320], "subviews": [
        {"class": "OrvoControl", "frame": [0, 0, 80, 96], "outlet": "control1"},
        {"class": "OrvoControl", "frame": [100, 0, 80, 50], "outlets": ["control3", "control7"]}]}})";
    orvo::ui::addInterfaceFolder(ui.string());
    auto filePage = std::make_shared<ElementViewController>("TestPage");
    filePage->setRack(&rack);
    // Asking for the view is what loads the file. The folder list is global, so it is cleared
    // straight after this, before the remaining checks can end the test.
    ASSERT_TRUE(filePage->view());
    orvo::ui::clearInterfaceFolders();
    ASSERT_EQ(filePage->loadError(), "");
    // Outlet names count from 1 and slots from 0: control1 is slot 0, control3 is slot 2 and
    // control7 is slot 6.
    ASSERT_NE(filePage->control(0), nullptr);
    ASSERT_NE(filePage->control(2), nullptr);
    EXPECT_EQ(filePage->control(2), filePage->control(6));
    EXPECT_EQ(filePage->control(1), nullptr);
    EXPECT_EQ(filePage->control(0)->target(), filePage.get());
    EXPECT_EQ(filePage->control(0)->fontSize(), 14);  // woken: ceil(96 * 14 / 96)
    // This control is 50 high, so 50 * 14 / 96 is about 7.3, which rounds up to 8.
    EXPECT_EQ(filePage->control(2)->fontSize(), 8);
}

TEST_F(PageTest, BindingOutsideTheSlotsIsABrokenInvariant) {
    load({{0, 0}});
    // The loading test uses slot 11, so 12 is the first number past the end. The call runs in a
    // child process, which must die with this condition in its error output. A bad slot is a
    // caller's error, unlike a bad rack address, which only leaves the slot unbound.
    EXPECT_DEATH(page->setControlIdx(12, 0, kGroup, 0), "slot >= 0 && slot < kSlots");
}

// An address the rack does not have leaves the slot unbound, also when it was bound before, so
// the control's moves never reach the rack.
TEST_F(PageTest, AddressesOutsideTheRackLeaveTheSlotUnbound) {
    // Each row breaks one part of the address and keeps the others valid: the parameter just past
    // the end or at -1, then the group, then the instrument.
    const struct {
        int32_t param, group, instrument;
    } cases[] = {
        {kVoiceParamCount, kVoiceGroup, 0},      {-1, kVoiceGroup, 0},
        {kMasterParamCount, kMasterGroup, 0},    {-1, kMasterGroup, 0},
        {kArpParamCount, kAutoPlayGroup, 0},     {0, kSynthParamGroups, 0},
        {0, -1, 0},                              {0, kVoiceGroup, kMaxInstruments},
        {0, kVoiceGroup, -2},
    };
    const int32_t cont = needParam(0);
    const int32_t disc = needParam(3);
    load({{0, 0}, {1, 1}});
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.param << ", " << c.group << ", " << c.instrument);
        // Both slots are first bound to valid parameters, so the failed binding has to drop the
        // old one. If it were kept, the moves below would still change cont and disc.
        page->setControlIdx(0, cont, kGroup, 0);
        page->setControlIdx(1, disc, kGroup, 0);
        page->setControlIdx(0, c.param, c.group, c.instrument);
        page->setControlIdx(1, c.param, c.group, c.instrument);
        EXPECT_EQ(page->paramIdx(0), ElementViewController::kUnbound);
        EXPECT_EQ(page->paramIdx(1), ElementViewController::kUnbound);
        // Every instrument is recorded, since a stray write could land in one other than
        // instrument 0. The modified flag checked later also covers edits to parameters that are
        // not compared here.
        float before[kMaxInstruments][2] = {};
        for (int32_t i = 0; i < kMaxInstruments; ++i) {
            before[i][0] = rack.getParam({cont, kGroup, i});
            before[i][1] = rack.getParam({disc, kGroup, i});
        }
        page->setValue(0.9f, ctl[0].get());
        page->incValueFrom(ctl[1].get());
        page->decValueFrom(ctl[1].get());
        page->toggleValueFrom(ctl[1].get());
        page->updateGuiFromParams();
        for (int32_t i = 0; i < kMaxInstruments; ++i) {
            EXPECT_EQ(rack.getParam({cont, kGroup, i}), before[i][0]) << "instrument " << i;
            EXPECT_EQ(rack.getParam({disc, kGroup, i}), before[i][1]) << "instrument " << i;
            EXPECT_FALSE(rack.getInstrument(i)->isModified()) << "instrument " << i;
        }
    }
}

}  // namespace
