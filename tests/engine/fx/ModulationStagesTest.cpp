// Phaser, flanger and chorus: depth 0, feedback shaping, the phase relation of the two
// channels, and phases that stay inside the table for any value.
#include "engine/fx/ModulationStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "support/FxTestSupport.h"

using namespace orvo;

using namespace fxtest;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kLen = static_cast<float>(kWaveLength);

const std::vector<float>& triangle() {
    // The table is built on first use and lives until the program exits, so a wave made from it
    // never refers to a vector that is gone.
    static const std::vector<float> t = triangleTable();
    return t;
}

std::unique_ptr<Phaser> makePhaser(MasterGroup& m) {
    // Each stage takes its indices in its own order: here feedback and Q come before phase and
    // depth, while the flanger has depth second and phase last. A swapped pair would still
    // compile.
    return std::make_unique<Phaser>(kRate, 2, &m.group, kMasterParamPhaserSpeed, kMasterParamPhaserFeedback,
                                    kMasterParamPhaserQ, kMasterParamPhaserPhase, kMasterParamPhaserDepth,
                                    kMasterParamPhaserDryWet, waveOf(triangle()));
}
std::unique_ptr<Flanger> makeFlanger(MasterGroup& m) {
    return std::make_unique<Flanger>(kRate, 2, &m.group, kMasterParamFlangerSpeed, kMasterParamFlangerDepth,
                                     kMasterParamFlangerCenter, kMasterParamFlangerFeedback,
                                     kMasterParamFlangerDryWet, kMasterParamFlangerPhase, waveOf(triangle()));
}
std::unique_ptr<Chorus> makeChorus(MasterGroup& m) {
    // Depth comes before speed here, the reverse of the flanger.
    return std::make_unique<Chorus>(kRate, 2, &m.group, kMasterParamChorusDepth, kMasterParamChorusSpeed,
                                    waveOf(triangle()));
}

// The right phase minus the left, in 0 .. table length.
float phaseOffset(float left, float right) { return std::fmod(right - left + kLen, kLen); }

}  // namespace

TEST(ModulationStages, FeedbackShaping) {
    struct Case {
        float p, shaped;
    };
    // The curve is odd around 0.5 and steepest there: halfway from the middle to the end, at 0.75,
    // it already reaches 0.75 of the full amount. With the scale -0.96 that is -0.72, and at 0.25
    // it is +0.72.
    const Case cases[] = {{0.5f, 0.0f}, {1.0f, 1.0f}, {0.0f, -1.0f}, {0.75f, 0.75f}, {0.25f, -0.75f}};
    for (const Case& c : cases) {
        // Two scales are tried to show that the second argument only multiplies the shaped value.
        EXPECT_FLOAT_EQ(orvo::shapedFeedback(c.p, -0.96f), c.shaped * -0.96f) << c.p;
        EXPECT_FLOAT_EQ(orvo::shapedFeedback(c.p, -0.98f), c.shaped * -0.98f) << c.p;
    }
}

TEST(ModulationStages, PhaseWrapStaysInsideTheTable) {
    using orvo::LfoPhase;
    struct Case {
        float phase, wrapped;
    };
    // A phase up to twice the length loses one length. Values that a single subtraction can't
    // bring back, such as -1, three lengths or NaN, restart at 0 instead of being folded, so 3 *
    // kLen and kLen + 3 take different routes.
    const Case cases[] = {
        {0.0f, 0.0f},
        {100.5f, 100.5f},
        {kLen, 0.0f},
        {kLen + 3.0f, 3.0f},
        {(kLen - 0.002f) + kLen, 0.0f},  // a sum rounded up to twice the length
        {-1.0f, 0.0f},
        {kNaN, 0.0f},
        {kInf, 0.0f},
        {3.0f * kLen, 0.0f},
    };
    for (const Case& c : cases) {
        const float w = LfoPhase::wrap(c.phase, kLen);
        EXPECT_EQ(w, c.wrapped) << c.phase;
        // The phase is cut to an integer to index the table, so the integer itself has to stay
        // below the length. A NaN would make that conversion undefined.
        EXPECT_LT(static_cast<int32_t>(w), kWaveLength) << c.phase;
    }
    // Increments stay below the table length, so one subtraction per frame wraps.
    EXPECT_FLOAT_EQ(LfoPhase::increment(kLen, kRate, 1.0f), kLen / kRate);
    // A billion cycles per second would step over many tables at once. The increment has to be
    // limited, or the single subtraction would leave the phase outside.
    EXPECT_LT(LfoPhase::increment(kLen, kRate, 1e9f), kLen);
    // An increment of 0 holds the oscillator still, whereas a NaN would spoil the phase from then
    // on.
    EXPECT_EQ(LfoPhase::increment(kLen, kRate, kNaN), 0.0f);
}

TEST(ModulationStages, ChorusDepthFadesTheWetMixIn) {
    struct Case {
        float depth;
        float steady;  // the output for a constant input of 1 once the line is full
    };
    // The wet share rises linearly up to a depth of 0.05 and then stays at one half: 0.025 is
    // halfway and adds 0.25. NaN behaves as depth 0.
    const Case cases[] = {{0.0f, 1.0f}, {0.025f, 1.25f}, {0.05f, 1.5f}, {0.5f, 1.5f}, {1.0f, 1.5f}, {kNaN, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        MasterGroup m;
        m.set(kMasterParamChorusDepth, c.depth);
        auto chorus = makeChorus(m);
        Stereo s(4096);
        // With a constant input the delayed signal is 1 as well, wherever the oscillator points.
        // The output is then 1 plus the wet share, free of modulation.
        std::fill(s.left.begin(), s.left.end(), 1.0f);
        std::fill(s.right.begin(), s.right.end(), 1.0f);
        runChunks(*chorus, s, m);
        // Only the last sample is read, because the start of the output still contains the empty
        // delay line.
        EXPECT_FLOAT_EQ(s.left.back(), c.steady);
        EXPECT_FLOAT_EQ(s.right.back(), c.steady);
    }
}

TEST(ModulationStages, ChorusAtDepthZeroIsTheDrySignal) {
    MasterGroup m;
    m.set(kMasterParamChorusDepth, 0.0f);
    // The oscillator runs at full speed on purpose: at depth 0 its movement must not change a
    // single bit of the output.
    m.set(kMasterParamChorusSpeed, 1.0f);
    auto chorus = makeChorus(m);
    const Stereo in = noise(8192, 0.8f);
    Stereo out = in;
    runChunks(*chorus, out, m);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(ModulationStages, FlangerAtDepthZeroIsAFixedDelay) {
    struct Case {
        float center;
        size_t near;  // the whole delay A of D = 1 + center * 0.035 * rate
        float farWeight;
    };
    // At 44,100 Hz a centre of 0.5 gives D = 1 + 771.75 = 772.75, so the impulse is split between
    // delays 772 and 773, with weight 0.75 on the farther one. A centre of 1 gives 1544.5 and
    // equal shares.
    const Case cases[] = {{0.0f, 1, 0.0f}, {0.5f, 772, 0.75f}, {1.0f, 1544, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.center);
        MasterGroup m;
        m.set(kMasterParamFlangerDepth, 0.0f);
        m.set(kMasterParamFlangerCenter, c.center);
        m.set(kMasterParamFlangerFeedback, 0.5f);  // no feedback
        // Fully wet, so the undelayed impulse must not appear at sample 0.
        m.set(kMasterParamFlangerDryWet, 1.0f);
        auto flanger = makeFlanger(m);
        // The buffer has to be longer than the largest delay, 1545 samples, or the echo would fall
        // outside it.
        Stereo s(2048);
        s.left[0] = 1.0f;
        s.right[0] = 1.0f;
        runChunks(*flanger, s, m);
        for (size_t i = 0; i < s.size(); ++i) {
            float expected = 0.0f;
            // The wet gain is 0.7, so a centre of 0.5 leaves 0.175 at sample 772 and 0.525 at 773.
            // Every other sample is expected to be zero, which also rules out repeats.
            if (i == c.near) expected = 0.7f * (1.0f - c.farWeight);
            if (i == c.near + 1) expected = 0.7f * c.farWeight;
            EXPECT_NEAR(s.left[i], expected, 1e-6f) << i;
            EXPECT_NEAR(s.right[i], expected, 1e-6f) << i;
        }
    }
}

TEST(ModulationStages, PhaserAtDepthZeroIsAnAllPassChain) {
    MasterGroup m;
    m.set(kMasterParamPhaserDepth, 0.0f);
    m.set(kMasterParamPhaserQ, 0.0f);           // 1 - Q = 1: the radius is limited to 0.99
    m.set(kMasterParamPhaserFeedback, 0.5f);    // no feedback
    m.set(kMasterParamPhaserDryWet, 1.0f);
    for (double hz : {100.0, 1000.0, 8000.0}) {
        SCOPED_TRACE(hz);
        // Each tone gets a new phaser with empty history, while the group is shared. From the
        // second tone on the phaser has to work from the stored values, since the changed flags
        // are already cleared.
        auto phaser = makePhaser(m);
        Stereo s = sine(44100, hz, 0.5f);
        runChunks(*phaser, s, m);
        // An all-pass chain shifts only the phase, so the same level must come out at all three
        // frequencies. The second half of the buffer holds whole cycles of each tone.
        EXPECT_NEAR(toneAmplitude(s.left, hz, 22050, 44100) / 0.5, 0.8, 1e-3);  // the input gain 0.8
        EXPECT_NEAR(toneAmplitude(s.right, hz, 22050, 44100) / 0.5, 0.8, 1e-3);
        // With the radius r = 0.99 the sections hold b0 = r * r = 0.9801 and c1 = 2r = 1.98, a
        // double real pole at 0.99.
        EXPECT_FLOAT_EQ(phaser->section(0).b0, 0.99f * 0.99f);
        EXPECT_FLOAT_EQ(phaser->section(7).c1, 2.0f * 0.99f);
    }
}

TEST(ModulationStages, PhaserAndFlangerLockTheRightPhaseToTheLeft) {
    const float phases[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 2.0f, -1.0f, kNaN, kInf};
    for (float h : phases) {
        SCOPED_TRACE(h);
        // A full cycle is the same position as none, so fmod turns the expected offset for h = 1
        // from kLen into 0.
        const float expected = std::fmod(orvo::unitValue(h) * kLen, kLen);
        MasterGroup m;
        m.set(kMasterParamPhaserPhase, 0.1f);
        m.set(kMasterParamFlangerPhase, 0.1f);
        auto phaser = makePhaser(m);
        auto flanger = makeFlanger(m);
        // A few chunks move both oscillators off their starting points first, so the lock is
        // tested in mid-run.
        Stereo s = noise(4 * kChunk, 0.5f);
        Stereo t = s;
        runChunks(*phaser, s, m);
        runChunks(*flanger, t, m);
        // A new value takes effect at the next chunk: the right oscillator is re-locked.
        m.set(kMasterParamPhaserPhase, h);
        m.set(kMasterParamFlangerPhase, h);
        runChunks(*phaser, s, m);
        // The phaser's run has already cleared the changed flags of the shared group. The flanger
        // must therefore take its phase offset from the stored value, not from the flag.
        runChunks(*flanger, t, m);
        // Within the chunk the two phases accumulate their own rounding: well below a position.
        EXPECT_NEAR(phaseOffset(phaser->leftPhase(), phaser->rightPhase()), expected, 0.5f);
        EXPECT_NEAR(phaseOffset(flanger->leftPhase(), flanger->rightPhase()), expected, 0.5f);
    }
}

TEST(ModulationStages, ChannelsSweepTogetherOnlyWithoutPhaseOffset) {
    struct Case {
        float phase;
        bool same;
    };
    const Case cases[] = {{0.0f, true}, {0.5f, false}, {0.25f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        MasterGroup m;
        m.set(kMasterParamPhaserPhase, c.phase);
        m.set(kMasterParamFlangerPhase, c.phase);
        auto phaser = makePhaser(m);
        auto flanger = makeFlanger(m);
        Stereo s = noise(44100 / 4 * 4, 0.5f);
        // Equal inputs leave the phase offset as the one possible cause of a difference between
        // the channels.
        for (size_t i = 0; i < s.size(); ++i) s.right[i] = s.left[i];
        Stereo t = s;
        runChunks(*phaser, s, m);
        runChunks(*flanger, t, m);
        // At offset 0 both channels go through the same arithmetic, so they must match exactly,
        // not just closely.
        EXPECT_EQ(s.left == s.right, c.same);
        EXPECT_EQ(t.left == t.right, c.same);
    }
}

TEST(ModulationStages, ChorusRightOscillatorRunsHalfACycleLater) {
    MasterGroup m;
    m.set(kMasterParamChorusSpeed, 0.7f);
    auto chorus = makeChorus(m);
    // The offset exists from construction and is exact before the first step.
    EXPECT_EQ(chorus->rightPhase() - chorus->leftPhase(), kLen * 0.5f);
    Stereo s = noise(100 * kChunk, 0.5f);
    runChunks(*chorus, s, m);
    // Never re-locked: only the rounding of 25,600 steps apart, far below a thousandth of a cycle.
    EXPECT_NEAR(phaseOffset(chorus->leftPhase(), chorus->rightPhase()), kLen * 0.5f, kLen * 1e-3f);
}

TEST(ModulationStages, PhasesStayInsideTheTableForAnyValue) {
    const float values[] = {-1.0f, 2.0f, 1e9f, kNaN, kInf, -kInf};
    for (float v : values) {
        SCOPED_TRACE(v);
        MasterGroup m;
        for (int32_t idx : {kMasterParamPhaserSpeed, kMasterParamPhaserPhase, kMasterParamPhaserDepth,
                            kMasterParamPhaserQ, kMasterParamPhaserFeedback, kMasterParamPhaserDryWet,
                            kMasterParamFlangerSpeed, kMasterParamFlangerDepth, kMasterParamFlangerCenter,
                            kMasterParamFlangerFeedback, kMasterParamFlangerDryWet, kMasterParamFlangerPhase,
                            kMasterParamChorusSpeed, kMasterParamChorusDepth})
            m.set(idx, v);
        auto phaser = makePhaser(m);
        auto flanger = makeFlanger(m);
        auto chorus = makeChorus(m);
        // The casts give the three pointers one common type, which the initializer list needs.
        for (orvo::EffectStage* stage : {static_cast<orvo::EffectStage*>(phaser.get()),
                                             static_cast<orvo::EffectStage*>(flanger.get()),
                                             static_cast<orvo::EffectStage*>(chorus.get())}) {
            Stereo s = noise(200 * kChunk, 0.5f);
            runChunks(*stage, s, m);
            EXPECT_TRUE(allFinite(s));
        }
        for (float p : {phaser->leftPhase(), phaser->rightPhase(), flanger->leftPhase(), flanger->rightPhase(),
                        chorus->leftPhase(), chorus->rightPhase()}) {
            // Comparisons with NaN are false, so these two limits also catch a phase that has
            // become NaN.
            EXPECT_GE(p, 0.0f);
            EXPECT_LT(p, kLen);
        }
    }
}
