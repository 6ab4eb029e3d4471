// Benchmarks of the master section: nanoseconds per frame of the whole chain with every stage
// on, and of a reverb tail decaying into silence against ordinary input.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/AudioTime.h"
#include "engine/core/DenormalGuard.h"
#include "engine/fx/OVMaster.h"

using namespace orvo;

namespace {

// Pushes chunks of 256 stereo frames through a whole master section or a single effect and reports
// the time per frame. Bench owns what both need: parameters, modulation wave, clock, fixed noise
// and a work buffer. The two chain benchmarks go through chunk(), first untimed to bring the chain
// into the wanted state, then timed. BM_Stage leaves the master idle, builds one effect on the
// same parameters and calls it directly.
constexpr uint32_t kChunk = 256;
constexpr int32_t kWaveLength = 32768;

std::vector<float> triangle() {
    std::vector<float> t(kWaveLength);
    for (int32_t i = 0; i < kWaveLength; ++i) {
        const float x = static_cast<float>(i) / kWaveLength;  // 0 .. 1 over a cycle
        // Rises from 0 to 1, falls to -1 and returns towards 0: i = 8192 gives x = 0.25 and 2 - 1
        // = 1, i = 24576 gives x = 0.75 and 3 - 4 = -1. The last sample stays just below 0, so a
        // wrap to index 0 repeats no value.
        t[static_cast<size_t>(i)] = x < 0.25f ? 4.0f * x : (x < 0.75f ? 2.0f - 4.0f * x : 4.0f * x - 4.0f);
    }
    return t;
}

// A master section with every stage running and audibly set.
struct Bench {
    // Members are initialised in this order, and master takes the wave's data and the addresses of
    // group and clock, so these must stay declared before it.
    std::vector<float> wave = triangle();
    AudioParamGroup group;
    AudioTime clock;
    OVMaster master;
    std::vector<float> input;
    alignas(16) float buffer[2 * kChunk];

    explicit Bench(float pfcMode)
        : master(44100.0f, 2, kChunk, &group, &clock,
                 orvo::ModulationWave{wave.data(), static_cast<int32_t>(wave.size())}),
          input(2 * kChunk) {
        group.param(kMasterParamPFCMode).setValue(pfcMode);
        group.param(kMasterParamDistortionDrive).setValue(0.05f);
        group.param(kMasterParamDistortionDryWet).setValue(0.5f);
        group.param(kMasterParamLowShelfGain).setValue(0.7f);
        group.param(kMasterParamHighShelfGain).setValue(0.3f);
        group.param(kMasterParamPeak1Gain).setValue(0.8f);
        group.param(kMasterParamPeak2Gain).setValue(0.2f);
        // The fixed seed gives every Bench the same noise, which keeps runs comparable.
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        for (float& v : input) v = d(rng);
    }
    void chunk(bool silent) {
        // sizeof covers the whole array, 512 floats, exactly what input holds.
        if (silent)
            std::memset(buffer, 0, sizeof buffer);
        else
            std::memcpy(buffer, input.data(), sizeof buffer);
        master.calc(buffer, kChunk, 10);
        group.clearChangedFlags();
    }
};

void setFramesCounter(benchmark::State& state) {
    // The inverted rate is elapsed time divided by frames: 1000 iterations in 2.56 ms are 256,000
    // frames, so 10 ns each. Call it after the timed loop, when iterations() is the full count.
    state.counters["per_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kChunk, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every stage on; the argument chooses the modulation stage: 0 phaser, 1 flanger, 2 chorus.
void BM_MasterChain(benchmark::State& state) {
    Bench b(static_cast<float>(state.range(0)) * 0.5f);
    // About 0.58 s of noise keeps the chain's start-up out of the timing.
    for (int i = 0; i < 100; ++i) b.chunk(false);
    for (auto _ : state) {
        b.chunk(false);
        benchmark::DoNotOptimize(b.buffer);
    }
    setFramesCounter(state);
}
BENCHMARK(BM_MasterChain)->Arg(0)->Arg(1)->Arg(2);

// The chain after a minute of silence that followed a burst: every recursive state has decayed
// through the range of denormal numbers.
void BM_MasterChainDecayedTail(benchmark::State& state) {
    Bench b(1.0f);
    for (int i = 0; i < 400; ++i) b.chunk(false);
    // Integer division gives 10335 chunks, just under 60 s. The timed loop stays silent too, since
    // new input would refill the tail.
    for (int i = 0; i < 60 * 44100 / static_cast<int>(kChunk); ++i) b.chunk(true);
    for (auto _ : state) {
        b.chunk(true);
        benchmark::DoNotOptimize(b.buffer);
    }
    setFramesCounter(state);
}
BENCHMARK(BM_MasterChainDecayedTail);

// One stage alone, set as in the chain: 0 distortion, 1 phaser, 2 flanger, 3 chorus, 4 clip,
// 5 delay, 6 equaliser, 7 reverb.
void BM_Stage(benchmark::State& state) {
    Bench b(1.0f);
    AudioParamGroup& g = b.group;
    const auto wave = orvo::ModulationWave{b.wave.data(), static_cast<int32_t>(b.wave.size())};
    // Declared after b so that it is destroyed first, while the group, wave and clock it was given
    // still exist.
    std::unique_ptr<AudioGenerator> stage;
    switch (state.range(0)) {
        case 0: stage = std::make_unique<Distortion>(44100.0f, 2, &g, kMasterParamDistortionDrive, kMasterParamDistortionDryWet); break;
        case 1: stage = std::make_unique<Phaser>(44100.0f, 2, &g, kMasterParamPhaserSpeed, kMasterParamPhaserFeedback, kMasterParamPhaserQ, kMasterParamPhaserPhase, kMasterParamPhaserDepth, kMasterParamPhaserDryWet, wave); break;
        case 2: stage = std::make_unique<Flanger>(44100.0f, 2, &g, kMasterParamFlangerSpeed, kMasterParamFlangerDepth, kMasterParamFlangerCenter, kMasterParamFlangerFeedback, kMasterParamFlangerDryWet, kMasterParamFlangerPhase, wave); break;
        case 3: stage = std::make_unique<Chorus>(44100.0f, 2, &g, kMasterParamChorusDepth, kMasterParamChorusSpeed, wave); break;
        case 4: stage = std::make_unique<Clip>(44100.0f, 2, &g); break;
        case 5: stage = std::make_unique<Delay>(44100.0f, 2, &g, kMasterParamDelayLeft, kMasterParamDelayRight, kMasterParamDelayFeedback, kMasterParamDelayXFeedback, kMasterParamDelayHiCut, kMasterParamDelayMix, kMasterParamDelaySync, kMasterParamDelayLeftSync, kMasterParamDelayRightSync, kMasterParamDelayDecouple, &b.clock); break;
        case 6: stage = std::make_unique<EQ>(44100.0f, 2, &g, kMasterParamLowShelfFreq, kMasterParamLowShelfGain, kMasterParamHighShelfFreq, kMasterParamHighShelfGain, kMasterParamPeak1Freq, kMasterParamPeak1Gain, kMasterParamPeak1Q, kMasterParamPeak2Freq, kMasterParamPeak2Gain, kMasterParamPeak2Q); break;
        default: stage = std::make_unique<Reverb>(44100.0f, 2, &g, kMasterParamReverbSize, kMasterParamReverbDamp, kMasterParamReverbDry, kMasterParamReverbWet, kMasterParamReverbWidth, kMasterParamReverbMode); break;
    }
    const ScopedFlushDenormals flush;
    for (auto _ : state) {
        // Refilled each pass so the stage never processes its own output; the copy is part of the
        // measured time, as in chunk().
        std::memcpy(b.buffer, b.input.data(), sizeof b.buffer);
        stage->calc(b.buffer, kChunk, 10);
        benchmark::DoNotOptimize(b.buffer);
    }
    setFramesCounter(state);
}
// DenseRange includes both ends, so 7 reaches the switch's default case, the reverb.
BENCHMARK(BM_Stage)->DenseRange(0, 7);

}  // namespace

BENCHMARK_MAIN();
