// Benchmarks of the synthesizer voice: nanoseconds per frame of one held note, control step and
// block renderer together, as the engine calls it (chunks of 256 frames added into a cleared
// buffer, flush-to-zero on as on the render thread).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/AudioParam.h"
#include "engine/core/DenormalGuard.h"
#include "engine/mod/ModMatrix.h"
#include "engine/voice/OVSynth.h"
#include "engine/mod/OVSynthParams.h"
#include "engine/dsp/WavePaths.h"
#include "support/HeavyProgram.h"

using namespace orvo;

namespace {

constexpr float kRate = 44100.0f;
constexpr uint32_t kChunk = 256;

OVSynthWaveSet& waves() {
    static OVSynthWaveSet set(orvo::waveResourcePath);
    return set;
}

// A voice holding a note at key 60 of the default or the heavy program, past the note's first
// calls (which apply every parameter).
struct HeldNote {
    AudioParamGroup group;
    OVSynth voice;
    alignas(16) float out[2 * kChunk] = {};

    HeldNote(bool heavy, int32_t quality, uint32_t raster) : voice(kRate, 2, kChunk, raster, &group, waves().stores()) {
        if (heavy) heavyProgram(group);
        voice.init(261.62556f, 60, 0.0f, -1, 1.0f, 0.5f, 0);
        for (int32_t i = 0; i < 8; ++i) {
            voice.calc(out, kChunk, quality);
            group.clearChangedFlags();
        }
    }
};

// With --benchmark_repetitions, the fastest repetition too: on a shared machine it is the
// closest to the voice's own cost.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void perFrame(benchmark::State& state) {
    state.counters["per_frame"] =
        benchmark::Counter(kChunk, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One held note; arguments: program (0 default, 1 heavy), quality, raster.
void BM_Voice(benchmark::State& state) {
    const int32_t quality = static_cast<int32_t>(state.range(1));
    state.SetLabel(state.range(0) ? "heavy" : "default");
    ScopedFlushDenormals ftz;
    HeldNote note(state.range(0) != 0, quality, static_cast<uint32_t>(state.range(2)));
    for (auto _ : state) {
        std::memset(note.out, 0, sizeof note.out);
        note.voice.calc(note.out, kChunk, quality);
        benchmark::DoNotOptimize(note.out);
        benchmark::ClobberMemory();
    }
    perFrame(state);
}
BENCHMARK(BM_Voice)
    ->ArgNames({"heavy", "quality", "raster"})
    ->Args({0, 10, 256})
    ->Args({0, 4, 256})
    ->Args({1, 10, 256})
    ->Args({1, 4, 256})
    ->Args({0, 10, 128})
    ->Args({1, 10, 128})
    ->ComputeStatistics("min", fastest);

// The block renderer alone, over the control buffer that the voice's last call left; same arguments.
void BM_VoiceRenderer(benchmark::State& state) {
    state.SetLabel(state.range(0) ? "heavy" : "default");
    ScopedFlushDenormals ftz;
    HeldNote note(state.range(0) != 0, static_cast<int32_t>(state.range(1)), static_cast<uint32_t>(state.range(2)));
    const OVSynth& v = note.voice;
    VoiceRenderer r;
    r.osc1 = v.getOscillator(1).beginRender();
    r.osc2 = v.getOscillator(2).beginRender();
    r.osc3 = v.getOscillator(3).beginRender();
    r.osc4 = v.getOscillator(4).beginRender();
    r.osc1Pulse = v.getOscillator(1).isPulseMode();
    r.filter1 = v.getFilter(1).beginRender();
    r.filter2 = v.getFilter(2).beginRender();
    r.filter1Type = v.getFilter(1).getType();
    r.filter2Type = v.getFilter(2).getType();
    for (auto _ : state) {
        std::memset(note.out, 0, sizeof note.out);
        r.render(note.out, kChunk / 4, v.getControlBuffer());
        benchmark::DoNotOptimize(note.out);
        benchmark::ClobberMemory();
    }
    perFrame(state);
}
BENCHMARK(BM_VoiceRenderer)->ArgNames({"heavy", "quality", "raster"})->Args({0, 10, 256})->Args({1, 10, 256})->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();
