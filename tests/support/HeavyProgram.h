// The heavy voice program of the benchmarks: everything of the voice at work at once.
#pragma once

#include <utility>

#include "engine/core/AudioParam.h"
#include "engine/mod/ModMatrix.h"
#include "engine/mod/OVSynthParams.h"

using namespace orvo;

namespace {

// A matrix slot's stored values: source, three destinations and their amounts (-1..1).
void routeSlot(AudioParamGroup& g, int32_t slot, int32_t src, const int32_t (&dst)[3], const float (&amount)[3]) {
    // The source number is stored in hundredths: a source numbered 7 would be stored as 0.07. The
    // cast comes before the division, which as an integer division would drop the fraction.
    g.param(ovMatSrcParam(slot)).setValue(static_cast<float>(src) / 100.0f);
    // All three destinations are written on each call, so nothing from an earlier routing of the
    // slot remains. A shorter braced list at the call would fill up with zeros: destination number
    // 0 with amount 0.
    for (int32_t d = 0; d < 3; ++d) {
        g.param(ovMatDstParam(slot, d)).setValue(static_cast<float>(dst[d]) / 100.0f);
        // Maps -1..1 onto the stored 0..1, so that 0.5 means no modulation: -1 gives 0, 0.2 gives
        // 0.6 and 1 gives 1. Nothing is clamped here.
        g.param(ovMatAmountParam(slot, d)).setValue((amount[d] + 1.0f) / 2.0f);
    }
}

// Four oscillators (oscillator 1 a pulse), FM, ring and noise, both filters in series at high
// resonance and both heard, every LFO and envelope at work (the fixed routings and the matrix).
void heavyProgram(AudioParamGroup& g) {
    // These values are in stored form and go to setValue as they stand, unlike the amounts given
    // to routeSlot. Each parameter is listed once, so the order of the pairs does not matter.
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
    // Parameters not listed keep what the group held before, so the resulting load also depends on
    // the program the caller passes in.
    for (const auto& [idx, v] : values) g.param(idx).setValue(v);
    // The table gives LFO 3 and LFO 4 only a rate and a wave; this slot and the next give them
    // their destinations. The amounts here are stored as 0.6, 0.65 and 0.6.
    routeSlot(g, 0, kMatSrcLfo3, {kMatDstOsc3Freq, kMatDstFilt1CutOff, kMatDstPan}, {0.2f, 0.3f, 0.2f});
    routeSlot(g, 1, kMatSrcLfo4, {kMatDstOsc4Freq, kMatDstFilt2CutOff, kMatDstOsc12Mix}, {0.2f, 0.3f, 0.3f});
    // Envelope 4 has only its sustain in the table and gets its destinations here, with amounts
    // stored as 0.55, 0.9 and 0.8.
    routeSlot(g, 2, kMatSrcEnv4, {kMatDstFilt2Reso, kMatDstOsc1Vol, kMatDstNoise}, {0.1f, 0.8f, 0.6f});
    // The small pitch amount 0.05 is stored as 0.525, just above the neutral 0.5.
    routeSlot(g, 3, kMatSrcEnv2, {kMatDstFilt12Pan, kMatDstLfo1Amnt, kMatDstOsc2Freq}, {0.2f, 0.5f, 0.05f});
}

}  // namespace
