// Tests of the voice's block renderer: stage order and routings, noise, block-size independence
// and the finite-output guard.
#include "engine/voice/VoiceRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "support/LadderReference.h"
#include "support/OscillatorReference.h"
#include "support/VoiceTestSupport.h"

using namespace orvo;

namespace {

using namespace voicetest;
namespace c = voicectl;

// A block is 4 frames and takes 8 output floats, four left and then four right, so a chunk of 64
// blocks fills kBlocks * 8 = 512 floats.
constexpr int32_t kBlocks = 64;  // one chunk of 256 frames

// A read head on sub-table sub of a store's current wave, at a given phase.
VCORun readHead(WaveTable& store, int32_t sub, uint32_t phase) {
    VCORun r;
    r.table = store.getTable(sub);
    r.length = static_cast<uint64_t>(store.getTableLen(sub));
    // Increments in the control records count table samples per frame. The reciprocal of the table
    // length turns them into parts of a cycle, which is the unit in which the 32-bit phase moves.
    r.cyclesPerSample = 1.0f / static_cast<float>(store.getTableLen(sub));
    r.phase = phase;
    return r;
}

// A renderer over the build's waves: saw on 1 and 3, sine on 2, triangle on 4, all moving.
VoiceRenderer makeRenderer(VoiceFilterMode mode, int32_t t1, int32_t t2, bool pulse) {
    const OVSynthWaveStores s = sharedWaves().stores();
    // The waves are selected before any read head is made, because readHead takes the table of the
    // store's current wave. The stores are shared between tests, so each call selects its waves
    // again and doesn't rely on what an earlier test left.
    s.osc1->selectWave(0);
    s.osc2->selectWave(3);
    s.osc3->selectWave(0);
    s.osc4->selectWave(2);
    VoiceRenderer r;
    // The four heads start at unrelated phases, and oscillators 1 and 3, which share a wave
    // number, read different sub-tables. A stage that used the wrong head would therefore give
    // other samples.
    r.osc1 = readHead(*s.osc1, 4, 0x12345678u);
    r.osc2 = readHead(*s.osc2, 4, 0x9abcdef0u);
    r.osc3 = readHead(*s.osc3, 3, 0x0badf00du);
    r.osc4 = readHead(*s.osc4, 5, 0xfeedbeefu);
    r.osc1Pulse = pulse;
    r.filter1Type = t1;
    r.filter2Type = t2;
    r.filterMode = mode;
    r.noiseSeed = 4242u;
    return r;
}

// Control records with every value moving from frame to frame, as ramped knots do.
std::vector<float> makeControl(int32_t blocks, int32_t t1, int32_t t2) {
    // A record holds kBlockFloats floats. Each value takes four floats in a row, one per frame,
    // except the filter coefficients, which take a pair per frame.
    std::vector<float> ctl(static_cast<size_t>(blocks) * c::kBlockFloats);
    for (int32_t b = 0; b < blocks; ++b) {
        float* C = ctl.data() + static_cast<size_t>(b) * c::kBlockFloats;
        for (int f = 0; f < 4; ++f) {
            // t rises by 1/256 per frame when there are 64 blocks, from 0 to 255/256, and runs on
            // across block borders without a jump.
            const float t = static_cast<float>(4 * b + f) / (4.0f * static_cast<float>(blocks));
            // Offset and correction come from the same width and have to move together: a width of
            // 0.3 gives an offset of 614.4 and a correction of -0.4, and the correction nears 0 as
            // the width nears 0.5.
            C[c::kPulseOffset + f] = 2048.0f * (0.3f + 0.2f * t);
            C[c::kPulseCorrection + f] = 2.0f * (0.3f + 0.2f * t) - 1.0f;
            C[c::kOsc1Increment + f] = 12.15f + 3.0f * t;
            // The depth is exactly 0 in the very first frame only, so block 0 mixes a frame
            // without modulation with three that have it.
            C[c::kFMDepth + f] = 40.0f * t;
            C[c::kOsc2Increment + f] = 18.2f - 2.0f * t;
            C[c::kRingLevel + f] = 0.2f;
            C[c::kOsc1Level + f] = 0.25f;
            C[c::kOsc2Level + f] = 0.25f - 0.1f * t;
            // The generator yields full-range signed 32-bit integers. The factor is about 1 /
            // 2^31, which brings them to -1 .. 1 before the level of 0.05 applies.
            C[c::kNoiseLevel + f] = 0.05f * 4.6566e-10f;
            C[c::kOsc3Increment + f] = 6.1f + t;
            C[c::kOsc4Increment + f] = 30.7f;
            C[c::kOsc3Level + f] = 0.2f;
            C[c::kOsc4Level + f] = 0.15f + 0.1f * t;
            float k, g, r;
            VCF::coefficientsFor(t1, 0.45f + 0.3f * t, 0.9f, k, g, r);
            // Only the second and third results are stored, as a pair per frame: frame 2 has its
            // pair at offsets 4 and 5. The first result is dropped.
            C[c::kFilter1Coefficients + 2 * f] = g;
            C[c::kFilter1Coefficients + 2 * f + 1] = r;
            VCF::coefficientsFor(t2, 0.8f - 0.2f * t, 0.7f, k, g, r);
            C[c::kFilter2Coefficients + 2 * f] = g;
            C[c::kFilter2Coefficients + 2 * f + 1] = r;
            C[c::kFilter1Weight + f] = 0.75f;
            C[c::kFilter2Weight + f] = 0.5f + 0.25f * t;
            C[c::kLeftGain + f] = 0.6f;
            C[c::kRightGain + f] = 0.3f + 0.2f * t;
        }
        // Blocks where a stage is silent, as when a level is 0 in a program.
        const auto silence = [&](int32_t offset) {
            for (int f = 0; f < 4; ++f) C[offset + f] = 0.0f;
        };
        // The periods 3, 4 and 5 share no factor, so any 60 blocks in a row hold every mix of
        // silent and sounding stages: in block 4 nothing is silenced, in block 57 all three are.
        if (b % 3 == 0) silence(c::kRingLevel);
        if (b % 4 == 1) silence(c::kNoiseLevel);
        if (b % 5 == 2) silence(c::kOsc3Level), silence(c::kOsc4Level);
    }
    return ctl;
}

// The renderer as its stages read, one after the other for each block, filter 1's four frames
// before filter 2's: the reference that the interleaved renderer must match exactly.
void referenceRender(VoiceRenderer& st, float* out, int32_t blocks, const float* control) {
    // Output is added to what the buffer holds, and both pointers move by one block per pass, so
    // the caller provides 8 floats and one control record for each block.
    for (int32_t b = 0; b < blocks; ++b, control += c::kBlockFloats, out += 8) {
        const float* C = control;
        // These arrays hold one block. z is filled in Split mode only and stays uninitialised
        // otherwise, which is harmless as long as the choice of filter 2's input below reads it in
        // that mode alone.
        float s1[4], s2[4], s3[4], s4[4], x[4], z[4], y1[4], y2[4];
        if (st.osc1Pulse)
            dsptest::readPulse(st.osc1, C + c::kOsc1Increment, C + c::kPulseOffset, C + c::kPulseCorrection, s1);
        else
            dsptest::readPlain(st.osc1, C + c::kOsc1Increment, s1);
        // Oscillator 1 has to be read first, since its samples of this same block modulate
        // oscillator 2's increment.
        dsptest::readFM(st.osc2, C + c::kOsc2Increment, C + c::kFMDepth, s1, s2);
        // The tests compare for exact equality, so the order of these float operations is part of
        // the reference: regrouping the sum can change the last bit and fail them.
        for (int f = 0; f < 4; ++f)
            x[f] = s1[f] * s2[f] * C[c::kRingLevel + f] + C[c::kOsc1Level + f] * s1[f] + C[c::kOsc2Level + f] * s2[f];
        for (int f = 0; f < 4; ++f) {
            // The seed is heard before it is stepped, and as a signed number: from 2^31 upwards it
            // counts as negative. The unsigned multiplication wraps modulo 2^32 by definition.
            x[f] += C[c::kNoiseLevel + f] * static_cast<float>(static_cast<int32_t>(st.noiseSeed));
            // The generator steps even where the noise level is 0. A renderer that skips silent
            // noise must still move the seed on by four per block, or later blocks and the final
            // state differ.
            st.noiseSeed = st.noiseSeed * 1103515345u + 12957u;
        }
        // Oscillators 3 and 4 are read whatever their levels, because their phases have to go on
        // through silent blocks.
        dsptest::readPlain(st.osc3, C + c::kOsc3Increment, s3);
        dsptest::readPlain(st.osc4, C + c::kOsc4Increment, s4);
        for (int f = 0; f < 4; ++f) {
            const float m = C[c::kOsc3Level + f] * s3[f] + C[c::kOsc4Level + f] * s4[f];
            // In Split mode this mix is kept apart for filter 2. In the other modes it joins the
            // main mix, after the noise, so filter 1 gets everything.
            if (st.filterMode == VoiceFilterMode::Split)
                z[f] = m;
            else
                x[f] += m;
        }
        dsptest::runLadderBlock(st.filter1Type, st.filter1, x, C + c::kFilter1Coefficients, y1);
        // Serial feeds filter 2 with filter 1's output, which is why filter 1 has to finish first.
        // Parallel gives it the same mix as filter 1, and Split only oscillators 3 and 4.
        const float* in2 = st.filterMode == VoiceFilterMode::Serial ? y1 : st.filterMode == VoiceFilterMode::Parallel ? x : z;
        dsptest::runLadderBlock(st.filter2Type, st.filter2, in2, C + c::kFilter2Coefficients, y2);
        for (int f = 0; f < 4; ++f) {
            const float y = y1[f] * C[c::kFilter1Weight + f] + y2[f] * C[c::kFilter2Weight + f];
            out[f] += y * C[c::kLeftGain + f];
            out[4 + f] += y * C[c::kRightGain + f];
        }
    }
}

// Matching output doesn't prove matching state, as a silenced stage could drift unheard until a
// later chunk. Filter states are compared by their bytes, so 0.0 and -0.0 count as different.
void expectSameState(const VoiceRenderer& a, const VoiceRenderer& b) {
    EXPECT_EQ(a.osc1.phase, b.osc1.phase);
    EXPECT_EQ(a.osc2.phase, b.osc2.phase);
    EXPECT_EQ(a.osc3.phase, b.osc3.phase);
    EXPECT_EQ(a.osc4.phase, b.osc4.phase);
    EXPECT_EQ(a.noiseSeed, b.noiseSeed);
    float sa[8], sb[8];
    a.filter1.store(sa);
    b.filter1.store(sb);
    EXPECT_EQ(0, std::memcmp(sa, sb, sizeof sa)) << "filter 1 state";
    a.filter2.store(sa);
    b.filter2.store(sb);
    EXPECT_EQ(0, std::memcmp(sa, sb, sizeof sa)) << "filter 2 state";
}

struct RoutingCase {
    // The name also becomes the GoogleTest name of the case, so it has to be unique and made of
    // letters and digits, without spaces.
    const char* name;
    VoiceFilterMode mode;
    VCFType t1, t2;
    bool pulse;
    bool fmOffFirstHalf = false;  // FM depth 0 in whole blocks, as in most programs, then moving
};

// GoogleTest prints a parameter in the test's listed name; without this, as raw bytes that
// hold a pointer and so change from build to build.
void PrintTo(const RoutingCase& c, std::ostream* os) { *os << c.name; }

class RendererRouting : public ::testing::TestWithParam<RoutingCase> {};

TEST_P(RendererRouting, MatchesTheStagesRunOneAfterTheOtherExactly) {
    const RoutingCase rc = GetParam();
    const int32_t t1 = static_cast<int32_t>(rc.t1), t2 = static_cast<int32_t>(rc.t2);
    std::vector<float> ctl = makeControl(kBlocks, t1, t2);
    if (rc.fmOffFirstHalf)
        for (int32_t b = 0; b < kBlocks / 2; ++b)
            for (int f = 0; f < 4; ++f) ctl[static_cast<size_t>(b) * c::kBlockFloats + c::kFMDepth + f] = 0.0f;
    VoiceRenderer fast = makeRenderer(rc.mode, t1, t2, rc.pulse);
    // The copy starts from the same phases, seed and filter state and reads the same tables, so
    // any later difference comes from the rendering itself.
    VoiceRenderer ref = fast;
    // Two chunks, so that the second starts from the state the first left.
    std::vector<float> outFast(2 * kBlocks * 8, 0.125f), outRef(2 * kBlocks * 8, 0.125f);
    // Both buffers were filled with 0.125, which shows that render adds to its output and doesn't
    // overwrite it. Each chunk plays the same control records, but from other phases and filter
    // states.
    for (int chunk = 0; chunk < 2; ++chunk) {
        fast.render(outFast.data() + chunk * kBlocks * 8, kBlocks, ctl.data());
        referenceRender(ref, outRef.data() + chunk * kBlocks * 8, kBlocks, ctl.data());
    }
    for (size_t i = 0; i < outFast.size(); ++i) ASSERT_EQ(outFast[i], outRef[i]) << "at float " << i;
    expectSameState(fast, ref);
    // The bound lies above the 0.125 the buffer started with, so a renderer that added nothing
    // would fail here even if the reference were silent too.
    EXPECT_GT(peak(outFast), 0.2f);  // something was heard
}

// Each mode appears with and without the pulse and with at least one filter "OFF". The last two
// rows also set fmOffFirstHalf, so that FM starts at block 32 of each chunk.
INSTANTIATE_TEST_SUITE_P(
    Modes, RendererRouting,
    ::testing::Values(RoutingCase{"SerialLowPasses", VoiceFilterMode::Serial, VCFType::LP4, VCFType::LP4, false},
                      RoutingCase{"SerialHighIntoBandPulse", VoiceFilterMode::Serial, VCFType::HP2, VCFType::BP4, true},
                      RoutingCase{"SerialOffIntoLP2", VoiceFilterMode::Serial, VCFType::Off, VCFType::LP2, false},
                      RoutingCase{"ParallelLowAndHigh", VoiceFilterMode::Parallel, VCFType::LP4, VCFType::HP4, false},
                      RoutingCase{"ParallelOlderLowAndOffPulse", VoiceFilterMode::Parallel, VCFType::LPv1, VCFType::Off, true},
                      RoutingCase{"SplitBandAndLow", VoiceFilterMode::Split, VCFType::BP2, VCFType::LP4, false},
                      RoutingCase{"SplitBothOffPulse", VoiceFilterMode::Split, VCFType::Off, VCFType::Off, true},
                      RoutingCase{"SerialLowPassesNoFMThenFM", VoiceFilterMode::Serial, VCFType::LP4, VCFType::LP2, false, true},
                      RoutingCase{"ParallelPulseNoFMThenFM", VoiceFilterMode::Parallel, VCFType::LP4, VCFType::BP2, true, true}),
    [](const ::testing::TestParamInfo<RoutingCase>& info) { return std::string(info.param.name); });

// Control records with fixed weights and the given levels of oscillators 3 and 4.
std::vector<float> weighted(float w1, float w2, float level34) {
    std::vector<float> ctl = makeControl(kBlocks, 0, 0);
    for (int32_t b = 0; b < kBlocks; ++b)
        for (int f = 0; f < 4; ++f) {
            float* C = ctl.data() + static_cast<size_t>(b) * c::kBlockFloats;
            C[c::kFilter1Weight + f] = w1;
            C[c::kFilter2Weight + f] = w2;
            // This overwrites the blocks in which makeControl silenced oscillators 3 and 4, so the
            // level given holds throughout. The silent ring and noise blocks stay.
            C[c::kOsc3Level + f] = level34;
            C[c::kOsc4Level + f] = level34;
            // Filter 2 takes over filter 1's coefficients. With equal types and equal input the
            // two then give equal output, which the parallel comparison relies on.
            C[c::kFilter2Coefficients + 2 * f] = C[c::kFilter1Coefficients + 2 * f];
            C[c::kFilter2Coefficients + 2 * f + 1] = C[c::kFilter1Coefficients + 2 * f + 1];
        }
    return ctl;
}

std::vector<float> renderWith(VoiceFilterMode mode, VCFType t1, VCFType t2, const std::vector<float>& ctl) {
    // Each call begins with a new renderer at the same phases and seed and with an empty buffer,
    // so the results of two calls can be compared sample by sample.
    VoiceRenderer r = makeRenderer(mode, static_cast<int32_t>(t1), static_cast<int32_t>(t2), false);
    std::vector<float> out(kBlocks * 8, 0.0f);
    r.render(out.data(), kBlocks, ctl.data());
    return out;
}

TEST(Renderer, RoutesTheFiltersAsTheirModesSay) {
    // Filter 1 alone (weights 1 and 0) is the yardstick.
    const std::vector<float> alone = renderWith(VoiceFilterMode::Serial, VCFType::LP4, VCFType::LP4, weighted(1.0f, 0.0f, 0.2f));
    // A silent yardstick would let the comparisons below pass for any routing that gave silence,
    // so the test stops here in that case.
    ASSERT_GT(peak(alone), 0.05f);

    // Parallel: both filters get the same mix; alike, their weighted sum is 0.75 + 0.75 times filter 1.
    const std::vector<float> par = renderWith(VoiceFilterMode::Parallel, VCFType::LP4, VCFType::LP4, weighted(0.75f, 0.75f, 0.2f));
    // Serial into an "OFF" filter 2: filter 2 passes filter 1's output.
    const std::vector<float> ser = renderWith(VoiceFilterMode::Serial, VCFType::LP4, VCFType::Off, weighted(0.75f, 0.75f, 0.2f));
    for (size_t i = 0; i < alone.size(); ++i) {
        // The sum of two weighted outputs may round differently from a single product with 1.5,
        // hence a comparison within a few units in the last place and not an exact one.
        ASSERT_FLOAT_EQ(par[i], 1.5f * alone[i]) << i;
        ASSERT_FLOAT_EQ(ser[i], 1.5f * alone[i]) << i;
    }

    // Split with oscillators 3 and 4 silent and only filter 2 heard: silence.
    const std::vector<float> split = renderWith(VoiceFilterMode::Split, VCFType::LP4, VCFType::LP4, weighted(0.0f, 1.0f, 0.0f));
    // Filter 2 gets nothing but zeros and filter 1 has weight 0, so the output has to be exactly 0
    // and no tolerance is needed.
    EXPECT_EQ(peak(split), 0.0f);
    // Split with them sounding: filter 2 hears only them, unlike parallel.
    const std::vector<float> split34 = renderWith(VoiceFilterMode::Split, VCFType::LP4, VCFType::LP4, weighted(0.0f, 1.0f, 0.2f));
    const std::vector<float> par34 = renderWith(VoiceFilterMode::Parallel, VCFType::LP4, VCFType::LP4, weighted(0.0f, 1.0f, 0.2f));
    EXPECT_GT(peak(split34), 0.01f);
    EXPECT_NE(split34, par34);
}

TEST(Renderer, NoiseRunsTheGeneratorFromItsSeed) {
    // Only the noise, at a level of 1 per integer step, through filter 1 "OFF" to both sides.
    std::vector<float> ctl(2 * c::kBlockFloats, 0.0f);
    for (int32_t b = 0; b < 2; ++b)
        for (int f = 0; f < 4; ++f) {
            // All other values stay 0, filter 2's weight among them. Both filters are "OFF" in
            // series, so a weight of 1 on each would double every sample.
            float* C = ctl.data() + b * c::kBlockFloats;
            C[c::kNoiseLevel + f] = 1.0f;
            C[c::kFilter1Weight + f] = 1.0f;
            C[c::kLeftGain + f] = 1.0f;
            C[c::kRightGain + f] = 1.0f;
        }
    const int32_t off = static_cast<int32_t>(VCFType::Off);
    VoiceRenderer r = makeRenderer(VoiceFilterMode::Serial, off, off, false);
    r.noiseSeed = 0;
    std::vector<float> out(16, 0.0f);
    r.render(out.data(), 2, ctl.data());

    const std::vector<float> left = channel(out, 0), right = channel(out, 1);
    EXPECT_EQ(left[0], 0.0f);
    // A seed of 0 is heard as 0 first, and then steps to 0 * 1103515345 + 12957 = 12957, a value
    // that a float holds exactly.
    EXPECT_EQ(left[1], 12957.0f);
    uint32_t s = 0;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(left[i], static_cast<float>(static_cast<int32_t>(s))) << i;
        EXPECT_EQ(right[i], left[i]);
        s = s * 1103515345u + 12957u;
    }
    EXPECT_EQ(r.noiseSeed, s);  // four steps per block
    EXPECT_LT(*std::min_element(left.begin(), left.end()), 0.0f);  // read as signed integers
}

TEST(Renderer, OneCallOfSixtyFourBlocksEqualsSixtyFourCallsAndFrameByFrameSteps) {
    const std::vector<float> ctl = makeControl(kBlocks, 0, 2);
    VoiceRenderer whole = makeRenderer(VoiceFilterMode::Serial, 0, 2, false);
    VoiceRenderer pieces = whole;
    // The start is kept because render moves the phases of the other two, and the frame-by-frame
    // check below has to begin where they began.
    const VoiceRenderer start = whole;
    std::vector<float> outWhole(kBlocks * 8, 0.0f), outPieces(kBlocks * 8, 0.0f);
    whole.render(outWhole.data(), kBlocks, ctl.data());
    for (int32_t b = 0; b < kBlocks; ++b)
        pieces.render(outPieces.data() + b * 8, 1, ctl.data() + static_cast<size_t>(b) * c::kBlockFloats);
    EXPECT_EQ(outWhole, outPieces);
    expectSameState(whole, pieces);

    // The phases after 256 single-frame steps (oscillator 2 modulated by oscillator 1's sample).
    uint32_t p1 = start.osc1.phase, p2 = start.osc2.phase, p3 = start.osc3.phase, p4 = start.osc4.phase;
    for (int32_t b = 0; b < kBlocks; ++b)
        for (int f = 0; f < 4; ++f) {
            const float* C = ctl.data() + static_cast<size_t>(b) * c::kBlockFloats;
            // The sample is read before p1 moves on, since it modulates oscillator 2 in this same
            // frame. The plain table read is valid because this renderer has its pulse off.
            const float s1 = start.osc1.table[start.osc1.indexOf(p1)];
            p1 += dsptest::phaseStep(C[c::kOsc1Increment + f], start.osc1.cyclesPerSample);
            p2 += dsptest::phaseStep(C[c::kOsc2Increment + f] + s1 * C[c::kFMDepth + f], start.osc2.cyclesPerSample);
            p3 += dsptest::phaseStep(C[c::kOsc3Increment + f], start.osc3.cyclesPerSample);
            p4 += dsptest::phaseStep(C[c::kOsc4Increment + f], start.osc4.cyclesPerSample);
        }
    EXPECT_EQ(whole.osc1.phase, p1);
    EXPECT_EQ(whole.osc2.phase, p2);
    EXPECT_EQ(whole.osc3.phase, p3);
    EXPECT_EQ(whole.osc4.phase, p4);
}

TEST(Renderer, NeverAddsAValueThatIsNotFinite) {
    // 3e38 is itself finite, but close to the float limit of about 3.4e38, so a later product or
    // sum can overflow to infinity.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 3e38f};
    for (float v : bad) {
        // The offsets put the value in at different depths: at two levels ahead of the filters, at
        // a filter's weight and at the last gain. A guard placed before the final gain would miss
        // the last of these.
        for (int32_t offset : {c::kOsc1Level, c::kFilter1Weight, c::kLeftGain, c::kNoiseLevel}) {
            std::vector<float> ctl = makeControl(kBlocks, 7, 7);  // both "OFF": nothing limits the mix
            for (int32_t b = 0; b < kBlocks; ++b)
                for (int f = 0; f < 4; ++f) ctl[static_cast<size_t>(b) * c::kBlockFloats + offset + f] = v;
            VoiceRenderer r = makeRenderer(VoiceFilterMode::Serial, 7, 7, false);
            // The buffer starts at a finite 0.5, so a value that isn't finite can only come from
            // what render adds.
            std::vector<float> out(kBlocks * 8, 0.5f);
            r.render(out.data(), kBlocks, ctl.data());
            EXPECT_TRUE(allFinite(out)) << "value " << v << " at " << offset;
        }
    }
}

}  // namespace
