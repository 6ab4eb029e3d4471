// Tests of the value control base: the value rules, the value text and the caption.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

#include "app/OrvoControl.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/DrawContext.h"

namespace {

using orvo::app::OrvoControl;
using orvo::ui::Rect;

// A display function for the tests. It cuts the fraction off, so 0.5 gives "50%", and writes at
// most 256 bytes including the end mark, so the buffer passed in must hold that many.
void percentText(float value, char* buffer) { std::snprintf(buffer, 256, "%d%%", static_cast<int>(value * 100.0f)); }

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct ValueCase {
    float value;
    float shown;  // displayValue(): what the controls draw
};

// GoogleTest finds this by its name and uses it to describe a failing case. Without it the report
// would show the raw bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << "value " << c.value << " shown " << c.shown; }

// Holds no state: it only carries the parameter, and each case builds its own control.
class OrvoControlValueTest : public ::testing::TestWithParam<ValueCase> {};

// Values from programs are stored as given (no clamping), but what is drawn stays inside 0..1.
TEST_P(OrvoControlValueTest, StoresAsGivenAndDrawsInsideTheRange) {
    OrvoControl control(Rect{0, 0, 80, 96});
    control.awakeFromNib();
    control.setValue(GetParam().value);
    // NaN is not equal to itself, so an equality check would fail even when the value was stored
    // as given.
    if (std::isnan(GetParam().value))
        EXPECT_TRUE(std::isnan(control.value()));
    else
        EXPECT_EQ(control.value(), GetParam().value);
    EXPECT_EQ(control.displayValue(), GetParam().shown);
}

// Values below the range draw as 0 and those above it as 1, infinities included. NaN needs a rule
// of its own, as its comparisons with both limits are false and a plain clamp would let it
// through.
INSTANTIATE_TEST_SUITE_P(Values, OrvoControlValueTest,
                         ::testing::Values(ValueCase{0.0f, 0.0f}, ValueCase{0.25f, 0.25f}, ValueCase{1.0f, 1.0f},
                                           ValueCase{-0.5f, 0.0f}, ValueCase{2.0f, 1.0f}, ValueCase{kNaN, 0.0f},
                                           ValueCase{kInf, 1.0f}, ValueCase{-kInf, 0.0f}));

TEST(OrvoControlTest, WakeUpDefaults) {
    OrvoControl control(Rect{0, 0, 80, 50});
    // Everything is set before the wake-up on purpose, to show that waking up overwrites it. Code
    // that configures a control must therefore do so after awakeFromNib().
    control.setTitle("X");
    control.setDiscreteSteps(3);
    control.setDisplayFunction(percentText);
    control.setValue(0.5f);
    control.awakeFromNib();
    EXPECT_EQ(control.title(), nullptr);
    EXPECT_EQ(control.displayFunction(), nullptr);
    EXPECT_FALSE(control.discreteSteps());
    EXPECT_EQ(control.numSteps(), 5);
    // setValue(0.5f) had already written "50%" through the display function, so the empty text
    // shows that the wake-up clears it.
    EXPECT_STREQ(control.valueStr(), "");
    EXPECT_EQ(control.fontSize(), 8);  // ceil(50 * 14 / 96) = ceil(7.29)
    // At a height of 96 the formula gives 14 exactly, while the control 50 high shows the rounding
    // up.
    OrvoControl tall(Rect{0, 0, 80, 96});
    tall.awakeFromNib();
    EXPECT_EQ(tall.fontSize(), 14);
}

TEST(OrvoControlTest, ValueTextFollowsTheDisplayFunctionOnly) {
    OrvoControl control(Rect{0, 0, 80, 96});
    control.awakeFromNib();
    control.setValue(0.3f);
    EXPECT_STREQ(control.valueStr(), "");  // no display function: text untouched
    control.setDisplayFunction(percentText);
    control.setValue(0.5f);
    EXPECT_STREQ(control.valueStr(), "50%");
    control.setDisplayFunction(nullptr);
    control.setValue(0.9f);
    EXPECT_STREQ(control.valueStr(), "50%");  // keeps the previous text
}

TEST(OrvoControlTest, DiscreteModeHasAtLeastTwoStepsAndStaysOn) {
    // Counts below two are raised to two. Asking for 0 or -3 does not switch the discrete mode
    // off.
    const struct {
        int32_t asked;
        int32_t kept;
    } cases[] = {{7, 7}, {2, 2}, {1, 2}, {0, 2}, {-3, 2}};
    for (const auto& c : cases) {
        OrvoControl control(Rect{0, 0, 80, 96});
        control.awakeFromNib();
        control.setDiscreteSteps(c.asked);
        EXPECT_TRUE(control.discreteSteps()) << c.asked;
        EXPECT_EQ(control.numSteps(), c.kept) << c.asked;
    }
}

// Counts the pixels of a rendered caption that are (nearly) white.
int whitePixels(OrvoControl& control) {
    orvo::ui::Bitmap bitmap(80, 96);
    {
        // The context has a block of its own, so drawing has ended before the pixels are read.
        orvo::ui::DrawContext ctx(bitmap, 1.0f);
        control.drawTitle(ctx, control.bounds());
    }
    int n = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 80; ++x) {
            const auto p = bitmap.pixel(x, y);
            // The limit on alpha leaves out the untouched background, and the limits on the
            // colours leave out the dim pixels at the edges of the letters.
            if (p.a > 200 && p.r > 200 && p.g > 200 && p.b > 200) ++n;
        }
    return n;
}

TEST(OrvoControlTest, TitleIsCentredNearTheBottomAndNullDrawsNothing) {
    OrvoControl control(Rect{0, 0, 80, 96});
    control.awakeFromNib();
    EXPECT_EQ(whitePixels(control), 0);
    control.setTitle("Volume");
    // Setting a title only marks its width as out of date. The next drawing measures it and clears
    // the mark, so titleX() is checked after a drawing.
    EXPECT_TRUE(control.needsRecalcTitleLength());
    EXPECT_GT(whitePixels(control), 20);
    EXPECT_FALSE(control.needsRecalcTitleLength());
    // Measured with size 14, the size a control 96 high gets on waking up.
    const float w = orvo::ui::textWidth("Volume", orvo::ui::Font{"Arial Bold", 14.0f});
    EXPECT_NEAR(control.titleX(), (80.0f - w) / 2.0f, 0.01f);
    control.setTitle(nullptr);
    EXPECT_EQ(whitePixels(control), 0);
}

}  // namespace
