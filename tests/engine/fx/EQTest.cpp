// Filter sections and the four-band equaliser: identity, measured magnitudes, inverse designs,
// all-pass magnitude, stability for any argument.
#include "engine/fx/EQ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/fx/FilterSections.h"
#include "support/FxTestSupport.h"

using namespace orvo;

using namespace fxtest;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The equaliser keeps using the group it is given: later tests change parameters through the
// MasterGroup and expect the same EQ to follow. So the MasterGroup has to outlive the returned EQ.
// The ten arguments are indices, and a swapped pair would still compile.
EQ makeEQ(MasterGroup& m) {
    return EQ(kRate, 2, &m.group, kMasterParamLowShelfFreq, kMasterParamLowShelfGain, kMasterParamHighShelfFreq,
              kMasterParamHighShelfGain, kMasterParamPeak1Freq, kMasterParamPeak1Gain, kMasterParamPeak1Q,
              kMasterParamPeak2Freq, kMasterParamPeak2Gain, kMasterParamPeak2Q);
}

// Where a gain is measured.
enum class At { kDc, kNyquist, kCenter };

// The steady gain in dB of an equaliser (parameters set by the caller) at a frequency.
double measuredGainDb(MasterGroup& m, At at, double centerHz) {
    // A fresh equaliser starts with empty filter history, so nothing from an earlier measurement
    // can leak into this one.
    EQ eq = makeEQ(m);
    // Two seconds at 44,100 Hz. The first part lets the filters settle, and readings are taken
    // from the second half or from the very last sample.
    const size_t n = 2 * 44100;
    // A small input keeps the largest boost far below full scale: 18 dB is a factor of about 7.9,
    // so the output stays near 0.08.
    const float a = 0.01f;
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) {
        float v = a;
        // The sign flips on every sample, which is a tone at exactly half the sample rate. Its
        // magnitude is constant, so one settled sample is enough to read the gain.
        if (at == At::kNyquist) v = (i % 2 == 0) ? a : -a;
        if (at == At::kCenter) v = static_cast<float>(a * std::sin(2.0 * kPi * centerHz * static_cast<double>(i) / kRate));
        s.left[i] = v;
        s.right[i] = v;
    }
    runChunks(eq, s, m);
    // Both channels carry the same samples, so any difference would mean that the two filter
    // histories are mixed up or treated differently.
    EXPECT_EQ(s.left, s.right);
    // A tone has to be measured over a stretch of time, and starting at n / 2 leaves out the
    // settling part.
    if (at == At::kCenter) return dB(toneAmplitude(s.left, centerHz, n / 2, n) / a);
    // For 0 Hz and Nyquist the last sample has settled. The absolute value is needed because n is
    // even, so the Nyquist input ends on -a.
    return dB(std::fabs(s.left[n - 1]) / a);
}

// The centre frequency in Hz of a peak at stored frequency x, as the equaliser maps it.
double peakHz(float x) { return EQ::peakFrequency(x) * kRate; }

// Poles of 1 - c1 z^-1 - c2 z^-2 inside the unit circle.
bool isStable(const SecondOrderBase& s) {
    // The recursion adds c1 and c2, so their signs are turned to get the denominator 1 + a1 z^-1 +
    // a2 z^-2. Its poles lie inside the circle when |a2| < 1 and |a1| < 1 + a2. With c1 = 1.98 and
    // c2 = -0.9801 the second test is 1.98 < 1.9801, which is why the arithmetic is done in
    // double.
    const double a1 = -s.c1, a2 = -s.c2;
    return std::isfinite(a1) && std::isfinite(a2) && std::fabs(a2) < 1.0 && std::fabs(a1) < 1.0 + a2;
}

// Exact comparison is intended: only these five values return the input bit for bit, which the
// flat-gain test relies on.
bool isIdentity(const SecondOrderBase& s) {
    return s.b0 == 1.0f && s.b1 == 0.0f && s.b2 == 0.0f && s.c1 == 0.0f && s.c2 == 0.0f;
}

}  // namespace

TEST(EQ, FlatGainsPassTheInputUnchanged) {
    MasterGroup m;
    EQ eq = makeEQ(m);
    const Stereo in = noise(4096, 0.9f);
    Stereo out = in;
    runChunks(eq, out, m);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
    // The sections can only be inspected after a run, because the equaliser designs them while it
    // processes its first chunk.
    EXPECT_TRUE(isIdentity(eq.lowShelf()) && isIdentity(eq.highShelf()));
    EXPECT_TRUE(isIdentity(eq.peak1()) && isIdentity(eq.peak2()));
}

TEST(EQ, MeasuredMagnitudesOfEveryBand) {
    struct Case {
        const char* what;
        // One gain is changed per case. The other bands stay flat, so the reading belongs to this
        // band alone.
        int32_t gainIdx;
        float gain;
        At at;
        float freqValue;  // the stored frequency of the band (for a centre measurement)
        double expectedDb;
    };
    const float minus12 = 6.0f / 36.0f;  // 36x - 18 = -12 dB
    const Case cases[] = {
        {"low shelf boost below", kMasterParamLowShelfGain, 1.0f, At::kDc, 0.1f, 18.0},
        {"low shelf boost at Nyquist", kMasterParamLowShelfGain, 1.0f, At::kNyquist, 0.1f, 0.0},
        {"low shelf cut below", kMasterParamLowShelfGain, 0.0f, At::kDc, 0.1f, -18.0},
        {"low shelf cut at Nyquist", kMasterParamLowShelfGain, 0.0f, At::kNyquist, 0.1f, 0.0},
        {"high shelf boost at Nyquist", kMasterParamHighShelfGain, 1.0f, At::kNyquist, 0.9f, 18.0},
        {"high shelf boost at 0 Hz", kMasterParamHighShelfGain, 1.0f, At::kDc, 0.9f, 0.0},
        {"high shelf cut at Nyquist", kMasterParamHighShelfGain, 0.0f, At::kNyquist, 0.9f, -18.0},
        {"high shelf -12 dB at Nyquist", kMasterParamHighShelfGain, minus12, At::kNyquist, 0.9f, -12.0},
        {"high shelf -12 dB at 0 Hz", kMasterParamHighShelfGain, minus12, At::kDc, 0.9f, 0.0},
        {"peak 1 boost at f0", kMasterParamPeak1Gain, 1.0f, At::kCenter, 0.3f, 18.0},
        {"peak 1 cut at f0", kMasterParamPeak1Gain, 0.0f, At::kCenter, 0.3f, -18.0},
        {"peak 1 boost at 0 Hz", kMasterParamPeak1Gain, 1.0f, At::kDc, 0.3f, 0.0},
        {"peak 2 boost at f0", kMasterParamPeak2Gain, 1.0f, At::kCenter, 0.7f, 18.0},
        {"peak 2 cut at f0", kMasterParamPeak2Gain, 0.0f, At::kCenter, 0.7f, -18.0},
        {"peak 2 -12 dB at f0", kMasterParamPeak2Gain, minus12, At::kCenter, 0.7f, -12.0},
        {"peak 2 boost at Nyquist", kMasterParamPeak2Gain, 1.0f, At::kNyquist, 0.7f, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MasterGroup m;
        m.set(c.gainIdx, c.gain);
        // freqValue only places the test tone and is never written to the group. It therefore has
        // to equal the initial stored frequency of the band, 0.3 for peak 1 and 0.7 for peak 2.
        // The 0.05 dB tolerance is an amplitude error of about 0.6 percent.
        EXPECT_NEAR(measuredGainDb(m, c.at, peakHz(c.freqValue)), c.expectedDb, 0.05);
    }
}

TEST(EQ, PeakIsHighestAtItsCentre) {
    MasterGroup m;
    m.set(kMasterParamPeak1Gain, 1.0f);
    m.set(kMasterParamPeak1Q, 1.0f);  // Q 5: narrow
    // Peak 1 keeps its initial frequency here, so 0.3 must match that value or all three tones
    // miss the peak.
    const double f0 = peakHz(0.3f);
    const double atCentre = measuredGainDb(m, At::kCenter, f0);
    // The factors 0.8 and 1.25 are reciprocal, so the two probes lie equally far from the centre
    // on a logarithmic scale.
    EXPECT_LT(measuredGainDb(m, At::kCenter, f0 * 0.8), atCentre - 3.0);
    EXPECT_LT(measuredGainDb(m, At::kCenter, f0 * 1.25), atCentre - 3.0);
}

TEST(EQ, BoostFollowedByItsCutIsTheIdentity) {
    struct Case {
        float gain;  // the boost; the cut is 1 - gain
        float lowFreq, highFreq, peak1Freq, peak2Freq, q;
    };
    // The last case starts with the cut and ends with the boost, with every frequency and Q at an
    // end of its range.
    const Case cases[] = {
        {1.0f, 0.1f, 0.9f, 0.3f, 0.7f, 0.5f},
        {0.75f, 0.5f, 0.6f, 0.9f, 0.2f, 0.0f},
        {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        MasterGroup a, b;
        // Frequencies and Q must agree in both groups, because a cut only undoes a boost of the
        // same shape.
        for (MasterGroup* g : {&a, &b}) {
            g->set(kMasterParamLowShelfFreq, c.lowFreq);
            g->set(kMasterParamHighShelfFreq, c.highFreq);
            g->set(kMasterParamPeak1Freq, c.peak1Freq);
            g->set(kMasterParamPeak2Freq, c.peak2Freq);
            g->set(kMasterParamPeak1Q, c.q);
            g->set(kMasterParamPeak2Q, c.q);
        }
        for (int32_t idx : {kMasterParamLowShelfGain, kMasterParamHighShelfGain, kMasterParamPeak1Gain,
                            kMasterParamPeak2Gain}) {
            a.set(idx, c.gain);
            // Mirroring the stored gain negates the decibels: 0.75 maps to 36 * 0.75 - 18 = 9 dB
            // and 0.25 maps to -9 dB.
            b.set(idx, 1.0f - c.gain);
        }
        EQ boost = makeEQ(a), cut = makeEQ(b);
        const Stereo in = noise(44100, 0.5f);
        Stereo out = in;
        runChunks(boost, out, a);
        runChunks(cut, out, b);
        std::vector<float> diff(in.size());
        for (size_t i = 0; i < in.size(); ++i) diff[i] = out.left[i] - in.left[i];
        // The residue is taken relative to the input level, so the limit doesn't depend on how
        // loud the noise is.
        const double residualDb = dB(rms(diff, 0, diff.size()) / rms(in.left, 0, in.size()));
        // Float rounding of a 36 dB round trip stays near -70 dB; a design that is not the
        // exact inverse leaves tens of dB more.
        EXPECT_LT(residualDb, -60.0);
    }
}

TEST(FilterSections, AllPassHasUnitMagnitude) {
    struct Case {
        float f, r;
    };
    const Case cases[] = {{0.0f, 0.5f}, {0.0f, 0.99f}, {0.0f, 0.01f}, {0.1f, 0.9f}, {0.3f, 0.7f}};
    for (const Case& c : cases) {
        for (double hz : {50.0, 1000.0, 5000.0, 15000.0}) {
            SCOPED_TRACE(testing::Message() << "f " << c.f << " r " << c.r << " at " << hz << " Hz");
            SecondOrderDirect1 s;
            s.setAllPass(c.f, c.r);
            // One second, measured over its second half. That half holds a whole number of cycles
            // for each tone, for example 25 at 50 Hz, and the start-up transient has died away
            // even for r = 0.99.
            const size_t n = 44100;
            std::vector<float> y(n);
            for (size_t i = 0; i < n; ++i)
                y[i] = s.process(static_cast<float>(0.5 * std::sin(2.0 * kPi * hz * static_cast<double>(i) / kRate)));
            EXPECT_NEAR(dB(toneAmplitude(y, hz, n / 2, n) / 0.5), 0.0, 0.01);
        }
    }
}

TEST(FilterSections, ZeroGainDesignIsTheIdentityAndClearsTheState) {
    using Design = void (*)(SecondOrderDirect1Stereo&, float gainDb);
    // Lambdas without captures convert to plain function pointers, so three setters with different
    // arguments can go through the same steps.
    const Design designs[] = {
        [](SecondOrderDirect1Stereo& s, float g) { s.setLowShelf(0.01f, g); },
        [](SecondOrderDirect1Stereo& s, float g) { s.setHighShelf(0.2f, g); },
        [](SecondOrderDirect1Stereo& s, float g) { s.setPeak(0.1f, g, 2.0f); },
    };
    for (Design design : designs) {
        SecondOrderDirect1Stereo s;
        design(s, 6.0f);
        // Nonzero history in both channels makes it visible whether a design touches it.
        s.x1 = s.x2 = s.y1 = s.y2 = 0.5f;
        s.x1Right = s.x2Right = s.y1Right = s.y2Right = -0.5f;
        design(s, -3.0f);  // a new design leaves the state alone
        EXPECT_NE(s.y1, 0.0f);
        EXPECT_NE(s.y1Right, 0.0f);
        design(s, 0.0f);
        EXPECT_TRUE(isIdentity(s));
        // The four checks sample input and output history, both delays and both channels.
        EXPECT_EQ(s.x1, 0.0f);
        EXPECT_EQ(s.y2, 0.0f);
        EXPECT_EQ(s.x2Right, 0.0f);
        EXPECT_EQ(s.y1Right, 0.0f);
    }
}

TEST(FilterSections, DesignsStayStableForAnyArgument) {
    // Frequencies are fractions of the sample rate, so 0.5 is Nyquist and 0.75 lies beyond it.
    const float freqs[] = {-1.0f, 0.0f, 1e-9f, 0.25f, 0.5f, 0.75f, 1e9f, kNaN, kInf, -kInf};
    const float gains[] = {-1e9f, -18.0f, 18.0f, 1e9f, kNaN, kInf, -kInf};
    const float qs[] = {-1.0f, 0.0f, 0.5f, 1e9f, kNaN, kInf};
    for (float f : freqs) {
        for (float g : gains) {
            SCOPED_TRACE(testing::Message() << "f " << f << " G " << g);
            SecondOrderBase low, high;
            low.setLowShelf(f, g);
            high.setHighShelf(f, g);
            EXPECT_TRUE(isStable(low));
            EXPECT_TRUE(isStable(high));
            // isStable covers only c1 and c2. The sum covers the rest, since an infinite or NaN
            // term can't add up to a finite value.
            EXPECT_TRUE(std::isfinite(low.b0 + low.b1 + low.b2));
            EXPECT_TRUE(std::isfinite(high.b0 + high.b1 + high.b2));
            for (float q : qs) {
                SecondOrderBase peak;
                peak.setPeak(f, g, q);
                EXPECT_TRUE(isStable(peak)) << "Q " << q;
                EXPECT_TRUE(std::isfinite(peak.b0 + peak.b1 + peak.b2)) << "Q " << q;
            }
        }
    }
}

TEST(EQ, HostileValuesDesignStableBands) {
    for (float v : {-1.0f, 2.0f, 1e9f, kNaN, kInf, -kInf}) {
        SCOPED_TRACE(v);
        MasterGroup m;
        // The loop relies on the equaliser's indices being consecutive, from the low shelf
        // frequency to the Q of peak 2.
        for (int32_t idx = kMasterParamLowShelfFreq; idx <= kMasterParamPeak2Q; ++idx) m.set(idx, v);
        EQ eq = makeEQ(m);
        Stereo s = noise(8192, 0.5f);
        runChunks(eq, s, m);
        EXPECT_TRUE(allFinite(s));
        for (const SecondOrderBase* b : {&eq.lowShelf(), &eq.highShelf(), &eq.peak1(), &eq.peak2()})
            EXPECT_TRUE(isStable(*b));
    }
}

TEST(EQ, DesignsOnFirstRunOnChangedFlagsAndWhenForced) {
    MasterGroup m;
    EQ eq = makeEQ(m);
    Stereo s = noise(kChunk, 0.1f);
    runChunks(eq, s, m);
    EXPECT_FALSE(eq.isFirstRun());
    EXPECT_TRUE(isIdentity(eq.lowShelf()));

    // A change whose flag was cleared before the equaliser ran is not seen...
    m.set(kMasterParamLowShelfGain, 1.0f);
    // Ending the chunk by hand clears the changed flag while the new gain stays stored.
    m.endChunk();
    runChunks(eq, s, m);
    EXPECT_TRUE(isIdentity(eq.lowShelf()));
    // ...until a design is forced.
    eq.forceDesign();
    runChunks(eq, s, m);
    SecondOrderBase expected;
    // The reference is designed directly from the expected arguments. Only the gain was set, so
    // 0.1 must be the initial stored frequency of the low shelf.
    expected.setLowShelf(EQ::shelfFrequency(0.1f), 18.0f);
    EXPECT_EQ(eq.lowShelf().b0, expected.b0);
    EXPECT_EQ(eq.lowShelf().c2, expected.c2);

    // A changed flag designs only its own band.
    m.set(kMasterParamPeak2Gain, 0.0f);
    runChunks(eq, s, m);
    EXPECT_FALSE(isIdentity(eq.peak2()));
    EXPECT_TRUE(isIdentity(eq.peak1()));
    EXPECT_TRUE(isIdentity(eq.highShelf()));
}

TEST(EQ, ParameterMappingsCoverTheirRanges) {
    // As fractions of the rate the limits are 0.0025 and 0.25 for shelves and 0.4 for the top of
    // the peaks, all below Nyquist at 0.5.
    EXPECT_FLOAT_EQ(EQ::shelfFrequency(0.0f) * kRate, 110.25f);
    EXPECT_FLOAT_EQ(EQ::shelfFrequency(1.0f) * kRate, 11025.0f);
    EXPECT_FLOAT_EQ(EQ::peakFrequency(1.0f) * kRate, 17640.0f);
    EXPECT_EQ(EQ::gainDb(0.5f), 0.0f);
    EXPECT_EQ(EQ::gainDb(1.0f), 18.0f);
    // NaN gives the same result as a stored 0, the lowest gain, so no NaN reaches the filter
    // design.
    EXPECT_EQ(EQ::gainDb(kNaN), -18.0f);
    EXPECT_EQ(EQ::quality(0.0f), 0.5f);
    EXPECT_EQ(EQ::quality(5.0f), 5.0f);
}
