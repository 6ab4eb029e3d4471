// Control ramps: knots across a control step at both qualities, their buffer writers, and the
// smoothed parameter ramps of pitch bend and cutoff.
#include "engine/mod/ControlRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/KnotReference.h"

using namespace orvo;

namespace {

// One control step of a knot written block by block, as the voice fills its control buffer.
std::vector<float> rampStep(AudioKnot& k, int32_t raster, int32_t quality) {
    // The raster has to be a multiple of 4; otherwise the last frames would keep their initial 0.
    std::vector<float> frames(static_cast<size_t>(raster));
    // Called once per control step and before the first block, since it sets up the ramp that the
    // block writes then carry on.
    k.startStep();
    for (int32_t b = 0; b < raster / 4; ++b) AudioKnotWrite4(k, frames.data() + 4 * b, quality);
    return frames;
}

AudioKnot knot(int32_t raster) {
    AudioKnot k;
    // The ramp's length in frames. It is 0 in a new knot, which gives no ramp at all.
    k.frames = static_cast<float>(raster);
    return k;
}

// Qualities 6 and above ramp, and 5 and below hold the start value for the whole step. The cases
// cover both sides of that border.
TEST(AudioKnot, ReachesItsTargetOnTheLastFrameAtFullQualityAndHoldsBelow) {
    struct Case {
        int32_t raster;
        int32_t quality;
        float from, to;
    };
    const Case cases[] = {
        {256, 10, 0.0f, 1.0f},  {128, 10, 0.0f, 1.0f}, {256, 10, 0.7f, -0.3f}, {256, 6, 2.0f, 3.0f},
        {256, 4, 0.0f, 1.0f},   {128, 4, 0.7f, -0.3f}, {256, 5, 2.0f, 3.0f},   {256, 10, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        AudioKnot k = knot(c.raster);
        k.set(c.from);
        // The second set makes the first value the start of the ramp and the new one its target.
        k.set(c.to);  // the step after the one that computed `from`
        const std::vector<float> f = rampStep(k, c.raster, c.quality);
        if (c.quality >= 6) {
            // From 0.7 to -0.3 over 256 frames this is -1/256. The first frame already includes
            // one increment, which is why the last lands on the target.
            const float inc = (c.to - c.from) / static_cast<float>(c.raster);
            for (int32_t i = 0; i < c.raster; ++i)
                ASSERT_NEAR(f[i], c.from + inc * static_cast<float>(i + 1), 1e-5f) << "frame " << i;
            EXPECT_NEAR(f.back(), c.to, 1e-5f) << c.raster;
        } else {
            for (float v : f) ASSERT_EQ(v, c.from) << "quality " << c.quality;
        }
    }
}

TEST(AudioKnot, ValuesLagOneStepAndAJumpStartsAtTheTarget) {
    AudioKnot k = knot(128);
    k.set(0.25f);
    // Without the jump this step would ramp up from the new knot's 0. The flag has to be set
    // before startStep and serves one step only, so the next one ramps again.
    k.jump = true;  // a note starts: its first step begins at the target
    std::vector<float> f = rampStep(k, 128, 10);
    for (float v : f) ASSERT_EQ(v, 0.25f);
    EXPECT_FALSE(k.jump);

    k.set(0.75f);
    f = rampStep(k, 128, 10);
    // The ramp leaves from the previous target: its first frame is 0.25 + 0.5/128, about 0.254.
    EXPECT_NEAR(f.front(), 0.25f + 0.5f / 128.0f, 1e-6f);
    EXPECT_NEAR(f.back(), 0.75f, 1e-6f);
}

TEST(AudioKnot, AKnotWithoutFramesDoesNotDivideByZero) {
    AudioKnot k;  // frames 0
    k.set(1.0f);
    k.startStep();
    EXPECT_EQ(k.increment, 0.0f);
    // The value stays at its start although the target is 1.
    EXPECT_EQ(k.value, 0.0f);
}

TEST(AudioKnot, WritersLayOutTheControlBuffer) {
    AudioKnot a = knot(4), b = knot(4), c = knot(4);
    a.set(4.0f);
    b.set(-4.0f);
    c.set(8.0f);
    for (AudioKnot* k : {&a, &b, &c}) k->startStep();
    float out[16] = {};
    // The three knots are written one after another, four floats each, and the returned pointer is
    // just past them, ready for the next write.
    EXPECT_EQ(AudioKnotInterpol3(&a, &b, &c, out, 10), out + 12);
    const float expected3[12] = {1, 2, 3, 4, -1, -2, -3, -4, 2, 4, 6, 8};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], expected3[i]) << i;
    // The thirteenth float must be left alone.
    EXPECT_EQ(out[12], 0.0f);

    // Held: each knot writes the start of its next ramp.
    a.set(1.0f);
    b.set(-4.0f);
    c.set(8.0f);
    for (AudioKnot* k : {&a, &b, &c}) k->startStep();
    EXPECT_EQ(AudioKnotInterpol3(&a, &b, &c, out, 4), out + 12);
    const float held3[12] = {4, 4, 4, 4, -4, -4, -4, -4, 8, 8, 8, 8};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], held3[i]) << i;

    AudioKnot g = knot(4), r = knot(4);
    g.set(4.0f);
    r.set(8.0f);
    g.startStep();
    r.startStep();
    orvotest::writeKnotPairs(g, r, out, 10);
    // Pairs alternate frame by frame: the ramp 1, 2, 3, 4 takes the even places and 2, 4, 6, 8 the
    // odd ones.
    const float pairs[8] = {1, 2, 2, 4, 3, 6, 4, 8};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], pairs[i]) << i;
}

TEST(AudioKnot, WholeStepFillsEqualTheBlockWriters) {
    // The voice's control buffer: 84 floats per block; a knot at float 8, a pair at float 52.
    constexpr int32_t kRaster = 256, kBlocks = kRaster / 4, kStride = 84;
    for (int32_t quality : {10, 4}) {
        AudioKnot a = knot(kRaster), b = knot(kRaster), c = knot(kRaster);
        // Copied before any value is set, so both groups of knots start from the same state.
        AudioKnot a2 = a, b2 = b, c2 = c;
        // The fill value -9 lies outside the range of the knots, whose values stay within -1.19
        // and 0.7, so a stray write shows up.
        std::vector<float> byBlock(kBlocks * kStride, -9.0f), byStep(kBlocks * kStride, -9.0f);
        for (int step = 0; step < 3; ++step) {
            const float t = 0.3f * static_cast<float>(step) - 0.7f;
            for (AudioKnot* k : {&a, &b, &c, &a2, &b2, &c2}) k->set(k == &b || k == &b2 ? -t : t * 1.7f);
            for (AudioKnot* k : {&a, &b, &c, &a2, &b2, &c2}) k->startStep();
            for (int32_t blk = 0; blk < kBlocks; ++blk) {
                AudioKnotWrite4(a, byBlock.data() + blk * kStride + 8, quality);
                orvotest::writeKnotPairs(b, c, byBlock.data() + blk * kStride + 52, quality);
            }
            AudioKnotFill(a2, byStep.data() + 8, kBlocks, kStride, quality);
            AudioKnotFillPairs(b2, c2, byStep.data() + 52, kBlocks, kStride, quality);
            // Compared bit for bit, so the whole-step fills have to add up their increments just
            // as the block writers do.
            ASSERT_EQ(byBlock, byStep) << "step " << step << " quality " << quality;
            // The end values have to match too, because the knots are carried into the next of the
            // three steps.
            EXPECT_EQ(a.value, a2.value);
            EXPECT_EQ(c.value, c2.value);
            if (quality >= 6) {
                // In the last block, offset 8 + 3 is the single knot's fourth frame, and 52 + 7 is
                // the second half of the pair's fourth frame.
                EXPECT_NEAR(byStep[(kBlocks - 1) * kStride + 8 + 3], a.target, 1e-6f);  // last frame on target
                EXPECT_NEAR(byStep[(kBlocks - 1) * kStride + 52 + 7], c.target, 1e-6f);
            }
        }
        // Nothing outside the knots' floats was written.
        for (int32_t i = 0; i < kBlocks * kStride; ++i) {
            // The position within a block of 84 floats. Only 8 to 11 and 52 to 59 belong to the
            // knots.
            const int32_t at = i % kStride;
            if ((at >= 8 && at < 12) || (at >= 52 && at < 60)) continue;
            ASSERT_EQ(byStep[i], -9.0f) << i;
        }
    }
}

TEST(ParamRamp, AChangeGlidesOverTheTimeSinceThePreviousChange) {
    struct Case {
        const char* name;
        int64_t sinceLast;   // frames since the previous change
        int64_t maxElapsed;  // -1: no limit
        int32_t raster;
        // Elapsed frames, cut to maxElapsed if there is a limit, divided by the raster and rounded
        // down. 441/256 gives 1, a pause of 44100 is cut to 4410 and gives 17, and 88200/256 gives
        // 344.
        int64_t steps;
    };
    const Case cases[] = {
        {"bend sent every 10 ms", 441, 4410, 256, 1},
        {"bend after a pause of a second", 44100, 4410, 256, 17},
        {"cutoff 2 s after the previous change", 88200, -1, 256, 344},
        {"cutoff at raster 128", 88200, -1, 128, 689},
        {"within one raster: no whole step", 200, -1, 256, 0},
        {"in the same frame", 0, -1, 256, 0},
    };
    for (const Case& c : cases) {
        ParamRamp ramp;
        ramp.start(0.2f);
        // Changes nothing audible, as the value stays 0.2. It sets the time from which the next
        // change measures its distance.
        ramp.change(0.2f, 1000, c.maxElapsed, c.raster);
        ramp.change(0.8f, 1000 + c.sinceLast, c.maxElapsed, c.raster);
        EXPECT_EQ(ramp.stepsLeft, c.steps) << c.name;
        EXPECT_TRUE(std::isfinite(ramp.increment)) << c.name;
        if (c.steps == 0) {
            // No whole step fits, so dividing the distance by the step count would be a division
            // by zero.
            EXPECT_EQ(ramp.increment, 0.0f) << c.name;
            EXPECT_EQ(ramp.step(), 0.8f) << c.name << ": the next step takes the target";
            continue;
        }
        for (int64_t i = 1; i < c.steps; ++i) {
            const float v = ramp.step();
            ASSERT_NEAR(v, 0.2f + 0.6f * static_cast<float>(i) / static_cast<float>(c.steps), 1e-4f) << c.name;
        }
        // The summed increments may be slightly off here, but the steps after it have to return
        // exactly 0.8, so no rounding error stays in the held value.
        EXPECT_NEAR(ramp.step(), 0.8f, 1e-4f) << c.name;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ramp.step(), 0.8f) << c.name << ": holds at the target";
    }
}

TEST(ParamRamp, ANoteStartCountsFromZero) {
    ParamRamp ramp;
    ramp.start(0.5f);
    EXPECT_EQ(ramp.value, 0.5f);
    // Before any change, stepping just returns the start value.
    EXPECT_EQ(ramp.step(), 0.5f);
    ramp.change(1.0f, 2560, -1, 256);  // ten rasters into the note
    EXPECT_EQ(ramp.stepsLeft, 10);
    // The time of this change is kept as the starting point for measuring the next one.
    EXPECT_EQ(ramp.changeTime, 2560);
}

}  // namespace
