// Benchmark of the synth instrument's worst case: a 256-frame engine chunk with 10 voices of the
// heavy program sounding and every stage of the master chain on, rendered as the host does.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/render/AudioEngine.h"
#include "engine/perf/AudioPerformer.h"
#include "engine/core/AudioTime.h"
#include "engine/core/DenormalGuard.h"
#include "engine/synth/OVInstrument.h"
#include "engine/fx/OVMasterParams.h"
#include "engine/synth/ProgramLayout.h"
#include "engine/dsp/WavePaths.h"
#include "support/HeavyProgram.h"

using namespace orvo;

namespace {

constexpr uint32_t kChunk = 256;
constexpr int32_t kVoices = 10;

void masterAllOn(AudioParamGroup& m) {
    const std::pair<int32_t, float> values[] = {
        {kMasterParamEQBypass, 0.0f},        {kMasterParamReverbBypass, 0.0f}, {kMasterParamPFCBypass, 0.0f},
        {kMasterParamShaperBypass, 0.0f},    {kMasterParamDelayMix, 0.3f},     {kMasterParamDistortionDryWet, 0.3f},
        {kMasterParamLowShelfGain, 0.7f},    {kMasterParamPeak1Gain, 0.6f},    {kMasterParamReverbWet, 0.4f},
        {kMasterParamDelayFeedback, 0.5f},   {kMasterParamDelayXFeedback, 0.3f},
    };
    for (const auto& [idx, v] : values) m.param(idx).setValue(v);
}

// Argument: the master chain's modulation stage (0 phaser, 1 flanger, 2 chorus).
void BM_InstrumentChunk(benchmark::State& state) {
    AudioTime clock;
    OVInstrument synth(kVoices, 44100.0f, 2, kChunk, kChunk, &clock, orvo::waveResourcePath);
    heavyProgram(synth.getProgram()->group(kVoiceGroup));
    masterAllOn(synth.getProgram()->group(kMasterGroup));
    synth.getProgram()->group(kMasterGroup).param(kMasterParamPFCMode).setValue(
        static_cast<float>(state.range(0)) / 2.0f);
    AudioEngine engine(44100.0f, 2, kChunk, kChunk, 128);
    engine.setMaxVoicesActive(kVoices);
    engine.addInstrument(0, &synth);
    AudioPerformer performer(&engine, &synth, 0, 128);
    for (int32_t k = 0; k < kVoices; ++k) performer.keyOn(0, 48 + 3 * k, 0.8f);

    std::vector<int16_t> out(kChunk * 2);
    ScopedFlushDenormals ftz;
    for (int i = 0; i < 40; ++i) engine.calc(out.data(), kChunk, nullptr, 10);  // past the attacks
    if (engine.countActiveVoices() != kVoices) state.SkipWithError("not all voices sound");
    for (auto _ : state) {
        engine.calc(out.data(), kChunk, nullptr, 10);
        benchmark::DoNotOptimize(out.data());
    }
    // How many times faster than real time one core renders this chunk.
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(kChunk) / 44100.0 * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
    engine.addInstrument(0, nullptr);
}
BENCHMARK(BM_InstrumentChunk)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
