// The step-value control, the toggle, the bar slider and its parameter wrapper, the selector
// and the text field: presses, auto-repeat, taps, drags, layouts and bad values.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "app/DigiColor.h"
#include "app/DigiField.h"
#include "app/DigiSelect.h"
#include "app/DigiSlider.h"
#include "app/OrvoDigiControl.h"
#include "app/OrvoDigiSlider.h"
#include "app/OrvoDigiToggle.h"
#include "platform/base/RunLoop.h"
#include "platform/base/RunLoopClock.h"

namespace orvo::app {
namespace {

using ui::Point;
using ui::Rect;

// A main run loop on a scripted clock for the auto-repeat timers.
class ScriptedMainLoop {
public:
    // Makes this loop the main one for the object's lifetime. The clock starts at 100 and moves
    // only when a test runs it, so no test waits in real time.
    ScriptedMainLoop() : clock(100.0), loop(clock) { RunLoop::setMain(&loop); }
    // Unregisters the loop before its memory goes, so that no dangling main loop is left for the
    // next test.
    ~ScriptedMainLoop() { RunLoop::setMain(nullptr); }
    // The time is a point on the scripted clock, not a duration: half a second from the start is
    // 100.5.
    void runUntil(double t) { runScriptedUntil(loop, clock, t); }

    // Must stay declared before the loop, which is constructed from it; members are initialised in
    // the order of their declaration.
    ScriptedClock clock;
    RunLoop loop;
};

// A 200 x 40 step control in an offscreen window, with its calls recorded. Touches go in through
// the window, so the tests cover hit testing as well as the control's own logic.
class DigiControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        control = ui.add(std::make_shared<OrvoDigiControl>(Rect(0, 0, 200, 40)));
        // The control is made in code, so the test itself makes the wake-up call that loading an
        // interface file would bring.
        control->awakeFromNib();
        control->setTarget(&target);
    }
    // Window points of the "-" button, the value area and the "+" button.
    const Point dec{20, 20}, middle{100, 20}, inc{180, 20};

    // Declared first, so the main loop is in place before the window and control are made and is
    // destroyed after them.
    ScriptedMainLoop main;
    test::ControlHarness ui;
    test::RecordingTarget target;
    std::shared_ptr<OrvoDigiControl> control;
};

// The buttons are squares as high as the control, one at each end, and the value area takes the
// rest: 200 - 2 x 40 = 120 points, starting at 40.
TEST_F(DigiControlTest, LaysOutMinusValueAndPlus) {
    EXPECT_EQ(control->digiDec()->frame(), Rect(0, 0, 40, 40));
    EXPECT_EQ(control->digiInc()->frame(), Rect(160, 0, 40, 40));
    EXPECT_EQ(control->digiLabel()->frame(), Rect(40, 0, 120, 40));
    EXPECT_STREQ(control->digiDec()->digiTitle(), "-");
    EXPECT_STREQ(control->digiInc()->digiTitle(), "+");
    EXPECT_FALSE(control->digiLabel()->hasFrame());
    // The value area is a disabled button without a frame, used purely as a label.
    EXPECT_FALSE(control->digiLabel()->isEnabled());
}

TEST_F(DigiControlTest, PressesStepOnTouchDown) {
    ui.down(inc, 1.0);
    ASSERT_EQ(target.calls.size(), 1u);  // on touch-down, before the lift
    EXPECT_EQ(target.calls[0].what, "inc");
    EXPECT_EQ(target.calls[0].sender, control.get());
    ui.up(inc, 1.1);
    ui.down(dec, 2.0);
    ui.up(dec, 2.1);
    // Two calls after two full presses: the lifts added none.
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[1].what, "dec");
}

TEST_F(DigiControlTest, ValueTextShowsOnTheLabel) {
    control->setDisplayFunction(test::twoDecimals);
    control->setValue(0.5f);
    EXPECT_STREQ(control->digiLabel()->digiTitle(), "0.50");
    // A value set by code changes the text but is not reported, so a target may set the value in
    // answer to a step without starting a loop.
    EXPECT_TRUE(target.calls.empty());
}

// A press steps once at once, then repeats every 0.02 seconds after a delay of 0.5. Held for one
// second, that is 1 + 0.5 x 50 = 26 steps; the range 24 to 27 leaves room for timer ticks at the
// edges.
TEST_F(DigiControlTest, HeldButtonRepeatsFiftyTimesASecondAfterHalfASecond) {
    struct Case {
        const char* name;
        bool repeat;
        double hold;  // seconds
        size_t minSteps, maxSteps;
    };
    const Case cases[] = {
        {"released before the delay", true, 0.4, 1, 1},
        {"held one second", true, 1.0, 24, 27},  // 1 at once + about 25
        {"repeat off", false, 1.0, 1, 1},
    };
    // Touch times and the loop's clock share one time line, which starts at 100 and goes on from
    // case to case.
    double t = main.clock.now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.calls.clear();
        control->setRepeat(c.repeat);
        main.runUntil(t);  // the timers count from the loop's clock
        ui.down(inc, t);
        main.runUntil(t + c.hold);
        ui.up(inc, t + c.hold);
        main.runUntil(t + c.hold + 1.0);  // nothing more after the release
        EXPECT_GE(target.count("inc"), c.minSteps);
        EXPECT_LE(target.count("inc"), c.maxSteps);
        // The count alone could miss a timer that is still waiting, so the repeat state is checked
        // too.
        EXPECT_FALSE(control->stepper().isIncRepeating());
        t = main.clock.now() + 1.0;
    }
}

// The release has to end a repeat that is already running, whatever the repeat setting has become
// in the meantime.
TEST_F(DigiControlTest, SwitchingRepeatOffWhileHeldStillStopsOnRelease) {
    control->setRepeat(true);
    const double t = main.clock.now();
    ui.down(dec, t);
    // 0.6 seconds is past the delay of 0.5, so repeating has begun when the setting changes.
    main.runUntil(t + 0.6);
    control->setRepeat(false);
    ui.up(dec, t + 0.6);
    // Counted after the release; an equal count more than a second later means that the timer is
    // gone.
    const size_t steps = target.count("dec");
    main.runUntil(t + 2.0);
    EXPECT_EQ(target.count("dec"), steps);
}

TEST_F(DigiControlTest, TapOnTheValueAreaGoesToTheTapTarget) {
    struct Taps : OrvoDigiControlTarget {
        std::vector<double> times;
        void tapAt(double time) override { times.push_back(time); }
    } taps;
    ui.down(middle, 5.0);  // no tap target: nothing
    ui.up(middle, 5.1);
    control->setTapTarget(&taps);
    ui.down(middle, 6.0);
    ui.up(middle, 6.1);
    // One entry, stamped 6.0: the tap carries the time of the touch-down, not of the lift at 6.1,
    // and the earlier tap was not kept for later delivery.
    EXPECT_EQ(taps.times, std::vector<double>{6.0});
    EXPECT_TRUE(target.calls.empty());  // no value change
}

// The toggle does not work out the next value itself. It sends the request with itself as sender,
// and the text changes when someone sets the value.
TEST(DigiToggleTest, PressAsksForTheNextStepAndShowsTheText) {
    test::ControlHarness ui;
    test::RecordingTarget target;
    auto toggle = ui.add(std::make_shared<OrvoDigiToggle>(Rect(0, 0, 100, 40)));
    toggle->awakeFromNib();
    ui.down({40, 15}, 1.0);  // untargeted: nothing
    ui.up({40, 15}, 1.1);
    toggle->setTarget(&target);
    ui.down({40, 15}, 2.0);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].what, "toggle");
    EXPECT_EQ(target.calls[0].sender, toggle.get());
    ui.up({40, 15}, 2.1);

    toggle->setDisplayFunction(test::twoDecimals);
    toggle->setValue(1.0f);
    EXPECT_STREQ(toggle->button()->digiTitle(), "1.00");
    EXPECT_TRUE(toggle->button()->isCentered());
    // The look is passed on to the inner button, which does the drawing.
    toggle->setDark(true);
    EXPECT_TRUE(toggle->button()->isDark());
}

// Records a slider's reports.
struct SliderReports : DigiSliderTarget {
    std::vector<float> values;
    void setValue(float value, DigiSlider*) override { values.push_back(value); }
};

// A plain bar covers the value's share of the track from the bottom or the left. A centred bar
// spans the distance from the middle: vertical 0.25 gives (0.5 - 0.25) x 100 = 25 points, starting
// at 50 and going down. Not-a-number is laid out like 0, an empty bar at the bottom edge.
TEST(DigiSliderTest, BarLayoutFollowsOrientationAndCentring) {
    struct Case {
        bool vertical, centered;
        float value;
        Rect bar;  // track 50 x 100
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {true, false, 0.75f, Rect(0, 25, 50, 75)},   // grows from the bottom
        {true, true, 0.5f, Rect(0, 50, 50, 0)},      // no bar at the middle
        {true, true, 1.0f, Rect(0, 0, 50, 50)},      // from the top to the middle
        {true, true, 0.25f, Rect(0, 50, 50, 25)},    // down from the middle
        {false, false, 0.75f, Rect(0, 0, 37.5f, 100)},
        {false, true, 0.25f, Rect(12.5f, 0, 12.5f, 100)},
        {false, true, 0.75f, Rect(25, 0, 12.5f, 100)},
        {true, false, 3.0f, Rect(0, 0, 50, 100)},    // out of range: limited
        {true, false, nan, Rect(0, 100, 50, 0)},
    };
    // The frame is 10 points larger than the track each way, which leaves 50 x 100 for the bar.
    DigiSlider slider(Rect(0, 0, 60, 110));
    EXPECT_FLOAT_EQ(slider.value(), 0.75f);
    EXPECT_TRUE(slider.isVertical());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.vertical << c.centered << " " << c.value);
        // One slider serves all the cases, so each case sets both flags and the value; otherwise
        // it would inherit the state of the one before.
        slider.setIsVertical(c.vertical);
        slider.setIsCentered(c.centered);
        slider.setValue(c.value);
        EXPECT_EQ(slider.valLayer()->frame(), c.bar);
    }
}

// Touching down does not make the value jump to the finger. Each move adds its travel since the
// previous touch point, divided by the track's length, and the result is limited to 0 to 1.
TEST(DigiSliderTest, DragsMoveByTheFingersTravelAndPinAtTheEnds) {
    SliderReports reports;
    test::ControlHarness ui;
    auto slider = ui.add(std::make_shared<DigiSlider>(Rect(0, 0, 60, 110)));
    slider->setTarget(&reports);
    ui.down({20, 50}, 1.0);
    ui.move({20, 40}, 1.01);   // up 10 of 100: +0.1
    ui.move({20, -100}, 1.02); // far beyond the top: pinned
    ui.move({20, -120}, 1.03); // still reporting
    // Travel beyond the end is not stored up: the finger is still far above the slider, yet moving
    // back 50 points lowers the value at once, 1 - 50 / 100 = 0.5.
    ui.move({20, -70}, 1.04);  // back down 50: -0.5 from the pinned 1
    ui.up({20, -70}, 1.05);
    // Four moves make four reports, even where the value stayed at 1; touch-down and lift make
    // none.
    ASSERT_EQ(reports.values.size(), 4u);
    EXPECT_NEAR(reports.values[0], 0.85f, 1e-6f);
    EXPECT_FLOAT_EQ(reports.values[1], 1.0f);
    EXPECT_FLOAT_EQ(reports.values[2], 1.0f);
    EXPECT_NEAR(reports.values[3], 0.5f, 1e-6f);

    slider->setIsVertical(false);
    reports.values.clear();
    ui.down({20, 50}, 2.0);
    // Horizontal travel is measured along the 50-point width, so 520 points to the left go far
    // past the lower end.
    ui.move({-500, 50}, 2.01);
    ASSERT_EQ(reports.values.size(), 1u);
    EXPECT_FLOAT_EQ(reports.values[0], 0.0f);
}

// The 10 x 10 frame leaves a track of length 0, so travel cannot be divided by it. The move is
// still reported, with the value unchanged.
TEST(DigiSliderTest, TrackWithoutLengthKeepsItsValue) {
    SliderReports reports;
    test::ControlHarness ui;
    auto slider = ui.add(std::make_shared<DigiSlider>(Rect(0, 0, 10, 10)));  // all shadow room
    slider->setTarget(&reports);
    ui.down({5, 5}, 1.0);
    ui.move({5, 2}, 1.01);
    ASSERT_EQ(reports.values.size(), 1u);
    EXPECT_FLOAT_EQ(reports.values[0], 0.75f);
}

TEST(DigiSliderTest, DrawsTheTrackAndTheBar) {
    test::ControlHarness ui;
    // The white view lies behind the slider, so a sample where the track is unpainted reads as
    // white.
    auto ground = ui.add(std::make_shared<ui::View>(Rect(0, 0, 200, 200)));
    ground->setBackgroundColor(ui::Color::white());
    auto slider = ui.add(std::make_shared<DigiSlider>(Rect(0, 0, 60, 110)));
    slider->setValue(0.5f);
    // At 0.5 the bar covers the track from y = 50 to 100; the samples at 80 and 20 lie well inside
    // either half.
    const ui::Rgba8 bar = ui.pixel({25, 80});   // inside the lower half: the bar
    const ui::Rgba8 empty = ui.pixel({25, 20}); // above it
    EXPECT_LT(bar.r, 200);
    EXPECT_TRUE(test::showsColor(empty, ui::Color::white()));
}

// A drag travels from the inner slider to the wrapper, which stores the value and passes it to its
// own target with itself as sender. The target therefore sees the wrapper and never the inner
// slider.
TEST(OrvoDigiSliderTest, ReportsItsSlidersMovesAndIgnoresOtherSenders) {
    test::ControlHarness ui;
    test::RecordingTarget target;
    auto control = ui.add(std::make_shared<OrvoDigiSlider>(Rect(0, 0, 60, 110)));
    control->awakeFromNib();
    EXPECT_FLOAT_EQ(control->value(), 0.75f);
    EXPECT_FLOAT_EQ(control->slider()->value(), 0.75f);
    EXPECT_EQ(control->target(), nullptr);
    control->setTarget(&target);

    ui.down({20, 50}, 1.0);
    ui.move({20, 60}, 1.01);  // down 10: -0.1
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].sender, control.get());
    EXPECT_NEAR(target.calls[0].value, 0.65f, 1e-6f);
    EXPECT_NEAR(control->value(), 0.65f, 1e-6f);

    DigiSlider stranger(Rect(0, 0, 60, 110));
    // With a second argument this is the inner slider's report. A sender other than the wrapper's
    // own slider changes no value and reaches no target.
    control->setValue(0.1f, &stranger);
    EXPECT_EQ(target.calls.size(), 1u);
    EXPECT_NEAR(control->value(), 0.65f, 1e-6f);

    control->setDisplayFunction(test::twoDecimals);
    // The display function is set, so the empty text comes from the bad value; the bar falls back
    // to 0 so that it can still be drawn.
    control->setValue(std::numeric_limits<float>::quiet_NaN());  // shown limited, no text
    EXPECT_FLOAT_EQ(control->slider()->value(), 0.0f);
    EXPECT_STREQ(control->valueStr(), "");
    control->setCentered(true);
    control->setVertical(false);
    EXPECT_TRUE(control->slider()->isCentered());
    EXPECT_FALSE(control->slider()->isVertical());
}

// The target owns the choice, here an index, and the select asks it for the text to show. The log
// keeps the order of the calls.
class SelectTarget : public DigiSelectTarget {
public:
    std::string getValueString(DigiSelect*) override { return "Item " + std::to_string(index); }
    void incValue(DigiSelect*) override { ++index; log.push_back("inc"); }
    void decValue(DigiSelect*) override { --index; log.push_back("dec"); }
    void didSelect(DigiSelect*) override { log.push_back("select"); }
    int index = 1;
    std::vector<std::string> log;
};

TEST(DigiSelectTest, ShowsTheTargetsTextAndStepsIt) {
    ScriptedMainLoop main;
    test::ControlHarness ui;
    SelectTarget target;
    auto select = ui.add(std::make_shared<DigiSelect>(Rect(0, 0, 200, 40)));
    ui.down({180, 20}, 1.0);  // untargeted: nothing
    ui.up({180, 20}, 1.1);
    select->setTarget(&target);
    // Setting the target fetches the text at once. Item 1 also shows that the earlier untargeted
    // press did not step the index.
    EXPECT_STREQ(select->digiLabel()->digiTitle(), "Item 1");
    ui.down({180, 20}, 2.0);
    ui.up({180, 20}, 2.1);
    // The label follows without a call from the test: the select asks for the text again after a
    // step.
    EXPECT_STREQ(select->digiLabel()->digiTitle(), "Item 2");
    ui.down({20, 20}, 3.0);
    ui.up({20, 20}, 3.1);
    ui.down({20, 20}, 4.0);
    ui.up({20, 20}, 4.1);
    EXPECT_STREQ(select->digiLabel()->digiTitle(), "Item 0");
    EXPECT_EQ(target.log, (std::vector<std::string>{"inc", "dec", "dec"}));
    // The index changes here without the select's knowledge, so the label has to be refreshed by
    // hand.
    target.index = 7;
    select->updateLabel();
    EXPECT_STREQ(select->digiLabel()->digiTitle(), "Item 7");
}

TEST(DigiSelectTest, SelectableLabelSendsDidSelect) {
    test::ControlHarness ui;
    SelectTarget target;
    auto select = ui.add(std::make_shared<DigiSelect>(Rect(0, 0, 200, 40)));
    select->setTarget(&target);
    ui.down({100, 20}, 1.0);  // not selectable: nothing
    ui.up({100, 20}, 1.1);
    EXPECT_TRUE(target.log.empty());
    // The same touch point as before now counts, as the label has become a button, and its frame
    // shows that it can be pressed.
    select->setSelectable(true);
    EXPECT_TRUE(select->digiLabel()->hasFrame());
    ui.down({100, 20}, 2.0);
    ui.up({100, 20}, 2.1);
    EXPECT_EQ(target.log, std::vector<std::string>{"select"});
    select->setSelectable(false);
    EXPECT_FALSE(select->digiLabel()->hasFrame());
    ui.down({100, 20}, 3.0);
    ui.up({100, 20}, 3.1);
    // The count is still 1, so clearing the flag stops the reports as well as hiding the frame.
    EXPECT_EQ(target.log.size(), 1u);
    // Being selected is separate from being selectable: the label turns dark although it can no
    // longer be pressed.
    select->setSelected(true);
    EXPECT_TRUE(select->digiLabel()->isDark());
}

// The look is applied on waking, so the field needs no window or main loop for these checks.
TEST(DigiFieldTest, WakesWithTheDigitalLook) {
    DigiField field(Rect(0, 0, 100, 30));
    field.awakeFromNib();
    EXPECT_EQ(field.textColor(), DigiColor::foregroundColor());
    EXPECT_EQ(field.font().name, "Arial-BoldMT");
    EXPECT_FLOAT_EQ(field.font().size, 14.0f);
    EXPECT_EQ(field.borderStyle(), ui::TextBorderStyle::None);
    EXPECT_TRUE(field.enablesReturnKeyAutomatically());
}

}  // namespace
}  // namespace orvo::app
