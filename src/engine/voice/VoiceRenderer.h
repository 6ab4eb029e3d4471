// The per-frame half of the synthesizer voice: renders a chunk of four-frame blocks from the
// control buffer that the voice's control step has filled.
//
// How it works: for each block the renderer reads oscillator 1 (plain or pulse), oscillator 2
// (frequency-modulated by oscillator 1), mixes them with the ring product and the noise, reads
// oscillators 3 and 4 and adds them to the mix (or, in split mode, into a separate signal for
// filter 2), runs the two ladder filters, weights and sums their outputs and adds the result,
// scaled by the left and right gains, to the voice's stereo buffer. Every per-frame value
// (increments, levels, filter coefficients, gains) comes from the block's record of 84 floats
// in the control buffer; the running state (phases, filter stages, noise generator) is this
// object's, copied into locals for the chunk and written back at its end.
//
// The work runs block by block in one loop. The sources of the next block (oscillators, mix,
// noise, four frames at a time; a stage whose level is 0 in a whole block is not read, its
// phase or noise generator only advances) are computed before the filters of the current one,
// which run frame by frame, the frames of filter 1 and filter 2 interleaved: each filter's frame
// is one long chain of dependent operations, so the processor runs the two chains side by side
// and fits the sources' independent operations in beside them. Each block's filter
// coefficients are prepared for its four frames at once, off the chains. The filter types and
// the routing are template parameters, chosen once per call. The results equal those of running
// the stages block by block in the order above.
#pragma once

#include <cstdint>

#include "engine/dsp/VCF.h"
#include "engine/dsp/VCO.h"

namespace orvo {

// The record of one block in the control buffer: where each control value's four frame values
// lie, in floats from the record's start. The filter coefficients are interleaved per frame
// (g f0, r f0, g f1, r f1, ...).
namespace voicectl {
constexpr int32_t kPulseOffset = 0;      // oscillator 1's pulse offset, table samples
constexpr int32_t kPulseCorrection = 4;  // the pulse's DC correction
constexpr int32_t kOsc1Increment = 8;    // table samples per frame
constexpr int32_t kFMDepth = 12;         // oscillator 2's phase offset per unit of oscillator 1
constexpr int32_t kOsc2Increment = 16;
constexpr int32_t kRingLevel = 20;
constexpr int32_t kOsc1Level = 24;
constexpr int32_t kOsc2Level = 28;
constexpr int32_t kNoiseLevel = 32;  // carries the factor that scales the 32-bit noise to -1..1
constexpr int32_t kOsc3Increment = 36;
constexpr int32_t kOsc4Increment = 40;
constexpr int32_t kOsc3Level = 44;
constexpr int32_t kOsc4Level = 48;
constexpr int32_t kFilter1Coefficients = 52;  // eight floats
constexpr int32_t kFilter2Coefficients = 60;  // eight floats
constexpr int32_t kFilter1Weight = 68;
constexpr int32_t kFilter2Weight = 72;
constexpr int32_t kLeftGain = 76;
constexpr int32_t kRightGain = 80;
constexpr int32_t kBlockFloats = 84;  // 21 control values x 4 frames
constexpr int32_t kBlockFrames = 4;
}  // namespace voicectl

// The routing of the two filters (parameter FilterMode: int(value * 2 + 0.01), "ser", "par", "splt").
enum class VoiceFilterMode : int32_t {
    Serial = 0,    // oscillators, ring and noise into filter 1, filter 1 into filter 2
    Parallel = 1,  // the same mix into both filters
    Split = 2,     // oscillators 1 and 2, ring and noise into filter 1; oscillators 3 and 4 into filter 2
};
constexpr int32_t kVoiceFilterModeCount = 3;

// The noise generator: a 32-bit linear congruential generator (the LFO's random constants).
constexpr uint32_t voiceNoiseStep(uint32_t s) { return s * 1103515345u + 12957u; }

class VoiceRenderer {
public:
    // Adds blocks four-frame blocks of the voice's sound to out (per block four left values,
    // then four right ones), reading the control record of each block from control. Every
    // output value that is not finite (a program with absurd values) is left out, so the
    // buffer stays finite.
    void render(float* out, int32_t blocks, const float* control);

    // The running state of a note, set by the voice before a call and read back after it.
    VCORun osc1, osc2, osc3, osc4;
    bool osc1Pulse = false;  // oscillator 1 plays the pulse from its saw
    LadderState filter1, filter2;
    int32_t filter1Type = 0;  // VCFType numbers, 0..7
    int32_t filter2Type = 0;
    VoiceFilterMode filterMode = VoiceFilterMode::Serial;
    uint32_t noiseSeed = 0;  // the generator's state: the next block's first noise value
};

}  // namespace orvo
