// Tests of the render figures the factory bank's check and report rest on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BankAnalysis.h"

namespace {

using orvotest::analyseRender;
using orvotest::RenderFigures;

constexpr double kRate = orvotest::kAnalysisRate;
constexpr double kPi = 3.14159265358979323846;

// A stereo render: a sine of hz at amp (plus dc) held for held seconds, then falling by
// decayDbPerSecond (or stopping at once when 0) for tail seconds.
std::vector<float> tone(double hz, double amp, double held, double tail, double decayDbPerSecond = 0.0,
                        double dc = 0.0) {
    const auto n = static_cast<size_t>((held + tail) * kRate);
    std::vector<float> s(n * 2);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double a = amp;
        if (t >= held) a = decayDbPerSecond > 0.0 ? amp * std::pow(10.0, -decayDbPerSecond * (t - held) / 20.0) : 0.0;
        const double v = a * std::sin(2.0 * kPi * hz * t) + dc;
        s[i * 2] = static_cast<float>(v);
        s[i * 2 + 1] = static_cast<float>(v);
    }
    return s;
}

RenderFigures analyse(const std::vector<float>& s, double held) {
    return analyseRender(s.data(), static_cast<int64_t>(s.size() / 2), static_cast<int64_t>(held * kRate));
}

TEST(BankAnalysis, SineLandsInItsBandWithItsLevelAndCentroid) {
    const RenderFigures f = analyse(tone(1000.0, 0.5, 2.0, 1.0), 2.0);
    EXPECT_NEAR(f.heldRms, 0.5 / std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(f.peak, 0.5, 1e-3);
    EXPECT_NEAR(f.centroidHz, 1000.0, 20.0);
    EXPECT_NEAR(f.dcLeft, 0.0, 1e-4);
    EXPECT_EQ(f.tailPeak, 0.0);
    ASSERT_EQ(orvotest::bandCentreHz(16), 1000.0);
    EXPECT_GT(f.bandDb[16], -0.5);  // nearly all the power in the 1 kHz band
    for (size_t b = 0; b < f.bandDb.size(); ++b) {
        if (b >= 15 && b <= 17) continue;
        EXPECT_LT(f.bandDb[b], -40.0) << "band " << b;
    }
    EXPECT_NEAR(f.decaySeconds, 0.0, 0.051);  // it stops at key-up
}

TEST(BankAnalysis, DcDecayAndTailAreMeasured) {
    // An offset is measured on each channel, and it never ends: it counts in the tail.
    const RenderFigures offset = analyse(tone(200.0, 0.4, 1.0, 1.5, 0.0, 0.02), 1.0);
    EXPECT_NEAR(offset.dcLeft, 0.02, 1e-3);
    EXPECT_NEAR(offset.dcRight, 0.02, 1e-3);
    EXPECT_NEAR(offset.tailPeak, 0.02, 1e-3);

    // 60 dB per second after key-up: the decay time is about one second.
    const RenderFigures f = analyse(tone(200.0, 0.4, 1.0, 1.5, 60.0), 1.0);
    EXPECT_NEAR(f.decaySeconds, 1.0, 0.1);
    EXPECT_LT(f.tailPeak, 0.4e-3);

    const RenderFigures ringing = analyse(tone(200.0, 0.4, 1.0, 0.5, 20.0), 1.0);
    EXPECT_EQ(ringing.decaySeconds, -1.0);  // 10 dB down after 0.5 s: not decayed within the render
}

TEST(BankAnalysis, DistancesSeparateDifferentSoundsOnly) {
    const RenderFigures a = analyse(tone(440.0, 0.3, 2.0, 1.0), 2.0);
    const RenderFigures louder = analyse(tone(440.0, 0.6, 2.0, 1.0), 2.0);
    const RenderFigures octave = analyse(tone(880.0, 0.3, 2.0, 1.0), 2.0);
    const RenderFigures longer = analyse(tone(440.0, 0.3, 2.0, 1.0, 30.0), 2.0);
    // Level alone does not make two sounds different; pitch and envelope do.
    EXPECT_LT(orvotest::bandDistanceDb(a, louder), 0.1);
    EXPECT_LT(orvotest::envelopeDistanceDb(a, louder), 0.1);
    EXPECT_GT(orvotest::bandDistanceDb(a, octave), 5.0);
    EXPECT_LT(orvotest::bandDistanceDb(a, longer), 1.0);
    EXPECT_GT(orvotest::envelopeDistanceDb(a, longer), 5.0);
}

}  // namespace
