// make-wavetables: writes the twenty band-limited oscillator waves "wave_0.bin" .. "wave_19.bin".
//
// Usage: make-wavetables <output folder>
//
// Each file holds the ten sub-tables of one wave, longest first (OVSubTabLength: 32,768 down to
// 64 values, 65,472 little-endian floats in all, no header). Sub-table i holds the wave
// band-limited to OVPartTab[i] partials, computed by additive synthesis in double precision:
//   x_i[n] = sum over k = 1 .. OVPartTab[i] of w(k) * (s_k sin(2 pi k n / N_i) + c_k cos(2 pi k n / N_i))
// where s_k, c_k are the wave's partial amplitudes (its recipe, below) and w(k) is 1, or for the
// saw and the square, whose jumps must keep their exact levels, a band-limiting kernel chosen per
// sub-table: the plain partial sum when it stays within +-1, else a blend of it with the
// Jackson-smoothed sum (which never overshoots) with the least smoothing that keeps it within +-1.
// One normalisation factor per wave serves all its sub-tables, so the level does not jump when an
// oscillator changes sub-table; every sub-table peaks at most 1.0 (the tool fails otherwise).
//
// The exact waves (their shapes are relied upon beyond the oscillators):
//   0 saw  the ramp rising from -1 to +1 over the cycle, -(2/pi) sum sin(k t)/k. The pulse of the
//          oscillator is the difference of two saw readings plus 2w - 1, which gives +-1 only when
//          the ramp spans exactly -1..+1; so the saw keeps amplitude 1 (no normalisation), and its
//          Gibbs overshoot (about 9 % of the jump) is removed by the kernel instead of by scaling.
//   1 sqr  +1 for the first half cycle, -1 for the second: (4/pi) sum over odd k of sin(k t)/k,
//          amplitude 1, band-limited as the saw.
//   2 tri  0 at the start, +1 at a quarter cycle, -1 at three quarters: (8/pi^2) sum over odd k of
//          (-1)^((k-1)/2) sin(k t)/k^2. The series has no overshoot; normalised so that sub-table 0
//          peaks at exactly 1.0 (the flanger's delay bound relies on it).
//   3 sin  sin(t), peak exactly 1.0.
// The designed waves (4 .. 18), each with its own spectrum, normalised to a peak of 1.0:
//   4 raz   razor: a saw plus a saw an octave up; the even partials are doubled, bright and cutting.
//   5 org1  full organ: drawbars 8', 4', 2 2/3' fully out, 2' at 6, 1' at 4 (partials 1, 2, 3, 4, 8;
//           each drawbar step below 8 is 3 dB).
//   6 org2  hollow organ: drawbars 8' at 8, 2 2/3' at 7, 1 3/5' at 6, 1 1/3' at 3 (partials 1, 3, 5, 6).
//   7 mod5  phase modulation sin(t + 1.2 sin 5t): partials around 1 + 5n, bright and metallic.
//   8 fly   a narrow pulse of width 1/10: thin, nasal buzz.
//   9 stk   stacked octaves: partials 1, 2, 4, ... 512 at 0.75^j, an organ mixture.
//  10 mod4  phase modulation sin(t + 2 sin 4t): odd partials only (1 + 4n), hollow and reedy.
//  11 fiz   fizz: a weak fundamental under a strong band of partials around 12, bright and hissing;
//           the band's phases pi k^2 / 24 (Schroeder) keep its peak low for its loudness.
//  12 fuz   fuzz: a sine overdriven off-centre, tanh(3 (sin t + 0.35)): odd and even partials.
//  13 zir   a saw with a resonant formant at partial 7: buzzing "zz".
//  14 qra   quack: odd partials 1/k with a strong formant at partial 5 over a weak fundamental: nasal.
//  15 nui   mellow: every partial at 1/k^2, a rounded, string-like saw.
//  16 p&p   push and pull: a half-wave rectified sine, even partials, asymmetric.
//  17 1qq   a pulse of width 1/4: every fourth partial missing, hollow-nasal.
//  18 uil   owl: a hooting fundamental with a nasal resonance on partials 4 and 5
//           (1, 0.1, 0, 0.5, 0.35, 0.1 for partials 1 .. 6).
// And:
//  19 off   silence (all zeros).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/dsp/VCO.h"
#include "engine/dsp/WaveTable.h"

using namespace orvo;

// The files are little-endian floats, written as they are in memory.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kFullLength = OVSubTabLength[0];
constexpr int32_t kMaxPartials = OVPartTab[0];

// Partial amplitudes of one wave, index k = 1 .. kMaxPartials (index 0 unused: no DC).
struct Spectrum {
    std::vector<double> sinAmp = std::vector<double>(kMaxPartials + 1, 0.0);
    std::vector<double> cosAmp = std::vector<double>(kMaxPartials + 1, 0.0);
};

enum class Band { Plain, NoOvershoot };
enum class Level { AsIs, PeakOne };

struct Recipe {
    const char* name;
    Band band;
    Level level;
    std::function<Spectrum()> spectrum;
};

// sin(2 pi j / kFullLength): every sub-table length divides kFullLength, so a partial's phase
// (k n mod N) * (kFullLength / N) indexes this table exactly.
const std::vector<double>& sineTable() {
    static const std::vector<double> table = [] {
        std::vector<double> t(kFullLength);
        for (int32_t j = 0; j < kFullLength; ++j) t[j] = std::sin(2.0 * kPi * j / kFullLength);
        return t;
    }();
    return table;
}

// The Jackson (Fejer-Korovkin) kernel of degree partials: the nonnegative trigonometric kernel
// with the largest possible first weight, cos(pi / (partials + 2)). A wave smoothed by a
// nonnegative kernel of unit mass stays within the range of the ideal wave: no overshoot.
double positiveKernelWeight(int32_t k, int32_t partials) {
    const double n1 = partials + 2.0;
    const double a = kPi / n1;
    return ((n1 - k) * std::cos(k * a) + std::sin(k * a) / std::tan(a)) / n1;
}

// Fourier partials of a periodic function of the phase t in 0..1, measured on kFullLength points
// (exact to rounding for the smooth functions used here, whose partials fall off fast).
Spectrum analyse(const std::function<double(double)>& f) {
    const std::vector<double>& sine = sineTable();
    constexpr int32_t m = kFullLength;
    std::vector<double> v(m);
    for (int32_t i = 0; i < m; ++i) v[i] = f(static_cast<double>(i) / m);
    Spectrum sp;
    for (int32_t k = 1; k <= kMaxPartials; ++k) {
        double as = 0.0, ac = 0.0;
        int32_t phase = 0;
        for (int32_t i = 0; i < m; ++i, phase = (phase + k) & (m - 1)) {
            as += v[i] * sine[phase];
            ac += v[i] * sine[(phase + m / 4) & (m - 1)];
        }
        sp.sinAmp[k] = 2.0 * as / m;
        sp.cosAmp[k] = 2.0 * ac / m;
    }
    return sp;
}

Spectrum fromSin(const std::function<double(int32_t)>& amp) {
    Spectrum sp;
    for (int32_t k = 1; k <= kMaxPartials; ++k) sp.sinAmp[k] = amp(k);
    return sp;
}

double drawbar(int32_t setting) { return setting <= 0 ? 0.0 : std::pow(10.0, -3.0 * (8 - setting) / 20.0); }

Spectrum organ(const std::vector<std::pair<int32_t, int32_t>>& partialAndDrawbar) {
    Spectrum sp;
    for (auto [k, setting] : partialAndDrawbar) sp.sinAmp[k] = drawbar(setting);
    return sp;
}

double formant(int32_t k, double centre, double width) {
    const double d = (k - centre) / width;
    return std::exp(-d * d);
}

// Partials of a pulse that is high for the first width of the cycle (its mean left out).
Spectrum pulse(double width) {
    Spectrum sp;
    for (int32_t k = 1; k <= kMaxPartials; ++k) {
        sp.sinAmp[k] = (1.0 - std::cos(2.0 * kPi * k * width)) / (kPi * k);
        sp.cosAmp[k] = std::sin(2.0 * kPi * k * width) / (kPi * k);
    }
    return sp;
}

const std::vector<Recipe>& recipes() {
    static const std::vector<Recipe> all = {
        {"saw", Band::NoOvershoot, Level::AsIs, [] { return fromSin([](int32_t k) { return -2.0 / (kPi * k); }); }},
        {"sqr", Band::NoOvershoot, Level::AsIs,
         [] { return fromSin([](int32_t k) { return k % 2 ? 4.0 / (kPi * k) : 0.0; }); }},
        {"tri", Band::Plain, Level::PeakOne, [] {
             return fromSin([](int32_t k) {
                 if (k % 2 == 0) return 0.0;
                 const double sign = ((k - 1) / 2) % 2 ? -1.0 : 1.0;
                 return sign * 8.0 / (kPi * kPi * k * k);
             });
         }},
        {"sin", Band::Plain, Level::PeakOne, [] { return fromSin([](int32_t k) { return k == 1 ? 1.0 : 0.0; }); }},
        {"raz", Band::Plain, Level::PeakOne,
         [] { return fromSin([](int32_t k) { return -(k % 2 ? 1.0 : 2.0) / k; }); }},
        {"org1", Band::Plain, Level::PeakOne, [] { return organ({{1, 8}, {2, 8}, {3, 8}, {4, 6}, {8, 4}}); }},
        {"org2", Band::Plain, Level::PeakOne, [] { return organ({{1, 8}, {3, 7}, {5, 6}, {6, 3}}); }},
        {"mod5", Band::Plain, Level::PeakOne,
         [] { return analyse([](double t) { return std::sin(2 * kPi * t + 1.2 * std::sin(2 * kPi * 5 * t)); }); }},
        {"fly", Band::Plain, Level::PeakOne, [] { return pulse(0.1); }},
        {"stk", Band::Plain, Level::PeakOne, [] {
             Spectrum sp;
             double a = 1.0;
             for (int32_t k = 1; k <= kMaxPartials; k *= 2, a *= 0.75) sp.sinAmp[k] = a;
             return sp;
         }},
        {"mod4", Band::Plain, Level::PeakOne,
         [] { return analyse([](double t) { return std::sin(2 * kPi * t + 2.0 * std::sin(2 * kPi * 4 * t)); }); }},
        {"fiz", Band::Plain, Level::PeakOne, [] {
             Spectrum sp;
             for (int32_t k = 1; k <= kMaxPartials; ++k) {
                 const double a = (k == 1 ? 0.5 : 0.0) + formant(k, 12.0, 5.0) / std::sqrt(k);
                 const double phase = kPi * k * k / 24.0;
                 sp.sinAmp[k] = a * std::cos(phase);
                 sp.cosAmp[k] = a * std::sin(phase);
             }
             return sp;
         }},
        {"fuz", Band::Plain, Level::PeakOne,
         [] { return analyse([](double t) { return std::tanh(3.0 * (std::sin(2 * kPi * t) + 0.35)); }); }},
        {"zir", Band::Plain, Level::PeakOne,
         [] { return fromSin([](int32_t k) { return -(1.0 + 4.0 * formant(k, 7.0, 2.0)) / k; }); }},
        {"qra", Band::Plain, Level::PeakOne,
         [] {
             return fromSin([](int32_t k) { return k == 1 ? 0.5 : k % 2 ? (1.0 + 5.0 * formant(k, 5.0, 1.5)) / k : 0.0; });
         }},
        {"nui", Band::Plain, Level::PeakOne,
         [] { return fromSin([](int32_t k) { return 1.0 / (static_cast<double>(k) * k); }); }},
        {"p&p", Band::Plain, Level::PeakOne,
         [] { return analyse([](double t) { return std::max(0.0, std::sin(2 * kPi * t)); }); }},
        {"1qq", Band::Plain, Level::PeakOne, [] { return pulse(0.25); }},
        {"uil", Band::Plain, Level::PeakOne, [] {
             const double amp[7] = {0.0, 1.0, 0.1, 0.0, 0.5, 0.35, 0.1};
             return fromSin([amp](int32_t k) { return k < 7 ? amp[k] : 0.0; });
         }},
        {"off", Band::Plain, Level::AsIs, [] { return Spectrum(); }},
    };
    return all;
}

// One sub-table of length n with the given partials, each weighted by weight(k).
std::vector<double> partialSum(const Spectrum& sp, int32_t n, int32_t partials,
                               const std::function<double(int32_t)>& weight) {
    const std::vector<double>& sine = sineTable();
    const int32_t stride = kFullLength / n;
    const int32_t quarter = n / 4;  // cos(x) = sin(x + pi/2)
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    for (int32_t k = 1; k <= partials; ++k) {
        const double w = weight(k);
        const double a = w * sp.sinAmp[k], b = w * sp.cosAmp[k];
        if (a == 0.0 && b == 0.0) continue;
        int32_t phase = 0;
        for (int32_t j = 0; j < n; ++j, phase = (phase + k) & (n - 1)) {
            x[j] += a * sine[static_cast<size_t>(phase) * stride] +
                    b * sine[static_cast<size_t>((phase + quarter) & (n - 1)) * stride];
        }
    }
    return x;
}

double peakOf(const std::vector<double>& x) {
    double peak = 0.0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    return peak;
}

// (1 - blend) * plain + blend * smooth with the least blend in 0..1 whose peak is at most 1 (the
// smooth sum, blend 1, always is). The partial weights are then (1 - blend) + blend * jackson(k).
std::vector<double> leastSmoothing(const std::vector<double>& plain, const std::vector<double>& smooth) {
    auto mix = [&](double blend) {
        std::vector<double> x(plain.size());
        for (size_t j = 0; j < x.size(); ++j) x[j] = (1.0 - blend) * plain[j] + blend * smooth[j];
        return x;
    };
    if (peakOf(plain) <= 1.0) return plain;
    double lo = 0.0, hi = 1.0;
    for (int32_t step = 0; step < 40; ++step) {
        const double mid = 0.5 * (lo + hi);
        (peakOf(mix(mid)) <= 1.0 ? hi : lo) = mid;
    }
    return mix(hi);
}

// The ten sub-tables of one wave, before normalisation.
std::vector<double> synthesise(const Recipe& recipe) {
    const Spectrum sp = recipe.spectrum();
    std::vector<double> out;
    out.reserve(OVWaveFileFloats);
    for (int32_t i = 0; i < OVSubTableCount; ++i) {
        const int32_t n = OVSubTabLength[i];
        const int32_t partials = OVPartTab[i];
        std::vector<double> x = partialSum(sp, n, partials, [](int32_t) { return 1.0; });
        if (recipe.band == Band::NoOvershoot) {
            x = leastSmoothing(x, partialSum(sp, n, partials,
                                             [partials](int32_t k) { return positiveKernelWeight(k, partials); }));
        }
        out.insert(out.end(), x.begin(), x.end());
    }
    return out;
}

bool writeWave(const std::string& folder, int32_t index, const Recipe& recipe) {
    std::vector<double> x = synthesise(recipe);
    double peak = 0.0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    const double divisor = recipe.level == Level::PeakOne && peak > 0.0 ? peak : 1.0;
    std::vector<float> out(x.size());
    for (size_t j = 0; j < x.size(); ++j) {
        out[j] = static_cast<float>(x[j] / divisor);
        if (!std::isfinite(out[j]) || std::fabs(out[j]) > 1.0f) {
            std::fprintf(stderr, "make-wavetables: wave %d (%s) value %g at %zu is out of range\n", index,
                         recipe.name, static_cast<double>(out[j]), j);
            return false;
        }
    }
    const std::string path = folder + "/wave_" + std::to_string(index) + ".bin";
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) {
        std::perror(temp.c_str());
        return false;
    }
    const bool written = std::fwrite(out.data(), sizeof(float), out.size(), f) == out.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-wavetables <output folder>\n");
        return 2;
    }
    static_assert(OVWaveFileFloats == 65472);
    const std::vector<Recipe>& all = recipes();
    if (static_cast<int32_t>(all.size()) != OVWaveCount) return 1;
    for (int32_t i = 0; i < OVWaveCount; ++i) {
        const Recipe& recipe = all[static_cast<size_t>(i)];
        if (std::strcmp(recipe.name, VCOWaveNames[i]) != 0) {
            std::fprintf(stderr, "make-wavetables: wave %d is \"%s\", the oscillator calls it \"%s\"\n", i, recipe.name,
                         VCOWaveNames[i]);
            return 1;
        }
        if (!writeWave(argv[1], i, recipe)) return 1;
    }
    return 0;
}
