// The wavetable oscillator: sub-table and wave choice, pitch, pulse, phase across changes and
// phase safety for any increment.
#include "engine/dsp/VCO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "support/DspTestSupport.h"
#include "support/OscillatorReference.h"

using namespace orvo;

namespace {

using dsptest::kRate;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Wave parameter values that select a wave (floor(w * 20) = wave).
float waveValue(int32_t wave) { return (static_cast<float>(wave) + 0.5f) / 20.0f; }

class VCOTest : public ::testing::Test {
protected:
    // The wave files are read once for the whole suite. gtest runs this before it constructs the
    // first fixture, so store is already set when the member vco takes its pointer.
    static void SetUpTestSuite() {
        store = std::make_unique<WaveTable>(OVWaveCount, OVSubTableCount, OVSubTabLength, dsptest::generatedWavePath);
    }
    static void TearDownTestSuite() { store.reset(); }

    // pitch, detune, FM amount, volume, wave, pulse width: the voice's defaults.
    static dsptest::Params defaultInputs() { return dsptest::Params{0.5f, 0.5f, 0.0f, 0.75f, 0.0f, 0.5f}; }
    // The oscillator is given the addresses of the parameters, so p must stay alive and in place
    // as long as v is used.
    static void wire(VCO& v, dsptest::Params& p) {
        for (int32_t i = 0; i < VCO::kInputs; ++i) v.setInput(i, &p[static_cast<size_t>(i)]);
    }
    void SetUp() override { wire(vco, in); }

    // The per-frame increment of the control step for the oscillator's current frequency.
    static float increment(const VCO& v) { return v.getOscFrequency() * static_cast<float>(v.getTableLength()) / kRate; }

    // Renders frames frames (a multiple of 4) at a constant increment with the plain reading.
    static std::vector<float> renderPlain(VCO& v, float inc, size_t frames) {
        std::vector<float> out(frames);
        const float incs[4] = {inc, inc, inc, inc};
        // run carries the phase through the blocks, and endRender writes it back. Without that,
        // getPhase and the next render would still see the old position.
        VCORun run = v.beginRender();
        for (size_t f = 0; f < frames; f += 4) dsptest::readPlain(run, incs, out.data() + f);
        v.endRender(run);
        return out;
    }

    // Shared by the tests, and with it the selected wave: a selection lasts until the next init or
    // selectWave. Tests that depend on the wave therefore set the wave input and call init first.
    static std::unique_ptr<WaveTable> store;
    dsptest::Params in = defaultInputs();
    VCO vco{store.get()};
};
std::unique_ptr<WaveTable> VCOTest::store;

int32_t risingZeroCrossings(const std::vector<float>& x) {
    int32_t n = 0;
    // Adds 1 where a negative sample is followed by one at or above zero. A signal that starts at
    // zero gets no count for its first cycle, so results can be one below the frequency.
    for (size_t i = 1; i < x.size(); ++i) n += x[i - 1] < 0.0f && x[i] >= 0.0f;
    return n;
}

TEST_F(VCOTest, FrequencyLimitsFollowThePartialsAt44100) {
    const float expected[OVSubTableCount] = {31.715f, 64.43f, 130.25f, 261.5f, 524.0f,
                                             1049.0f, 2204.0f, 4409.0f, 11024.0f, 22049.0f};
    for (int32_t i = 0; i < OVSubTableCount; ++i)
        EXPECT_NEAR(VCO::freqLimitFor(i, kRate), expected[i], expected[i] * 2e-4f) << "sub-table " << i;
}

TEST_F(VCOTest, SubTableFollowsTheFrequencyAndTheFMAmount) {
    // The sub-table is the first whose limit covers the highest frequency: 440 Hz lies between
    // 261.5 and 524, hence 4, and pitch 1.0 makes it 1760 Hz, hence 6. FM raises the choice, to 9
    // at full amount. NaN and frequencies above the last limit end in sub-table 9.
    const struct {
        float note, pitch, fm;
        int32_t sub;
    } cases[] = {
        {440.0f, 0.5f, 0.0f, 4},  {110.0f, 0.5f, 0.0f, 2},   {1000.0f, 0.5f, 0.0f, 5}, {30.0f, 0.5f, 0.0f, 0},
        {440.0f, 0.5f, 1.0f, 9},  {440.0f, 0.5f, 0.5f, 7},   {440.0f, 1.0f, 0.0f, 6},  {440.0f, 0.0f, 0.0f, 2},
        {25000.0f, 0.5f, 0.0f, 9}, {440.0f, kNaN, 0.0f, 9},   {440.0f, 0.5f, kNaN, 9},  {kInf, 0.5f, 0.0f, 9},
        {440.0f, -1e30f, 0.0f, 0}, {440.0f, 1e30f, 0.0f, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.note << " Hz, pitch " << c.pitch << ", FM " << c.fm);
        in[VCO::kInputPitch].setValue(c.pitch);
        in[VCO::kInputFM].setValue(c.fm);
        vco.init(kRate, c.note, 1.0f);
        EXPECT_EQ(vco.getSubTable(), c.sub);
        EXPECT_EQ(vco.getTableLength(), OVSubTabLength[c.sub]);
        // The length is also kept as a float among the vars, and it has to agree with the integer
        // one or the offsets computed from it would miss the table.
        EXPECT_EQ(vco.getVars()[VCO::kVarLength], static_cast<float>(OVSubTabLength[c.sub]));
        EXPECT_EQ(vco.getTable(), store->getTable(c.sub));
    }
}

TEST_F(VCOTest, PitchAndDetuneSetTheOscillatorFrequency) {
    // Pitch spans two octaves either way, 2^(4 * (pitch - 0.5)), so 0.75 doubles the frequency.
    // Detune spans 1 / 24 of an octave either way, which is 50 cents.
    const struct {
        float pitch, detune;
        double ratio;
    } cases[] = {{0.5f, 0.5f, 1.0},  {0.75f, 0.5f, 2.0},  {1.0f, 0.5f, 4.0},
                 {0.0f, 0.5f, 0.25}, {0.5f, 1.0f, std::exp2(1.0 / 24)}, {0.5f, 0.0f, std::exp2(-1.0 / 24)}};
    for (const auto& c : cases) {
        in[VCO::kInputPitch].setValue(c.pitch);
        in[VCO::kInputDetune].setValue(c.detune);
        vco.init(kRate, 440.0f, 1.0f);
        EXPECT_NEAR(vco.getOscFrequency(), 440.0 * c.ratio, 440.0 * c.ratio * 1e-5) << c.pitch << ", " << c.detune;
    }
}

TEST_F(VCOTest, WaveParameterChoosesTheWaveFile) {
    // 0.05 * 20 = 1 selects wave 1. A pulse-capable oscillator loads wave 0 instead and sets the
    // pulse flag, as it builds the square from two saw readings; other waves are unaffected. 1.0
    // and above are limited to 19, while negative values and NaN give 0 without pulse.
    const struct {
        float value;
        bool pulseCapable;
        int32_t wave;
        bool pulse;
    } cases[] = {
        {0.0f, false, 0, false},  {0.05f, false, 1, false}, {0.05f, true, 0, true},  {0.1f, true, 2, false},
        {0.999f, false, 19, false}, {1.0f, false, 19, false}, {-0.5f, false, 0, false}, {kNaN, true, 0, false},
        {1e9f, false, 19, false}, {kInf, false, 19, false}, {waveValue(12), false, 12, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "wave value " << c.value << (c.pulseCapable ? ", pulse capable" : ""));
        in[VCO::kInputWave].setValue(c.value);
        vco.setPulseCapable(c.pulseCapable);
        vco.init(kRate, 440.0f, 1.0f);
        EXPECT_EQ(store->getWaveIdx(), c.wave);
        EXPECT_EQ(vco.isPulseMode(), c.pulse);
        EXPECT_EQ(vco.getVars()[VCO::kVarPulse], c.pulse ? 1.0f : 0.0f);
    }
}

TEST_F(VCOTest, WaveDisplayTextsNameTheWaves) {
    const struct {
        // The text uses the same steps of 1 / 20 as the selection: 0.94 * 20 = 18.8 names wave 18.
        // Out-of-range values and NaN show the wave they would select.
        float value;
        const char* text;
    } cases[] = {{0.0f, "saw"}, {0.05f, "sqr"}, {0.5f, "mod4"}, {0.8f, "p&p"}, {0.94f, "uil"},
                 {0.999f, "off"}, {1.0f, "off"}, {-1.0f, "saw"}, {kNaN, "saw"}, {1e20f, "off"}};
    EXPECT_EQ(VCO::getWaveDisplayFunction(), &VCOWaveDisplayFunction);
    for (const auto& c : cases) {
        char text[kDisplayBufferSize];
        VCOWaveDisplayFunction(c.value, text);
        EXPECT_STREQ(text, c.text) << c.value;
    }
}

// The same oscillator of all voices shares one store: a wave chosen by one is heard by all,
// through the table pointers they already hold.
TEST_F(VCOTest, WaveSwitchIsSeenByEveryUserOfTheStore) {
    dsptest::Params otherIn = defaultInputs();
    VCO other(store.get());
    wire(other, otherIn);
    vco.init(kRate, 440.0f, 1.0f);
    const float* held = vco.getTable();
    // Taken before the switch, as proof later on that the contents behind the unchanged pointer
    // were replaced.
    const float sawValue = held[100];

    otherIn[VCO::kInputWave].setValue(waveValue(3));
    // This init loads the sine into the shared store. The tables are overwritten in place, which
    // is why vco needs no call of its own to hear it.
    other.init(kRate, 440.0f, 1.0f);
    EXPECT_EQ(vco.getTable(), held);
    EXPECT_EQ(other.getTable(), held);
    EXPECT_NE(held[100], sawValue);
    // 440 Hz uses sub-table 4, and a sine peaks a quarter of the way through its table.
    EXPECT_FLOAT_EQ(held[OVSubTabLength[4] / 4], 1.0f) << "the sine's peak, through the saw oscillator's pointer";
}

TEST_F(VCOTest, RenderedSineHasTheNotesPitch) {
    in[VCO::kInputWave].setValue(waveValue(3));
    for (float note : {30.0f, 261.6f, 440.0f, 1000.0f, 5000.0f, 15000.0f}) {
        vco.init(kRate, note, 1.0f);
        // One second of sound, so the number of rising crossings is the frequency in Hz. The
        // tolerance of 1 allows for the unfinished cycle at the end.
        const std::vector<float> out = renderPlain(vco, increment(vco), 44100);
        EXPECT_NEAR(risingZeroCrossings(out), note, 1.0) << note << " Hz";
    }
}

// Oscillator 1 plays "sqr" as a pulse from two saw readings; at width 0.5 it is a square.
TEST_F(VCOTest, PulseWidthHalfOnSqrIsASquareFromTheSaw) {
    in[VCO::kInputWave].setValue(waveValue(1));
    vco.setPulseCapable(true);
    vco.init(kRate, 440.0f, 1.0f);
    ASSERT_TRUE(vco.isPulseMode());
    ASSERT_EQ(store->getWaveIdx(), 0);

    const float len = vco.getVars()[VCO::kVarLength];
    const float width = 0.5f;
    const float inc = increment(vco);
    const float incs[4] = {inc, inc, inc, inc};
    // The second reading is half a table ahead. The pulse is the first saw minus the second plus 2
    // * width - 1, and that correction vanishes at width 0.5.
    const float offsets[4] = {len * width, len * width, len * width, len * width};
    const float corrs[4] = {2 * width - 1, 2 * width - 1, 2 * width - 1, 2 * width - 1};
    EXPECT_EQ(corrs[0], 0.0f);
    std::vector<float> out(44100);
    VCORun run = vco.beginRender();
    for (size_t f = 0; f < out.size(); f += 4) dsptest::readPulse(run, incs, offsets, corrs, out.data() + f);
    vco.endRender(run);

    double mean = 0.0;
    size_t flat = 0;
    for (float v : out) {
        mean += v / out.size();
        // Counts samples close to either level. The rest are edges and the ripple of a
        // band-limited wave, which is why 80 percent is asked for and not all.
        flat += std::fabs(std::fabs(v) - 1.0f) < 0.05f;
    }
    EXPECT_NEAR(mean, 0.0, 0.01);
    EXPECT_GT(static_cast<double>(flat) / out.size(), 0.8) << "at +-1 most of the time";
    // A square of height 1 has a fundamental of 4 / pi = 1.273, more than its own peak; a plain
    // sine or a saw would fail here.
    EXPECT_NEAR(dsptest::sineAmplitude(out, 0, 440.0), 4.0 / dsptest::kPi, 0.04) << "a square's fundamental";
    EXPECT_EQ(risingZeroCrossings(out), 440);
}

// A detune that moves the oscillator into another sub-table keeps its position in the cycle.
TEST_F(VCOTest, DetuneAcrossASubTableChangeKeepsThePhase) {
    // A sine is smooth, so a jump at the switch cannot hide behind an edge of the waveform.
    in[VCO::kInputWave].setValue(waveValue(3));
    // Just below sub-table 5's limit of 1049 Hz, so that a small detune is enough to cross it.
    vco.init(kRate, 1040.0f, 1.0f);
    ASSERT_EQ(vco.getSubTable(), 5);
    std::vector<float> before = renderPlain(vco, increment(vco), 1000);
    const uint32_t phase = vco.getPhase();
    const double samples = vco.getPhaseInSamples();

    // Drops the flags set so far, leaving the detune as the one change that applyChangedInputs
    // sees.
    in.clearChanged();
    in[VCO::kInputDetune].setValue(0.75f);  // +25 cents: 1055 Hz, above the limit of sub-table 5
    vco.applyChangedInputs();
    ASSERT_EQ(vco.getSubTable(), 6);
    EXPECT_EQ(vco.getPhase(), phase);
    // The phase is a fraction of the cycle, so its raw value stays the same while the position in
    // samples halves with the table, from 1024 values to 512.
    EXPECT_NEAR(vco.getPhaseInSamples(), samples * 512.0 / 1024.0, 1e-3);

    const std::vector<float> after = renderPlain(vco, increment(vco), 8);
    // The steepest slope of the sine is 2 * pi * 1055 / 44100 = 0.150 per frame. One value of the
    // 512-value table is worth up to 0.0123, and the 0.03 leaves room for reading without
    // interpolation.
    const double maxStep = 2.0 * dsptest::kPi * 1055.0 / kRate + 0.03;  // slope, plus truncation
    EXPECT_LT(std::fabs(after[0] - before.back()), maxStep) << "no jump at the switch";
    EXPECT_LT(std::fabs(after[1] - after[0]), maxStep);
}

TEST_F(VCOTest, UpdateRecomputesOnlyForANewNoteOrItsOwnInputs) {
    vco.init(kRate, 440.0f, 1.0f);
    in.clearChanged();
    // Wave 5 is the probe for this test: a recomputation reads the wave input whatever caused it,
    // so the store moves from 0 to 5 exactly when one has taken place.
    in[VCO::kInputWave].setValue(waveValue(5));
    in[VCO::kInputWave].clearChanged();  // a value without its changed flag is not looked at

    for (int32_t unrelated : {VCO::kInputVolume, VCO::kInputPulseWidth}) {
        in[static_cast<size_t>(unrelated)].setValue(0.3f);
        vco.applyChangedInputs();
        EXPECT_EQ(store->getWaveIdx(), 0) << "input " << unrelated;
    }
    for (int32_t own : {VCO::kInputPitch, VCO::kInputDetune, VCO::kInputWave, VCO::kInputFM}) {
        vco.init(kRate, 440.0f, 1.0f);
        // The init above has already loaded wave 5. The store goes back to 0 so that only the
        // flagged input can bring 5 in again.
        store->selectWave(0);
        in.clearChanged();
        in[static_cast<size_t>(own)].setChanged();
        vco.applyChangedInputs();
        EXPECT_EQ(store->getWaveIdx(), 5) << "input " << own;
    }
    in.clearChanged();
    // A new note needs no input flag: 1000 Hz lies between the limits 524 and 1049, which gives
    // sub-table 5.
    vco.update(1000.0f, 0.5f);
    EXPECT_EQ(vco.getFrequency(), 1000.0f);
    EXPECT_EQ(vco.getVelocity(), 0.5f);
    EXPECT_EQ(vco.getSubTable(), 5);
}

// Key 127 two octaves up steps 72.8 values per frame over a 64-value table; strong FM and pitch
// modulation step further, both ways. The index must stay inside the sub-table whatever the step
// (reads past the last sub-table would leave the store's buffer: ASan sees them).
TEST_F(VCOTest, PhaseStaysInsideTheTableForAnyStep) {
    // 64 is exactly one cycle of the shortest table. 2147483648 is the first value past the
    // int32_t range, and the larger ones and the non-finite ones cannot be converted to an integer
    // phase directly.
    const float steps[] = {72.8f, -72.8f, 64.0f, 1e6f, 3e9f, 2147483648.0f, 1e30f, -1e30f, kInf, -kInf, kNaN};
    for (float note : {20000.0f, 30.0f}) {  // the last and the first sub-table
        vco.init(kRate, note, 1.0f);
        const float len = static_cast<float>(vco.getTableLength());
        for (float step : steps) {
            SCOPED_TRACE(testing::Message() << "table " << len << ", step " << step);
            // Mixes signs and sizes within one block, so the four frames have to be wrapped one by
            // one. The arrays below add NaN and huge values to the modulation depth and the pulse
            // offset.
            const float incs[4] = {step, -step, step * 0.5f, step};
            const float mod[4] = {1.0f, -1.0f, 0.5f, -0.25f};
            const float depth[4] = {step, step, 1e20f, kNaN};
            const float offsets[4] = {step, -step, len * 3.5f, kNaN};
            const float corrs[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            VCORun run = vco.beginRender();
            float out[4];
            for (int block = 0; block < 256; ++block) {
                dsptest::readPlain(run, incs, out);
                // Table values lie within 1, so anything larger was read from somewhere else. NaN
                // fails the comparison as well.
                for (float v : out) ASSERT_LE(std::fabs(v), 1.0f);
                dsptest::readFM(run, incs, depth, mod, out);
                for (float v : out) ASSERT_LE(std::fabs(v), 1.0f);
                dsptest::readPulse(run, incs, offsets, corrs, out);
                // The difference of two saw readings can reach 2, and the correction is zero here.
                for (float v : out) ASSERT_LE(std::fabs(v), 2.0f);
            }
            vco.endRender(run);
            EXPECT_GE(vco.getPhaseInSamples(), 0.0);
            // Strictly below the length: a position equal to it would be one value past the end.
            EXPECT_LT(vco.getPhaseInSamples(), len);
        }
    }
}

// The phase wraps as the cycle does: by whole table lengths, for steps beyond the length and
// for negative FM deviations.
TEST_F(VCOTest, PhaseWrapsExactlyByWholeCycles) {
    // 20000 Hz selects the last sub-table. With its 64 values, the steps in the cases pass a whole
    // cycle in one frame.
    vco.init(kRate, 20000.0f, 1.0f);
    ASSERT_EQ(vco.getTableLength(), 64);
    const struct {
        float inc, deviation;
        int32_t frames;
    } cases[] = {{72.8f, 0.0f, 1000}, {0.5f, 0.0f, 12}, {64.0f, 0.0f, 8},
                 {100.25f, 0.0f, 4},  {0.0f, -10.0f, 4}, {1.0f, -65.0f, 4}, {-3.25f, -200.0f, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "inc " << c.inc << ", deviation " << c.deviation);
        vco.setPhase(0);
        const float incs[4] = {c.inc, c.inc, c.inc, c.inc};
        // With the modulation at 1, the step per frame is simply inc plus deviation.
        const float mod[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float depth[4] = {c.deviation, c.deviation, c.deviation, c.deviation};
        VCORun run = vco.beginRender();
        float out[4];
        for (int32_t f = 0; f < c.frames; f += 4) dsptest::readFM(run, incs, depth, mod, out);
        vco.endRender(run);
        // 1000 frames of 72.8 make 72800, which leaves 32 after 1137 cycles of 64. fmod keeps the
        // sign of its first argument, so four frames of -10 give -40, and adding 64 turns that
        // into position 24.
        double expected = std::fmod(c.frames * (static_cast<double>(c.inc) + c.deviation), 64.0);
        if (expected < 0.0) expected += 64.0;
        EXPECT_NEAR(vco.getPhaseInSamples(), expected, 1e-3);
    }
}

TEST_F(VCOTest, InitStartsTheCycleAtZero) {
    vco.init(kRate, 440.0f, 1.0f);
    renderPlain(vco, 13.7f, 100);
    // Shows that rendering moved the phase; otherwise the zero after the second init would prove
    // nothing.
    EXPECT_NE(vco.getPhase(), 0u);
    vco.init(kRate, 440.0f, 1.0f);
    EXPECT_EQ(vco.getPhase(), 0u);
}

using VCODeathTest = VCOTest;

TEST_F(VCODeathTest, WiringFaultsStop) {
    EXPECT_DEATH(VCO(nullptr), "waveStore != nullptr");
    VCO unwired(store.get());
    // Rendering before init, when no table has been chosen yet. The brackets in the pattern are
    // escaped because EXPECT_DEATH takes a regular expression, in which [0] would match a bare 0.
    EXPECT_DEATH(unwired.beginRender(), "tables\\[0\\] != nullptr");
    EXPECT_DEATH(unwired.init(kRate, 440.0f, 1.0f), "p != nullptr");
    // The oscillator has six inputs, so 6 is the first index out of range.
    EXPECT_DEATH(unwired.setInput(6, nullptr), "idx >= 0 && idx < inputCount");
}

}  // namespace
