// Helpers of the effect tests: a master parameter group, a triangle modulation wave, stereo
// signals in the engine's block layout, and level measurements.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/AudioGenerator.h"
#include "engine/core/AudioParam.h"
#include "engine/fx/EffectStage.h"
#include "engine/fx/OVMasterParams.h"

using namespace orvo;

namespace fxtest {

constexpr float kRate = 44100.0f;
constexpr uint32_t kChunk = 256;
constexpr int32_t kWaveLength = 32768;
constexpr double kPi = 3.14159265358979323846;

// The master parameters with their initial values.
struct MasterGroup {
    AudioParamGroup group;
    MasterGroup() { defineOVMasterParamGroup(group); }
    void set(int32_t idx, float v) { group.param(idx).setValue(v); }
    float get(int32_t idx) const { return group.param(idx).getValue(); }
    // What the render loop does after every chunk.
    void endChunk() { group.clearChangedFlags(); }
};

// A triangle of 32,768 values from 0 up to exactly 1, down to exactly -1 and back.
inline std::vector<float> triangleTable() {
    std::vector<float> t(kWaveLength);
    const int32_t q = kWaveLength / 4;
    for (int32_t i = 0; i < kWaveLength; ++i) {
        float v;
        if (i < q)
            v = static_cast<float>(i) / q;
        else if (i < 3 * q)
            v = 1.0f - static_cast<float>(i - q) / q;
        else
            v = -1.0f + static_cast<float>(i - 3 * q) / q;
        t[static_cast<size_t>(i)] = v;
    }
    return t;
}

inline orvo::ModulationWave waveOf(const std::vector<float>& t) {
    return orvo::ModulationWave{t.data(), static_cast<int32_t>(t.size())};
}

// Two channels of equal length.
struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
    explicit Stereo(size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    size_t size() const { return left.size(); }
};

inline Stereo noise(size_t n, float amplitude, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) {
        s.left[i] = d(rng);
        s.right[i] = d(rng);
    }
    return s;
}

inline Stereo sine(size_t n, double freqHz, float amplitude) {
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) {
        const float v = static_cast<float>(amplitude * std::sin(2.0 * kPi * freqHz * static_cast<double>(i) / kRate));
        s.left[i] = v;
        s.right[i] = v;
    }
    return s;
}

// Copies frames [at, at + frames) of s into buf in the block layout, and back.
inline void toBlocks(const Stereo& s, size_t at, uint32_t frames, float* buf) {
    for (uint32_t f = 0; f < frames; ++f) {
        const uint32_t blk = f / 4 * 8, lane = f % 4;
        buf[blk + lane] = s.left[at + f];
        buf[blk + 4 + lane] = s.right[at + f];
    }
}
inline void fromBlocks(const float* buf, uint32_t frames, Stereo& s, size_t at) {
    for (uint32_t f = 0; f < frames; ++f) {
        const uint32_t blk = f / 4 * 8, lane = f % 4;
        s.left[at + f] = buf[blk + lane];
        s.right[at + f] = buf[blk + 4 + lane];
    }
}

// Runs g over s in place, chunk by chunk; after each chunk calls endChunk (changed flags).
template <typename EndChunk>
void runChunks(AudioGenerator& g, Stereo& s, EndChunk endChunk, uint32_t chunk = kChunk) {
    // Stages process whole blocks of 4 frames only.
    if (s.size() % 4 != 0) ADD_FAILURE() << "a signal of " << s.size() << " frames is not whole blocks";
    alignas(16) float buf[2 * 1024];
    for (size_t at = 0; at < s.size(); at += chunk) {
        const uint32_t frames = static_cast<uint32_t>(std::min<size_t>(chunk, s.size() - at));
        toBlocks(s, at, frames, buf);
        g.calc(buf, frames, 10);
        fromBlocks(buf, frames, s, at);
        endChunk();
    }
}
inline void runChunks(AudioGenerator& g, Stereo& s, MasterGroup& m, uint32_t chunk = kChunk) {
    runChunks(g, s, [&m] { m.endChunk(); }, chunk);
}

inline bool allFinite(const Stereo& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i])) return false;
    return true;
}

inline float peak(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX) {
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, v.size()); ++i) p = std::max(p, std::fabs(v[i]));
    return p;
}

inline double rms(const std::vector<float>& v, size_t from, size_t to) {
    double e = 0.0;
    for (size_t i = from; i < to; ++i) e += static_cast<double>(v[i]) * v[i];
    return std::sqrt(e / static_cast<double>(to - from));
}

// The amplitude of the component at freqHz of v[from, to), by correlation with a sine and a
// cosine (exact for a pure tone over whole periods, close for long spans).
inline double toneAmplitude(const std::vector<float>& v, double freqHz, size_t from, size_t to) {
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double ph = 2.0 * kPi * freqHz * static_cast<double>(i) / kRate;
        re += v[i] * std::cos(ph);
        im += v[i] * std::sin(ph);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(to - from);
}

inline double dB(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace fxtest
