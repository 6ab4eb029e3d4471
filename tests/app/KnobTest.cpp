// The rotary knob: the angle table, relative turning, limits and steps, the move throttle,
// double taps, reports and the pointer layer.
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "app/OrvoButton.h"
#include "platform/base/RunLoopClock.h"

namespace orvo::app {
namespace {

using ui::Point;
using ui::Rect;

constexpr float kPi = std::numbers::pi_v<float>;

class KnobTest : public ::testing::Test {
protected:
    void SetUp() override {
        knob = ui.add(std::make_shared<OrvoButton>(Rect(100, 100, 96, 96)));
        knob->awakeFromNib();
        knob->setTitle("Cutoff");
        knob->setTarget(&target);
        knob->setVertical(false);
        t = upTime() + 10.0;  // touch times after the knob's wake-up
    }
    // A window point at table offset (dx, dy) from the knob's centre.
    static Point at(float dx, float dy) { return {148.0f + dx, 148.0f + dy}; }
    float lastReport() const { return target.calls.empty() ? -1.0f : target.calls.back().value; }

    test::ControlHarness ui;
    test::RecordingTarget target;
    std::shared_ptr<OrvoButton> knob;
    double t = 0.0;
};

TEST_F(KnobTest, AngleTableMeasuresClockwiseFromStraightUp) {
    struct Case {
        int i, j;
        float angle;
    };
    const Case cases[] = {
        {50, 0, 0.0f},                // straight up
        {75, 25, kPi / 4},            // up and right
        {50, 50, kPi / 2},            // the centre cell
        {49, 50, -kPi / 2},           // just left of it
        {75, 75, 3 * kPi / 4},        // down and right
        {25, 75, -3 * kPi / 4},       // down and left
        {50, 99, kPi},                // straight down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.i << ", " << c.j);
        EXPECT_NEAR(OrvoButton::tableAngle(c.i, c.j), c.angle, 1e-5f);
    }
    EXPECT_EQ(OrvoButton::tableAngle(-5, 200), OrvoButton::tableAngle(0, 99));  // indices are limited
}

TEST_F(KnobTest, PointsMapToTableCellsAroundTheCentre) {
    EXPECT_NEAR(knob->calcAngle({48, 48}), kPi / 2, 1e-6f);   // centre
    EXPECT_NEAR(knob->calcAngle({47, 48}), -kPi / 2, 1e-6f);  // one point left
    EXPECT_NEAR(knob->calcAngle({48, -1000}), 0.0f, 1e-6f);   // far above: the border cell
    EXPECT_NEAR(knob->calcAngle({148, -52}), kPi / 4, 1e-6f);
    EXPECT_NEAR(knob->calcAngle({std::numeric_limits<float>::quiet_NaN(), 48}), OrvoButton::tableAngle(0, 50), 1e-6f);
}

TEST_F(KnobTest, ContinuousValuesPlaceTheAngleBetweenTheLimits) {
    struct Case {
        float value;
        float angle, shown;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.5f, 0.0f, 0.5f},
        {0.0f, -2.5f, 0.0f},
        {1.0f, 2.5f, 1.0f},
        {7.0f, 2.5f, 1.0f},  // values from programs may lie outside 0..1
        {-inf, -2.5f, 0.0f},
        {inf, 2.5f, 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), -2.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        knob->setValue(c.value);
        EXPECT_NEAR(knob->angle(), c.angle, 1e-6f);
        EXPECT_NEAR(knob->value(), c.shown, 1e-6f);
        // the pointer layer shows the angle
        const ui::AffineTransform expected = ui::AffineTransform::identity().rotated(knob->displayAngle());
        EXPECT_NEAR(knob->indexLayer()->transform().b, expected.b, 1e-6f);
        EXPECT_NEAR(knob->indexLayer()->transform().a, expected.a, 1e-6f);
    }
    EXPECT_TRUE(target.calls.empty());  // setting a value tells nobody
}

TEST_F(KnobTest, StepCountsNarrowTheLimitsAndSnapTheValue) {
    struct Case {
        int steps;
        float limit;
        float set, shown;
    };
    const Case cases[] = {
        {2, 1.0f, 0.49f, 0.0f}, {2, 1.0f, 0.5f, 1.0f},   // below 0 rad: 0, from 0 on: 1
        {3, 1.0f, 0.3f, 0.5f},  {4, 1.4f, 0.2f, 1.0f / 3}, {5, 1.4f, 0.3f, 0.25f},
        {5, 1.4f, 0.9f, 1.0f},  {6, 2.5f, 0.5f, 0.6f},    {24, 2.5f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.steps << " steps, set " << c.set);
        auto k = std::make_shared<OrvoButton>(Rect(0, 0, 96, 96));
        k->awakeFromNib();
        k->setTitle("Wave");
        // pages switch discrete mode on through the base class
        static_cast<OrvoControl&>(*k).setDiscreteSteps(c.steps);
        k->setValue(c.set);
        EXPECT_FLOAT_EQ(k->maxAngle(), c.limit);
        EXPECT_FLOAT_EQ(k->minAngle(), -c.limit);
        EXPECT_NEAR(k->value(), c.shown, 1e-6f);
        // the unsnapped angle is kept
        EXPECT_NEAR(k->angle(), -c.limit + c.set * 2 * c.limit, 1e-5f);
    }
}

TEST_F(KnobTest, FiveStepKnobTurnsInStepsOfPointSevenRadians) {
    knob->setDiscreteSteps(5);
    knob->setValue(0.0f);  // at -1.4
    ui.down(at(0, -40), t);
    // turning clockwise by pi/4 (0.785) reaches the next step (0.7 from -1.4, half way is 0.35)
    ui.move(at(100, -100), t + 0.1);
    EXPECT_NEAR(lastReport(), 0.25f, 1e-6f);
    EXPECT_NEAR(knob->displayAngle(), -0.7f, 1e-6f);
}

TEST_F(KnobTest, TurningFollowsTheChangeOfAngleNotThePosition) {
    knob->setValue(0.5f);
    ui.down(at(-40, 0), t);  // left of the centre: no jump
    EXPECT_TRUE(target.calls.empty());
    EXPECT_FLOAT_EQ(knob->value(), 0.5f);
    ui.move(at(-100, -100), t + 0.1);  // a quarter turn clockwise less half: +pi/4
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].sender, knob.get());
    EXPECT_NEAR(lastReport(), (kPi / 4 + 2.5f) / 5.0f, 1e-5f);
    ui.up(at(-100, -100), t + 0.12);  // the lift is processed at once: same point, same value
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_NEAR(lastReport(), (kPi / 4 + 2.5f) / 5.0f, 1e-5f);
}

TEST_F(KnobTest, TurningAcrossTheBottomWrapsAndStopsAtTheLimit) {
    struct Case {
        const char* name;
        float dx;  // the finger moves from (dx, 44) to (-dx, 44): clockwise through the bottom
    };
    const Case cases[] = {
        {"slow turn: 3.05 to -3.05 rad", 4},
        {"fast turn: 2.76 to -2.76 rad, beyond pi from 2.4", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t += 1.0;
        knob->setValue((2.4f + 2.5f) / 5.0f);  // angle 2.4
        target.calls.clear();
        ui.down(at(c.dx, 44), t);
        ui.move(at(-c.dx, 44), t + 0.1);
        // stops at the upper limit; never jumps round to the lower one
        EXPECT_FLOAT_EQ(knob->angle(), 2.5f);
        EXPECT_FLOAT_EQ(lastReport(), 1.0f);
        // turning back moves it at once
        ui.move(at(c.dx, 44), t + 0.2);
        EXPECT_NEAR(knob->angle(), 2.5f - 2.0f * std::atan(c.dx / 44.0f), 1e-5f);
        ui.up(at(c.dx, 44), t + 0.2);
    }
}

TEST_F(KnobTest, MovesCloserThanFiftyMillisecondsAreSkippedWithoutLosingRotation) {
    knob->setValue(0.5f);
    ui.down(at(0, -40), t);
    ui.move(at(100, -100), t + 0.1);   // +pi/4, processed
    ui.move(at(100, 0), t + 0.13);     // 0.03 s later: skipped
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_NEAR(knob->angle(), kPi / 4, 1e-5f);
    ui.move(at(100, 0), t + 0.2);      // processed: measures from the last processed point
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_NEAR(knob->angle(), kPi / 2, 1e-5f);
    ui.move(at(100, 0), t + 0.25);     // exactly 0.05 s: not more than the interval
    EXPECT_EQ(target.calls.size(), 2u);
}

TEST_F(KnobTest, DoubleTapRestoresAndReportsTheDefault) {
    knob->setDefaultValue(0.5f);
    knob->setValue(0.5f);
    ui.down(at(10, 10), t);
    ui.up(at(10, 10), t + 0.05);
    ui.down(at(10, 10), t + 0.1);
    ui.up(at(10, 10), t + 0.15);
    ASSERT_FALSE(target.calls.empty());
    EXPECT_FLOAT_EQ(lastReport(), 0.5f);  // reported although the knob already showed it
    EXPECT_EQ(target.calls.size(), 2u);   // the first lift and the double tap

    knob->setDefaultValue(0.2f);
    ui.down(at(10, 10), t + 1.0);
    ui.up(at(10, 10), t + 1.05);
    ui.down(at(10, 10), t + 1.1);
    ui.up(at(10, 10), t + 1.15);
    EXPECT_NEAR(knob->value(), 0.2f, 1e-6f);
    EXPECT_NEAR(lastReport(), 0.2f, 1e-6f);
}

TEST_F(KnobTest, TheValueTextFollowsTheDisplayFunction) {
    knob->setDisplayFunction(test::twoDecimals);
    knob->setValue(0.25f);
    EXPECT_STREQ(knob->valueStr(), "0.25");
    knob->setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_STREQ(knob->valueStr(), "0.00");  // the text of the limited value
}

TEST_F(KnobTest, KnobWithoutTitleShowsNothingButStillReports) {
    knob->setTitle(nullptr);
    knob->setValue(0.5f);
    EXPECT_FALSE(knob->layer().hasSublayer(knob->indexLayer().get()));
    ui.down(at(0, -40), t);
    ui.move(at(100, -100), t + 0.1);
    EXPECT_EQ(target.calls.size(), 1u);
    knob->setTitle("Cutoff");
    knob->setValue(0.5f);
    EXPECT_TRUE(knob->layer().hasSublayer(knob->indexLayer().get()));
}

TEST_F(KnobTest, CancelledTouchIsProcessedAsAMove) {
    knob->setValue(0.5f);
    ui.down(at(0, -40), t);
    ui.move(at(0, -40), t + 0.1);
    ui.move(at(100, -100), t + 0.11);  // skipped by the throttle
    ASSERT_EQ(target.calls.size(), 1u);
    ui.cancel(t + 0.12);  // not throttled: takes up the skipped turn
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_NEAR(knob->angle(), kPi / 4, 1e-5f);
}

TEST_F(KnobTest, VerticalModeTurnsClockwiseWhenMovingUp) {
    knob->setVertical(true);
    knob->setValue(0.5f);
    ui.down(at(0, 0), t);
    ui.move(at(0, -10), t + 0.1);  // 10 points up: +10 x 0.015 x pi
    EXPECT_NEAR(knob->angle(), 0.15f * kPi, 1e-5f);
    ui.move(at(0, 100), t + 0.2);  // far down: stopped at the lower limit
    EXPECT_FLOAT_EQ(knob->angle(), -2.5f);
    EXPECT_FLOAT_EQ(lastReport(), 0.0f);
}

}  // namespace
}  // namespace orvo::app
