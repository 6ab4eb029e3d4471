// The sample-playback instrument: sample slots, the sample voice, its volume stage and the
// vector scaling helper.
//
// How it works: a note on a SamplingInstrument borrows a SamplingSynth, which plays sample slot
// (key mod 100) from its start marker at the recorded rate. Each chunk the voice first copies
// the frames of its play range into a scratch buffer (whole runs with one block copy), jumping
// back to the start at the end when the "Sample" parameter asks for a loop; in loop mode every
// pass begins with a short fade-in, and every pass after the first crossfades the audio that
// follows the loop end in the data into the loop start, so the jump is not heard. Then, once
// per block of 4 frames, it steps its envelope and adds the scratch frames, scaled by the
// envelope, into the instrument's buffer in the engine's block layout. A one-shot sample plays
// once and then yields silence until the note is released. SamplingMaster scales the
// instrument's buffer by volume squared.
//
// The sample slots belong to the instrument and are changed by the audio host under the engine
// lock, also while a voice plays them: each chunk the voice limits its range to the slot's
// data and its play position to that range. Everything is allocated at construction.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/mod/ADSR.h"
#include "engine/core/AudioGenerator.h"
#include "engine/core/AudioParam.h"
#include "engine/render/AudioInstrument.h"

namespace orvo {

class SamplingInstrument;

// dst[i] = src[i] x factor for count groups of 4 floats, one 4-lane multiply per group; dst may be
// src; count <= 0 does nothing.
void scaleBuffer4(const float* src, float* dst, int32_t count, float factor);

// The tables of a sample player's groups, one row per parameter in index order (see
// ORVO_PARAM_INDEX); every parameter is continuous and starts at its default.
// clang-format off
// Group 0 of a sample player's program: the voices' parameters.
#define SAMPLING_SYNTH_PARAM_TABLE(X) \
    X(kSamplingParamSample,  "Sample",        "Sample",  0.0f,  0.0f,  0, AudioParamDefaultDisplayFunction) /* play mode: loop when int(value x 9) = 1 */ \
    X(kSamplingParamAttack,  "SiEnv1Attack",  "Attack",  0.0f,  0.0f,  0, AudioParamDefaultDisplayFunction) \
    X(kSamplingParamDecay,   "SiEnv1Decay",   "Decay",   0.0f,  0.0f,  0, AudioParamDefaultDisplayFunction) \
    X(kSamplingParamSustain, "SiEnv1Sustain", "Sustain", 1.0f,  1.0f,  0, AudioParamDefaultDisplayFunction) \
    X(kSamplingParamRelease, "SiEnv1Release", "Release", 0.45f, 0.45f, 0, AudioParamDefaultDisplayFunction)
// Group 1: the volume stage.
#define SAMPLING_MASTER_PARAM_TABLE(X) \
    X(kSamplingMasterVolume, "SamplingMasterVolume", "Volume", 1.0f, 1.0f, 0, AudioParamDefaultDisplayFunction)
// clang-format on
enum SamplingSynthParam : int32_t { SAMPLING_SYNTH_PARAM_TABLE(ORVO_PARAM_INDEX) kSamplingSynthParamCount };
enum SamplingMasterParam : int32_t { SAMPLING_MASTER_PARAM_TABLE(ORVO_PARAM_INDEX) kSamplingMasterParamCount };
// Group 2 is the auto-play group.
constexpr int32_t kSamplingAutoPlayGroup = 2;

// One sample slot: interleaved frames that the slot does not own, and the play range.
class Sample {
public:
    static constexpr int32_t kLoopTail = 2000;   // frames of the crossfade tail at the loop point
    static constexpr int32_t kLoopFadeIn = 200;  // frames of the fade-in at the loop start

    // Makes the slot play data (channels interleaved, length frames) whole: start 0, end length.
    // Null data or a length of 0 or less empties the slot's range.
    void fill(const float* data, int32_t channels, int64_t length);
    // Sets the play range. Requires 0 <= start < length and start <= end <= length, or
    // start = end = length = 0; callers clamp positions that come from outside first.
    void setStartEnd(int64_t start, int64_t end);

    const float* getData() const { return data; }
    int32_t getChannels() const { return channels; }
    int64_t getLength() const { return length; }
    int64_t getStart() const { return start; }
    int64_t getEnd() const { return end; }
    int32_t getLoopTail() const { return loopTail; }
    int32_t getLoopFadeIn() const { return loopFadeIn; }

private:
    const float* data = nullptr;
    int32_t channels = 2;
    int64_t length = 0;
    int64_t start = 0;
    int64_t end = 0;
    int32_t loopTail = kLoopTail;
    int32_t loopFadeIn = kLoopFadeIn;
};

// Fills a sample player's auto-play group (the click's group), or null for none.
using SamplingAutoPlayInit = void (*)(AudioParamGroup* group);

class SamplingInstrument : public AudioInstrument {
public:
    static constexpr int32_t kMaxSamples = 100;

    // voices note generators on group 0 of a new three-group program, the volume stage on
    // group 1, group 2 from initAutoPlay (left empty without one), and a bank of one program.
    SamplingInstrument(int32_t voices, float sampleRate, int16_t channels, uint32_t maxFrames,
                       SamplingAutoPlayInit initAutoPlay, AudioTime* clock);

    // Sample slot i (0 .. kMaxSamples - 1).
    Sample& getSample(int32_t i) {
        ORVO_ASSERT(i >= 0 && i < kMaxSamples);
        return samples[i];
    }
    const Sample& getSample(int32_t i) const {
        ORVO_ASSERT(i >= 0 && i < kMaxSamples);
        return samples[i];
    }

    // The sample voices do not count toward the engine's voice limits.
    float getLoad() override { return 0.0f; }

private:
    Sample samples[kMaxSamples];
};

// The fade lengths of one loop pass, in frames.
struct LoopFades {
    int64_t fadeIn = 0;
    int64_t tail = 0;
};
// fadeIn and tail, each halved loop length when it is at least the loop length, the tail further
// limited to the frames that follow the loop end in the data.
LoopFades loopFadeLengths(int64_t fadeIn, int64_t tail, int64_t loopLength, int64_t framesAfterEnd);

// The sample voice: plays one slot of its instrument through an envelope.
class SamplingSynth : public NoteGenerator {
public:
    // Defines group (the instrument's group 0, shared by all its voices) when it is not yet
    // defined; allocates the scratch buffer for maxFrames frames.
    SamplingSynth(float sampleRate, int16_t channels, uint32_t maxFrames, AudioParamGroup* group,
                  SamplingInstrument* instrument);

    // Adds the held note into buffer; frames at most maxFrames.
    void calc(float* buffer, uint32_t frames, int32_t quality) override;
    // Starts sample (key mod 100): the slot must hold data of the voice's channel count.
    // Plays at the recorded rate: pitch, velocity and pan are kept but not heard.
    void init(float frequency, int32_t key, float glideStartFrequency, int32_t slideKey, float velocity, float pan,
              int64_t time) override;
    // Keeps the new values and the previous ones; changes nothing audible.
    void update(float frequency, int32_t key, float velocity) override;
    void calcOff(float* buffer, uint32_t frames, int32_t quality) override;
    void startOffPhase() override { envelope.startOffPhase(); }
    bool offPhaseFinished() const override { return envelope.offPhaseFinished(); }

    // The frame of the sample that plays next, and the slot played (null before the first note).
    int64_t getPlayPosition() const { return position; }
    int32_t getLoopCount() const { return loopCount; }
    const Sample* getSample() const { return sample; }
    const ADSREnvelope& getEnvelope() const { return envelope; }

    float prevFrequency = 0.0f;
    int32_t prevKey = 0;
    float prevVelocity = 0.0f;

private:
    template <bool noteOn>
    void render(float* buffer, uint32_t frames);
    // Fills frames frames of the scratch buffer from the play range.
    void fill(uint32_t frames);
    // Copies count frames from the position to scratch frame at, with the loop fades.
    void copyFrames(uint32_t at, int64_t count, int64_t rangeStart, int64_t rangeEnd, int64_t dataLength, bool loop);

    SamplingInstrument* instrument;
    int64_t position = 0;
    int32_t loopCount = 0;
    const Sample* sample = nullptr;
    uint32_t maxFrames;
    std::unique_ptr<float[]> scratch;
    ADSREnvelope envelope;
};

// The volume stage: scales the instrument's buffer by volume squared.
class SamplingMaster : public AudioGenerator {
public:
    // Defines group (the instrument's group 1) when it is not yet defined.
    SamplingMaster(float sampleRate, int16_t channels, uint32_t maxFrames, AudioParamGroup* group);
    void calc(float* buffer, uint32_t frames, int32_t quality) override;
};

// Defines group 0 / group 1 of a sample player's program (nothing when already defined).
void defineSamplingSynthParamGroup(AudioParamGroup& group);
void defineSamplingMasterParamGroup(AudioParamGroup& group);

}  // namespace orvo
