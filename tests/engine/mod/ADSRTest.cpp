// The voices' envelope: segment lengths, sustain and release changes, slopes, hostile values.
#include "engine/mod/ADSR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/AudioParam.h"

using namespace orvo;

namespace {

// About 172.27 steps per second, so a time t lasts 861.33 t squared steps before truncation. The
// expected counts in these tests follow from that.
constexpr float kRate = 44100.0f / 256.0f;  // control steps per second at a raster of 256
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNormal = 1.0f / 3.0f;      // slope parameter of "normal" (output = linear value)

// The control steps of a segment time t: 5 t^2 seconds.
int steps(float t) { return static_cast<int>(kRate * 5.0f * (t * t)); }

// The held outputs of the first n steps.
std::vector<float> hold(ADSREnvelope& env, int n) {
    std::vector<float> out;
    for (int i = 0; i < n; ++i) {
        // Advances the caller's envelope, so a second call to hold carries on where the first one
        // stopped.
        env.calcOn();
        out.push_back(env.output);
    }
    return out;
}

// The expected counts come from truncating 861.33 t squared. For 0.5 that is 215.33: the release
// takes 215 steps and the decay one more, 216. The extra step means a decay is never empty, while
// a release is raised to at least 1. An attack may have 0 steps, and then the envelope starts at
// 1. NaN counts as time 0, and infinite times stop at INT32_MAX without the decay's extra step
// wrapping around.
TEST(ADSREnvelope, SegmentCountsAndTheirEdges) {
    struct Case {
        const char* name;
        float a, d, r;
        int attack, decay, release;
        float start;  // linear value after init
    };
    const Case cases[] = {
        {"typical", 0.1f, 0.5f, 0.5f, 8, 216, 215, 0.0f},
        {"A = 0 starts at full level", 0.0f, 0.5f, 0.5f, 0, 216, 215, 1.0f},
        {"D = 0 decays in one step", 0.1f, 0.0f, 0.5f, 8, 1, 215, 0.0f},
        {"R = 0 releases in one step", 0.1f, 0.5f, 0.0f, 8, 216, 1, 0.0f},
        {"longest segments, 5 s each", 1.0f, 1.0f, 1.0f, 861, 862, 861, 0.0f},
        {"A below one step", 0.01f, 0.5f, 0.5f, 0, 216, 215, 1.0f},
        {"NaN times", kNaN, kNaN, kNaN, 0, 1, 1, 1.0f},
        {"infinite times", kInf, kInf, kInf, INT32_MAX, INT32_MAX, INT32_MAX, 0.0f},
        {"negative times count as their square", -0.1f, -0.5f, -0.5f, 8, 216, 215, 0.0f},
    };
    for (const Case& c : cases) {
        ADSREnvelope env;
        env.init(kRate, c.a, c.d, 0.2f, c.r, kNormal);
        EXPECT_EQ(env.getAttackCount(), c.attack) << c.name;
        EXPECT_EQ(env.getDecayCount(), c.decay) << c.name;
        EXPECT_EQ(env.getReleaseCount(), c.release) << c.name;
        EXPECT_EQ(env.getLinearValue(), c.start) << c.name;
        // Holds for R = 0 as well: the release still has one step to run.
        EXPECT_FALSE(env.offPhaseFinished()) << c.name;
    }
}

TEST(ADSREnvelope, AttackRisesToFullThenDecaysToSustain) {
    ADSREnvelope env;
    env.init(kRate, 0.1f, 0.2f, 0.4f, 0.5f, kNormal);
    // Gives a = 8 and d = 34 + 1 = 35, so the decay's last step is the 43rd held step and the
    // sustain follows from there.
    const int a = steps(0.1f), d = steps(0.2f) + 1;
    const std::vector<float> out = hold(env, a + d + 100);
    // The first step already moves: it outputs 1/8, and the eighth reaches 1.
    for (int i = 0; i < a; ++i) EXPECT_NEAR(out[i], static_cast<float>(i + 1) / a, 1e-5f) << "attack step " << i;
    EXPECT_NEAR(out[a - 1], 1.0f, 1e-5f);
    for (int i = 0; i < d; ++i)
        EXPECT_NEAR(out[a + i], 1.0f - 0.6f * static_cast<float>(i + 1) / d, 1e-5f) << "decay step " << i;
    for (size_t i = a + d; i < out.size(); ++i) ASSERT_NEAR(out[i], 0.4f, 1e-5f) << "sustain step " << i;
}

TEST(ADSREnvelope, NoAttackDecaysOnTheFirstStepAndNoDecayReachesSustainInOne) {
    ADSREnvelope noAttack;
    noAttack.init(kRate, 0.0f, 0.1f, 0.5f, 0.5f, kNormal);
    const int d = steps(0.1f) + 1;
    noAttack.calcOn();
    // With d = 8 + 1 = 9 the first output is 1 - 0.5/9, about 0.944. Full level itself is not
    // output when there is no attack.
    EXPECT_NEAR(noAttack.output, 1.0f - 0.5f / d, 1e-6f);

    ADSREnvelope noDecay;
    noDecay.init(kRate, 0.0f, 0.0f, 0.3f, 0.5f, kNormal);
    const std::vector<float> out = hold(noDecay, 5);
    for (float v : out) EXPECT_FLOAT_EQ(v, 0.3f);
}

TEST(ADSREnvelope, SustainChangesInEverySegment) {
    // Attack 8 steps, decay 41 steps (D = 0.22), sustain 0.2 and then 0.6.
    const int a = steps(0.1f), d = steps(0.22f) + 1;
    struct Case {
        const char* name;
        // With a = 8 and d = 41 + 1 = 42 the four cases change the sustain after 3, 18, 50 and 70
        // held steps.
        int changeAfter;  // held steps before the change
        float expectFrom; // the value the rest of the decay starts from
    };
    const Case cases[] = {
        {"in the attack: the decay heads for it from 1", 3, 1.0f},
        {"in the decay: the rest heads for it from the current value", a + 10, -1.0f},
        {"at the boundary: right after the decay's last increment", a + d, -1.0f},
        {"in the sustain", a + d + 20, -1.0f},
    };
    for (const Case& c : cases) {
        ADSREnvelope env;
        env.init(kRate, 0.1f, 0.22f, 0.2f, 0.5f, kNormal);
        // The outputs are dropped here; the call only brings the envelope to the point of the
        // change.
        hold(env, c.changeAfter);
        env.update(kRate, 0.6f, 0.5f);
        // At the boundary no decay steps are left, so dividing the remaining distance by the
        // remaining steps would give an infinite or NaN increment.
        EXPECT_TRUE(std::isfinite(env.getDecayIncrement())) << c.name;
        EXPECT_TRUE(std::isfinite(env.getLinearValue())) << c.name;
        // 60 further steps are enough to pass the end of the decay from each of the four points.
        const std::vector<float> out = hold(env, a + d + 10);
        for (float v : out) ASSERT_TRUE(std::isfinite(v)) << c.name;
        // Wherever the change came, the envelope rests at the new level at the end of the decay.
        EXPECT_NEAR(out.back(), 0.6f, 1e-5f) << c.name;
        if (c.changeAfter < a) {
            // out[0] is the first step after the change. With 3 attack steps done, the eighth lies
            // at index 8 - 3 - 1 = 4, and the decay's end 42 steps later at index 46.
            EXPECT_NEAR(out[a - c.changeAfter - 1], 1.0f, 1e-5f) << c.name;  // the attack still ends at 1
            EXPECT_NEAR(out[a - c.changeAfter + d - 1], 0.6f, 1e-5f) << c.name;
        } else if (c.changeAfter < a + d) {
            // Linear from the value at the change to the new sustain over the remaining steps.
            const int left = a + d - c.changeAfter;
            // Retraces the old decay from 1 to 0.2 up to the change. After 18 held steps, 10 of
            // them decay, it is 1 - 0.8 * 10/42, about 0.81, and 32 steps remain to reach 0.6.
            const float from = 1.0f - 0.8f * static_cast<float>(c.changeAfter - a) / static_cast<float>(d);
            for (int i = 0; i < left; ++i)
                EXPECT_NEAR(out[i], from + (0.6f - from) * static_cast<float>(i + 1) / left, 1e-5f) << c.name << i;
        } else {
            EXPECT_FLOAT_EQ(env.getLinearValue(), 0.6f) << c.name;
            EXPECT_FLOAT_EQ(out.front(), 0.6f) << c.name;  // at once, no ramp
        }
    }
}

// The release starts from whatever level the envelope has at that moment and takes its full count
// from there. Half-way up the attack that level is 4/8 = 0.5, and R = 0.3 spreads the fall over 77
// steps.
TEST(ADSREnvelope, ReleaseFallsToZeroInItsCount) {
    struct Case {
        const char* name;
        int heldSteps;
        float r;
        float from;  // linear value at the release
    };
    const int a = steps(0.1f);
    const Case cases[] = {
        {"from the sustain", 200, 0.3f, 0.5f},
        {"from half-way up the attack", a / 2, 0.3f, static_cast<float>(a / 2) / a},
        {"R = 0 drops in one step", 200, 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        ADSREnvelope env;
        env.init(kRate, 0.1f, 0.1f, 0.5f, c.r, kNormal);
        // 200 steps lie well past the 8 attack and 9 decay steps, so those cases are in the
        // sustain.
        hold(env, c.heldSteps);
        ASSERT_NEAR(env.getLinearValue(), c.from, 1e-5f) << c.name;
        env.startOffPhase();
        const int n = std::max(1, steps(c.r));
        for (int i = 0; i < n; ++i) {
            // Asked before each step, so the release must not report its end early; after the n-th
            // step it must.
            EXPECT_FALSE(env.offPhaseFinished()) << c.name << " step " << i;
            env.calcOff();
            EXPECT_NEAR(env.output, c.from * (1.0f - static_cast<float>(i + 1) / n), 1e-5f) << c.name << " step " << i;
        }
        EXPECT_TRUE(env.offPhaseFinished()) << c.name;
        // Voices may keep stepping after the end: the output has to stay at 0 and not run on below
        // it.
        for (int i = 0; i < 100; ++i) env.calcOff();
        EXPECT_NEAR(env.output, 0.0f, 1e-5f) << c.name;
        EXPECT_TRUE(env.offPhaseFinished()) << c.name;
    }
}

// Without init the envelope must not look like a sounding note, and the release calls must still
// work and give 0.
TEST(ADSREnvelope, ANewEnvelopeIsAlreadyReleased) {
    ADSREnvelope env;
    EXPECT_TRUE(env.offPhaseFinished());
    env.startOffPhase();
    env.calcOff();
    EXPECT_EQ(env.output, 0.0f);
}

TEST(ADSREnvelope, SlopesShapeTheLinearValue) {
    struct Case {
        float slopeParam;
        ADSRSlope slope;
        const char* text;
        // The expected pairs fit these curves for a linear value x: flat is 1 - (1 - x)^2, normal
        // is x, square is x^2 and steep is x^4. For x = 0.25, flat gives 1 - 0.5625 = 0.4375.
        float at025, at05;  // output for linear values 0.25 and 0.5
    };
    const Case cases[] = {
        {0.0f, ADSRSlope::Flat, "flat", 0.4375f, 0.75f},
        {1.0f / 3.0f, ADSRSlope::Normal, "normal", 0.25f, 0.5f},
        {2.0f / 3.0f, ADSRSlope::Square, "square", 0.0625f, 0.25f},
        {1.0f, ADSRSlope::Steep, "steep", 0.00390625f, 0.0625f},
        {0.24f, ADSRSlope::Flat, "flat", 0.4375f, 0.75f},
        {0.26f, ADSRSlope::Normal, "normal", 0.25f, 0.5f},
        {-0.5f, ADSRSlope::Normal, "flat", 0.25f, 0.5f},    // negative: "normal" in init; the text clamps to 0
        {5.0f, ADSRSlope::Steep, "steep", 0.00390625f, 0.0625f},
        {kNaN, ADSRSlope::Flat, "flat", 0.4375f, 0.75f},
        {kInf, ADSRSlope::Steep, "steep", 0.00390625f, 0.0625f},
    };
    for (const Case& c : cases) {
        // Attack of 4 steps: the linear value passes 0.25 and 0.5.
        const float a = std::sqrt(4.5f / (kRate * 5.0f));
        ADSREnvelope env;
        env.init(kRate, a, 0.5f, 0.2f, 0.5f, c.slopeParam);
        // The time is chosen so that the untruncated count is 4.5. The half step on either side
        // keeps float rounding from turning it into 3 or 5.
        ASSERT_EQ(env.getAttackCount(), 4);
        EXPECT_EQ(env.getSlope(), c.slope) << c.slopeParam;
        env.calcOn();
        EXPECT_FLOAT_EQ(env.output, c.at025) << c.slopeParam;
        env.calcOn();
        EXPECT_FLOAT_EQ(env.output, c.at05) << c.slopeParam;

        // The starting text makes the comparison fail if the display function writes nothing.
        char buf[kDisplayBufferSize] = "unchanged";
        ADSRSlopeTypeDisplayFunction(c.slopeParam, buf);
        EXPECT_STREQ(buf, c.text) << c.slopeParam;
    }
}

// The bad values arrive twice, through init and through an update during the attack. Later finite
// values have to take over completely, so nothing of the earlier NaN or infinity may stay in the
// step counts.
TEST(ADSREnvelope, HostileSustainAndReleaseUpdatesStillEndTheNote) {
    // Whatever the values, the counts stay whole and the release ends on time.
    for (float v : {kNaN, kInf, -kInf, 1e30f, -1e30f}) {
        ADSREnvelope env;
        env.init(kRate, 0.1f, 0.1f, v, 0.1f, kNormal);
        hold(env, 3);
        env.update(kRate, v, v);
        EXPECT_GE(env.getReleaseCount(), 1) << v;
        hold(env, 200);
        // Has to come before startOffPhase, so that the release runs with the 8 steps of R = 0.1.
        env.update(kRate, 0.5f, 0.1f);
        env.startOffPhase();
        for (int i = 0; i < steps(0.1f); ++i) env.calcOff();
        // Checks only that the release has ended, not the output level.
        EXPECT_TRUE(env.offPhaseFinished()) << v;
    }
}

}  // namespace
