// Tests of the synthesizer voice: control values, glide, bend, ramps, release, pitch, partial
// control steps, hostile programs and the voice inside a real engine.
#include "engine/voice/OVSynth.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/VoiceTestSupport.h"
#include "engine/render/AudioEngine.h"
#include "engine/render/AudioInstrument.h"
#include "engine/core/AudioProgram.h"
#include "engine/voice/VoiceRenderer.h"

using namespace orvo;

namespace {

using namespace voicetest;

// Tests the synthesizer voice at three depths: the control values it computes, the samples it
// renders, and its life inside an engine. Most tests set parameters on a Voice helper, start a
// note, render some calls and then read the voice's knots, control buffer or output. Expected
// numbers come from formulas written out here, so a change in a table or curve of the voice shows
// up as a mismatch. A knot carries a control's target and its ramp over one control step, and the
// control buffer holds those ramps frame by frame. The engine tests at the end put real voices
// into an instrument and watch notes start, release and get cancelled.
constexpr double kPi = 3.14159265358979323846;
constexpr double kControlRate = 44100.0 / 256.0;  // control steps per second at raster 256

// The filter tables' values at index i, from their formulas (w in radians per frame).
double cutoffW(int32_t i) { return kPi * (std::pow(150.0, i / 100000.0) - 1.0) / 149.0; }
double cfAt(int32_t i) {
    const double w = cutoffW(i);
    return 0.9892 * w - 0.4342 * w * w + 0.1381 * w * w * w - 0.0202 * w * w * w * w;
}
double resAt(int32_t i) {
    const double w = cutoffW(i);
    return 1.0029 + 0.0526 * w - 0.0926 * w * w + 0.0218 * w * w * w;
}

// Oscillator increments of a note at key 60 on sub-table 4 (2,048 values), with detune d.
double increment(double hz, double detune = 0.5, double length = 2048.0) {
    // The result is in table values per frame: 261.6 Hz on 2,048 values is about 12.15. Detune 0.5
    // is neutral and a whole unit spans one semitone, so 0.51 raises the pitch by a hundredth of a
    // semitone, a factor of 1.00058.
    return hz * std::exp2((detune - 0.5) / 12.0) * length / 44100.0;
}

// The amplifier envelope after the first held step of the default program: no attack (count
// int(172.27 * 5 * 0.01^2) = 0), a decay of int(172.27 * 5 * 0.25 + 1) = 216 steps to 0.2.
const double kEnv1FirstStep = 1.0 - 0.8 / 216.0;
// The envelope times 0.75 is squared, then multiplied by the 0.75 that a centred note gets on each
// side: (0.9963 * 0.75)^2 * 0.75 = 0.4188. With the envelope held at 1 the same product is
// 0.421875, the value of the full envelope case.
const double kDefaultGain = std::pow(kEnv1FirstStep * 0.75, 2.0) * 0.75;

// ---- Control values ----

TEST(VoiceTables, TheFrequencyFactorsSpanAnOctaveEachWayAndStayInTheTable) {
    const float* t = OVSynth::pmodTable();
    EXPECT_EQ(t[0], 0.5f);
    EXPECT_EQ(t[50000], 1.0f);
    EXPECT_EQ(t[100000], 2.0f);
    // Inputs outside -1 to 1 are limited to the ends of the table, so -7 gives 0.5 and 1e9 gives
    // 2. NaN has to land on the low end too, as it would otherwise yield no usable index.
    const struct {
        float s;
        double factor;
    } cases[] = {{-1.0f, 0.5}, {0.0f, 1.0}, {1.0f, 2.0}, {0.25f, std::exp2(0.25)}, {-0.5f, std::exp2(-0.5)},
                 {-7.0f, 0.5}, {1e9f, 2.0}, {std::numeric_limits<float>::infinity(), 2.0},
                 {std::numeric_limits<float>::quiet_NaN(), 0.5}};
    for (const auto& c : cases) EXPECT_NEAR(OVSynth::pitchFactor(c.s), c.factor, 2e-5) << c.s;
}

struct GoldenCase {
    const char* name;
    // Changes to the default program, applied before the note starts; an empty list plays the
    // default program itself.
    std::vector<std::pair<int32_t, float>> params;
    float velocity;
    // 0.5 is the centre and 1.0 is fully left, where the right gain becomes 0.
    float pan;
    // Only the knots listed here are compared, so a case names just those it is about.
    std::vector<std::pair<OVKnot, double>> expected;
};

// GoogleTest prints a parameter in the test's listed name; without this, as raw bytes that
// hold pointers and so change from build to build.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

// The case's name as a test name: its words capitalised and joined, letters and digits only.
std::string goldenTestName(const ::testing::TestParamInfo<GoldenCase>& info) {
    // An apostrophe is dropped without starting a new word, while other punctuation and spaces do
    // start one. So "filter 2 follows filter 1's cutoff" becomes Filter2FollowsFilter1sCutoff. Two
    // cases must not shorten to the same name, because GoogleTest needs unique ones.
    std::string out;
    bool wordStart = true;
    for (const char* p = info.param.name; *p != '\0'; ++p) {
        // std::isalnum and std::toupper are undefined for negative values, which a plain char can
        // hold.
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (std::isalnum(ch)) {
            out += static_cast<char>(wordStart ? std::toupper(ch) : ch);
            wordStart = false;
        } else if (ch != '\'') {
            wordStart = true;
        }
    }
    return out;
}

class GoldenControls : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenControls, FirstControlStepOfANoteAtKey60) {
    const GoldenCase& gc = GetParam();
    Voice v;
    for (const auto& [idx, value] : gc.params) v.set(idx, value);
    v.noteOn(kKey60, gc.velocity, gc.pan);
    // One call renders one control step, and the first step of a note is enough here because its
    // targets are already the settled values of the program.
    v.render(1);
    for (const auto& [k, value] : gc.expected) {
        // The tolerance is relative, 2e-5 of the value, with a floor of 1e-6 so that expected
        // zeros still have some room.
        const double tol = std::max(1e-6, std::fabs(value) * 2e-5);
        EXPECT_NEAR(v.synth->knot(k).target, value, tol) << gc.name << ", knot " << k;
    }
}

const double kG75 = cfAt(75000);  // filter coefficient at the starting cutoff 0.75 (about 6.2 kHz)

// At mix 0.5 the two main oscillators get 0.25 each out of a total of 0.5; full ring or full noise
// takes that total from them. Velocity scales these levels and leaves the output gains alone. The
// pulse correction is 2 * width - 1, so the limits 0.02 and 0.98 give -0.96 and 0.96. Filter
// balance and pan share a curve that yields 0.75 on both sides at the centre, not 0.5. The FM
// depth counts table values per frame: 64 * 11000 / 44100 = 15.96.
INSTANTIATE_TEST_SUITE_P(
    Program, GoldenControls,
    ::testing::Values(
        GoldenCase{"default program",
                   {},
                   1.0f,
                   0.5f,
                   {{kKnotOsc1Level, 0.25},
                    {kKnotOsc2Level, 0.25},
                    {kKnotRingLevel, 0.0},
                    {kKnotNoiseLevel, 0.0},
                    {kKnotFMDepth, 0.0},
                    {kKnotOsc3Level, 0.0},
                    {kKnotOsc4Level, 0.0},
                    {kKnotPulseOffset, 1024.0},
                    {kKnotPulseCorrection, 0.0},
                    {kKnotOsc1Increment, increment(kKey60)},
                    {kKnotOsc2Increment, increment(kKey60, 0.51)},
                    {kKnotOsc3Increment, increment(kKey60)},
                    {kKnotOsc4Increment, increment(kKey60)},
                    {kKnotFilter1G, kG75},
                    {kKnotFilter1R, 0.0},
                    {kKnotFilter2G, kG75},
                    {kKnotFilter2R, 0.0},
                    {kKnotFilter1Weight, 1.0},
                    {kKnotFilter2Weight, 0.0},
                    {kKnotLeftGain, kDefaultGain},
                    {kKnotRightGain, kDefaultGain}}},
        GoldenCase{"full envelope", {{kVoiceParamEnv1Sustain, 1.0f}}, 1.0f, 0.5f,
                   {{kKnotLeftGain, 0.421875}, {kKnotRightGain, 0.421875}}},
        GoldenCase{"note panned fully left", {{kVoiceParamEnv1Sustain, 1.0f}}, 1.0f, 1.0f,
                   {{kKnotLeftGain, 0.5625}, {kKnotRightGain, 0.0}}},
        GoldenCase{"half velocity: quieter oscillators, same gains", {}, 0.5f, 0.5f,
                   {{kKnotOsc1Level, 0.125}, {kKnotOsc2Level, 0.125}, {kKnotLeftGain, kDefaultGain}}},
        GoldenCase{"mix 0", {{kVoiceParamOscMix, 0.0f}}, 1.0f, 0.5f, {{kKnotOsc1Level, 0.5}, {kKnotOsc2Level, 0.0}}},
        GoldenCase{"mix 1", {{kVoiceParamOscMix, 1.0f}}, 1.0f, 0.5f, {{kKnotOsc1Level, 0.0}, {kKnotOsc2Level, 0.5}}},
        GoldenCase{"ring 1", {{kVoiceParamOscRing, 1.0f}}, 1.0f, 0.5f,
                   {{kKnotRingLevel, 0.5}, {kKnotOsc1Level, 0.0}, {kKnotOsc2Level, 0.0}}},
        GoldenCase{"noise 1", {{kVoiceParamNoiseVol, 1.0f}}, 1.0f, 0.5f,
                   {{kKnotNoiseLevel, 0.5 * 4.6566e-10}, {kKnotOsc1Level, 0.0}, {kKnotOsc2Level, 0.0}}},
        GoldenCase{"oscillator 3 switch at exactly 0.1 stays off",
                   {{kVoiceParamOsc3OnOff, 0.1f}, {kVoiceParamOsc3Volume, 1.0f}},
                   1.0f,
                   0.5f,
                   {{kKnotOsc3Level, 0.0}}},
        GoldenCase{"oscillators 3 and 4 on",
                   {{kVoiceParamOsc3OnOff, 0.11f},
                    {kVoiceParamOsc3Volume, 1.0f},
                    {kVoiceParamOsc4OnOff, 1.0f},
                    {kVoiceParamOsc4Volume, 0.5f}},
                   1.0f,
                   0.5f,
                   {{kKnotOsc3Level, 0.5}, {kKnotOsc4Level, 0.25}}},
        GoldenCase{"pulse width 0 is limited to 0.02", {{kVoiceParamOsc1PW, 0.0f}}, 1.0f, 0.5f,
                   {{kKnotPulseOffset, 2048.0 * 0.02}, {kKnotPulseCorrection, -0.96}}},
        GoldenCase{"pulse width 1 is limited to 0.98", {{kVoiceParamOsc1PW, 1.0f}}, 1.0f, 0.5f,
                   {{kKnotPulseOffset, 2048.0 * 0.98}, {kKnotPulseCorrection, 0.96}}},
        GoldenCase{"filter balance 0.5", {{kVoiceParamFilterPan, 0.5f}}, 1.0f, 0.5f,
                   {{kKnotFilter1Weight, 0.75}, {kKnotFilter2Weight, 0.75}}},
        GoldenCase{"filter balance 1", {{kVoiceParamFilterPan, 1.0f}}, 1.0f, 0.5f,
                   {{kKnotFilter1Weight, 0.0}, {kKnotFilter2Weight, 1.0}}},
        // FM amount 1 at 262 Hz: 11,262 Hz effective, so oscillator 2 reads sub-table 9 (64 values).
        GoldenCase{"FM amount 1",
                   {{kVoiceParamOscFM, 1.0f}},
                   1.0f,
                   0.5f,
                   {{kKnotFMDepth, 64.0 * 11000.0 / 44100.0}, {kKnotOsc2Increment, increment(kKey60, 0.51, 64.0)}}},
        GoldenCase{"filter 2 follows filter 1's cutoff",
                   {{kVoiceParamCutoffSync, 1.0f}, {kVoiceParamCutoffDelta, 0.5f}, {kVoiceParamVcf2CutOff, 0.2f}},
                   1.0f,
                   0.5f,
                   {{kKnotFilter2G, kG75}}},
        GoldenCase{"full resonance", {{kVoiceParamVcfResonance, 1.0f}}, 1.0f, 0.5f,
                   {{kKnotFilter1R, 0.25 * 4.15 * resAt(75000)}}},
        GoldenCase{"older low-pass at full resonance",
                   {{kVoiceParamVcfType, 0.76f}, {kVoiceParamVcfResonance, 1.0f}},
                   1.0f,
                   0.5f,
                   {{kKnotFilter1G, 1.14 * std::exp2(0.75) - 1.13}, {kKnotFilter1R, 1.0}}}),
    goldenTestName);

// Where each knot's four frame values lie in a block record: {knot, offset, stride}.
struct Place {
    OVKnot knot;
    // Position of the knot's value for the first of the record's four frames, counted in floats.
    int32_t offset;
    // The distance between frames is 2 for the filter coefficients, which lie interleaved in
    // pairs: filter 1 has G at 52, 54, 56, 58 and R at 53, 55, 57, 59.
    int32_t stride;
};
// The 21 knots with four values each fill the 84 floats of a record without gaps, the last being
// the right gain at 80 to 83. A change of the voice's record layout has to be repeated here.
const Place kLayout[] = {
    {kKnotPulseOffset, 0, 1},    {kKnotPulseCorrection, 4, 1}, {kKnotOsc1Increment, 8, 1},  {kKnotFMDepth, 12, 1},
    {kKnotOsc2Increment, 16, 1}, {kKnotRingLevel, 20, 1},      {kKnotOsc1Level, 24, 1},     {kKnotOsc2Level, 28, 1},
    {kKnotNoiseLevel, 32, 1},    {kKnotOsc3Increment, 36, 1},  {kKnotOsc4Increment, 40, 1}, {kKnotOsc3Level, 44, 1},
    {kKnotOsc4Level, 48, 1},     {kKnotFilter1G, 52, 2},       {kKnotFilter1R, 53, 2},      {kKnotFilter2G, 60, 2},
    {kKnotFilter2R, 61, 2},      {kKnotFilter1Weight, 68, 1},  {kKnotFilter2Weight, 72, 1}, {kKnotLeftGain, 76, 1},
    {kKnotRightGain, 80, 1},
};

float controlAt(const OVSynth& s, const Place& pl, int32_t frame) {
    // One record covers four frames. For oscillator 1's level at frame 130 this is record 32 and
    // frame 2 within it: 32 * 84 + 24 + 2 = 2714.
    return s.getControlBuffer()[(frame / 4) * 84 + pl.offset + pl.stride * (frame % 4)];
}

TEST(VoiceControls, TheFirstStepOfANoteHoldsItsTargetsInEveryFrameOfTheLayout) {
    Voice v;
    v.set(kVoiceParamVcfResonance, 0.5f);  // no knot of interest at 0
    v.set(kVoiceParamVcf2Resonance, 0.4f);
    v.set(kVoiceParamNoiseVol, 0.3f);
    v.set(kVoiceParamOscRing, 0.4f);
    v.set(kVoiceParamOscFM, 0.2f);
    v.set(kVoiceParamOsc3OnOff, 1.0f);
    v.set(kVoiceParamOsc3Volume, 0.6f);
    v.set(kVoiceParamOsc4OnOff, 1.0f);
    v.set(kVoiceParamOsc4Volume, 0.7f);
    v.set(kVoiceParamFilterPan, 0.3f);
    v.set(kVoiceParamOsc1PW, 0.3f);
    v.noteOn();
    v.render(1);
    for (const Place& pl : kLayout) {
        const float target = v.synth->knot(pl.knot).target;
        // The buffer starts zeroed, so a knot with target 0 would pass even if its place had not
        // been written.
        ASSERT_NE(target, 0.0f) << "knot " << pl.knot;
        // Frames 0 to 3 cover each position within a record; 128 and 255 look at the middle and
        // the very end of the step. The equality at frame 0 shows that a new note does not ramp up
        // to its values.
        for (int32_t frame : {0, 1, 2, 3, 128, 255}) EXPECT_EQ(controlAt(*v.synth, pl, frame), target) << pl.knot;
    }
}

TEST(VoiceControls, LaterStepsRampToTheirTargetsAtFullQualityAndHoldBelow) {
    for (int32_t quality : {10, 4}) {
        Voice v;
        v.set(kVoiceParamEnv1Sustain, 1.0f);
        v.noteOn();
        v.render(1);
        v.set(kVoiceParamOscMix, 0.0f);  // oscillator 1's level goes from 0.25 to 0.5
        v.render(1, kChunk, false, quality);
        const Place level1{kKnotOsc1Level, 24, 1};
        ASSERT_FLOAT_EQ(v.synth->knot(kKnotOsc1Level).target, 0.5f);
        // From quality 6 up the ramp counts frames from 1, so frame 127 is the 128th of 256 and
        // holds 0.25 + 0.25 * 128 / 256 = 0.375. Below 6 the whole step keeps the value reached
        // before it, although the target has already moved to 0.5.
        if (quality >= 6) {
            EXPECT_FLOAT_EQ(controlAt(*v.synth, level1, 0), 0.25f + 0.25f / 256.0f);
            EXPECT_FLOAT_EQ(controlAt(*v.synth, level1, 127), 0.375f);
            EXPECT_EQ(controlAt(*v.synth, level1, 255), 0.5f);  // the step's last frame is the target
        } else {
            for (int32_t f = 0; f < 256; ++f) ASSERT_EQ(controlAt(*v.synth, level1, f), 0.25f) << f;
        }
    }
}

TEST(VoiceControls, TheControlBufferAlwaysHoldsEachKnotsRampOfTheStep) {
    // Calls of one step (or two halves of one), moving and still controls, both qualities: the
    // buffer must hold what the knots ramp, also where an unchanged value was not written again.
    Voice v;
    v.noteOn();
    for (int32_t i = 0; i < 48; ++i) {
        // Step 3 and each seventh one after it run at low quality, so the voice has to switch
        // between ramped and held controls in the middle of a note.
        const int32_t quality = i % 7 == 3 ? 4 : 10;
        // Multiples of 3 alternate between even and odd, so each of these writes really changes
        // the mix, and the steps between them leave it still.
        if (i % 3 == 0) v.set(kVoiceParamOscMix, i % 2 ? 0.3f : 0.7f);
        if (i == 10) v.set(kVoiceParamFilterPan, 0.4f);
        if (i == 20) v.set(kVoiceParamLfo1AmpMod, 0.5f);
        if (i == 30) v.set(kVoiceParamLfo1AmpMod, 0.0f);
        if (i == 36) v.set(kVoiceParamVcfCutOff, 0.3f);
        // Step 17 is both split in halves and rendered at low quality, so that combination is
        // covered too.
        const bool halves = i % 5 == 2;
        for (int32_t part = 0; part < (halves ? 2 : 1); ++part) {
            // A call fills the buffer from its start: the second half's frame f is the step's 128 + f.
            const int32_t frames = halves ? 128 : 256, first = part * 128;
            v.render(1, static_cast<uint32_t>(frames), false, quality);
            for (const Place& pl : kLayout) {
                const AudioKnot& k = v.synth->knot(pl.knot);
                for (int32_t f = 0; f < frames; ++f) {
                    // The ramp is worked out from the step's start with one multiplication. The
                    // comparison below is exact, and a running sum could round differently.
                    const float expected =
                        quality >= 6 ? k.start + k.increment * static_cast<float>(first + f + 1) : k.value;
                    ASSERT_EQ(controlAt(*v.synth, pl, f), expected) << "call " << i << " part " << part << " knot " << pl.knot << " frame " << f;
                }
            }
        }
    }
}

TEST(VoiceControls, ASecondNoteStartsAtItsOwnTargets) {
    Voice v;
    v.noteOn(kKey60);
    v.render(3);
    // The arguments are frequency, key, the frequency and key to glide from, velocity, pan and
    // note time. A glide frequency of 0 means no glide, and 768 is the time after the three steps
    // already played.
    v.synth->init(2.0f * kKey60, 72, 0.0f, -1, 1.0f, 0.5f, 768);
    v.render(1);
    const Place inc1{kKnotOsc1Increment, 8, 1};
    const double expected = increment(2.0 * kKey60);
    // Frame 0 must already be at the new pitch, about 24.3 values per frame. A ramp carried over
    // from the first note would start near 12.15 and sweep up audibly.
    EXPECT_NEAR(controlAt(*v.synth, inc1, 0), expected, 1e-4);
    EXPECT_NEAR(controlAt(*v.synth, inc1, 255), expected, 1e-4);
}

TEST(VoiceControls, ANoteStartsItsLFOsAndNoiseFromTheNoteTime) {
    // 40 f^2 = 1 Hz: a period of 172.27 steps; 66,150 frames are 258.4 steps, a cycle and a half.
    const float oneHz = std::sqrt(1.0f / 40.0f);
    // With sync on, the phase follows the note time: 66,150 frames at 1 Hz are 1.5 cycles, and the
    // half cycle left over is 16384 of 32768. With sync off the phase starts at 0.
    for (float sync : {1.0f, 0.0f}) {
        Voice v;
        v.set(kVoiceParamLfo1Frequence, oneHz);
        v.set(kVoiceParamLfo1Sync, sync);
        v.set(kVoiceParamLfo2Frequence, oneHz);  // LFO 2 has no sync: it always starts at 0
        v.noteOn(kKey60, 1.0f, 0.5f, 66150);
        EXPECT_NEAR(v.synth->getLFO(1).getPhase(), sync > 0.5f ? 16384.0 : 0.0, 2.0) << sync;
        EXPECT_EQ(v.synth->getLFO(2).getPhase(), 0.0f);
    }
    Voice v;
    v.noteOn(kKey60, 1.0f, 0.5f, 0x1234567890ll);
    // The seed is the low 32 bits of the note time, so notes started at the same time get the same
    // noise.
    EXPECT_EQ(v.synth->getNoiseSeed(), 0x34567890u);
}

// ---- Glide and bend ----

TEST(VoiceGlide, GlidesExponentiallyAndLandsExactlyOnThePitch) {
    // Glide 0.5 from 220 Hz to 440 Hz: 2 * 0.25 = 0.5 s, a factor of 2^(256/22050) per step.
    Voice v;
    v.set(kVoiceParamGlide, 0.5f);
    v.synth->init(440.0f, 69, 220.0f, 57, 1.0f, 0.5f, 0);
    EXPECT_FLOAT_EQ(v.synth->getGlideRatio(), 0.5f);
    EXPECT_NEAR(v.synth->getGlideFactor(), std::exp2(256.0 / 22050.0), 1e-6);
    const double target = increment(440.0, 0.5, 2048.0);
    // 0.5 s is 22,050 frames or 86.1 steps. After step 86 the ratio is 0.5 * 2^0.9985 = 0.999,
    // still below 1; step 87 would overshoot, so the glide is cut off at exactly 1.
    for (int32_t step = 1; step <= 87; ++step) {
        v.render(1);
        if (step < 87) {
            ASSERT_LT(v.synth->getGlideRatio(), 1.0f) << step;
            EXPECT_NEAR(v.synth->knot(kKnotOsc1Increment).target / target, 0.5 * std::exp2(step * 256.0 / 22050.0), 1e-4);
        }
    }
    EXPECT_EQ(v.synth->getGlideRatio(), 1.0f);
    // A factor of exactly 1 keeps the pitch from drifting in the steps after the landing.
    EXPECT_EQ(v.synth->getGlideFactor(), 1.0f);
    EXPECT_NEAR(v.synth->knot(kKnotOsc1Increment).target, target, 1e-4);
}

TEST(VoiceGlide, NotesWithoutAGlideStartAtTheirOwnPitch) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Each case spoils one condition of a glide: no earlier note, no glide time, or a frequency at
    // either end that is zero or not finite. Each has to fall back to ratio 1 and factor 1, as a
    // ratio formed from such values would be useless.
    const struct {
        float glide, from, to;
    } cases[] = {{0.5f, 0.0f, 440.0f}, {0.0f, 220.0f, 440.0f}, {nan, 220.0f, 440.0f}, {0.5f, nan, 440.0f},
                 {0.5f, inf, 440.0f},  {0.5f, 220.0f, 0.0f},   {0.5f, 220.0f, inf}};
    for (const auto& c : cases) {
        Voice v;
        v.set(kVoiceParamGlide, c.glide);
        v.synth->init(c.to, 69, c.from, 57, 1.0f, 0.5f, 0);
        EXPECT_EQ(v.synth->getGlideRatio(), 1.0f) << c.glide << " " << c.from << " " << c.to;
        EXPECT_EQ(v.synth->getGlideFactor(), 1.0f);
    }
}

TEST(VoiceGlide, ALegatoRetuneGlidesFromTheCurrentNote) {
    for (float glide : {0.5f, 0.0f}) {
        Voice v;
        v.set(kVoiceParamGlide, glide);
        v.synth->init(440.0f, 69, 0.0f, -1, 1.0f, 0.5f, 0);
        v.render(2);
        // update() retunes the sounding note: the old frequency and key become the glide's start,
        // even when the glide time is 0. The ratio is then 440 / 880 = 0.5 with a glide and 1
        // without, while oscillator frequency and key tracking take the new pitch at once.
        v.synth->update(880.0f, 81, 0.8f);
        EXPECT_EQ(v.synth->glideStartFrequency, 440.0f);
        EXPECT_EQ(v.synth->slideKey, 69);
        EXPECT_EQ(v.synth->key, 81);
        EXPECT_FLOAT_EQ(v.synth->getGlideRatio(), glide > 0.0f ? 0.5f : 1.0f);
        EXPECT_NEAR(v.synth->getOscillator(1).getOscFrequency(), 880.0, 0.01);
        EXPECT_NEAR(v.synth->getKeyTrack(), 880.0 / 44100.0, 1e-7);
    }
}

TEST(VoiceBend, TheIntervalSetsTheRangeOfTheWheel) {
    // The range is interval * 11 + 1 semitones, so 0 gives 1, 6/11 gives 7 and 1 gives 12. The
    // wheel rests at 0.5 and reaches the full range up at 1 and down at 0.
    const struct {
        float interval, wheel;
        double factor;
    } cases[] = {
        {1.0f, 1.0f, 2.0},  {1.0f, 0.0f, 0.5},  {0.0f, 1.0f, std::exp2(1.0 / 12.0)}, {0.0f, 0.0f, std::exp2(-1.0 / 12.0)},
        {1.0f, 0.5f, 1.0},  {6.0f / 11.0f, 1.0f, std::exp2(7.0 / 12.0)},  // 7 semitones up
    };
    // An unbent voice serves as the reference, so that table length and base pitch cancel out of
    // the ratio and only the bend remains.
    Voice plain;
    plain.noteOn();
    plain.render(1);
    const double unbent = plain.synth->knot(kKnotOsc1Increment).target;
    for (const auto& c : cases) {
        Voice v;
        v.set(kVoiceParamPitchBendInterval, c.interval);
        v.set(kVoiceParamPitch, c.wheel);
        v.noteOn();
        v.render(1);
        EXPECT_NEAR(v.synth->getBendRange(), (c.interval * 11.0 + 1.0) / 12.0, 1e-6);
        EXPECT_NEAR(v.synth->knot(kKnotOsc1Increment).target / unbent, c.factor, 3e-5)
            << c.interval << " " << c.wheel;
    }
}

TEST(VoiceRamps, AChangeGlidesOverTheTimeSinceThePreviousOne) {
    // The bend takes as long as the pause before it, but 4,410 frames at most: after 172 calls
    // that is int(4410 / 256) = 17 steps. The cutoff ramps use the full pause, so 344 calls give
    // 344 steps.
    const struct {
        int32_t param;
        float to;
        int32_t pauseCalls;  // calls of 256 frames since the note began
        int32_t steps;
    } cases[] = {
        {kVoiceParamPitch, 1.0f, 1, 1},         // a controller sending every 256 frames
        {kVoiceParamPitch, 1.0f, 2, 2},         //
        {kVoiceParamPitch, 1.0f, 172, 17},      // after a second: at most 4,410 frames, 17 steps
        {kVoiceParamVcfCutOff, 0.2f, 344, 344}, // cutoffs have no limit: 2 s
        {kVoiceParamVcf2CutOff, 0.2f, 10, 10},
    };
    for (const auto& c : cases) {
        Voice v;
        v.noteOn();
        v.render(c.pauseCalls);
        v.set(c.param, c.to);
        const ParamRamp& ramp = c.param == kVoiceParamPitch      ? v.synth->getBendRamp()
                                : c.param == kVoiceParamVcfCutOff ? v.synth->getCutoff1Ramp()
                                                                  : v.synth->getCutoff2Ramp();
        int32_t steps = 0;
        // The body runs before the first check so that a ramp of a single step counts as 1. The
        // limit of 1,000 ends the loop if a ramp does not finish.
        do {
            v.render(1);
            ++steps;
        } while (ramp.stepsLeft > 0 && steps < 1000);
        EXPECT_EQ(steps, c.steps) << c.param << " after " << c.pauseCalls;
        EXPECT_NEAR(ramp.value, ramp.target, 1e-5);
        EXPECT_NE(ramp.increment, 0.0f);
    }
}

// ---- Release ----

TEST(VoiceRelease, EndsAfterTheReleaseStepsWithItsSoundFadedOut) {
    // The length is int(172.27 * 5 * release^2) steps but at least one: 0.2 gives 34, 0.5 gives
    // 215 and 0 gives 1, so even an immediate release has a step to fade in.
    const struct {
        float release;
        int32_t steps;
    } cases[] = {{0.0f, 1}, {0.2f, static_cast<int32_t>(kControlRate * 5.0 * 0.04)}, {0.5f, 215}};
    for (const auto& c : cases) {
        Voice v;
        v.set(kVoiceParamEnv1Sustain, 1.0f);
        v.set(kVoiceParamEnv1Release, c.release);
        v.noteOn();
        const float held = peak(v.render(4));
        ASSERT_GT(held, 0.05f);
        v.synth->startOffPhase();
        int32_t steps = 0;
        while (!v.synth->offPhaseFinished() && steps < 10000) {
            v.render(1, kChunk, true);
            ++steps;
        }
        EXPECT_EQ(steps, c.steps) << c.release;
        // Once the release has ended, a further call may leave at most a ten-thousandth of the
        // held peak, or freeing the voice would click.
        EXPECT_LT(peak(v.render(1, kChunk, true)), held * 1e-4f) << c.release;
    }
}

// ---- Pitch ----

// Magnitude of the Hann-windowed spectrum of x at hz.
double magnitudeAt(const std::vector<float>& x, double hz) {
    // This is a single Fourier sum at a freely chosen frequency. The phasor w is turned by a
    // constant factor per sample instead of being computed anew. The sum is not normalised, so
    // compare only magnitudes taken from signals of equal length.
    std::complex<double> sum = 0.0, w = 1.0;
    const std::complex<double> rot = std::polar(1.0, -2.0 * kPi * hz / 44100.0);
    const double n = static_cast<double>(x.size());
    for (size_t i = 0; i < x.size(); ++i, w *= rot) sum += w * (x[i] * (0.5 - 0.5 * std::cos(2.0 * kPi * i / n)));
    return std::abs(sum);
}

// The frequency of the strongest partial between lo and hi Hz, to about 0.01 Hz.
double strongestBetween(const std::vector<float>& x, double lo, double hi) {
    // The 0.5 Hz scan cannot step over a peak, because the main lobe of a Hann window over one
    // second is about 4 Hz wide. The golden-section search then needs a single maximum in its
    // interval, which staying within 0.5 Hz of the best scan point provides.
    double best = lo, bestMag = 0.0;
    for (double f = lo; f <= hi; f += 0.5) {
        const double m = magnitudeAt(x, f);
        if (m > bestMag) bestMag = m, best = f;
    }
    double a = best - 0.5, b = best + 0.5;  // golden-section search on the main lobe
    const double r = 0.6180339887;
    while (b - a > 0.005) {
        const double c1 = b - r * (b - a), c2 = a + r * (b - a);
        if (magnitudeAt(x, c1) > magnitudeAt(x, c2))
            b = c2;
        else
            a = c1;
    }
    return 0.5 * (a + b);
}

TEST(VoicePitch, ASecondOfTheDefaultProgramAtKey60HasItsFundamentalAt261_6Hz) {
    Voice v;
    v.noteOn(kKey60);
    // 173 calls give 44,288 frames, the first whole number of calls to cover a second; the surplus
    // is cut off below.
    std::vector<float> left = channel(v.render(173), 0);
    left.resize(44100);
    const double f0 = strongestBetween(left, 200.0, 330.0);
    EXPECT_NEAR(f0, 261.6, 0.3);
    // It is the fundamental: nothing of the like below it, its octave weaker.
    EXPECT_LT(magnitudeAt(left, f0 / 2.0), 0.05 * magnitudeAt(left, f0));
    EXPECT_LT(magnitudeAt(left, 2.0 * f0), magnitudeAt(left, f0));
}

// ---- Calls shorter than a control step, and longer than the buffer ----

TEST(VoicePartialSteps, TheControlBufferStartsZeroed) {
    Voice v;
    const int32_t floats = v.synth->getControlCapacityFrames() / 4 * 84;
    // Without this lower bound a capacity of 0 would let the loop below pass without checking
    // anything.
    ASSERT_GE(v.synth->getControlCapacityFrames(), 256);
    for (int32_t i = 0; i < floats; ++i) ASSERT_EQ(v.synth->getControlBuffer()[i], 0.0f) << i;
}

TEST(VoicePartialSteps, AFadeShorterThanAStepRendersWhatTheWholeStepWould) {
    // The engine's cancel fade renders 128 frames at a raster of 256.
    Voice halves, whole;
    for (Voice* v : {&halves, &whole}) {
        v->set(kVoiceParamLfo1AmpMod, 0.5f);  // moving controls
        v->set(kVoiceParamLfo1Frequence, 0.5f);
        v->noteOn();
        v->render(2);
    }
    // The first half leaves the step open at 128 frames, and the second call has to continue it
    // instead of computing new controls. Both voices have the same history, so the halves must
    // equal the whole sample for sample; the second half starts at a.size() in the interleaved
    // output.
    const std::vector<float> a = halves.render(1, 128);
    EXPECT_EQ(halves.synth->getStepFramesDone(), 128);
    const std::vector<float> b = halves.render(1, 128);
    const std::vector<float> w = whole.render(1, 256);
    ASSERT_GT(peak(w), 0.01f);
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i], w[i]) << i;
        ASSERT_EQ(b[i], w[a.size() + i]) << i;
    }
    EXPECT_EQ(halves.synth->getFrameCounter(), whole.synth->getFrameCounter());
    EXPECT_EQ(halves.synth->getStepFramesDone(), 0);
    // And the steps after it stay in step.
    EXPECT_EQ(halves.render(2), whole.render(2));
}

TEST(VoicePartialSteps, ACallLongerThanTheControlBufferIsRenderedInPieces) {
    Voice once(kRaster, 256), chunks(kRaster, 256);
    for (Voice* v : {&once, &chunks}) {
        // LFO 2 moves the cutoff from step to step, so a piece rendered with the controls of
        // another piece would sound different.
        v->set(kVoiceParamLfo2CutOffMod, 0.7f);
        v->set(kVoiceParamLfo2Frequence, 0.6f);
        v->noteOn();
    }
    EXPECT_EQ(once.render(1, 1024), chunks.render(4, 256));
}

TEST(VoicePartialSteps, ARasterOf128StepsTwiceAsOften) {
    Voice v(128, 256);
    v.noteOn();
    // One call of 256 frames now holds two control steps. The decay keeps its length in time, as
    // 431 steps at 344.5 per second and 216 at 172.3 are both about 1.25 s.
    v.render(1);
    const ADSREnvelope& env = v.synth->getEnvelope(1);
    EXPECT_NEAR(v.synth->getControlRate(), 44100.0 / 128.0, 1e-3);
    // Two held steps of a decay of int(344.53 * 1.25 + 1) = 431 steps.
    EXPECT_NEAR(env.getLinearValue(), 1.0 - 2.0 * 0.8 / 431.0, 1e-6);
}

// ---- Programs with absurd values ----

const float kHostile[] = {-1.0f,
                          2.0f,
                          1e9f,
                          std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};

// A note with the program as set, a change of the same values during the note, the release.
std::vector<float> playHostile(Voice& v, const std::vector<int32_t>& params, float value, int32_t quality = 10) {
    for (int32_t i : params) v.set(i, value);
    v.noteOn(kKey60, 0.9f, 0.3f, 12345);
    std::vector<float> out = v.render(3, kChunk, false, quality);
    // Jumps to the other side of the valid range, so that the change during the note is a real
    // one: 2 becomes -1, and the remaining values, NaN included, become 2.
    for (int32_t i : params) v.set(i, value == 2.0f ? -1.0f : 2.0f);
    const std::vector<float> more = v.render(2, kChunk, false, quality);
    out.insert(out.end(), more.begin(), more.end());
    // The hostile value is put back before the release begins, so that the release has to cope
    // with it as well.
    for (int32_t i : params) v.set(i, value);
    v.synth->startOffPhase();
    const std::vector<float> off = v.render(3, kChunk, true, quality);
    out.insert(out.end(), off.begin(), off.end());
    return out;
}

class HostileProgram : public ::testing::TestWithParam<float> {};

TEST_P(HostileProgram, EveryParameterAloneRendersFiniteSound) {
    const float value = GetParam();
    for (int32_t i = 0; i < kVoiceParamCount; ++i) {
        // A new voice for each parameter keeps damage from one parameter out of the next, so a
        // failure names the right one.
        Voice v;
        const std::vector<float> out = playHostile(v, {i}, value);
        ASSERT_TRUE(allFinite(out)) << "parameter " << i << " (" << synthParamSpec(i).key << ") at " << value;
    }
}

TEST_P(HostileProgram, AllParametersTogetherRenderFiniteSoundAndTheVoiceRecovers) {
    const float value = GetParam();
    // The voice is deliberately kept across both qualities and into the sane note below, so a NaN
    // left in its state would show up there.
    Voice v;
    std::vector<int32_t> all;
    for (int32_t i = 0; i < kVoiceParamCount; ++i) all.push_back(i);
    for (int32_t quality : {10, 4}) {
        const std::vector<float> out = playHostile(v, all, value, quality);
        ASSERT_TRUE(allFinite(out)) << value << " at quality " << quality;
    }
    // The next note of a sane program sounds as any note would.
    for (int32_t i = 0; i < kVoiceParamCount; ++i) v.set(i, synthParamSpec(i).initial);
    Voice fresh;
    // Both notes start at time 0, which gives them the same noise seed and makes their peaks
    // comparable.
    v.noteOn(kKey60, 1.0f, 0.5f, 0);
    fresh.noteOn(kKey60, 1.0f, 0.5f, 0);
    const std::vector<float> a = v.render(4), b = fresh.render(4);
    ASSERT_TRUE(allFinite(a));
    EXPECT_NEAR(peak(a), peak(b), 1e-6f);
}

// The names use the index because values such as -1 or NaN have no form that suits a test name.
INSTANTIATE_TEST_SUITE_P(Values, HostileProgram, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<float>& info) { return "V" + std::to_string(info.index); });

TEST(VoiceHostileNotes, AbsurdNoteValuesRenderFiniteSound) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        float f, glideStart, velocity, pan;
        int64_t time;
    } cases[] = {{0.0f, 0.0f, 1.0f, 0.5f, 0},          {-440.0f, 220.0f, 1.0f, 0.5f, 0}, {nan, 0.0f, 1.0f, 0.5f, 0},
                 {inf, 220.0f, 1.0f, 0.5f, 0},         {1e30f, 0.0f, 1.0f, 0.5f, 0},     {440.0f, inf, 1.0f, 0.5f, 0},
                 {440.0f, 0.0f, nan, 0.5f, 0},         {440.0f, 0.0f, inf, 0.5f, 0},     {440.0f, 0.0f, -1.0f, nan, 0},
                 {440.0f, 0.0f, 1.0f, inf, INT64_MAX}, {440.0f, 0.0f, 1.0f, 0.5f, INT64_MIN}};
    for (const auto& c : cases) {
        Voice v;
        v.set(kVoiceParamGlide, 0.5f);
        // Sync makes the LFO phase depend on the note time, which brings the two extreme 64-bit
        // times of the last cases into the calculation.
        v.set(kVoiceParamLfo1Sync, 1.0f);
        v.synth->init(c.f, 60, c.glideStart, 55, c.velocity, c.pan, c.time);
        std::vector<float> out = v.render(3);
        v.synth->update(c.f * 2.0f, 72, c.velocity);
        const std::vector<float> more = v.render(2);
        out.insert(out.end(), more.begin(), more.end());
        EXPECT_TRUE(allFinite(out)) << c.f << " " << c.glideStart << " " << c.velocity << " " << c.pan;
    }
}

// ---- Broken invariants ----

TEST(VoiceDeathTest, ConstructionWithImpossibleSizesStops) {
    // In this style GoogleTest runs the test program again for each death check instead of only
    // forking, which avoids trouble when other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AudioParamGroup group;
    const OVSynthWaveStores stores = sharedWaves().stores();
    // Each construction breaks a single condition, and the text is matched against what the dying
    // process prints. Rewording a check in the voice therefore means changing it here too.
    EXPECT_DEATH(OVSynth(kRate, 1, 256, 256, &group, stores), "numChannels == 2");
    EXPECT_DEATH(OVSynth(kRate, 2, 256, 0, &group, stores), "rasterFrames > 0");
    // The raster must be a multiple of 4 because a control record holds four frames; 102 leaves a
    // remainder of 2.
    EXPECT_DEATH(OVSynth(kRate, 2, 256, 102, &group, stores), "rasterFrames % 4 == 0");
    EXPECT_DEATH(OVSynth(kRate, 2, 256, 256, nullptr, stores), "group != nullptr");
    Voice v;
    EXPECT_DEATH(v.synth->getOscillator(5), "n >= 1 && n <= kOscillators");
}

// ---- Inside the engine ----

// A small synthesizer instrument: one voice group shared by its voices, no master section.
class TestSynthInstrument : public AudioInstrument {
public:
    TestSynthInstrument(int32_t voices, int32_t maxFrames, int32_t raster)
        : AudioInstrument(voices, kRate, 2, maxFrames, nullptr) {
        // The program has to be installed first, because the voices are built with the address of
        // its group. All of them then read the same parameters.
        setProgram(std::make_unique<AudioProgram>(1));
        AudioParamGroup* group = &getProgram()->group(0);
        for (int32_t i = 0; i < voices; ++i)
            setGenerator(i, std::make_unique<OVSynth>(kRate, 2, static_cast<uint32_t>(maxFrames),
                                                      static_cast<uint32_t>(raster), group, sharedWaves().stores()));
    }
    AudioParamGroup& voiceGroup() { return getProgram()->group(0); }
};

struct EngineRun {
    // Declared before the engine and so destroyed after it, as the engine is given this
    // instrument's address.
    TestSynthInstrument inst{8, 256, 256};
    AudioEngine engine{kRate, 2, 256, 256, 16};
    // 256 frames of two interleaved channels.
    std::vector<int16_t> out = std::vector<int16_t>(512);

    EngineRun() { engine.addInstrument(0, &inst); }
    // Renders n chunks of 256 frames; returns the peak of the output.
    int32_t run(int32_t n) {
        int32_t m = 0;
        for (int32_t i = 0; i < n; ++i) {
            engine.calc(out.data(), 256, nullptr, 10);
            // Widened to 32 bits so that a sample of -32768 counts as 32768.
            for (int16_t s : out) m = std::max(m, std::abs(static_cast<int32_t>(s)));
        }
        return m;
    }
};

TEST(VoiceInEngine, ANotePlaysThroughTheEngineAndEndsAfterItsRelease) {
    EngineRun r;
    // The returned reference is kept because the release below is addressed to this very note, not
    // to a key number.
    const EventRef on = r.engine.putOnEvent(0, 60, -1, 1.0f, 1.0f, 0.5f, &r.inst);
    ASSERT_TRUE(on.isLive());
    const int32_t held = r.run(40);
    EXPECT_GT(held, 2000);   // about a sixth of full scale
    EXPECT_LT(held, 32767);  // not clipped
    EXPECT_EQ(r.engine.countActiveVoices(), 1);

    r.engine.putOffEvent(r.engine.getNow(), on, 0.0f);
    // The default release: int(172.27 * 5 * 0.5^2) = 215 steps of 256 frames.
    int32_t chunks = 0;
    while (r.engine.countActiveVoices() > 0 && chunks < 1000) {
        r.run(1);
        ++chunks;
    }
    // The voice may not end before its 215 release steps are over; the upper bound allows two more
    // chunks until the engine counts it as gone.
    EXPECT_GE(chunks, 215);
    EXPECT_LE(chunks, 217);
    EXPECT_EQ(r.run(4), 0);  // silent once the voice has ended
}

TEST(VoiceInEngine, TheVoiceLimitsCancelANoteWithAFadeShorterThanAControlStep) {
    EngineRun r;
    // With a limit of one voice, two notes at the same time force the engine to cancel one in the
    // first chunk. The survivor has to stay audible afterwards.
    r.engine.setMaxVoicesActive(1);
    r.engine.putOnEvent(0, 60, -1, 1.0f, 1.0f, 0.5f, &r.inst);
    r.engine.putOnEvent(0, 64, -1, 1.0f, 1.0f, 0.5f, &r.inst);
    r.run(1);
    EXPECT_EQ(r.engine.countActiveVoices(), 1);
    EXPECT_GT(r.run(8), 1000);
    // Every generator is free again or playing the one note.
    int32_t busy = 0;
    // Counts busy generators as well as active voices: a cancelled note that did not give its
    // generator back would make this 2, and the instrument would slowly run out of them.
    for (int32_t i = 0; i < r.inst.getGeneratorCount(); ++i) busy += r.inst.getGenerator(i)->isBusy() ? 1 : 0;
    EXPECT_EQ(busy, 1);
}

}  // namespace
