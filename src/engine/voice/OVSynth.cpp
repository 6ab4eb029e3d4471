// The synthesizer voice: construction and wiring, the note life cycle and the frequency table.
#include "engine/voice/OVSynth.h"

#include <algorithm>
#include <cmath>

#include "engine/core/AudioParam.h"
#include "engine/core/SaturatingIndex.h"
#include "engine/mod/OVSynthParams.h"

namespace orvo {

namespace {

// Larger calls are rendered in pieces of this many frames (the engine's chunks are 256).
constexpr uint32_t kMaxControlFrames = 8192;

// Frequency factors over two octaves: entry i holds 2 to the power 2i / 100000 - 1, so entry 0 is
// 0.5, entry 50000 is 1 and entry 100000 is 2. The exponent is computed in double and narrowed at
// the end.
struct PmodTable {
    std::unique_ptr<float[]> values{new float[OVSynth::kPmodTableSize]};
    PmodTable() {
        for (int32_t i = 0; i < OVSynth::kPmodTableSize; ++i)
            values[i] = static_cast<float>(std::exp2(2.0 * (i / 100000.0) - 1.0));
    }
};

// Which parameter feeds each input of a module, in the module's input order.
constexpr int32_t kOscInputs[OVSynth::kOscillators][VCO::kInputs] = {
    {kVoiceParamOsc1Pitch, kVoiceParamOsc1Detune, kVoiceParamOsc1FMdummy, kVoiceParamOsc1Volume, kVoiceParamOsc1Wave,
     kVoiceParamOsc1PW},
    {kVoiceParamOsc2Pitch, kVoiceParamOsc2Detune, kVoiceParamOscFM, kVoiceParamOsc2Volume, kVoiceParamOsc2Wave,
     kVoiceParamOsc2PWdummy},
    {kVoiceParamOsc3Pitch, kVoiceParamOsc3Detune, kVoiceParamOsc3FMdummy, kVoiceParamOsc3Volume, kVoiceParamOsc3Wave,
     kVoiceParamOsc3PWdummy},
    {kVoiceParamOsc4Pitch, kVoiceParamOsc4Detune, kVoiceParamOsc4FMdummy, kVoiceParamOsc4Volume, kVoiceParamOsc4Wave,
     kVoiceParamOsc4PWdummy},
};
// The position in a row is the input number passed to setInput, so reordering a row rewires the
// filter.
constexpr int32_t kFilterInputs[OVSynth::kFilters][VCF::kInputs] = {
    {kVoiceParamVcfCutOff, kVoiceParamVcfResonance, kVoiceParamVcfType},
    {kVoiceParamVcf2CutOff, kVoiceParamVcf2Resonance, kVoiceParamVcf2Type},
};

}  // namespace

// Oscillator stores get the full set of sub-tables, LFO stores a single one, in the same order as
// stores 0 to 7 of OVInstrument.
OVSynthWaveSet::OVSynthWaveSet(WaveTablePathFunction path)
    : osc1(OVWaveCount, OVSubTableCount, OVSubTabLength, path),
      osc2(OVWaveCount, OVSubTableCount, OVSubTabLength, path),
      lfo1(OVWaveCount, 1, OVSubTabLength, path),
      lfo2(OVWaveCount, 1, OVSubTabLength, path),
      osc3(OVWaveCount, OVSubTableCount, OVSubTabLength, path),
      osc4(OVWaveCount, OVSubTableCount, OVSubTabLength, path),
      lfo3(OVWaveCount, 1, OVSubTabLength, path),
      lfo4(OVWaveCount, 1, OVSubTabLength, path) {}

const float* OVSynth::pmodTable() {
    // Built on the first call and shared by all voices; the language makes this first
    // initialization happen once even with several threads.
    static const PmodTable table;
    return table.values.get();
}

// s is an offset in octaves, from -1 to 1. One semitone up, s = 1/12, lands on entry 54166 and
// gives about 1.0595; s = 0 gives entry 50000, a factor of 1.
float OVSynth::pitchFactor(float s) { return pmodTable()[toIndex(s * 50000.0f + 50000.0f, kPmodTableSize)]; }

OVSynth::OVSynth(float rate, int16_t numChannels, uint32_t maxBufferFrames, uint32_t rasterFrames,
                 AudioParamGroup* group, const OVSynthWaveStores& stores)
    : osc1(stores.osc1),
      osc2(stores.osc2),
      osc3(stores.osc3),
      osc4(stores.osc4),
      lfo1(stores.lfo1),
      lfo2(stores.lfo2),
      lfo3(stores.lfo3),
      lfo4(stores.lfo4),
      matrix(kOVMatSrcCount, kOVMatDstCount, kOVMatSlots, kOVMatDstPerSlot) {
    ORVO_ASSERT(group != nullptr);
    ORVO_ASSERT(numChannels == 2);
    // The limit on the raster guarantees that the control buffer, capped at the same constant,
    // still holds one whole control step.
    ORVO_ASSERT(rasterFrames > 0 && rasterFrames % 4 == 0 && rasterFrames <= kMaxControlFrames);
    ORVO_ASSERT(rate > 0.0f);
    sampleRate = rate;
    channels = numChannels;
    paramGroup = group;
    busy = false;
    raster = static_cast<int32_t>(rasterFrames);

    // Called for its side effect: the table is built here, so that the first note does not have to
    // compute it while rendering.
    pmodTable();
    osc1.setPulseCapable(true);
    // Comes before the wiring below, which takes the addresses of the group's parameters. The
    // group therefore has to outlive the voice.
    defineOVSynthParamGroup(*group);

    VCO* const oscs[kOscillators] = {&osc1, &osc2, &osc3, &osc4};
    for (int32_t k = 0; k < kOscillators; ++k)
        for (int32_t i = 0; i < VCO::kInputs; ++i) oscs[k]->setInput(i, &group->param(kOscInputs[k][i]));
    VCF* const filters[kFilters] = {&vcf1, &vcf2};
    for (int32_t k = 0; k < kFilters; ++k)
        for (int32_t i = 0; i < VCF::kInputs; ++i) filters[k]->setInput(i, &group->param(kFilterInputs[k][i]));

    // Room for the largest chunk (and at least one control step), zeroed so that nothing ever
    // reads an unwritten value.
    const uint32_t frames = std::min(std::max(maxBufferFrames, rasterFrames), kMaxControlFrames);
    // Rounds up to a multiple of 4: 254 becomes 256, while 256 stays 256.
    capacityFrames = static_cast<int32_t>((frames + 3u) & ~3u);
    control = makeZeroedArray<float>(static_cast<size_t>(capacityFrames / voicectl::kBlockFrames) * voicectl::kBlockFloats);
    for (AudioKnot& k : knots) k = AudioKnot{false, 0.0f, 0.0f, static_cast<float>(raster)};

    // Control steps per second, the rate the LFOs and envelopes run at; 48000 Hz with a raster of
    // 64 gives 750.
    controlRate = sampleRate / static_cast<float>(raster);

    // A source's index is its position here. The matrix is given addresses of this voice's own
    // members, so it can see their current values without another copy step.
    const float* const sources[kOVMatSrcCount] = {
        &lfo1.output, &lfo2.output, &lfo3.output, &lfo4.output, &env1.output, &env2.output,
        &env3.output, &env4.output, &keyTrack,    &velocity,    &expression,
    };
    defineOVMatrix(matrix, sources);
}

OVSynth::~OVSynth() = default;

// Sets the starting ratio to the target frequency and the factor per control step. When it
// declines, both keep their values, which is why init sets them to 1 first.
void OVSynth::startGlide(float f0, float f) {
    const float g = p(kVoiceParamGlide);
    const float g2 = g * g;
    // Written as a negation so that a NaN frequency or glide value also ends here.
    if (!(f0 > 0.0f && g2 > 0.0f)) return;
    // From f0 to f in 2 G^2 seconds, exponentially in frequency.
    const float ratio = f0 / f;
    // For 220 to 440 Hz with G = 0.5 the glide lasts 0.5 seconds. At 48000 Hz and a raster of 64
    // that is 375 steps, so the factor is 2 to the power 1/375 and carries the ratio from 0.5 to
    // 1.
    const float factor = std::exp2(std::log2(f / f0) * static_cast<float>(raster) / (2.0f * g2 * sampleRate));
    // A frequency of 0 or beyond the float range gives no glide rather than a ratio that never ends.
    if (std::isfinite(ratio) && ratio > 0.0f && std::isfinite(factor) && factor > 0.0f) {
        glideRatio = ratio;
        glideFactor = factor;
    }
}

void OVSynth::init(float f, int32_t k, float f0, int32_t key0, float vel, float notePan, int64_t time) {
    NoteGenerator::init(f, k, f0, key0, vel, notePan, time);
    started = true;
    frameCounter = 0;
    stepFramesDone = 0;

    // The first render call of the note applies every parameter.
    for (int32_t i = 0; i < paramGroup->getNumParams(); ++i) paramGroup->param(i).setChanged();

    keyTrack = f / sampleRate;
    glideRatio = 1.0f;
    glideFactor = 1.0f;
    startGlide(f0, f);

    // The parameter's range 0 to 1 maps to 1/12 to 1, that is one to twelve twelfths.
    bendRange = (p(kVoiceParamPitchBendInterval) * 11.0f + 1.0f) / 12.0f;
    // Centred on 0.5: a pitch parameter of 0.5 gives 0.5 whatever the range, and a pitch of 1 with
    // the smallest range gives about 0.542.
    bend.start(bendRange * (p(kVoiceParamPitch) - 0.5f) + 0.5f);
    cutoff1.start(p(kVoiceParamVcfCutOff));
    cutoff2.start(p(kVoiceParamVcf2CutOff));

    osc1.init(sampleRate, f, vel);
    osc2.init(sampleRate, f, vel);
    osc3.init(sampleRate, f, vel);
    osc4.init(sampleRate, f, vel);
    vcf1.init(sampleRate, f, vel);
    vcf2.init(sampleRate, f, vel);

    // With sync on, the LFO's phase is that of a cycle running since time 0 (in control steps,
    // in double so that it stays exact after days of running).
    const double steps = static_cast<double>(time) / static_cast<double>(raster);
    // A value of exactly 0.5 counts as off and gives a start time of 0.
    const auto syncTime = [&](int32_t syncParam) { return p(syncParam) > 0.5f ? steps : 0.0; };
    lfo1.init(controlRate, p(kVoiceParamLfo1Frequence), p(kVoiceParamLfo1Wave), p(kVoiceParamLfo1Delay),
              syncTime(kVoiceParamLfo1Sync));
    lfo2.init(controlRate, p(kVoiceParamLfo2Frequence), p(kVoiceParamLfo2Wave), p(kVoiceParamLfo2Delay), 0.0);
    lfo3.init(controlRate, p(kVoiceParamLfo3Frequence), p(kVoiceParamLfo3Wave), p(kVoiceParamLfo3Delay),
              syncTime(kVoiceParamLfo3Sync));
    lfo4.init(controlRate, p(kVoiceParamLfo4Frequence), p(kVoiceParamLfo4Wave), p(kVoiceParamLfo4Delay),
              syncTime(kVoiceParamLfo4Sync));

    // Velocity scales the attack setting down: a setting of 0.8 with velocity 1 and an amount of
    // 0.5 becomes 0.4. Envelope 3 works the same way, while 2 and 4 ignore velocity here.
    env1.init(controlRate, p(kVoiceParamEnv1Attack) * (1.0f - vel * p(kVoiceParamEnv1VeloAttack)),
              p(kVoiceParamEnv1Decay), p(kVoiceParamEnv1Sustain), p(kVoiceParamEnv1Release), p(kVoiceParamEnv1Slope));
    env2.init(controlRate, p(kVoiceParamEnv2Attack), p(kVoiceParamEnv2Decay), p(kVoiceParamEnv2Sustain),
              p(kVoiceParamEnv2Release), p(kVoiceParamEnv2Slope));
    env3.init(controlRate, p(kVoiceParamEnv3Attack) * (1.0f - vel * p(kVoiceParamEnv3VeloAttack)),
              p(kVoiceParamEnv3Decay), p(kVoiceParamEnv3Sustain), p(kVoiceParamEnv3Release), p(kVoiceParamEnv3Slope));
    env4.init(controlRate, p(kVoiceParamEnv4Attack), p(kVoiceParamEnv4Decay), p(kVoiceParamEnv4Sustain),
              p(kVoiceParamEnv4Release), p(kVoiceParamEnv4Slope));

    noiseSeed = static_cast<uint32_t>(time);  // the low 32 bits
    for (AudioKnot& kn : knots) kn.jump = true;
}

// Retunes a sounding note: envelopes, LFOs and the frame counter are left alone, so the sound
// carries on without a new attack. The old frequency and key have to be saved before they are
// overwritten. A new glide starts from the previous target frequency, even if an earlier glide had
// not reached it.
void OVSynth::update(float f, int32_t k, float vel) {
    glideStartFrequency = frequency;
    slideKey = key;
    frequency = f;
    key = k;
    velocity = vel;
    keyTrack = f / sampleRate;
    startGlide(glideStartFrequency, f);
    osc1.update(f, vel);
    osc2.update(f, vel);
    osc3.update(f, vel);
    osc4.update(f, vel);
    vcf1.update(f, vel);
    vcf2.update(f, vel);
}

// Puts all four envelopes into release together, although envelope 1 alone decides when the note
// is over.
void OVSynth::startOffPhase() {
    env1.startOffPhase();
    env2.startOffPhase();
    env3.startOffPhase();
    env4.startOffPhase();
}

// AudioVoice::calc asks this after rendering the release and then ends the note, so a longer
// release on envelopes 2 to 4 is cut off when envelope 1 finishes.
bool OVSynth::offPhaseFinished() const { return env1.offPhaseFinished(); }

// Numbers start at 1, as in the parameter names, hence the n - 1 below; the other three getters
// count the same way.
const VCO& OVSynth::getOscillator(int32_t n) const {
    ORVO_ASSERT(n >= 1 && n <= kOscillators);
    const VCO* const oscs[kOscillators] = {&osc1, &osc2, &osc3, &osc4};
    return *oscs[n - 1];
}

const VCF& OVSynth::getFilter(int32_t n) const {
    ORVO_ASSERT(n >= 1 && n <= kFilters);
    return n == 1 ? vcf1 : vcf2;
}

const ADSREnvelope& OVSynth::getEnvelope(int32_t n) const {
    ORVO_ASSERT(n >= 1 && n <= kEnvelopes);
    const ADSREnvelope* const envs[kEnvelopes] = {&env1, &env2, &env3, &env4};
    return *envs[n - 1];
}

const LFO& OVSynth::getLFO(int32_t n) const {
    ORVO_ASSERT(n >= 1 && n <= kLFOs);
    const LFO* const lfos[kLFOs] = {&lfo1, &lfo2, &lfo3, &lfo4};
    return *lfos[n - 1];
}

}  // namespace orvo
