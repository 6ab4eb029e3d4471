// The synthesizer voice: the note generator that plays one note of the synthesizer instrument.
//
// How it works: an OVSynth owns one voice's modules (four oscillators, two filters, four
// envelopes, four LFOs, the modulation matrix and 21 control ramps) and wires them to the
// instrument's shared group of 142 voice parameters. init starts a note (every parameter is
// marked changed, so the first render call applies them all), update retunes it legato,
// startOffPhase releases it. A render call (calcOnOff) first applies the changed parameters,
// then runs one control step per raster frames: the envelopes, LFOs and the matrix step, and all
// parameters and modulations become 21 control values (gains, levels, phase increments, filter
// coefficients), each ramped linearly across the step by its knot and written frame by frame
// into the control buffer. Last, the block renderer (VoiceRenderer) turns the control buffer
// into sound and adds it to the voice's buffer.
//
// A call may end inside a control step (the engine's cancel fade renders 128 frames at a raster
// of 256): the step's remaining frames are written at the start of the next call, so the control
// rate never drifts and the renderer reads only values written for the frames it renders.
//
// Parameter values are used as stored, whatever they are: every conversion to an index is
// limited to its table, every control value that is not finite becomes 0, and the renderer
// never adds a value that is not finite, so a program with absurd values renders finite sound
// (or silence) and never stops the program.
//
// The class tables: the frequency factors (pmodTable, here) and the filter coefficient tables
// (VCFTables), each built once per process before the first voice renders.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/mod/ADSR.h"
#include "engine/core/AudioParam.h"
#include "engine/core/AudioGenerator.h"
#include "engine/mod/ControlRamp.h"
#include "engine/mod/LFO.h"
#include "engine/mod/ModMatrix.h"
#include "engine/dsp/VCF.h"
#include "engine/dsp/VCO.h"
#include "engine/voice/VoiceRenderer.h"
#include "engine/dsp/WaveTable.h"
#include "engine/core/ZeroedArray.h"

namespace orvo {

class AudioParamGroup;

// The voice's control values, by knot number.
enum OVKnot : int32_t {
    kKnotLeftGain = 0,
    kKnotRightGain,
    kKnotOsc1Level,
    kKnotOsc2Level,
    kKnotFilter1G,
    kKnotFilter1R,
    kKnotOsc1Increment,
    kKnotOsc2Increment,
    kKnotFMDepth,
    kKnotRingLevel,
    kKnotPulseOffset,
    kKnotPulseCorrection,
    kKnotNoiseLevel,
    kKnotOsc3Increment,
    kKnotOsc4Increment,
    kKnotOsc3Level,
    kKnotOsc4Level,
    kKnotFilter2G,
    kKnotFilter2R,
    kKnotFilter1Weight,
    kKnotFilter2Weight,
    kOVKnotCount
};

// The eight wave stores of a voice, created once by the instrument and shared by all its voices
// (not owned; they outlive the voices).
struct OVSynthWaveStores {
    WaveTable* osc1 = nullptr;  // ten sub-tables each for the oscillators
    WaveTable* osc2 = nullptr;
    WaveTable* lfo1 = nullptr;  // one sub-table each for the LFOs
    WaveTable* lfo2 = nullptr;
    WaveTable* osc3 = nullptr;
    WaveTable* osc4 = nullptr;
    WaveTable* lfo3 = nullptr;
    WaveTable* lfo4 = nullptr;
};

// The eight wave stores of an instrument's voices over the wave files that pathFunction names:
// ten sub-tables for each oscillator, one for each LFO. Reads every file at construction.
class OVSynthWaveSet {
public:
    explicit OVSynthWaveSet(WaveTablePathFunction pathFunction);
    OVSynthWaveSet(const OVSynthWaveSet&) = delete;
    OVSynthWaveSet& operator=(const OVSynthWaveSet&) = delete;

    OVSynthWaveStores stores() { return {&osc1, &osc2, &lfo1, &lfo2, &osc3, &osc4, &lfo3, &lfo4}; }

private:
    WaveTable osc1, osc2, lfo1, lfo2, osc3, osc4, lfo3, lfo4;
};

class OVSynth final : public NoteGenerator {
public:
    // The frequency-factor table: entry i is 2^(2 i / 100000 - 1), from 0.5 to 2.
    static constexpr int32_t kPmodTableSize = 100001;
    // The envelopes, LFOs and oscillators by number 1..4, filters 1..2.
    static constexpr int32_t kEnvelopes = 4;
    static constexpr int32_t kLFOs = 4;
    static constexpr int32_t kOscillators = 4;
    static constexpr int32_t kFilters = 2;

    // channels must be 2; raster (frames per control step, the engine's event raster) a
    // positive multiple of 4; maxBufferFrames the largest chunk of a call. Defines the group
    // when it is not defined yet (the first voice of an instrument defines the shared group).
    OVSynth(float sampleRate, int16_t channels, uint32_t maxBufferFrames, uint32_t raster, AudioParamGroup* group,
            const OVSynthWaveStores& stores);
    ~OVSynth() override;
    OVSynth(const OVSynth&) = delete;
    OVSynth& operator=(const OVSynth&) = delete;

    // Renders the held note (calc) or the released note (calcOff), adding into out.
    void calc(float* out, uint32_t frames, int32_t quality) override { calcOnOff(out, frames, false, quality); }
    void calcOff(float* out, uint32_t frames, int32_t quality) override { calcOnOff(out, frames, true, quality); }
    // Starts a note at frequency f (Hz); glideStart > 0 glides from that frequency.
    void init(float f, int32_t key, float glideStart, int32_t slideKey, float velocity, float pan,
              int64_t time) override;
    // Retunes the sounding note (legato), gliding from the current frequency when Glide is on.
    void update(float f, int32_t key, float velocity) override;
    // Releases all four envelopes.
    void startOffPhase() override;
    // The amplifier envelope has finished its release.
    bool offPhaseFinished() const override;

    // Renders frames frames (whole blocks of 4; a multiple of the raster except for a cancel
    // fade) of the note into out (stereo blocks of four frames, added to what is there). off:
    // the note is released. quality 6 or more ramps the control values per frame, below holds
    // them per control step.
    void calcOnOff(float* out, uint32_t frames, bool off, int32_t quality);

    // pmodTable()[i] = 2^(2 i / 100000 - 1), built once per process.
    static const float* pmodTable();
    // The frequency factor 2^s of an offset s in octaves (-1..1): pmodTable at int(s * 50000 + 50000),
    // the index limited to the table.
    static float pitchFactor(float s);

    // ---- State, for the instrument, the screens and tests ----
    const AudioKnot& knot(int32_t idx) const {
        ORVO_ASSERT(idx >= 0 && idx < kOVKnotCount);
        return knots[idx];
    }
    // The control buffer: capacity blocks of voicectl::kBlockFloats floats.
    const float* getControlBuffer() const { return control.get(); }
    int32_t getControlCapacityFrames() const { return capacityFrames; }
    const VCO& getOscillator(int32_t n) const;   // 1..4
    const VCF& getFilter(int32_t n) const;       // 1..2
    const ADSREnvelope& getEnvelope(int32_t n) const;  // 1..4
    const LFO& getLFO(int32_t n) const;          // 1..4
    const ModMatrix& getMatrix() const { return matrix; }
    float getKeyTrack() const { return keyTrack; }
    float getExpression() const { return expression; }
    float getGlideRatio() const { return glideRatio; }
    float getGlideFactor() const { return glideFactor; }
    float getBendRange() const { return bendRange; }
    const ParamRamp& getBendRamp() const { return bend; }
    const ParamRamp& getCutoff1Ramp() const { return cutoff1; }
    const ParamRamp& getCutoff2Ramp() const { return cutoff2; }
    uint32_t getNoiseSeed() const { return noiseSeed; }
    float getControlRate() const { return controlRate; }
    int32_t getRaster() const { return raster; }
    int64_t getFrameCounter() const { return frameCounter; }
    // Frames of the current control step already written (0 when the next frame starts a step).
    int32_t getStepFramesDone() const { return stepFramesDone; }

private:
    float p(int32_t idx) const { return paramGroup->param(idx).getValue(); }
    bool changed(int32_t idx) const { return paramGroup->param(idx).isChanged(); }
    // The glide from f0 to f (when f0 > 0 and Glide > 0): ratio and per-step factor.
    void startGlide(float f0, float f);
    // Part of a render call applied once before its control steps.
    void applyChanges(bool off);
    // One control step: envelopes, LFOs, matrix and the 21 new knot targets, ramps started.
    void controlStep(bool off);
    // frames frames (a multiple of 4) of the current step into the control buffer from block b.
    void writeControls(int32_t block, int32_t frames, int32_t quality);
    // Whether knot k's column already holds the value v in blocks [block, block + blocks).
    bool columnHolds(int32_t k, float v, int32_t block, int32_t blocks) const;
    // After a fill of knot k's column over [block, block + blocks): constant (written points at
    // the value as the fill wrote it) or ramped.
    void noteColumn(int32_t k, bool constant, const float* written, int32_t block, int32_t blocks);
    // Renders frames frames (at most the control buffer's capacity) into out.
    void renderPiece(float* out, int32_t frames, bool off, int32_t quality);

    // The modules, in the order of construction.
    VCO osc1;
    VCO osc2;
    VCF vcf1;
    VCO osc3;
    VCO osc4;
    VCF vcf2;
    LFO lfo1;
    LFO lfo2;
    ADSREnvelope env1;  // amplifier
    ADSREnvelope env2;  // filter
    ADSREnvelope env3;  // modulation: pitch, FM, noise, ring, filter 2
    LFO lfo3;
    LFO lfo4;
    ADSREnvelope env4;  // free, for the matrix

    uint32_t noiseSeed = 0;
    float keyTrack = 0.0f;    // note frequency / sample rate
    float expression = 0.0f;  // parameter Expression, taken every render call
    float glideRatio = 1.0f;  // current frequency factor of the glide
    float glideFactor = 1.0f; // multiplied into the ratio every control step
    float bendRange = 1.0f;   // octaves
    ParamRamp bend;           // normalised pitch bend, 0..1 around 0.5
    ParamRamp cutoff1;
    ParamRamp cutoff2;
    std::array<AudioKnot, kOVKnotCount> knots{};
    // What the control buffer is known to hold: a constant control value (its bits) over a range
    // of blocks, written by an earlier step. A step that would write the same constant again
    // skips the write: most controls stay constant for many steps.
    struct ConstColumn {
        bool valid = false;
        uint32_t bits = 0;
        int32_t from = 0;
        int32_t to = 0;
    };
    std::array<ConstColumn, kOVKnotCount> columns{};
    ZeroedArray<float> control;  // capacityFrames / 4 block records, zeroed at allocation
    int32_t capacityFrames = 0;
    ModMatrix matrix;
    float controlRate = 0.0f;  // control steps per second
    int32_t raster = 0;        // frames per control step
    int64_t frameCounter = 0;  // frames rendered since the note started
    int32_t stepFramesDone = 0;
    bool started = false;      // a note was ever started (the modules hold tables)

    // Per render call (applyChanges), read by its control steps.
    float fmBase = 0.0f;    // FM depth of oscillator 2 in table samples per frame
    float osc3Volume = 0.0f;
    float osc4Volume = 0.0f;
    int32_t filter1Type = 0;
    int32_t filter2Type = 0;
    VoiceFilterMode filterMode = VoiceFilterMode::Serial;
};

}  // namespace orvo
