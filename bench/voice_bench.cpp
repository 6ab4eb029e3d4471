// Benchmarks of the synthesizer voice: nanoseconds per frame of one held note, control step and
// block renderer together, as the engine calls it (chunks of 256 frames added into a cleared
// buffer, flush-to-zero on as on the render thread).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/AudioParam.h"
#include "engine/DenormalGuard.h"
#include "engine/ModMatrix.h"
#include "engine/OVSynth.h"
#include "engine/OVSynthParams.h"
#include "engine/WavePaths.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr uint32_t kChunk = 256;

OVSynthWaveSet& waves() {
    static OVSynthWaveSet set(orvo::waveResourcePath);
    return set;
}

// A matrix slot's stored values: source, three destinations and their amounts (-1..1).
void routeSlot(AudioParamGroup& g, int32_t slot, int32_t src, const int32_t (&dst)[3], const float (&amount)[3]) {
    g.param(ovMatSrcParam(slot)).setValue(static_cast<float>(src) / 100.0f);
    for (int32_t d = 0; d < 3; ++d) {
        g.param(ovMatDstParam(slot, d)).setValue(static_cast<float>(dst[d]) / 100.0f);
        g.param(ovMatAmountParam(slot, d)).setValue((amount[d] + 1.0f) / 2.0f);
    }
}

// Four oscillators (oscillator 1 a pulse), FM, ring and noise, both filters in series at high
// resonance and both heard, every LFO and envelope at work (the fixed routings and the matrix).
void heavyProgram(AudioParamGroup& g) {
    const std::pair<int32_t, float> values[] = {
        {kVoiceParamOsc1Wave, 0.05f},       {kVoiceParamOsc2Wave, 0.15f},      {kVoiceParamOsc3OnOff, 1.0f},
        {kVoiceParamOsc3Volume, 0.7f},      {kVoiceParamOsc3Wave, 0.25f},      {kVoiceParamOsc3Pitch, 0.52f},
        {kVoiceParamOsc4OnOff, 1.0f},       {kVoiceParamOsc4Volume, 0.6f},     {kVoiceParamOsc4Wave, 0.35f},
        {kVoiceParamOsc4Detune, 0.47f},     {kVoiceParamOscFM, 0.4f},          {kVoiceParamOscRing, 0.4f},
        {kVoiceParamNoiseVol, 0.3f},        {kVoiceParamFilterMode, 0.0f},     {kVoiceParamVcfType, 0.0f},
        {kVoiceParamVcf2Type, 0.0f},        {kVoiceParamVcfResonance, 0.85f},  {kVoiceParamVcf2Resonance, 0.8f},
        {kVoiceParamVcfCutOff, 0.6f},       {kVoiceParamVcf2CutOff, 0.7f},     {kVoiceParamFilterPan, 0.5f},
        {kVoiceParamVcfEnvelope, 0.7f},     {kVoiceParamVcf2Envelope3, 0.6f},  {kVoiceParamLfo1Frequence, 0.3f},
        {kVoiceParamLfo2Frequence, 0.25f},  {kVoiceParamLfo3Frequence, 0.2f},  {kVoiceParamLfo4Frequence, 0.35f},
        {kVoiceParamLfo2Wave, 0.65f},       {kVoiceParamLfo3Wave, 0.25f},      {kVoiceParamLfo4Wave, 0.9f},
        {kVoiceParamLfo1Osc1Mod, 0.1f},     {kVoiceParamLfo1PW1Mod, 0.2f},     {kVoiceParamLfo1CutOffMod, 0.3f},
        {kVoiceParamLfo1AmpMod, 0.2f},      {kVoiceParamLfo1PanMod, 0.3f},     {kVoiceParamLfo2Osc12Mod, 0.05f},
        {kVoiceParamLfo2FMMod, 0.3f},       {kVoiceParamLfo2RingMod, 0.3f},    {kVoiceParamLfo2CutOffMod, 0.2f},
        {kVoiceParamLfo2NoiseMod, 0.2f},    {kVoiceParamEnv3FMMod, 0.5f},      {kVoiceParamEnv3RingMod, 0.3f},
        {kVoiceParamEnv3NoiseMod, 0.2f},    {kVoiceParamEnv3Osc1Mod, 0.05f},   {kVoiceParamEnv1Sustain, 0.8f},
        {kVoiceParamEnv2Sustain, 0.5f},     {kVoiceParamEnv3Sustain, 0.6f},    {kVoiceParamEnv4Sustain, 0.7f},
    };
    for (const auto& [idx, v] : values) g.param(idx).setValue(v);
    routeSlot(g, 0, kMatSrcLfo3, {kMatDstOsc3Freq, kMatDstFilt1CutOff, kMatDstPan}, {0.2f, 0.3f, 0.2f});
    routeSlot(g, 1, kMatSrcLfo4, {kMatDstOsc4Freq, kMatDstFilt2CutOff, kMatDstOsc12Mix}, {0.2f, 0.3f, 0.3f});
    routeSlot(g, 2, kMatSrcEnv4, {kMatDstFilt2Reso, kMatDstOsc1Vol, kMatDstNoise}, {0.1f, 0.8f, 0.6f});
    routeSlot(g, 3, kMatSrcEnv2, {kMatDstFilt12Pan, kMatDstLfo1Amnt, kMatDstOsc2Freq}, {0.2f, 0.5f, 0.05f});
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
