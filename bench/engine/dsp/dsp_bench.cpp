// Benchmarks of the voice's oscillators and filters: nanoseconds per frame of one module over
// chunks of 256 frames, reading per-frame control values as the control step leaves them in the
// control buffer (ramped across the step at quality 10, held at quality 4). Writing the control
// values is the control step's work and is not measured here. The modules run through the tests'
// reference readings and ladder, one module at a time; the voice renderer's own inlined copies,
// with the two filters' frames interleaved, are measured in voice_bench.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/AudioParam.h"
#include "engine/dsp/VCF.h"
#include "engine/dsp/VCO.h"
#include "engine/dsp/WavePaths.h"
#include "support/LadderReference.h"
#include "support/OscillatorReference.h"

using namespace orvo;

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kChunk = 256;   // frames per render call, one control step at raster 256
constexpr int32_t kBlocks = kChunk / 4;

void perFrame(benchmark::State& state) {
    state.counters["per_frame"] =
        benchmark::Counter(kChunk, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One control value for a chunk as the control step writes it: ramped per frame at quality 6
// and more (from start to target), held at its start value below.
void ramp(float* out, float start, float target, int32_t quality) {
    const float inc = (target - start) / kChunk;
    float v = start;
    for (int32_t f = 0; f < kChunk; ++f) {
        if (quality >= 6) v += inc;
        out[f] = v;
    }
}

struct Oscillator {
    std::unique_ptr<WaveTable> store =
        std::make_unique<WaveTable>(OVWaveCount, OVSubTableCount, OVSubTabLength, orvo::waveResourcePath);
    std::vector<AudioParam> params = std::vector<AudioParam>(VCO::kInputs);
    VCO vco{store.get()};

    Oscillator(float wave, bool pulse) {
        const float values[VCO::kInputs] = {0.5f, 0.5f, 0.0f, 0.75f, wave, 0.5f};
        for (int32_t i = 0; i < VCO::kInputs; ++i) {
            params[i].define(values[i], "", "");
            vco.setInput(i, &params[i]);
        }
        vco.setPulseCapable(pulse);
        vco.init(kRate, 440.0f, 1.0f);
    }
    float increment() const { return vco.getOscFrequency() * static_cast<float>(vco.getTableLength()) / kRate; }
};

// One oscillator, plain reading; argument: quality.
void BM_VCOPlain(benchmark::State& state) {
    const int32_t quality = static_cast<int32_t>(state.range(0));
    Oscillator osc(0.0f, false);
    alignas(16) float inc[kChunk], out[kChunk];
    const float base = osc.increment();
    ramp(inc, base, base * 1.01f, quality);
    for (auto _ : state) {
        VCORun run = osc.vco.beginRender();
        for (int32_t b = 0; b < kBlocks; ++b) dsptest::readPlain(run, inc + 4 * b, out + 4 * b);
        osc.vco.endRender(run);
        benchmark::DoNotOptimize(out);
    }
    perFrame(state);
}
BENCHMARK(BM_VCOPlain)->Arg(10)->Arg(4);

// Oscillator 1 playing the pulse from the saw.
void BM_VCOPulse(benchmark::State& state) {
    const int32_t quality = static_cast<int32_t>(state.range(0));
    Oscillator osc(0.05f, true);
    alignas(16) float inc[kChunk], offset[kChunk], corr[kChunk], out[kChunk];
    const float base = osc.increment(), len = osc.vco.getVars()[VCO::kVarLength];
    ramp(inc, base, base * 1.01f, quality);
    ramp(offset, 0.3f * len, 0.31f * len, quality);
    ramp(corr, -0.4f, -0.38f, quality);
    for (auto _ : state) {
        VCORun run = osc.vco.beginRender();
        for (int32_t b = 0; b < kBlocks; ++b) dsptest::readPulse(run, inc + 4 * b, offset + 4 * b, corr + 4 * b, out + 4 * b);
        osc.vco.endRender(run);
        benchmark::DoNotOptimize(out);
    }
    perFrame(state);
}
BENCHMARK(BM_VCOPulse)->Arg(10)->Arg(4);

// Oscillator 2 frequency-modulated by a signal of the same chunk.
void BM_VCOFM(benchmark::State& state) {
    const int32_t quality = static_cast<int32_t>(state.range(0));
    Oscillator osc(0.0f, false);
    alignas(16) float inc[kChunk], depth[kChunk], mod[kChunk], out[kChunk];
    for (int32_t f = 0; f < kChunk; ++f) mod[f] = std::sin(0.1f * static_cast<float>(f));
    const float base = osc.increment();
    ramp(inc, base, base * 1.01f, quality);
    ramp(depth, 30.0f, 31.0f, quality);
    for (auto _ : state) {
        VCORun run = osc.vco.beginRender();
        for (int32_t b = 0; b < kBlocks; ++b) dsptest::readFM(run, inc + 4 * b, depth + 4 * b, mod + 4 * b, out + 4 * b);
        osc.vco.endRender(run);
        benchmark::DoNotOptimize(out);
    }
    perFrame(state);
}
BENCHMARK(BM_VCOFM)->Arg(10)->Arg(4);

// Coefficients per frame, g and r interleaved, ramped across the chunk.
void filterControls(float* gr, int32_t type, float cutoffFrom, float cutoffTo, float resonance) {
    float k, g0, r0, g1, r1;
    VCF::coefficientsFor(type, cutoffFrom, resonance, k, g0, r0);
    VCF::coefficientsFor(type, cutoffTo, resonance, k, g1, r1);
    float g[kChunk], r[kChunk];
    ramp(g, g0, g1, 10);
    ramp(r, r0, r1, 10);
    for (int32_t f = 0; f < kChunk; ++f) gr[2 * f] = g[f], gr[2 * f + 1] = r[f];
}

std::vector<float> sawInput() {
    std::vector<float> x(kChunk);
    for (int32_t f = 0; f < kChunk; ++f) x[f] = std::fmod(f * 0.01f, 1.0f) * 1.6f - 0.8f;
    return x;
}

// One filter of the given type (argument: type 0..7) at a moving cutoff and high resonance.
void BM_VCF(benchmark::State& state) {
    const int32_t type = static_cast<int32_t>(state.range(0));
    state.SetLabel(VCFTypeNames[type]);
    const std::vector<float> x = sawInput();
    alignas(16) float gr[2 * kChunk], y[kChunk];
    filterControls(gr, type, 0.4f, 0.6f, 0.8f);
    LadderState st;
    for (auto _ : state) {
        for (int32_t b = 0; b < kBlocks; ++b) dsptest::runLadderBlock(type, st, x.data() + 4 * b, gr + 8 * b, y + 4 * b);
        benchmark::DoNotOptimize(y);
    }
    perFrame(state);
}
BENCHMARK(BM_VCF)->DenseRange(0, 7);

// Two LP4 filters in series, a block of the first, then the same block of the second.
void BM_VCFSerialPair(benchmark::State& state) {
    const std::vector<float> x = sawInput();
    alignas(16) float gr1[2 * kChunk], gr2[2 * kChunk], y1[4], y2[kChunk];
    filterControls(gr1, 0, 0.4f, 0.6f, 0.8f);
    filterControls(gr2, 0, 0.7f, 0.5f, 0.3f);
    LadderState s1, s2;
    for (auto _ : state) {
        for (int32_t b = 0; b < kBlocks; ++b) {
            dsptest::runLadderBlock(0, s1, x.data() + 4 * b, gr1 + 8 * b, y1);
            dsptest::runLadderBlock(0, s2, y1, gr2 + 8 * b, y2 + 4 * b);
        }
        benchmark::DoNotOptimize(y2);
    }
    perFrame(state);
}
BENCHMARK(BM_VCFSerialPair);


}  // namespace

BENCHMARK_MAIN();
