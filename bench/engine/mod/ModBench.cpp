// Cost of the voice's modulation per control step: four envelopes, four LFOs and the matrix
// (evaluated twice, with the LFO rate updates between), and the knots' fill of one raster.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/mod/ADSR.h"
#include "engine/core/AudioParam.h"
#include "engine/mod/ControlRamp.h"
#include "engine/mod/LFO.h"
#include "engine/mod/ModMatrix.h"
#include "support/ModTestWaves.h"
#include "engine/mod/OVSynthParams.h"
#include "engine/dsp/WaveTable.h"

using namespace orvo;

namespace {

constexpr float kRate = 44100.0f / 256.0f;

// The modulators of one voice, as the voice holds them, with the group that drives them.
struct VoiceModulation {
    explicit VoiceModulation(bool routed) {
        defineOVSynthParamGroup(voice);
        for (auto& s : stores) s = std::make_unique<WaveTable>(OVWaveCount, 1, OVSubTabLength, orvotest::ModTestWaves::path);
        lfos.reserve(4);  // the matrix points at their outputs
        for (int i = 0; i < 4; ++i) lfos.emplace_back(stores[i].get());
        const float* src[kOVMatSrcCount] = {&lfos[0].output, &lfos[1].output, &lfos[2].output, &lfos[3].output,
                                            &envs[0].output, &envs[1].output, &envs[2].output, &envs[3].output,
                                            &keyTrack,       &velocity,       &expression};
        defineOVMatrix(matrix, src);
        if (routed) {
            // Every slot busy: LFOs and envelopes onto frequencies, amounts and levels.
            const int32_t routes[4][4] = {{kMatSrcLfo1, kMatDstOsc1Freq, kMatDstLfo2Freq, kMatDstVolume},
                                          {kMatSrcEnv4, kMatDstFilt1CutOff, kMatDstLfo3Amnt, kMatDstOsc12FM},
                                          {kMatSrcLfo3, kMatDstEnv2Amnt, kMatDstLfo4Freq, kMatDstPan},
                                          {kMatSrcLfo4, kMatDstLfo1Freq, kMatDstOsc2Vol, kMatDstFilt12Pan}};
            for (int32_t s = 0; s < 4; ++s) {
                voice.param(ovMatSrcParam(s)).setValue(static_cast<float>(routes[s][0]) / 100.0f);
                for (int32_t d = 0; d < 3; ++d) {
                    voice.param(ovMatDstParam(s, d)).setValue(static_cast<float>(routes[s][d + 1]) / 100.0f);
                    voice.param(ovMatAmountParam(s, d)).setValue(0.6f);
                }
            }
            for (int i = 0; i < 4; ++i) voice.param(kLfoWave[i]).setValue(0.2f * static_cast<float>(i + 1));
        }
        loadOVMatrixSlots(matrix, voice, true);
        for (int i = 0; i < 4; ++i) {
            envs[i].init(kRate, 0.3f, 0.5f, 0.4f, 0.5f, 1.0f / 3.0f);
            lfos[i].init(kRate, value(kLfoFreq[i]), value(kLfoWave[i]), 0.1f, 0.0);
        }
    }

    float value(int32_t idx) const { return voice.param(idx).getValue(); }

    // Steps B1 to C4 of the voice's control step.
    void step() {
        for (ADSREnvelope& e : envs) e.calcOn();
        for (LFO& l : lfos) l.calcOff();
        lfos[1].output *= 1.0f - (1.0f - expression) * value(kVoiceParamLfo2Keymod);
        matrix.calc();
        for (int i = 0; i < 4; ++i) {
            envs[i].output *= matrix.value(kMatDstEnv1Amnt + i);
            lfos[i].output *= matrix.value(kMatDstLfo1Amnt + i);
        }
        matrix.calc();
        for (int i = 0; i < 4; ++i)
            lfos[i].update(kRate, value(kLfoFreq[i]) * (1.0f + matrix.value(kMatDstLfo1Freq + i)), value(kLfoWave[i]));
    }

    static constexpr int32_t kLfoFreq[4] = {kVoiceParamLfo1Frequence, kVoiceParamLfo2Frequence,
                                            kVoiceParamLfo3Frequence, kVoiceParamLfo4Frequence};
    static constexpr int32_t kLfoWave[4] = {kVoiceParamLfo1Wave, kVoiceParamLfo2Wave, kVoiceParamLfo3Wave,
                                            kVoiceParamLfo4Wave};

    AudioParamGroup voice;
    std::unique_ptr<WaveTable> stores[4];
    std::vector<LFO> lfos;
    ADSREnvelope envs[4];
    ModMatrix matrix{kOVMatSrcCount, kOVMatDstCount, kOVMatSlots, kOVMatDstPerSlot};
    float keyTrack = 440.0f / 44100.0f;
    float velocity = 0.8f;
    float expression = 0.5f;
};

orvotest::ModTestWaves& waves() {
    static orvotest::ModTestWaves w;
    return w;
}

void BM_ModulationControlStep(benchmark::State& state) {
    waves();
    VoiceModulation mod(state.range(0) != 0);
    for (auto _ : state) {
        mod.step();
        benchmark::DoNotOptimize(mod.matrix.value(kMatDstVolume));
    }
    state.SetLabel(state.range(0) ? "all 12 routes" : "default program");
}
BENCHMARK(BM_ModulationControlStep)->Arg(0)->Arg(1);

// The 21 knots of a voice written into the control buffer for one raster of 256 frames, in its
// layout (19 single knots in groups of four frames, two filter pairs interleaved), knot by knot.
void BM_KnotRasterFill(benchmark::State& state) {
    const int32_t quality = static_cast<int32_t>(state.range(0));
    constexpr int32_t kRaster = 256, kKnots = 21, kStride = 84;
    AudioKnot knots[kKnots];
    std::vector<float> buffer(kRaster / 4 * kStride);
    float t = 0.0f;
    for (auto _ : state) {
        for (AudioKnot& k : knots) {
            k.frames = kRaster;
            k.set(t);
            k.startStep();
        }
        t += 0.001f;
        float* out = buffer.data();
        for (int32_t g = 0; g < 13; ++g) AudioKnotFill(knots[g], out + 4 * g, kRaster / 4, kStride, quality);
        AudioKnotFillPairs(knots[13], knots[14], out + 52, kRaster / 4, kStride, quality);
        AudioKnotFillPairs(knots[15], knots[16], out + 60, kRaster / 4, kStride, quality);
        for (int32_t g = 17; g < kKnots; ++g) AudioKnotFill(knots[g], out + 68 + 4 * (g - 17), kRaster / 4, kStride, quality);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRaster);
}
BENCHMARK(BM_KnotRasterFill)->Arg(10)->Arg(4);

}  // namespace

BENCHMARK_MAIN();
