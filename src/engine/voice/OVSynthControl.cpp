// The synthesizer voice's render call: parameter changes, the control step once per raster, the
// control buffer and the hand-over to the block renderer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/core/AudioParam.h"
#include "engine/core/SaturatingIndex.h"
#include "engine/voice/OVSynth.h"
#include "engine/mod/OVSynthParams.h"

namespace orvo {

namespace {

// The level curve of mixes and pans: 2x - x^2 (0 at 0, 1 at 1, 0.75 at 0.5).
inline float shape(float x) { return 2.0f * x - x * x; }
// x limited to lo..hi; NaN gives lo.
inline float clampTo(float x, float lo, float hi) { return x > lo ? (x < hi ? x : hi) : lo; }
// A NaN becomes 0 here as well, so a mix, pan or cutoff sum that went wrong stays inside 0..1.
inline float clamp01(float x) { return clampTo(x, 0.0f, 1.0f); }
// The controls the renderer reads are finite: anything else becomes 0 (silence, no motion).
inline float finiteOr0(float x) { return std::isfinite(x) ? x : 0.0f; }
// Copies the representation, so comparing two results is stricter than comparing floats: +0 and -0
// differ, and a NaN equals itself when its bits match.
inline uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The bend ramp glides over the time since its previous change, at most 0.1 s (frames at 44,100 Hz).
constexpr int64_t kBendMaxElapsed = 4410;
// Oscillator 2's FM deviation at full amount, in Hz.
constexpr float kFMDeviation = 11000.0f;
// Scales the renderer's 32-bit signed noise integers to -1..1 (about 2^-31).
constexpr float kNoiseScale = 4.6566e-10f;

// Where each knot of a single value goes in a block record (the filter pairs are written apart).
struct KnotPlace {
    OVKnot knot;
    // Counted in floats from the start of a block record; writeControls adds it to the address of
    // the first block.
    int32_t offset;
};
constexpr KnotPlace kSinglePlaces[] = {
    {kKnotPulseOffset, voicectl::kPulseOffset},     {kKnotPulseCorrection, voicectl::kPulseCorrection},
    {kKnotOsc1Increment, voicectl::kOsc1Increment}, {kKnotFMDepth, voicectl::kFMDepth},
    {kKnotOsc2Increment, voicectl::kOsc2Increment}, {kKnotRingLevel, voicectl::kRingLevel},
    {kKnotOsc1Level, voicectl::kOsc1Level},         {kKnotOsc2Level, voicectl::kOsc2Level},
    {kKnotNoiseLevel, voicectl::kNoiseLevel},       {kKnotOsc3Increment, voicectl::kOsc3Increment},
    {kKnotOsc4Increment, voicectl::kOsc4Increment}, {kKnotOsc3Level, voicectl::kOsc3Level},
    {kKnotOsc4Level, voicectl::kOsc4Level},         {kKnotFilter1Weight, voicectl::kFilter1Weight},
    {kKnotFilter2Weight, voicectl::kFilter2Weight}, {kKnotLeftGain, voicectl::kLeftGain},
    {kKnotRightGain, voicectl::kRightGain},
};
// 17 single places plus the G and R values of two filters make 21. Only the number is checked, so
// a knot listed twice in place of another would still compile.
static_assert(std::size(kSinglePlaces) + 4 == kOVKnotCount, "every knot has its place in the block record");

}  // namespace

// Applies the parameters once, then cuts the call into pieces that fit the control buffer. Control
// step progress lives in stepFramesDone, not in the pieces, so a cut inside a step does not
// restart it.
void OVSynth::calcOnOff(float* out, uint32_t frames, bool off, int32_t quality) {
    // Whole blocks only; a generator that never started a note has nothing to play.
    const uint32_t total = frames & ~3u;
    // A request of 1 to 3 frames rounds down to 0 and also leaves here, before any parameter is
    // applied or the frame counter moves.
    if (!started || total == 0) return;
    applyChanges(off);
    for (uint32_t done = 0; done < total;) {
        const uint32_t piece = std::min(total - done, static_cast<uint32_t>(capacityFrames));
        // The output is stereo, hence two floats for each frame already done.
        renderPiece(out + static_cast<size_t>(2) * done, static_cast<int32_t>(piece), off, quality);
        done += piece;
    }
    // Advanced only after rendering: applyChanges stamps ramp changes with the counter, which
    // there still means the first frame of this call.
    frameCounter += total;
}

// Must run before the control steps of a call: it sets the FM base, the volumes of oscillators 3
// and 4, and the filter types and mode that controlStep and renderPiece read without checking for
// changes.
void OVSynth::applyChanges(bool off) {
    // Each module recomputes only when its own inputs changed.
    osc1.applyChangedInputs();
    osc2.applyChangedInputs();
    osc3.applyChangedInputs();
    osc4.applyChangedInputs();
    vcf1.applyChangedInputs();
    vcf2.applyChangedInputs();

    // Sets the plain frequency without matrix modulation. controlStep advances the LFO before it
    // updates it, so without this call a changed frequency or wave would reach the LFO one step
    // late.
    const auto lfoUpdate = [&](LFO& lfo, int32_t freq, int32_t wave) {
        if (changed(freq) || changed(wave)) lfo.update(controlRate, p(freq), p(wave));
    };
    lfoUpdate(lfo1, kVoiceParamLfo1Frequence, kVoiceParamLfo1Wave);
    lfoUpdate(lfo2, kVoiceParamLfo2Frequence, kVoiceParamLfo2Wave);
    lfoUpdate(lfo3, kVoiceParamLfo3Frequence, kVoiceParamLfo3Wave);
    lfoUpdate(lfo4, kVoiceParamLfo4Frequence, kVoiceParamLfo4Wave);

    // Sustain and release changes are passed on only while the note is held; turning those
    // parameters during the release does not reach the envelopes from here.
    if (!off) {
        const auto envUpdate = [&](ADSREnvelope& env, int32_t sustain, int32_t release) {
            if (changed(sustain) || changed(release)) env.update(controlRate, p(sustain), p(release));
        };
        envUpdate(env1, kVoiceParamEnv1Sustain, kVoiceParamEnv1Release);
        envUpdate(env2, kVoiceParamEnv2Sustain, kVoiceParamEnv2Release);
        envUpdate(env3, kVoiceParamEnv3Sustain, kVoiceParamEnv3Release);
        envUpdate(env4, kVoiceParamEnv4Sustain, kVoiceParamEnv4Release);
    }

    loadOVMatrixSlots(matrix, *paramGroup);
    expression = p(kVoiceParamExpression);

    // A change glides over the time since the previous one: the rate at which a controller sends.
    if (changed(kVoiceParamPitch))
        bend.change(bendRange * (p(kVoiceParamPitch) - 0.5f) + 0.5f, frameCounter, kBendMaxElapsed, raster);
    if (changed(kVoiceParamVcfCutOff)) cutoff1.change(p(kVoiceParamVcfCutOff), frameCounter, -1, raster);
    if (changed(kVoiceParamVcf2CutOff)) cutoff2.change(p(kVoiceParamVcf2CutOff), frameCounter, -1, raster);

    const float fm = p(kVoiceParamOscFM);
    // The amount is squared: 0.5 gives 0.25, a deviation of 2750 Hz. Multiplying by the table
    // length and dividing by the sample rate turns Hz into table samples per frame, the unit of
    // the oscillator increments.
    fmBase = fm * fm * osc2.getVars()[VCO::kVarLength] * kFMDeviation / sampleRate;
    // The switch counts as on above 0.1. Velocity is multiplied in here, once per call, so
    // controlStep must not apply it again for oscillators 3 and 4.
    osc3Volume = p(kVoiceParamOsc3OnOff) > 0.1f ? velocity * p(kVoiceParamOsc3Volume) : 0.0f;
    osc4Volume = p(kVoiceParamOsc4OnOff) > 0.1f ? velocity * p(kVoiceParamOsc4Volume) : 0.0f;
    filter1Type = vcf1.getType();
    filter2Type = vcf2.getType();
    // Stored values 0, 0.5 and 1 become 0.01, 1.01 and 2.01, so modes 0, 1 and 2. The added 0.01
    // keeps a value stored just below 0.5, such as 0.499, from dropping to mode 0.
    filterMode = static_cast<VoiceFilterMode>(
        toIndex(p(kVoiceParamFilterMode) * 2.0f + 0.01f, kVoiceFilterModeCount));
}

// The order matters: sources advance first, the matrix then reads and scales them, and only after
// that are the targets computed. It must run once per raster frames, since each call moves the
// envelopes, LFOs, glide and ramps on by one step.
void OVSynth::controlStep(bool off) {
    // Envelopes and LFOs.
    if (off) {
        env1.calcOff();
        env2.calcOff();
        env3.calcOff();
        env4.calcOff();
    } else {
        env1.calcOn();
        env2.calcOn();
        env3.calcOn();
        env4.calcOn();
    }
    // The LFOs take the same call whether the note is held or released, so the release does not
    // change how they run.
    lfo1.calcOff();
    lfo2.calcOff();
    lfo3.calcOff();
    lfo4.calcOff();
    // Expression scales LFO 2 as far as the key modulation asks: at amount 1 the factor is the
    // expression itself, at 0 it is 1, and expression 0.25 with amount 0.5 gives 0.625. It comes
    // before the matrix so that the matrix sees the scaled value.
    lfo2.output *= 1.0f - (1.0f - expression) * p(kVoiceParamLfo2Keymod);

    // The matrix, the amount destinations scale the sources, and the matrix again with them.
    matrix.calc();
    // The outputs are scaled in place, so the second matrix pass and every direct use below see
    // the same scaled source.
    env1.output *= matrix.value(kMatDstEnv1Amnt);
    env2.output *= matrix.value(kMatDstEnv2Amnt);
    env3.output *= matrix.value(kMatDstEnv3Amnt);
    env4.output *= matrix.value(kMatDstEnv4Amnt);
    lfo1.output *= matrix.value(kMatDstLfo1Amnt);
    lfo2.output *= matrix.value(kMatDstLfo2Amnt);
    lfo3.output *= matrix.value(kMatDstLfo3Amnt);
    lfo4.output *= matrix.value(kMatDstLfo4Amnt);
    // The amounts found in this second pass are not applied to the sources again, so a source that
    // modulates an amount acts on it once per step.
    matrix.calc();
    const auto d = [&](OVMatDst idx) { return matrix.value(idx); };
    // This step's LFO outputs are already taken, so the modulated frequencies set here act from
    // the next control step on.
    lfo1.update(controlRate, p(kVoiceParamLfo1Frequence) * (1.0f + d(kMatDstLfo1Freq)), p(kVoiceParamLfo1Wave));
    lfo2.update(controlRate, p(kVoiceParamLfo2Frequence) * (1.0f + d(kMatDstLfo2Freq)), p(kVoiceParamLfo2Wave));
    lfo3.update(controlRate, p(kVoiceParamLfo3Frequence) * (1.0f + d(kMatDstLfo3Freq)), p(kVoiceParamLfo3Wave));
    lfo4.update(controlRate, p(kVoiceParamLfo4Frequence) * (1.0f + d(kMatDstLfo4Freq)), p(kVoiceParamLfo4Wave));

    const float lfo1v = lfo1.output, lfo2v = lfo2.output;
    const float env1v = env1.output, env2v = env2.output, env3v = env3.output;
    const float vel = velocity, kt = keyTrack, sr = sampleRate;
    float target[kOVKnotCount];

    // Pitch: glide, bend, then each oscillator's increment in table samples per frame.
    glideRatio *= glideFactor;
    // The glide ends when the ratio reaches or passes 1 from either side, and is then set to
    // exactly 1 so that no rounding error detunes the note. A start at 0.5 with a factor of 1.01
    // ends after 70 steps. Without a glide both values are 1 and stay there.
    if ((glideFactor >= 1.0f && glideRatio >= 1.0f) || (glideFactor < 1.0f && glideRatio <= 1.0f)) {
        glideRatio = 1.0f;
        glideFactor = 1.0f;
    }
    const float* pmod = pmodTable();
    // A bend value of 0.5 gives index 50000 and the factor 1. A full upward bend with a range of
    // 0.25 octaves settles at 0.625, index 62500, which is 2^0.25 or about 1.19. F also carries
    // the glide and applies to all four oscillators.
    const float F = glideRatio * pmod[toIndex(bend.step() * 100000.0f, kPmodTableSize)];
    const float L1 = osc1.getVars()[VCO::kVarLength], L2 = osc2.getVars()[VCO::kVarLength];
    const float L3 = osc3.getVars()[VCO::kVarLength], L4 = osc4.getVars()[VCO::kVarLength];
    // The amount is squared, so 0.5 moves the pitch by at most a quarter octave for an LFO value
    // of 1. Despite the parameter's name, the factor goes into the increments of all four
    // oscillators.
    const float lfo2Pitch = pitchFactor(p(kVoiceParamLfo2Osc12Mod) * p(kVoiceParamLfo2Osc12Mod) * lfo2v);
    const float lfo1Osc1 = p(kVoiceParamLfo1Osc1Mod), lfo1Osc2 = p(kVoiceParamLfo1Osc2Mod);
    const float env3Osc1 = p(kVoiceParamEnv3Osc1Mod), env3Osc2 = p(kVoiceParamEnv3Osc2Mod);
    // Multiplying factors adds octaves. Each pitchFactor is limited to one octave up or down on
    // its own, so the sources together can move the pitch further than one octave. The base
    // increment is frequency times table length over sample rate: 441 Hz at 44,100 Hz with 1000
    // samples gives 10 per frame.
    target[kKnotOsc1Increment] = pitchFactor(lfo1Osc1 * lfo1Osc1 * lfo1v) * (osc1.getOscFrequency() * L1 / sr * F) *
                                 lfo2Pitch * pitchFactor(env3Osc1 * env3Osc1 * env3v) *
                                 pitchFactor(d(kMatDstOsc1Freq));
    target[kKnotOsc2Increment] = pitchFactor(lfo1Osc2 * lfo1Osc2 * lfo1v) * (osc2.getOscFrequency() * L2 / sr * F) *
                                 lfo2Pitch * pitchFactor(env3Osc2 * env3Osc2 * env3v) *
                                 pitchFactor(d(kMatDstOsc2Freq));
    // Oscillators 3 and 4 follow LFO 2 and the matrix, but not LFO 1 or envelope 3.
    target[kKnotOsc3Increment] = lfo2Pitch * (osc3.getOscFrequency() * L3 / sr * F) * pitchFactor(d(kMatDstOsc3Freq));
    target[kKnotOsc4Increment] = (osc4.getOscFrequency() * L4 / sr * F) * lfo2Pitch * pitchFactor(d(kMatDstOsc4Freq));

    // Pulse width.
    const float W = clampTo(lfo1v * p(kVoiceParamLfo1PW1Mod) + p(kVoiceParamOsc1PW) + d(kMatDstOsc1PWM), 0.02f, 0.98f);
    target[kKnotPulseOffset] = L1 * W;
    // A width of 0.5 gives 0, and the limits 0.02 and 0.98 give -0.96 and 0.96.
    target[kKnotPulseCorrection] = 2.0f * W - 1.0f;

    // FM, noise, ring and the oscillator mix.
    target[kKnotFMDepth] = d(kMatDstOsc12FM) * fmBase * (lfo2v * p(kVoiceParamLfo2FMMod) + 1.0f) *
                           (1.0f - p(kVoiceParamEnv3FMMod) * (1.0f - env3v));
    const float v = p(kVoiceParamNoiseVol);
    // kNoiseScale belongs to the level because the renderer's noise is in integers. In the
    // envelope term an amount of 0 gives 1, and an amount of 1 leaves envelope 3 itself as the
    // factor.
    target[kKnotNoiseLevel] = vel * shape(v) * kNoiseScale *
                              (d(kMatDstNoise) * (lfo2v * p(kVoiceParamLfo2NoiseMod) + 1.0f) *
                               (1.0f - p(kVoiceParamEnv3NoiseMod) * (1.0f - env3v))) *
                              0.5f;
    const float H = d(kMatDstOsc12Ring) * p(kVoiceParamOscRing) * (lfo2v * p(kVoiceParamLfo2RingMod) + 1.0f) *
                    (1.0f - (1.0f - env3v) * p(kVoiceParamEnv3RingMod));
    target[kKnotRingLevel] = shape(H) * vel * 0.5f;
    // 0 is oscillator 1 alone, 1 is oscillator 2 alone. The limit keeps both 1 - M and M from
    // going negative, which would invert an oscillator.
    const float M = clamp01(p(kVoiceParamOscMix) + lfo2v * 0.5f * p(kVoiceParamLfo2OscMixMod) + d(kMatDstOsc12Mix));
    // Ring and noise take level away from oscillators 1 and 2: either at 1 silences them, and a
    // ring amount of 0.5 leaves 0.75 of their level. Oscillators 3 and 4 are not affected.
    const float B = shape(1.0f - H) * shape(1.0f - v) * vel;
    const float vol1 = d(kMatDstOsc1Vol), vol2 = d(kMatDstOsc2Vol), vol3 = d(kMatDstOsc3Vol), vol4 = d(kMatDstOsc4Vol);
    // The matrix volume is squared, so 0.5 gives a quarter of the level, while the mix itself
    // fades linearly.
    target[kKnotOsc1Level] = B * (vol1 * vol1) * (1.0f - M) * 0.5f;
    target[kKnotOsc2Level] = B * (vol2 * vol2) * M * 0.5f;
    target[kKnotOsc3Level] = (vol3 * vol3) * osc3Volume * 0.5f;
    target[kKnotOsc4Level] = (vol4 * vol4) * osc4Volume * 0.5f;

    // Amplifier and pan: the level is the square of the product; o = 1 is fully left.
    const float A = env1v * (lfo1v * p(kVoiceParamLfo1AmpMod) + 1.0f) * p(kVoiceParamSynthVolume) * d(kMatDstVolume);
    // LFO 1 scales only the voice's own pan, not the parameter or the matrix part. With the
    // parameter and the voice's pan both at 0.5 and no modulation, o is 0.5 and each side gets
    // 0.75 of the level.
    const float o = clamp01(0.5f - p(kVoiceParamSynthPan) + pan * (lfo1v * p(kVoiceParamLfo1PanMod) + 1.0f) -
                            d(kMatDstPan));
    // Squaring also removes the sign, so a product driven below 0 by modulation still gives a
    // positive gain. A of 0.5 in the centre gives 0.25 * 0.75 = 0.1875.
    target[kKnotLeftGain] = A * A * shape(o);
    target[kKnotRightGain] = A * A * shape(1.0f - o);

    // Filter 1.
    const float lfoCutoff = (lfo2v * p(kVoiceParamLfo2CutOffMod) + lfo1v * p(kVoiceParamLfo1CutOffMod)) * 0.5f;
    // Stepped once and kept, because filter 2 may use the same value; a second step call would
    // advance the ramp twice in one control step.
    const float c1 = cutoff1.step();
    // The envelope amount works both ways around 0.5: 0.75 opens the filter by half the envelope,
    // 0.25 closes it by half. Full key tracking of 440 Hz at 44,100 Hz adds about 0.1.
    const float C1 = clamp01(lfoCutoff + vel * 0.5f * p(kVoiceParamVcfVelocity) + p(kVoiceParamVcfKeytrack) * kt * 10.0f +
                             c1 + env2v * (2.0f * p(kVoiceParamVcfEnvelope) - 1.0f) + d(kMatDstFilt1CutOff));
    const float R1 = clamp01(d(kMatDstFilt1Reso) + p(kVoiceParamVcfResonance));
    vcf1.coefficients(C1, R1, target[kKnotFilter1G], target[kKnotFilter1R]);

    // Filter 2, optionally following filter 1's base cutoff at an offset.
    float c2 = cutoff2.step();
    // An offset of 0.5 means the same base as filter 1, and 0.6 lies 0.1 above it. Only the base
    // is followed; filter 1's velocity, key tracking and envelope amounts do not carry over.
    // Filter 2's own ramp has been stepped anyway, so it keeps its timing while sync is on.
    if (ovCutoffSyncOn(p(kVoiceParamCutoffSync))) c2 = p(kVoiceParamCutoffDelta) - 0.5f + c1;
    // Built like filter 1's sum, with envelope 3 as an additional source whose amount is also
    // neutral at 0.5.
    const float C2 = clamp01(lfoCutoff + kt * 10.0f * p(kVoiceParamVcf2Keytrack) + vel * 0.5f * p(kVoiceParamVcf2Velocity) +
                             c2 + env2v * (2.0f * p(kVoiceParamVcf2Envelope) - 1.0f) +
                             (2.0f * p(kVoiceParamVcf2Envelope3) - 1.0f) * env3v + d(kMatDstFilt2CutOff));
    const float R2 = clamp01(d(kMatDstFilt2Reso) + p(kVoiceParamVcf2Resonance));
    vcf2.coefficients(C2, R2, target[kKnotFilter2G], target[kKnotFilter2R]);

    // Filter balance.
    const float m = clamp01(d(kMatDstFilt12Pan) + p(kVoiceParamFilterPan));
    // At an even balance each filter has the weight 0.75, not 0.5; at either end one filter has 1
    // and the other 0.
    target[kKnotFilter1Weight] = shape(1.0f - m);
    target[kKnotFilter2Weight] = shape(m);

    // The new targets, and every knot's ramp across the step.
    for (int32_t k = 0; k < kOVKnotCount; ++k) {
        // The target array starts uninitialised, so a new knot needs its value assigned above
        // before this loop reads it. The value is set before startStep so that the ramp leads to
        // this step's target.
        knots[k].set(finiteOr0(target[k]));
        knots[k].startStep();
    }
}

bool OVSynth::columnHolds(int32_t k, float v, int32_t block, int32_t blocks) const {
    const ConstColumn& c = columns[k];
    // The whole requested range must lie inside the known one: with blocks 0 to 64 known, 32
    // blocks from block 32 pass, but 32 blocks from block 48 do not.
    return c.valid && c.bits == bitsOf(v) && c.from <= block && block + blocks <= c.to;
}

void OVSynth::noteColumn(int32_t k, bool constant, const float* written, int32_t block, int32_t blocks) {
    ConstColumn& c = columns[k];
    if (!constant) {
        // The column is forgotten as a whole, even where the ramp did not write, because only one
        // range is kept for each knot.
        c.valid = false;
        return;
    }
    // The bits come from the buffer rather than from the computed value, so the record matches
    // what the renderer will read.
    const uint32_t bits = bitsOf(*written);
    // Ranges of the same value are joined when they overlap or touch: 0 to 64 followed by 64 to
    // 128 becomes 0 to 128. Joining across a gap would claim blocks that hold something else.
    if (c.valid && c.bits == bits && block <= c.to && c.from <= block + blocks) {
        c.from = std::min(c.from, block);
        c.to = std::max(c.to, block + blocks);
    } else {
        c = ConstColumn{true, bits, block, block + blocks};
    }
}

// Writes one stretch of a control step. Both block and frames must stay on whole blocks, and a
// step split between calls comes here once for each part, with the knots carrying their progress
// across.
void OVSynth::writeControls(int32_t block, int32_t frames, int32_t quality) {
    constexpr int32_t kStride = voicectl::kBlockFloats;
    float* base = control.get() + static_cast<size_t>(block) * kStride;
    const int32_t blocks = frames / voicectl::kBlockFrames;
    const bool ramp = quality >= kKnotRampQuality;

    // A knot that does not move in this step writes one value into every frame: start + 0
    // when ramping (the writers' formula with a zero increment), its held value otherwise.
    for (const KnotPlace& place : kSinglePlaces) {
        AudioKnot& k = knots[place.knot];
        const bool constant = !ramp || k.increment == 0.0f;
        const float v = ramp ? k.start + k.increment : k.value;
        if (constant && columnHolds(place.knot, v, block, blocks)) {
            // A skipped write must still move the knot on as the fill would have done, or the next
            // part of the step would continue from the wrong position. Held values have no
            // progress to record.
            if (ramp) {
                k.value = v;
                k.done += frames;
            }
            continue;
        }
        AudioKnotFill(k, base + place.offset, blocks, kStride, quality);
        // Has to follow the fill, since it reads the first value just written.
        noteColumn(place.knot, constant, base + place.offset, block, blocks);
    }

    const auto pair = [&](OVKnot ga, OVKnot rb, int32_t offset) {
        AudioKnot &a = knots[ga], &b = knots[rb];
        const bool constant = !ramp || (a.increment == 0.0f && b.increment == 0.0f);
        // Adding 0.0f turns a held -0 into +0, which matters because columnHolds compares bits.
        const float va = ramp ? a.start + a.increment : a.value + 0.0f;
        const float vb = ramp ? b.start + b.increment : b.value + 0.0f;
        // The two values of a pair are written together, so the write is skipped only when both
        // columns already hold theirs.
        if (constant && columnHolds(ga, va, block, blocks) && columnHolds(rb, vb, block, blocks)) {
            if (ramp) {
                a.value = va, b.value = vb;
                a.done += frames, b.done += frames;
            }
            return;
        }
        AudioKnotFillPairs(a, b, base + offset, blocks, kStride, quality);
        noteColumn(ga, constant, base + offset, block, blocks);
        // The second value of the pair lies one float after the first, hence the offset plus 1.
        noteColumn(rb, constant, base + offset + 1, block, blocks);
    };
    pair(kKnotFilter1G, kKnotFilter1R, voicectl::kFilter1Coefficients);
    pair(kKnotFilter2G, kKnotFilter2R, voicectl::kFilter2Coefficients);
}

void OVSynth::renderPiece(float* out, int32_t frames, bool off, int32_t quality) {
    // The control steps, the first one possibly the rest of a step that the previous call began.
    for (int32_t f = 0; f < frames;) {
        if (stepFramesDone == 0) controlStep(off);
        // With a raster of 256, 128 frames of a step already written and a piece of 512, the loop
        // writes 128, 256 and 128 frames. It computes two new steps and leaves the last one half
        // written.
        const int32_t n = std::min(raster - stepFramesDone, frames - f);
        // Each piece fills the buffer from block 0 again, which is why constant columns from
        // earlier calls can be reused.
        writeControls(f / voicectl::kBlockFrames, n, quality);
        stepFramesDone += n;
        if (stepFramesDone >= raster) stepFramesDone = 0;
        f += n;
    }

    // The renderer works on state taken from the modules, so the order is begin, render, end. All
    // controls of the piece must be written before render reads them.
    VoiceRenderer r;
    r.osc1 = osc1.beginRender();
    r.osc2 = osc2.beginRender();
    r.osc3 = osc3.beginRender();
    r.osc4 = osc4.beginRender();
    r.osc1Pulse = osc1.isPulseMode();
    r.filter1 = vcf1.beginRender();
    r.filter2 = vcf2.beginRender();
    r.filter1Type = filter1Type;
    r.filter2Type = filter2Type;
    r.filterMode = filterMode;
    r.noiseSeed = noiseSeed;
    r.render(out, frames / voicectl::kBlockFrames, control.get());
    // Hands the state reached by the renderer back to the modules, so that the next piece
    // continues from there.
    osc1.endRender(r.osc1);
    osc2.endRender(r.osc2);
    osc3.endRender(r.osc3);
    osc4.endRender(r.osc4);
    vcf1.endRender(r.filter1);
    vcf2.endRender(r.filter2);
    // Keeps the noise sequence running; otherwise every piece would start again from the same
    // seed.
    noiseSeed = r.noiseSeed;
}

}  // namespace orvo
