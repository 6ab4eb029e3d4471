// The wave files the build generates: size, band limits, levels and the shapes others rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <vector>

#include "support/DspTestSupport.h"
#include "engine/dsp/VCO.h"
#include "engine/dsp/WaveTable.h"

using namespace orvo;

namespace {

using dsptest::kPi;

std::vector<float> readWave(int32_t w) {
    std::vector<float> v(OVWaveFileFloats);
    FILE* f = std::fopen(dsptest::generatedWaveFile(w).c_str(), "rb");
    if (f == nullptr) return {};
    const size_t n = std::fread(v.data(), sizeof(float), v.size(), f);
    std::fclose(f);
    return n == v.size() ? v : std::vector<float>{};
}

int32_t offsetOf(int32_t sub) {
    return std::accumulate(OVSubTabLength, OVSubTabLength + sub, 0);
}

class GeneratedWaves : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        waves.clear();
        for (int32_t w = 0; w < OVWaveCount; ++w) waves.push_back(readWave(w));
    }
    static const float* sub(int32_t w, int32_t i) { return waves[w].data() + offsetOf(i); }
    static std::vector<std::vector<float>> waves;
};
std::vector<std::vector<float>> GeneratedWaves::waves;

TEST_F(GeneratedWaves, EveryFileHoldsTenSubTablesOfFiniteValuesWithinOne) {
    for (int32_t w = 0; w < OVWaveCount; ++w) {
        SCOPED_TRACE(VCOWaveNames[w]);
        EXPECT_EQ(std::filesystem::file_size(dsptest::generatedWaveFile(w)), 65472u * 4u);
        ASSERT_EQ(waves[w].size(), 65472u);
        float peak = 0.0f;
        for (float v : waves[w]) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LE(peak, 1.0f);
        if (w != 19) {
            EXPECT_GT(peak, 0.9f) << "a wave is normalised to use the full range";
        }
    }
    for (float v : waves[19]) ASSERT_EQ(v, 0.0f) << "\"off\" is silent";
}

// Sub-table i carries partials 1 .. OVPartTab[i] and nothing above, and no DC.
TEST_F(GeneratedWaves, SubTablesAreBandLimitedToTheirPartials) {
    for (int32_t w = 0; w < OVWaveCount - 1; ++w) {
        for (int32_t i = 0; i < OVSubTableCount; ++i) {
            SCOPED_TRACE(std::string(VCOWaveNames[w]) + " sub-table " + std::to_string(i));
            const std::vector<double> amp = dsptest::partialAmplitudes(sub(w, i), OVSubTabLength[i]);
            double above = 0.0, within = 0.0;
            for (int32_t k = 1; k < static_cast<int32_t>(amp.size()); ++k) {
                double& band = k > OVPartTab[i] ? above : within;
                band = std::max(band, amp[k]);
            }
            EXPECT_LT(amp[0], 1e-6);
            EXPECT_LT(above, 1e-6) << "largest partial above the limit";
            EXPECT_GT(within, 0.05);
        }
    }
}

// One normalisation factor per wave: a partial that two sub-tables both hold has the same
// amplitude in both, so the level does not jump when the oscillator changes sub-table. The saw
// and the square keep their +-1 levels without overshoot instead: the saw's fundamental still
// holds; the square's (4/pi) cannot fit a peak of 1 in its top sub-tables, where it is a
// full-scale sine.
TEST_F(GeneratedWaves, SharedPartialsKeepTheirLevelAcrossSubTables) {
    for (int32_t w = 0; w < OVWaveCount - 1; ++w) {
        SCOPED_TRACE(VCOWaveNames[w]);
        const std::vector<double> full = dsptest::partialAmplitudes(sub(w, 0), OVSubTabLength[0]);
        for (int32_t i = 1; i < OVSubTableCount; ++i) {
            const std::vector<double> amp = dsptest::partialAmplitudes(sub(w, i), OVSubTabLength[i]);
            if (w == 0 || (w == 1 && i <= 5)) {
                EXPECT_NEAR(amp[1], full[1], 0.01 * full[1]) << "fundamental of sub-table " << i;
            } else if (w == 1) {
                EXPECT_GT(amp[1], 0.99) << "fundamental of sub-table " << i;
            } else {
                for (int32_t k = 1; k <= OVPartTab[i]; ++k)
                    ASSERT_NEAR(amp[k], full[k], 1e-5) << "partial " << k << " of sub-table " << i;
            }
        }
    }
}

TEST_F(GeneratedWaves, SawRisesFromMinusOneToPlusOne) {
    const float* saw = sub(0, 0);
    const int32_t n = OVSubTabLength[0];
    EXPECT_NEAR(saw[n / 4], -0.5f, 0.002f);
    EXPECT_NEAR(saw[n / 2], 0.0f, 0.002f);
    EXPECT_NEAR(saw[3 * n / 4], 0.5f, 0.002f);
    EXPECT_LT(*std::min_element(saw, saw + n), -0.99f);
    EXPECT_GT(*std::max_element(saw, saw + n), 0.99f);
    const int32_t step = n / 256;
    for (int32_t j = n / 32; j + step < n - n / 32; j += step) ASSERT_LT(saw[j], saw[j + step]) << "rising at " << j;
}

// The oscillator's pulse: saw[phase] - saw[phase + w L] + 2w - 1 sits at +1 for a fraction w of
// the cycle and at -1 for the rest, so its mean is 2w - 1 in every sub-table.
TEST_F(GeneratedWaves, PulseFromTwoSawReadingsSitsAtPlusMinusOne) {
    for (int32_t i = 0; i < OVSubTableCount - 1; ++i) {
        const float* saw = sub(0, i);
        const int32_t n = OVSubTabLength[i];
        for (double width : {0.1, 0.25, 0.5, 0.8}) {
            SCOPED_TRACE(testing::Message() << "sub-table " << i << " width " << width);
            const int32_t apart = static_cast<int32_t>(width * n);
            const double actualWidth = static_cast<double>(apart) / n;
            const double corr = 2.0 * actualWidth - 1.0;
            double mean = 0.0;
            int32_t high = 0, low = 0;
            for (int32_t j = 0; j < n; ++j) {
                const double v = saw[j] - saw[(j + apart) % n] + corr;
                mean += v / n;
                high += std::fabs(v - 1.0) < 0.03;
                low += std::fabs(v + 1.0) < 0.03;
            }
            EXPECT_NEAR(mean, corr, 1e-4);
            if (i == 0) {
                EXPECT_NEAR(static_cast<double>(high) / n, width, 0.02);
                EXPECT_NEAR(static_cast<double>(low) / n, 1.0 - width, 0.02);
            }
        }
    }
}

TEST_F(GeneratedWaves, SquareTriangleAndSineHaveTheirExactShapes) {
    const int32_t n = OVSubTabLength[0];
    const float* sqr = sub(1, 0);
    EXPECT_NEAR(sqr[n / 4], 1.0f, 0.01f);
    EXPECT_NEAR(sqr[3 * n / 4], -1.0f, 0.01f);

    const float* tri = sub(2, 0);
    EXPECT_EQ(*std::max_element(tri, tri + n), 1.0f) << "the flanger's delay bound relies on it";
    EXPECT_EQ(tri[n / 4], 1.0f);
    EXPECT_EQ(tri[3 * n / 4], -1.0f);
    EXPECT_NEAR(tri[n / 8], 0.5f, 0.002f);
    EXPECT_NEAR(tri[0], 0.0f, 1e-6f);

    for (int32_t i = 0; i < OVSubTableCount; ++i) {
        const float* s = sub(3, i);
        const int32_t len = OVSubTabLength[i];
        for (int32_t j = 0; j < len; j += 7) ASSERT_NEAR(s[j], std::sin(2.0 * kPi * j / len), 1e-7);
        EXPECT_EQ(s[len / 4], 1.0f);
    }
}

// The designed waves are fifteen timbres of usable loudness, each unlike every other wave: the
// levels of their first 16 partials (in dB below their strongest, floored at -50 dB) differ from
// those of any other wave by 3 dB on average over the partials that either of the two holds.
TEST_F(GeneratedWaves, DesignedWavesAreDistinctAndAudible) {
    constexpr int32_t kPartials = 16;
    const int32_t n = OVSubTabLength[0];
    std::vector<std::vector<double>> levels;
    for (int32_t w = 0; w < OVWaveCount - 1; ++w) {
        const std::vector<double> amp = dsptest::partialAmplitudes(sub(w, 0), n);
        const double strongest = *std::max_element(amp.begin() + 1, amp.begin() + kPartials + 1);
        std::vector<double> db;
        for (int32_t k = 1; k <= kPartials; ++k) db.push_back(std::max(-50.0, dsptest::toDb(amp[k] / strongest + 1e-12)));
        levels.push_back(db);
        const float* t = sub(w, 0);
        const double rms = std::sqrt(std::inner_product(t, t + n, t, 0.0) / n);
        EXPECT_GT(rms, 0.2) << VCOWaveNames[w];
    }
    for (size_t a = 0; a < levels.size(); ++a) {
        for (size_t b = std::max<size_t>(a + 1, 4); b < levels.size(); ++b) {
            double diff = 0.0;
            int32_t held = 0;
            for (int32_t k = 0; k < kPartials; ++k) {
                if (levels[a][k] == -50.0 && levels[b][k] == -50.0) continue;
                diff += std::fabs(levels[a][k] - levels[b][k]);
                ++held;
            }
            diff /= held;
            EXPECT_GT(diff, 3.0) << VCOWaveNames[a] << " and " << VCOWaveNames[b] << " sound alike";
        }
    }
}

}  // namespace
