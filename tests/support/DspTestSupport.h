// Helpers of the oscillator, filter and wave tests: the generated wave files, wired parameters,
// spectra and sine measurements.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/AudioParam.h"
#include "engine/dsp/WaveTable.h"

using namespace orvo;

namespace dsptest {

constexpr float kRate = 44100.0f;
constexpr double kPi = 3.14159265358979323846;

// The wave files the build generated (ORVO_TEST_RESOURCE_DIR is the build tree's resources).
inline std::string generatedWaveFile(int32_t i) {
    return std::string(ORVO_TEST_RESOURCE_DIR) + "/wave_" + std::to_string(i) + ".bin";
}
inline const char* generatedWavePath(int32_t i) {
    static std::vector<std::string> paths = [] {
        std::vector<std::string> p;
        for (int32_t k = 0; k < OVWaveCount; ++k) p.push_back(generatedWaveFile(k));
        return p;
    }();
    return paths.at(static_cast<size_t>(i)).c_str();
}

// A set of parameters standing in for a module's inputs, with the values the voice's defaults give.
struct Params {
    std::vector<AudioParam> p;
    explicit Params(std::initializer_list<float> values) : p(values.size()) {
        size_t i = 0;
        for (float v : values) p[i++].define(v, "", "");
    }
    AudioParam& operator[](size_t i) { return p[i]; }
    void clearChanged() {
        for (auto& q : p) q.clearChanged();
    }
};

// In-place radix-2 FFT (size a power of two).
inline void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * kPi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Amplitudes of the partials 0 .. n/2 of one cycle of n values (partial k of amplitude A gives A).
inline std::vector<double> partialAmplitudes(const float* x, int32_t n) {
    std::vector<std::complex<double>> a(x, x + n);
    fft(a);
    std::vector<double> amp(static_cast<size_t>(n / 2 + 1));
    for (int32_t k = 0; k <= n / 2; ++k) amp[k] = std::abs(a[k]) * (k == 0 ? 1.0 : 2.0) / n;
    return amp;
}

// The amplitude of the sine of frequency hz in x (least squares over whole samples), for
// measuring a steady-state response.
inline double sineAmplitude(const std::vector<float>& x, size_t from, double hz, double rate = kRate) {
    double s = 0.0, c = 0.0;
    size_t n = 0;
    for (size_t i = from; i < x.size(); ++i, ++n) {
        const double ph = 2.0 * kPi * hz * static_cast<double>(i) / rate;
        s += x[i] * std::sin(ph);
        c += x[i] * std::cos(ph);
    }
    return 2.0 * std::sqrt(s * s + c * c) / static_cast<double>(n);
}

inline double toDb(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace dsptest
