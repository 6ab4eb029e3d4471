// The ladder filter: coefficient tables, type and coefficient choice, the responses of the eight
// types, stability at the extremes and the life of the state.
#include "engine/dsp/VCF.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "support/DspTestSupport.h"
#include "support/LadderReference.h"

using namespace orvo;

namespace {

using dsptest::kPi;
using dsptest::kRate;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The cutoff value (0..1) whose table entry stands for hz.
float cutoffFor(double hz) { return static_cast<float>(std::log1p(149.0 * hz / (kRate * 0.5)) / std::log(150.0)); }

// Runs x through a ladder of the given type at constant cutoff and resonance from a given state.
std::vector<float> runLadder(int32_t type, const std::vector<float>& x, float cutoff, float resonance,
                             LadderState& st) {
    // k is needed for the call but goes no further here: r already contains it, as k / 4 in LPv1
    // and as k / 4 times a resonance table value in the other ladder types.
    float k, g, r;
    VCF::coefficientsFor(type, cutoff, resonance, k, g, r);
    // One g, r pair for each of the four frames in a block. Cutoff and resonance are constant
    // here, so the pairs are equal and the array serves the whole run.
    const float gr[8] = {g, r, g, r, g, r, g, r};
    std::vector<float> y(x.size());
    // Works in whole blocks of four frames, carrying st from one to the next. A remainder of one
    // to three frames would stay zero in y, so callers pass lengths divisible by 4, such as 64,
    // 22052 or 44100.
    for (size_t f = 0; f + 4 <= x.size(); f += 4) dsptest::runLadderBlock(type, st, x.data() + f, gr, y.data() + f);
    return y;
}
std::vector<float> runLadder(int32_t type, const std::vector<float>& x, float cutoff, float resonance) {
    LadderState st;
    return runLadder(type, x, cutoff, resonance, st);
}

std::vector<float> sine(double hz, double amplitude, size_t frames) {
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i) x[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / kRate));
    return x;
}

std::vector<float> square(double hz, size_t frames) {
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i) x[i] = std::fmod(hz * i / kRate, 1.0) < 0.5 ? 1.0f : -1.0f;
    return x;
}

// Steady-state gain in dB of a small sine through the ladder.
double gainDb(int32_t type, double hz, float cutoff, float resonance = 0.0f) {
    constexpr double kAmp = 0.05;  // small: the saturation stays out of the way
    // Half a second of signal. The amplitude is measured from frame 8820 on, 0.2 s in, so that the
    // filter's start-up transient does not count as gain.
    const std::vector<float> y = runLadder(type, sine(hz, kAmp, 22052), cutoff, resonance);
    return dsptest::toDb(dsptest::sineAmplitude(y, 8820, hz) / kAmp);
}

// The filter is wired to the parameters in in, so a test changes an input by writing there and
// then calling init, update or applyChangedInputs. in is declared before filter and therefore
// outlives it.
class VCFTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t i = 0; i < VCF::kInputs; ++i) filter.setInput(i, &in[static_cast<size_t>(i)]);
    }
    dsptest::Params in{0.75f, 0.0f, 0.0f};  // cutoff, resonance, type
    VCF filter;
};

TEST(VCFTables, TablesHoldTheLadderTuning) {
    const VCFTables& t = VCFTables::get();
    EXPECT_NEAR(VCFTables::cutoffHz(75000, kRate), 6195.0, 1.0);
    EXPECT_EQ(VCFTables::cutoffHz(0, kRate), 0.0);
    EXPECT_NEAR(VCFTables::cutoffHz(100000, kRate), 22050.0, 1e-6);
    for (int32_t i : {0, 1, 12345, 50000, 75000, 99999, 100000}) {
        SCOPED_TRACE(i);
        const double x = i / 100000.0;
        // The cutoff as an angle per sample, 2 pi f / rate, which reaches pi at index 100000. The
        // first two tables are polynomials in w, while the LPv1 table depends on x directly and so
        // starts at 1.14 - 1.13 = 0.01 instead of zero.
        const double w = kPi * (std::pow(150.0, x) - 1.0) / 149.0;
        EXPECT_NEAR(t.cfTable()[i], 0.9892 * w - 0.4342 * w * w + 0.1381 * w * w * w - 0.0202 * w * w * w * w, 2e-6);
        EXPECT_NEAR(t.resTable()[i], 1.0029 + 0.0526 * w - 0.0926 * w * w + 0.0218 * w * w * w, 2e-6);
        EXPECT_NEAR(t.cfTableOld()[i], 1.14 * std::exp2(x) - 1.13, 2e-6);
    }
    // Exactly zero, not just close: with g = 0 a stage adds nothing to its value, and
    // ZeroCutoffHoldsTheStages compares the held output without a tolerance.
    EXPECT_EQ(t.cfTable()[0], 0.0f);
}

TEST(VCFTables, CutoffValuesIndexTheTablesWithinBounds) {
    // A cutoff scales by 100000, so 0.123454 gives 12345.4 and entry 12345. Values outside 0..1
    // and the infinities end at the nearer end of the table, and NaN goes to entry 0.
    const struct {
        float cutoff;
        int32_t index;
    } cases[] = {{0.0f, 0},       {1.0f, 100000}, {0.75f, 75000}, {0.123454f, 12345}, {1.5f, 100000},
                 {-0.2f, 0},      {kNaN, 0},      {kInf, 100000}, {-kInf, 0}};
    for (const auto& c : cases) EXPECT_EQ(VCFTables::indexOf(c.cutoff), c.index) << c.cutoff;
}

TEST(VCFTables, CoefficientsFollowTypeAndResonance) {
    const VCFTables& t = VCFTables::get();
    // LPv1 (type 6) has k = 4 * resonance, r = k / 4 and its own cutoff table. The other types
    // listed have k = 4.15 * resonance and scale r by the resonance table: type 3 at resonance 0.5
    // gives k = 2.075 and r = 0.51875 times the entry. A NaN cutoff reads entry 0 of both tables.
    const struct {
        int32_t type;
        float cutoff, resonance, k, g, r;
    } cases[] = {
        {0, 1.0f, 1.0f, 4.15f, t.cfTable()[100000], 1.0375f * t.resTable()[100000]},
        {6, 1.0f, 1.0f, 4.0f, t.cfTableOld()[100000], 1.0f},
        {3, 0.75f, 0.5f, 2.075f, t.cfTable()[75000], 0.25f * 2.075f * t.resTable()[75000]},
        {0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {6, 0.0f, 0.25f, 1.0f, t.cfTableOld()[0], 0.25f},
        {5, kNaN, 1.0f, 4.15f, 0.0f, 1.0375f * t.resTable()[0]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", cutoff " << c.cutoff << ", resonance " << c.resonance);
        float k, g, r;
        VCF::coefficientsFor(c.type, c.cutoff, c.resonance, k, g, r);
        EXPECT_FLOAT_EQ(k, c.k);
        EXPECT_FLOAT_EQ(g, c.g);
        EXPECT_FLOAT_EQ(r, c.r);
    }
}

TEST_F(VCFTest, TypeParameterChoosesTheType) {
    // The eight types split 0..1 into steps of 0.125: 0.3 * 8 = 2.4 gives type 2, and 1.0 would
    // give 8 but is limited to 7. The display text has to make the same choice for out-of-range
    // values and NaN.
    const struct {
        float value;
        int32_t type;
        const char* text;
    } cases[] = {{0.0f, 0, "LP4"},   {0.125f, 1, "LP2"}, {0.3f, 2, "HP4"},  {0.4f, 3, "HP2"},
                 {0.5f, 4, "BP4"},   {0.7f, 5, "BP2"},   {0.8f, 6, "LPv1"}, {0.99f, 7, "OFF"},
                 {1.0f, 7, "OFF"},   {kNaN, 0, "LP4"},   {-3.0f, 0, "LP4"}, {1e20f, 7, "OFF"}};
    EXPECT_EQ(VCF::getTypeDisplayFunction(), &VCFTypeDisplayFunction);
    for (const auto& c : cases) {
        in[VCF::kInputType].setValue(c.value);
        filter.init(kRate, 440.0f, 1.0f);
        EXPECT_EQ(filter.getType(), c.type) << c.value;
        EXPECT_EQ(filter.getVars()[VCF::kVarType], static_cast<float>(c.type));
        char text[kDisplayBufferSize];
        VCFTypeDisplayFunction(c.value, text);
        EXPECT_STREQ(text, c.text) << c.value;
    }
}

TEST_F(VCFTest, CoefficientsOfAControlStepKeepTheFeedbackFactor) {
    in[VCF::kInputType].setValue(0.8f);  // LPv1
    filter.init(kRate, 440.0f, 1.0f);
    float g, r;
    // This call returns g and r, while the feedback factor k is left in the vars. At full
    // resonance LPv1 has k = 4 and r = 4 / 4, so exact comparison is possible.
    filter.coefficients(1.0f, 1.0f, g, r);
    EXPECT_EQ(filter.getVars()[VCF::kVarFeedback], 4.0f);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, VCFTables::get().cfTableOld()[100000]);
}

TEST_F(VCFTest, UpdateRecomputesOnResonanceOrTypeOnly) {
    filter.init(kRate, 440.0f, 1.0f);
    in.clearChanged();
    in[VCF::kInputType].setValue(0.3f);
    // Hides the new type: its value is in place, but without the flag nothing should look at it
    // until another input causes a recomputation.
    in[VCF::kInputType].clearChanged();
    in[VCF::kInputCutoff].setValue(0.2f);
    filter.applyChangedInputs();
    EXPECT_EQ(filter.getType(), 0) << "a cutoff change alone is the control step's business";
    // The resonance flag triggers a recomputation that reads the type input again, and so the
    // pending 0.3 finally turns into type 2.
    in[VCF::kInputResonance].setValue(0.4f);
    filter.applyChangedInputs();
    EXPECT_EQ(filter.getType(), 2);

    in.clearChanged();
    // No input flag is set here, so the new frequency and velocity must come from the arguments of
    // update alone.
    filter.update(880.0f, 0.25f);
    EXPECT_EQ(filter.getFrequency(), 880.0f);
    EXPECT_EQ(filter.getVelocity(), 0.25f);
}

TEST_F(VCFTest, InitZeroesTheStateAndTypeChangesKeepIt) {
    filter.init(kRate, 440.0f, 1.0f);
    LadderState st = filter.beginRender();
    // The ladder runs on the copy that beginRender handed out. Without the endRender below, the
    // filter's own state would still be the zeros from init.
    runLadder(0, square(200.0, 400), 0.6f, 0.5f, st);
    filter.endRender(st);
    const std::vector<float> held(filter.getState(), filter.getState() + 8);
    // Makes sure the run left something behind. If the state were still zero, the comparison after
    // the type change would pass even for a filter that resets itself.
    EXPECT_NE(held[7], 0.0f);

    in[VCF::kInputType].setValue(0.3f);
    filter.applyChangedInputs();
    ASSERT_EQ(filter.getType(), 2);
    EXPECT_EQ(std::vector<float>(filter.getState(), filter.getState() + 8), held)
        << "the new mix starts from the running stages";

    filter.init(kRate, 440.0f, 1.0f);
    for (int32_t i = 0; i < VCF::kStates; ++i) EXPECT_EQ(filter.getState()[i], 0.0f) << i;
}

// The ladder as its difference equations read, stage by stage, one frame at a time.
struct ReferenceLadder {
    // y1 to y4 are the stage outputs and p1 to p4 the stage inputs of the previous frame. All of
    // them start at zero, as a note does after init.
    float p1 = 0, y1 = 0, p2 = 0, y2 = 0, p3 = 0, y3 = 0, p4 = 0, y4 = 0;
    float run(int32_t type, float x, float g, float r) {
        // The feedback uses y4 from the previous frame, since the new one is not known yet. The
        // factor 1 + r makes up for part of the passband level that resonance takes away; LPv1
        // goes without it.
        float u = type == 6 ? x - 4.0f * r * y4 : x * (1.0f + r) - 4.0f * r * y4;
        // The cubic below peaks at the square root of 2, where its slope 1 - u * u / 2 is zero,
        // and folds back beyond it. Clipping there first keeps the curve rising and its result
        // within 0.943.
        u = std::min(std::max(u, -1.4142f), 1.4142f);
        u = u - u * u * u / 6.0f;
        // A one-pole low-pass on a weighted mean of the present and previous input. The weights 1
        // / 1.3 and 0.3 / 1.3 add up to 1, so a constant input passes at gain 1. The order
        // matters: p1 is replaced after its use, and stage 2 then reads the new y1.
        y1 = y1 + g * (u / 1.3f + 0.3f * p1 / 1.3f - y1);
        p1 = u;
        y2 = y2 + g * (y1 / 1.3f + 0.3f * p2 / 1.3f - y2);
        p2 = y1;
        y3 = y3 + g * (y2 / 1.3f + 0.3f * p3 / 1.3f - y3);
        p3 = y2;
        y4 = y4 + g * (y3 / 1.3f + 0.3f * p4 / 1.3f - y4);
        p4 = y3;
        // For a constant input all four stages settle at u, and the high-pass and band-pass
        // weights add up to zero: 1 - 4 + 6 - 4 + 1 for HP4, 4 - 8 + 4 for BP4. That is what
        // removes the low end. LP4 and LPv1 share the default.
        switch (type) {
            case 1: return y2;
            case 2: return u - 4 * y1 + 6 * y2 - 4 * y3 + y4;
            case 3: return u - 2 * y1 + y2;
            case 4: return 4 * y2 - 8 * y3 + 4 * y4;
            case 5: return 2 * y1 - 2 * y2;
            default: return y4;
        }
    }
};

// The renderer's ladder computes the four stages at once; it must give what the equations give,
// up to float rounding. Where the filter is chaotic (LPv1 at full cutoff and high resonance is),
// rounding differences grow: there the outputs are compared as long as the equations themselves
// are predictable, that is until an input perturbed by 1e-7 moves their output by 1e-4.
TEST(VCFResponse, LadderFollowsTheDifferenceEquations) {
    const std::vector<float> x = square(220.0, 44100);
    for (int32_t type = 0; type < 7; ++type) {
        for (float cutoff : {0.05f, 0.5f, 0.8f, 1.0f}) {
            for (float resonance : {0.0f, 0.6f, 0.95f}) {
                SCOPED_TRACE(testing::Message() << VCFTypeNames[type] << ", cutoff " << cutoff << ", resonance "
                                                << resonance);
                float k, g, r;
                VCF::coefficientsFor(type, cutoff, resonance, k, g, r);
                ReferenceLadder ref, perturbed;
                const std::vector<float> y = runLadder(type, x, cutoff, resonance);
                float worst = 0.0f;
                size_t compared = 0;
                for (; compared < x.size(); ++compared) {
                    const float want = ref.run(type, x[compared], g, r);
                    // 1 + 1e-7 rounds to the next float above 1, so the second ladder gets the
                    // smallest possible change of a full-scale input. The break comes before worst
                    // is updated, so the first unpredictable frame is not compared.
                    if (std::fabs(perturbed.run(type, x[compared] * (1.0f + 1e-7f), g, r) - want) > 1e-4f) break;
                    worst = std::max(worst, std::fabs(y[compared] - want));
                }
                // Without this a break in the first frames would let the test pass with next to
                // nothing compared.
                EXPECT_GT(compared, 100u);
                EXPECT_LT(worst, 1e-4f);
            }
        }
    }
}

// Small sines at 100 Hz, at the cutoff (1 kHz) and at 8 kHz, gains in dB.
TEST(VCFResponse, EachTypeShapesTheSpectrumAsNamed) {
    // A bound of -1000 dB that no measured gain comes near, for places where more attenuation is
    // as good as less.
    constexpr double kAny = 1000.0;
    const struct {
        VCFType type;
        double min[3], max[3];
    } cases[] = {
        {VCFType::LP4, {-1.0, -20.0, -kAny}, {0.5, -3.0, -40.0}},
        {VCFType::LP2, {-1.0, -10.0, -40.0}, {0.5, 0.0, -15.0}},
        {VCFType::HP4, {-kAny, -20.0, -3.0}, {-40.0, -3.0, 0.5}},
        {VCFType::HP2, {-kAny, -10.0, -3.0}, {-20.0, 0.0, 0.5}},
        {VCFType::LPv1, {-1.0, -kAny, -kAny}, {0.5, 0.5, -10.0}},
    };
    const double hz[3] = {100.0, 1000.0, 8000.0};
    // About 0.409: ln(1 + 149 * 1000 / 22050) = 2.049, divided by ln 150 = 5.011.
    const float c = cutoffFor(1000.0);
    for (const auto& tc : cases) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << VCFTypeNames[static_cast<int>(tc.type)] << " at " << hz[i] << " Hz");
            const double db = gainDb(static_cast<int32_t>(tc.type), hz[i], c);
            EXPECT_GE(db, tc.min[i]);
            EXPECT_LE(db, tc.max[i]);
        }
    }
}

TEST(VCFResponse, BandPassesPeakAtTheCutoff) {
    const float c = cutoffFor(1000.0);
    const struct {
        VCFType type;
        double margin;
    } cases[] = {{VCFType::BP4, 20.0}, {VCFType::BP2, 10.0}};
    // The far frequencies lie a factor of 20 below and 16 above the cutoff. BP4 gets the larger
    // margin because its mix falls off with two stages on either side, where BP2 has one.
    for (const auto& tc : cases) {
        SCOPED_TRACE(VCFTypeNames[static_cast<int>(tc.type)]);
        const int32_t type = static_cast<int32_t>(tc.type);
        const double centre = gainDb(type, 1000.0, c);
        EXPECT_GT(centre, -15.0);
        EXPECT_GT(centre - gainDb(type, 50.0, c), tc.margin);
        EXPECT_GT(centre - gainDb(type, 16000.0, c), tc.margin);
    }
}

TEST(VCFResponse, ResonanceRaisesTheCutoffAndOnlyNewTypesCompensate) {
    const float c = cutoffFor(1000.0);
    EXPECT_GT(gainDb(0, 1000.0, c, 0.9f) - gainDb(0, 1000.0, c, 0.0f), 6.0) << "a resonant peak";
    // Full resonance: the passband of LP4 keeps (1 + r) / (1 + 4r), that of LPv1 only 1 / 5.
    const double lp4 = gainDb(0, 30.0, c, 1.0f), old = gainDb(6, 30.0, c, 1.0f);
    // At r = 1 the settled LPv1 output is x / (1 + 4), or -14 dB. LP4 keeps about 2 / 5, or -8 dB,
    // so the 4 dB asked for below leaves room for the resonance table's deviation from 1.
    EXPECT_NEAR(old, dsptest::toDb(0.2), 0.5);
    EXPECT_GT(lp4 - old, 4.0);
}

TEST(VCFResponse, OffPassesTheInputAndKeepsTheState) {
    const std::vector<float> x = square(300.0, 64);
    LadderState st;
    // Values other than zero, so that a reset or an update of the state would show.
    st.y[3] = 0.25f;
    st.p[0] = -0.5f;
    const std::vector<float> y = runLadder(static_cast<int32_t>(VCFType::Off), x, 0.5f, 1.0f, st);
    EXPECT_EQ(y, x);
    EXPECT_EQ(st.y[3], 0.25f);
    EXPECT_EQ(st.p[0], -0.5f);
}

TEST(VCFResponse, ZeroCutoffHoldsTheStages) {
    LadderState st;
    st.y = orvo::Float4{0.1f, 0.2f, 0.3f, 0.4f};
    st.p = orvo::Float4{0.0f, 0.1f, 0.2f, 0.3f};
    const std::vector<float> y = runLadder(0, square(300.0, 64), 0.0f, 0.5f, st);
    // Exact comparison holds because LP4 returns the last stage, and that stage adds zero times
    // something in each frame, whatever the square and the feedback do.
    for (float v : y) ASSERT_EQ(v, 0.4f);
    EXPECT_EQ(st.y[0], 0.1f);
    EXPECT_EQ(st.y[2], 0.3f);
}

// LP4 at full cutoff and resonance, fed a full-scale square, for ten seconds.
TEST(VCFStability, FullCutoffAndResonanceStayBounded) {
    const std::vector<float> y = runLadder(0, square(110.0, 441000), 1.0f, 1.0f);
    float peak = 0.0f;
    for (float v : y) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_LT(peak, 3.0f);
    // A lower bound as well, since a ladder that had fallen silent would also count as bounded.
    EXPECT_GT(peak, 0.1f);
}

// Every type at the corners of cutoff and resonance, on full-scale and on hostile input: the
// output stays finite and bounded, and the state too (the input stage clips whatever comes in).
TEST(VCFStability, EveryTypeSurvivesExtremesAndHostileInput) {
    const std::vector<float> hostile = {kNaN, kInf, -kInf, 1e30f, -1e30f, 0.0f, 3.0f, -3.0f};
    std::vector<float> inputs[2] = {square(5000.0, 44100), {}};
    for (size_t i = 0; i < 44100; ++i) inputs[1].push_back(hostile[i % hostile.size()]);
    // Stops before type 7: Off hands its input through, so NaN and infinity would rightly appear
    // in its output.
    for (int32_t type = 0; type < 7; ++type) {
        for (float cutoff : {0.0f, 0.5f, 1.0f}) {
            for (float resonance : {0.0f, 1.0f}) {
                for (const auto& x : inputs) {
                    SCOPED_TRACE(testing::Message() << VCFTypeNames[type] << ", cutoff " << cutoff << ", resonance "
                                                    << resonance);
                    LadderState st;
                    const std::vector<float> y = runLadder(type, x, cutoff, resonance, st);
                    for (float v : y) {
                        ASSERT_TRUE(std::isfinite(v));
                        // Follows from the bound on the state below: with stages under 3 in
                        // magnitude, the BP4 weights 4 + 8 + 4 give less than 48. A NaN fails the
                        // comparison too.
                        ASSERT_LT(std::fabs(v), 60.0f);
                    }
                    float held[8];
                    // Checks the stored state apart from the output, because a bad value there
                    // would carry over into the blocks that follow.
                    st.store(held);
                    for (float v : held) ASSERT_LT(std::fabs(v), 3.0f);
                }
            }
        }
    }
}

using VCFDeathTest = VCFTest;

TEST_F(VCFDeathTest, UnwiredInputsStop) {
    VCF unwired;
    EXPECT_DEATH(unwired.init(kRate, 440.0f, 1.0f), "p != nullptr");
    // The filter has three inputs, so 3 is the first index out of range. The expected message
    // shows that the index check is what stops the call.
    EXPECT_DEATH(unwired.setInput(3, nullptr), "idx >= 0 && idx < inputCount");
}

}  // namespace
