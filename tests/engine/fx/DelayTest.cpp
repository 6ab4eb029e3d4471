// The soft clip, the distortion and the stereo delay: values, bounds, delay times, echoes,
// saturation of the loop and recovery.
#include "engine/fx/Delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/core/AudioTime.h"
#include "engine/fx/Clip.h"
#include "engine/fx/Distortion.h"
#include "support/FxTestSupport.h"

using namespace orvo;

using namespace fxtest;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Delay makeDelay(MasterGroup& m, const AudioTime* clock = nullptr) {
    return Delay(kRate, 2, &m.group, kMasterParamDelayLeft, kMasterParamDelayRight, kMasterParamDelayFeedback,
                 kMasterParamDelayXFeedback, kMasterParamDelayHiCut, kMasterParamDelayMix, kMasterParamDelaySync,
                 kMasterParamDelayLeftSync, kMasterParamDelayRightSync, kMasterParamDelayDecouple, clock);
}

// The delays of the two lines after one chunk with the current values.
std::pair<int32_t, int32_t> delaysOf(MasterGroup& m, const AudioTime* clock = nullptr) {
    Delay d = makeDelay(m, clock);
    Stereo s(kChunk);
    runChunks(d, s, m);
    return {d.leftDelay(), d.rightDelay()};
}

size_t firstNonZero(const std::vector<float>& v, size_t from = 0) {
    for (size_t i = from; i < v.size(); ++i)
        if (v[i] != 0.0f) return i;
    return v.size();
}

}  // namespace

TEST(Clip, CurveValues) {
    struct Case {
        float in, out;
    };
    const Case cases[] = {
        {0.0f, 0.0f},
        {1.0f, 0.8333333f},
        {-1.0f, -0.8333333f},
        {3.0f, -1.5f},  // beyond sqrt(2) the curve folds back
        {kNaN, 0.0f},
        {kInf, 0.0f},
        {-kInf, 0.0f},
        {2e13f, 0.0f},  // its cube overflows
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Clip::shape(c.in), c.out) << c.in;
    EXPECT_NEAR(Clip::shape(std::sqrt(2.0f)), 0.9428090f, 1e-6f);
}

TEST(Clip, StageShapesWholeBlocksOnly) {
    MasterGroup m;
    Clip clip(kRate, 2, &m.group);
    alignas(16) float buf[16] = {1.0f, 3.0f, kNaN, kInf, 0.5f, -1.0f, 0.0f, -kInf, 7, 7, 7, 7, 7, 7, 7, 7};
    clip.calc(buf, 6, 10);  // one whole block; the two frames after it are left alone
    const float expected[16] = {0.8333333f, -1.5f, 0.0f, 0.0f, Clip::shape(0.5f), -0.8333333f, 0.0f, 0.0f,
                                7, 7, 7, 7, 7, 7, 7, 7};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(buf[i], expected[i]) << i;
    alignas(16) float small[8] = {3, 3, 3, 3, 3, 3, 3, 3};
    clip.calc(small, 3, 10);
    for (float v : small) EXPECT_EQ(v, 3.0f);
}

TEST(Distortion, OutputBounds) {
    struct Case {
        float drive, dryWet;
        float lo, hi;  // the output range for a full-scale sine
    };
    const Case cases[] = {
        {1.0f, 1.0f, -0.2f, 0.4f},     // square-like between the clip levels
        {0.0f, 1.0f, 0.0f, 0.0f},      // no drive, all wet: muted
        {1.0f, 0.0f, -1.0f, 1.0f},     // all dry: the sine itself
        {1.0f, 0.5f, -0.9f, 1.05f},    // 0.75 of each
        {0.2f, 1.0f, -0.2f, 0.4f},     // gain 20 reaches both limits
        {5.0f, kNaN, -1.0f, 1.0f},     // NaN dry/wet counts as 0: dry
        {kNaN, 1.0f, 0.0f, 0.0f},      // NaN drive counts as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "drive " << c.drive << " dry/wet " << c.dryWet);
        MasterGroup m;
        m.set(kMasterParamDistortionDrive, c.drive);
        m.set(kMasterParamDistortionDryWet, c.dryWet);
        Distortion d(kRate, 2, &m.group, kMasterParamDistortionDrive, kMasterParamDistortionDryWet);
        Stereo s = sine(4096, 441.0, 1.0f);
        runChunks(d, s, m);
        const auto [lo, hi] = std::minmax_element(s.left.begin(), s.left.end());
        EXPECT_NEAR(*lo, c.lo, 1e-4f);
        EXPECT_NEAR(*hi, c.hi, 1e-4f);
        EXPECT_EQ(s.left, s.right);
    }
}

TEST(Delay, FreeModeTimes) {
    struct Case {
        float value;
        int32_t delay;
    };
    const Case cases[] = {
        {0.0f, 1},        // the shortest: one sample
        {0.5f, 22050},    // quadratic: (2 * 44100 - 2) / 4 + 1
        {1.0f, 88199},    // just under 2 s
        {2.0f, 88199},    // values above 1 count as 1
        {-1.0f, 1},
        {kNaN, 1},
        {kInf, 88199},
        {1e9f, 88199},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        MasterGroup m;
        m.set(kMasterParamDelayLeft, c.value);
        m.set(kMasterParamDelayRight, c.value);
        EXPECT_EQ(delaysOf(m), std::make_pair(c.delay, c.delay));
    }
}

TEST(Delay, SyncModeTimes) {
    struct Case {
        float samplesPerStep;
        int32_t leftStep, rightStep;  // positions in the factor table
        float decouple;
        int32_t left, right;
    };
    const Case cases[] = {
        {22050.0f, 7, 13, 0.0f, 11025, 22050},        // 120 bpm, one step per beat: an eighth, a quarter
        {22050.0f, 0, 4, 0.0f, 1378, 5512},           // 1/8 and 1/2 of half a step
        {22050.0f, 7, 7, 1.0f, 11025 + 4410, 11025 + 8820},  // decouple: 0.1 s left, 0.2 s right
        {11025.5f, 13, 13, 0.0f, 11025, 11025},       // the step is truncated before halving
        {1e9f, 13, 13, 0.0f, 220499, 220499},         // a clock out of range: the line's end
        {kNaN, 13, 13, 0.0f, 1, 1},
        {-5000.0f, 13, 13, 0.5f, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.samplesPerStep << " " << c.leftStep << " " << c.rightStep);
        MasterGroup m;
        AudioTime clock;
        clock.samplesPerStep = c.samplesPerStep;
        m.set(kMasterParamDelaySync, 1.0f);
        m.set(kMasterParamDelayLeftSync, static_cast<float>(c.leftStep) / 13.0f);
        m.set(kMasterParamDelayRightSync, static_cast<float>(c.rightStep) / 13.0f);
        m.set(kMasterParamDelayDecouple, c.decouple);
        EXPECT_EQ(delaysOf(m, &clock), std::make_pair(c.left, c.right));
    }
}

TEST(Delay, SyncSwitchAndFactorLookup) {
    MasterGroup m;
    m.set(kMasterParamDelayLeft, 0.0f);
    m.set(kMasterParamDelayLeftSync, 1.0f);
    m.set(kMasterParamDelaySync, 0.01f);  // on only above 0.01
    EXPECT_EQ(delaysOf(m).first, 1);
    m.set(kMasterParamDelaySync, 0.011f);
    EXPECT_EQ(delaysOf(m).first, 22050);  // no clock: the initial clock's step
    for (float hostile : {2.0f, 1e9f, kInf}) {
        m.set(kMasterParamDelayLeftSync, hostile);
        EXPECT_EQ(delaysOf(m).first, 22050) << hostile;
    }
    m.set(kMasterParamDelayLeftSync, kNaN);
    EXPECT_EQ(delaysOf(m).first, 1378);
}

TEST(Delay, SyncDisplayTexts) {
    const char* const texts[] = {"0.125", "0.166", "0.25", "0.333", "0.5",   "0.666", "0.75",
                                 "1",     "1.25",  "1.333", "1.5", "1.666", "1.75",  "2"};
    char buf[kDisplayBufferSize];
    for (int i = 0; i < 14; ++i) {
        DelaySyncDisplayFunction(static_cast<float>(i) / 13.0f, buf);
        EXPECT_STREQ(buf, texts[i]) << i;
    }
    const std::pair<float, const char*> outside[] = {{-1.0f, "0.125"}, {2.0f, "2"}, {kNaN, "0.125"}, {kInf, "2"}};
    for (const auto& [v, text] : outside) {
        DelaySyncDisplayFunction(v, buf);
        EXPECT_STREQ(buf, text) << v;
    }
}

TEST(Delay, ImpulseEchoesAtExactlyTheDelayWithCrossFeed) {
    struct Case {
        float leftTime, rightTime;
    };
    const Case cases[] = {{0.0f, 0.0f}, {0.05f, 0.1f}, {0.2f, 0.03f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.leftTime << " " << c.rightTime);
        MasterGroup m;
        m.set(kMasterParamDelayLeft, c.leftTime);
        m.set(kMasterParamDelayRight, c.rightTime);
        m.set(kMasterParamDelayFeedback, 0.0f);
        m.set(kMasterParamDelayXFeedback, 1.0f);
        m.set(kMasterParamDelayMix, 1.0f);  // wet only
        const auto [dl, dr] = delaysOf(m);
        Delay d = makeDelay(m);
        Stereo s(static_cast<size_t>(dl + dr) / 4 * 4 + 1024);
        s.left[0] = 1.0f;  // an impulse into the left channel only
        runChunks(d, s, m);
        EXPECT_EQ(firstNonZero(s.left), static_cast<size_t>(dl));
        EXPECT_GT(s.left[static_cast<size_t>(dl)], 0.5f);  // the loop filter passes most of it
        // The left echo crosses into the right line and is heard after the right delay.
        EXPECT_EQ(firstNonZero(s.right), static_cast<size_t>(dl + dr));
        EXPECT_GT(s.right[static_cast<size_t>(dl + dr)], 0.25f);
    }
}

TEST(Delay, FullFeedbackKeepsTheEchoLevel) {
    MasterGroup m;
    m.set(kMasterParamDelayLeft, 0.1f);
    m.set(kMasterParamDelayFeedback, 1.0f);
    m.set(kMasterParamDelayXFeedback, 0.0f);
    m.set(kMasterParamDelayHiCut, 0.0f);
    m.set(kMasterParamDelayMix, 1.0f);
    const size_t d = static_cast<size_t>(delaysOf(m).first);
    Delay delay = makeDelay(m);
    Stereo s = sine(d * 12 / 4 * 4, 441.0, 0.5f);
    for (size_t i = d; i < s.size(); ++i) s.left[i] = s.right[i] = 0.0f;  // one burst of d frames
    runChunks(delay, s, m);
    const double first = rms(s.left, d, 2 * d);
    const double tenth = rms(s.left, 10 * d, 11 * d);
    EXPECT_NEAR(first, 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(dB(tenth / first), 0.0, 0.1);  // a 441 Hz tone loses next to nothing at 20 kHz
}

TEST(Delay, HighCutDampsTheEchoes) {
    MasterGroup m;
    m.set(kMasterParamDelayLeft, 0.1f);
    m.set(kMasterParamDelayFeedback, 1.0f);
    m.set(kMasterParamDelayXFeedback, 0.0f);
    m.set(kMasterParamDelayHiCut, 1.0f);  // about 100 Hz
    m.set(kMasterParamDelayMix, 1.0f);
    const size_t d = static_cast<size_t>(delaysOf(m).first);
    Delay delay = makeDelay(m);
    Stereo s = sine(d * 4, 4410.0, 0.5f);
    for (size_t i = d; i < s.size(); ++i) s.left[i] = s.right[i] = 0.0f;
    runChunks(delay, s, m);
    EXPECT_LT(dB(rms(s.left, d, 2 * d) / (0.5 / std::sqrt(2.0))), -20.0);
}

TEST(Delay, LoopAboveUnityStaysBoundedAndRecovers) {
    MasterGroup m;
    m.set(kMasterParamDelayLeft, 0.1f);
    m.set(kMasterParamDelayRight, 0.13f);
    m.set(kMasterParamDelayFeedback, 1.0f);
    m.set(kMasterParamDelayXFeedback, 1.0f);  // loop gain 2
    m.set(kMasterParamDelayHiCut, 0.0f);
    m.set(kMasterParamDelayMix, 0.5f);
    Delay delay = makeDelay(m);
    Stereo s = noise(60 * 44100, 0.5f);
    runChunks(delay, s, m);
    EXPECT_TRUE(allFinite(s));
    // Lines saturate at 8; the output is at most 0.75 of that through the loop filter (whose
    // impulse response sums to g in magnitude) plus 0.75 of the input.
    const FirstOrderBase& f = delay.loopFilter();
    const float g = std::fabs(f.b0) + std::fabs(f.b1 + f.c1 * f.b0) / (1.0f - std::fabs(f.c1));
    EXPECT_LE(std::max(peak(s.left), peak(s.right)), 0.75f * 8.0f * g + 0.75f * 0.5f + 1e-3f);
    EXPECT_GT(peak(s.left, s.size() - 44100), 2.0f);  // it did grow far above the input

    m.set(kMasterParamDelayFeedback, 0.35f);
    m.set(kMasterParamDelayXFeedback, 0.25f);
    Stereo quiet(5 * 44100);
    runChunks(delay, quiet, m);
    EXPECT_TRUE(allFinite(quiet));
    EXPECT_LT(std::max(peak(quiet.left, 4 * 44100), peak(quiet.right, 4 * 44100)), 1e-3f);
}

TEST(Delay, OrdinaryLoopIsNotLimited) {
    // Feedback below unity with loud but ordinary input never meets the line limit: the echo of
    // an impulse of 4 comes back at full size.
    MasterGroup m;
    m.set(kMasterParamDelayLeft, 0.0f);
    m.set(kMasterParamDelayFeedback, 0.0f);
    m.set(kMasterParamDelayXFeedback, 0.0f);
    m.set(kMasterParamDelayMix, 1.0f);
    m.set(kMasterParamDelayHiCut, 0.0f);
    Delay delay = makeDelay(m);
    Stereo s(kChunk);
    s.left[0] = 4.0f;
    s.left[1] = 20.0f;  // above the limit: written as 8
    runChunks(delay, s, m);
    const float b0 = delay.loopFilter().b0;
    EXPECT_FLOAT_EQ(s.left[1], b0 * 4.0f);
    EXPECT_FLOAT_EQ(s.left[2], b0 * 8.0f + b0 * 4.0f + delay.loopFilter().c1 * s.left[1]);
}

TEST(Delay, LineSetDelayChecksItsBounds) {
    DelayLine line(100);
    line.setDelay(99);
    EXPECT_EQ(line.getDelay(), 99);
    EXPECT_EQ(line.clampDelay(100), 99);
    EXPECT_EQ(line.clampDelay(-5), 1);
    EXPECT_DEATH(line.setDelay(100), "delay < bufferLen");
    EXPECT_DEATH(line.setDelay(0), "delay >= 1");
}
