// The voice's LFO: wave choice, rate, start phase, fade-in, random wave and hostile values.
#include "engine/mod/LFO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "engine/core/AudioParam.h"
#include "support/ModTestWaves.h"
#include "engine/dsp/WaveTable.h"

using namespace orvo;

using orvotest::ModTestWaves;

namespace {

constexpr float kRate = 44100.0f / 256.0f;  // control steps per second at a raster of 256
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kLength = 32768.0f;         // the LFOs' table: sub-table 0

// The frequency parameter of an LFO rate in Hz (the rate is 40 f^2 Hz).
float freqParam(double hz) { return static_cast<float>(std::sqrt(hz / 40.0)); }

// Wave parameter values that select each wave.
constexpr float kSin = 0.0f, kSaw = 0.2f, kSqr = 0.4f, kTri = 0.6f, kRand = 0.8f;

class LFOTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { waves = std::make_unique<ModTestWaves>(); }
    static void TearDownTestSuite() { waves.reset(); }

    // A store and an LFO on it, as one LFO position of an instrument.
    std::unique_ptr<WaveTable> store = std::make_unique<WaveTable>(OVWaveCount, 1, OVSubTabLength, ModTestWaves::path);
    LFO lfo{store.get()};

    // Steps n times and returns the number of cycles completed (phase wraps).
    int countWraps(int n) {
        int wraps = 0;
        for (int i = 0; i < n; ++i) {
            const float before = lfo.getPhase();
            lfo.calcOff();
            if (lfo.getPhase() < before) ++wraps;
        }
        return wraps;
    }

    static std::unique_ptr<ModTestWaves> waves;
};

std::unique_ptr<ModTestWaves> LFOTest::waves;

std::string displayText(float w) {
    char buf[kDisplayBufferSize];
    LFOWaveDisplayFunction(w, buf);
    return buf;
}

TEST_F(LFOTest, WaveParameterChoosesTheStoreWaveOrRandom) {
    // Negative and random choices keep the store's previous wave (here saw, selected first).
    struct Case {
        float w;
        int32_t storeWave;
        bool random;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, 3, false, "sin"},  {0.19f, 3, false, "sin"},   {0.2f, 0, false, "saw"},  {0.4f, 1, false, "sqr"},
        {0.6f, 2, false, "tri"},  {0.79f, 2, false, "tri"},   {0.8f, 0, true, "rand"},  {1.0f, 0, true, "rand"},
        {1e30f, 0, true, "rand"}, {kInf, 0, true, "rand"},    {kNaN, 3, false, "sin"},  {-0.01f, 0, false, ""},
        {-1e30f, 0, false, ""},   {-kInf, 0, false, ""},
    };
    EXPECT_EQ(store->getWaveIdx(), 3) << "a new LFO selects the sine";
    for (const Case& c : cases) {
        lfo.init(kRate, 0.1f, kSaw, 0.0f, 0.0);
        ASSERT_EQ(store->getWaveIdx(), 0);
        lfo.init(kRate, 0.1f, c.w, 0.0f, 0.0);
        EXPECT_EQ(store->getWaveIdx(), c.storeWave) << "init " << c.w;
        EXPECT_EQ(lfo.isRandom(), c.random) << "init " << c.w;

        lfo.init(kRate, 0.1f, kSaw, 0.0f, 0.0);
        lfo.update(kRate, 0.1f, c.w);
        EXPECT_EQ(store->getWaveIdx(), c.storeWave) << "update " << c.w;
        EXPECT_EQ(lfo.isRandom(), c.random) << "update " << c.w;

        EXPECT_EQ(displayText(c.w), c.text) << c.w;
    }
}

TEST_F(LFOTest, RunsAtFortyTimesTheSquaredFrequency) {
    struct Case {
        double hz;
        int seconds;
    };
    const Case cases[] = {{0.5, 20}, {1.0, 10}, {5.0, 10}, {40.0, 2}};
    for (const Case& c : cases) {
        lfo.init(kRate, freqParam(c.hz), kSin, 0.0f, 0.0);
        EXPECT_NEAR(lfo.getPeriod(), kRate / c.hz, 1e-3 * kRate / c.hz) << c.hz;
        const int steps = static_cast<int>(std::lround(kRate * c.seconds));
        EXPECT_NEAR(countWraps(steps), c.hz * c.seconds, 1.0) << c.hz << " Hz";
    }
}

TEST_F(LFOTest, ReadsTheTableAtTheIntegerPhaseWithoutInterpolation) {
    for (float w : {kSin, kSaw, kSqr, kTri}) {
        lfo.init(kRate, freqParam(1.3), w, 0.0f, 0.0);
        const int32_t wave = store->getWaveIdx();
        float phase = 0.0f;
        for (int step = 0; step < 400; ++step) {
            phase = lfo.getPhase();
            lfo.calcOff();
            const double at = std::floor(phase) / kLength;
            EXPECT_FLOAT_EQ(lfo.output, ModTestWaves::sample(wave, at)) << "wave " << wave << " step " << step;
        }
    }
}

TEST_F(LFOTest, FrequencyZeroHoldsTheStartValue) {
    // Saw starts at -1: a held LFO keeps it, with or without a start time.
    for (double time : {0.0, 12345.6, 1e12}) {
        lfo.init(kRate, 0.0f, kSaw, 0.0f, time);
        EXPECT_EQ(lfo.getIncrement(), 0.0f);
        for (int i = 0; i < 1000; ++i) {
            lfo.calcOff();
            ASSERT_EQ(lfo.output, -1.0f) << "time " << time << " step " << i;
        }
    }
    // Frequency 0 mid-cycle holds the value where the LFO stands.
    lfo.init(kRate, freqParam(2.0), kSin, 0.0f, 0.0);
    for (int i = 0; i < 20; ++i) lfo.calcOff();
    lfo.update(kRate, 0.0f, kSin);
    lfo.calcOff();
    const float held = lfo.output;
    EXPECT_GT(held, 0.5f);
    for (int i = 0; i < 500; ++i) {
        lfo.calcOff();
        ASSERT_EQ(lfo.output, held);
    }
}

TEST_F(LFOTest, UpdateChangesTheRateAndKeepsThePhase) {
    lfo.init(kRate, freqParam(1.0), kSin, 0.0f, 0.0);
    for (int i = 0; i < 37; ++i) lfo.calcOff();
    const float phase = lfo.getPhase();
    lfo.update(kRate, freqParam(4.0), kTri);
    EXPECT_EQ(lfo.getPhase(), phase);
    EXPECT_NEAR(lfo.getIncrement(), kLength * 4.0f / kRate, 0.01f);
    EXPECT_EQ(store->getWaveIdx(), 2);
}

TEST_F(LFOTest, DelayFadesTheOutputInOverFourTimesTheDelay) {
    struct Case {
        float delay;
        int fadeSteps;  // 0: no fade-in
    };
    const Case cases[] = {
        {0.25f, 172},   // int(0.25 * 172.27 * 4)
        {1.0f, 689},    // int(172.27 * 4)
        {1e-6f, 1},     // less than a step: one step
        {0.0f, 0},     {-1.0f, 0}, {kNaN, 0}, {-kInf, 0},
    };
    for (const Case& c : cases) {
        // Square at frequency 0 holds +1, so the output is the ramp itself.
        lfo.init(kRate, 0.0f, kSqr, c.delay, 0.0);
        if (c.fadeSteps == 0) {
            lfo.calcOff();
            EXPECT_EQ(lfo.output, 1.0f) << c.delay;
            continue;
        }
        EXPECT_FLOAT_EQ(lfo.getDelayIncrement(), 1.0f / static_cast<float>(c.fadeSteps)) << c.delay;
        for (int k = 1; k < c.fadeSteps; ++k) {
            lfo.calcOff();
            ASSERT_NEAR(lfo.output, static_cast<float>(k) / static_cast<float>(c.fadeSteps), 1e-5f)
                << c.delay << " step " << k;
        }
        for (int k = 0; k < 50; ++k) lfo.calcOff();
        // Full level from the last fade step on, at most one increment above it.
        EXPECT_GE(lfo.output, 1.0f - 1e-5f) << c.delay;
        EXPECT_LE(lfo.output, 1.0f + lfo.getDelayIncrement() + 1e-5f) << c.delay;
    }
    // A huge delay fades in, without end but without fault.
    lfo.init(kRate, 0.0f, kSqr, 1e30f, 0.0);
    lfo.calcOff();
    EXPECT_GT(lfo.output, 0.0f);
    EXPECT_LT(lfo.output, 1e-6f);
}

TEST_F(LFOTest, SyncedStartPhaseFollowsTheNoteTimeForDays) {
    // At 10 Hz (f = 0.5) the period is exactly 17.2265625 steps, 4410 frames.
    struct Case {
        int64_t cycles;  // whole cycles before the note
        int64_t offset;  // frames into the cycle
        float phase;
    };
    const Case cases[] = {
        {0, 0, 0.0f},
        {0, 2205, 16384.0f},
        {1, 441, 3276.8f},
        {2592000, 2205, 16384.0f},      // three days
        {100000000, 3307, 24572.285f},  // three years, 3307 / 4410 into the cycle
        {2592000, 0, 0.0f},
    };
    for (const Case& c : cases) {
        const int64_t noteTime = c.cycles * 4410 + c.offset;
        lfo.init(kRate, 0.5f, kSin, 0.0f, static_cast<double>(noteTime) / 256.0);
        EXPECT_NEAR(lfo.getPhase(), c.phase, 0.05f) << "note time " << noteTime;
    }
    // At 1 Hz and a note time of 66,150 frames (258.4 steps) the LFO starts half-way through.
    lfo.init(kRate, freqParam(1.0), kSin, 0.0f, 66150.0 / 256.0);
    EXPECT_NEAR(lfo.getPhase(), 16384.0f, 2.0f);
}

TEST_F(LFOTest, RandomWaveHoldsOneValuePerCycleFromItsOwnGenerator) {
    LFO::randSeedIdx = 0;
    lfo.init(kRate, freqParam(10.0), kRand, 0.0f, 0.0);
    EXPECT_EQ(LFO::randSeedIdx, 12957u);
    EXPECT_EQ(lfo.getSeed(), 12957u);

    // The first cycle of a new LFO plays 0; every wrap draws the next value.
    uint64_t expectedSeed = 12957;
    float current = 0.0f;
    int wraps = 0;
    for (int step = 0; step < 200; ++step) {
        const float before = lfo.getPhase();
        lfo.calcOff();
        ASSERT_EQ(lfo.output, current) << "step " << step;
        if (lfo.getPhase() < before) {
            ++wraps;
            expectedSeed = (expectedSeed * 1103515345u + 12957u) & 0xFFFFFFFFu;
            ASSERT_EQ(lfo.getSeed(), expectedSeed);
            current = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(expectedSeed))) * 4.6566e-10f;
            EXPECT_EQ(lfo.getRandomValue(), current);
            EXPECT_LE(std::fabs(current), 1.0f);
        }
    }
    EXPECT_GE(wraps, 10);

    // The next note keeps playing the held value for its first cycle, from a new seed.
    const float held = lfo.getRandomValue();
    lfo.init(kRate, freqParam(10.0), kRand, 0.0f, 0.0);
    EXPECT_EQ(LFO::randSeedIdx, (12957ull * 1103515345u + 12957u) & 0xFFFFFFFFu);
    lfo.calcOff();
    EXPECT_EQ(lfo.output, held);

    // The generator wraps around 32 bits without overflow.
    LFO::randSeedIdx = 0xFFFFFFFFu;
    lfo.init(kRate, freqParam(10.0), kRand, 0.0f, 0.0);
    EXPECT_EQ(LFO::randSeedIdx, static_cast<uint32_t>((0xFFFFFFFFull * 1103515345u + 12957u) & 0xFFFFFFFFu));
    for (int i = 0; i < 100; ++i) lfo.calcOff();
}

TEST_F(LFOTest, HostileValuesKeepThePhaseInTheTable) {
    const float values[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 13.0f, 1e5f};
    for (float v : values) {
        for (int which = 0; which < 3; ++which) {
            const float f = which == 0 ? v : 0.3f;
            const float w = which == 1 ? v : kSin;
            const float d = which == 2 ? v : 0.0f;
            lfo.init(kRate, f, w, d, 1e15);
            for (int i = 0; i < 2000; ++i) {
                lfo.calcOff();
                ASSERT_TRUE(lfo.getPhase() >= 0.0f && lfo.getPhase() < kLength) << v << " in " << which;
                ASSERT_TRUE(std::isfinite(lfo.output)) << v << " in " << which;
                ASSERT_LE(std::fabs(lfo.output), 1.01f);
            }
            lfo.update(kRate, v, v);
            lfo.calcOff();
            ASSERT_TRUE(lfo.getPhase() >= 0.0f && lfo.getPhase() < kLength) << v;
        }
    }
}

TEST_F(LFOTest, RatesAboveTheControlRateStillMove) {
    // f = 13 is 6,760 Hz: more than one cycle per step. The phase stays in the table and the
    // output keeps changing instead of sticking at the table's end.
    lfo.init(kRate, 13.0f, kSaw, 0.0f, 0.0);
    std::set<float> seen;
    for (int i = 0; i < 100; ++i) {
        lfo.calcOff();
        seen.insert(lfo.output);
        ASSERT_LT(lfo.getPhase(), kLength);
    }
    EXPECT_GT(seen.size(), 50u);
}

}  // namespace
