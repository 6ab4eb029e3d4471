// The sample player: sample slots, the sample voice with its loop fades, the volume stage.
#include "engine/perf/SamplingInstrument.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/core/AudioParam.h"
#include "engine/core/AudioProgram.h"
#include "engine/core/SaturatingIndex.h"

namespace orvo {

namespace {

// Plays recorded frames as notes, dividing the work between an instrument that owns the slots and
// parameter groups, voices that read them, and a closing volume stage. A note starts in
// SamplingSynth::init, which picks the slot and sets up the envelope; calc or calcOff then
// produces each chunk through render, which calls fill, which calls copyFrames for each contiguous
// run. A voice keeps a pointer to its slot while the slot's contents may change, so fill reads the
// range afresh per chunk. Play position and loop count belong to the voice, so several voices can
// play one slot at different points.
constexpr int32_t kBlockFrames = 4;       // frames per block of the engine's buffer layout
constexpr float kEnvelopeRate = 0.25f;    // envelope steps per sample: one per block of 4 frames
// A value of 0.15 gives 1.35, cut to 1, so it loops; the default 0 and a value of 0.25 (2.25, cut
// to 2) play once.
constexpr float kLoopModeSteps = 9.0f;    // the "Sample" parameter: loop when int(value x 9) = 1
constexpr int32_t kLoopMode = 1;

typedef float Float4 __attribute__((vector_size(16)));

// Rows and enum indices expand from the same macro list, so a parameter is added or moved in the
// table macro alone.
constexpr AudioParamSpec kSynthTable[] = {SAMPLING_SYNTH_PARAM_TABLE(ORVO_PARAM_ROW)};
constexpr AudioParamSpec kMasterTable[] = {SAMPLING_MASTER_PARAM_TABLE(ORVO_PARAM_ROW)};
static_assert(std::size(kSynthTable) == kSamplingSynthParamCount && isWellFormedParamTable(kSynthTable) &&
                  std::size(kMasterTable) == kSamplingMasterParamCount && isWellFormedParamTable(kMasterTable),
              "every row of the sample player's tables sits at its own index under its own key");

}  // namespace

// count is in groups of 4 floats, not in floats or frames.
void scaleBuffer4(const float* src, float* dst, int32_t count, float factor) {
    const Float4 f = {factor, factor, factor, factor};
    for (int32_t i = 0; i < count; ++i) {
        Float4 x;
        // Loading and storing through memcpy means the buffers need no 16-byte alignment. The
        // group is held in x before the store, which is what lets dst be src.
        std::memcpy(&x, src + 4 * i, sizeof x);
        x *= f;
        std::memcpy(dst + 4 * i, &x, sizeof x);
    }
}

// Parameter groups ------------------------------------------------------------------------------

void defineSamplingSynthParamGroup(AudioParamGroup& group) {
    defineParamGroup(group, "SamplingSynthParamGroup", kSynthTable, kSamplingSynthParamCount);
}

void defineSamplingMasterParamGroup(AudioParamGroup& group) {
    defineParamGroup(group, "SamplingMasterParamGroup", kMasterTable, kSamplingMasterParamCount);
}

// Sample ------------------------------------------------------------------------------------------

void Sample::fill(const float* frames, int32_t numChannels, int64_t numFrames) {
    ORVO_ASSERT(numChannels > 0);
    data = frames;
    channels = numChannels;
    // A negative length is stored as 0, so start and end also become 0 and the range is empty.
    length = numFrames > 0 ? numFrames : 0;
    start = 0;
    end = length;
}

// The parameters hide the members of the same names, so the assertions test the new values against
// the stored length; fill must therefore have set the slot first. An end equal to start is
// accepted and plays as silence.
void Sample::setStartEnd(int64_t start, int64_t end) {
    ORVO_ASSERT((start >= 0 && start < length) || (start == 0 && end == 0 && length == 0));
    ORVO_ASSERT(end >= 0 && end >= start && end <= length);
    this->start = start;
    this->end = end;
}

// SamplingInstrument --------------------------------------------------------------------------------

SamplingInstrument::SamplingInstrument(int32_t voices, float sampleRate, int16_t numChannels, uint32_t maxFrames,
                                       SamplingAutoPlayInit initAutoPlay, AudioTime* tempoClock)
    : AudioInstrument(voices, sampleRate, numChannels, static_cast<int32_t>(maxFrames), tempoClock) {
    auto prg = std::make_unique<AudioProgram>(3);
    // The reference is taken before the move, because prg is null afterwards. The program itself
    // stays at the same heap address, and the voices and the volume stage are given pointers to
    // its groups.
    AudioProgram& p = *prg;
    setProgram(std::move(prg));
    for (int32_t i = 0; i < voices; ++i)
        setGenerator(i, std::make_unique<SamplingSynth>(sampleRate, numChannels, maxFrames, &p.group(0), this));
    setMaster(std::make_unique<SamplingMaster>(sampleRate, numChannels, maxFrames, &p.group(1)));
    // Without an initialiser the auto-play group stays empty; isAutoPlay stays false.
    AudioParamGroup& autoPlay = p.group(kSamplingAutoPlayGroup);
    if (initAutoPlay) initAutoPlay(&autoPlay);
    // Marked in both cases, with or without an initialiser.
    autoPlay.setInitialized();
    createBank(1);
}

// SamplingSynth -------------------------------------------------------------------------------------

LoopFades loopFadeLengths(int64_t fadeIn, int64_t tail, int64_t loopLength, int64_t framesAfterEnd) {
    // With fadeIn 200, tail 2000, a loop of 150 frames and 30 frames after its end, both fades
    // first become 75, then the tail is cut to 30. The last limit is what keeps copyFrames from
    // reading past the data.
    LoopFades f{fadeIn, tail};
    if (f.fadeIn >= loopLength) f.fadeIn = loopLength / 2;
    if (f.tail >= loopLength) f.tail = loopLength / 2;
    if (f.tail > framesAfterEnd) f.tail = framesAfterEnd;
    return f;
}

SamplingSynth::SamplingSynth(float rate, int16_t numChannels, uint32_t frames, AudioParamGroup* group,
                             SamplingInstrument* owner)
    : instrument(owner), maxFrames(frames) {
    ORVO_ASSERT(group && owner && numChannels > 0 && frames > 0);
    sampleRate = rate;
    channels = numChannels;
    paramGroup = group;
    defineSamplingSynthParamGroup(*group);
    // The scratch buffer holds interleaved frames, so its size is frames times channels; render
    // asserts that a chunk does not exceed it.
    scratch.reset(new float[static_cast<size_t>(frames) * static_cast<size_t>(numChannels)]());
}

void SamplingSynth::init(float f, int32_t k, float glide, int32_t slide, float v, float p, int64_t time) {
    NoteGenerator::init(f, k, glide, slide, v, p, time);
    loopCount = 0;
    // In C++ the remainder of a negative key is negative, so 100 is added before the second
    // remainder: key -1 gives slot 99, key 205 gives slot 5.
    const int32_t slot = ((k % SamplingInstrument::kMaxSamples) + SamplingInstrument::kMaxSamples) %
                         SamplingInstrument::kMaxSamples;
    sample = &instrument->getSample(slot);
    ORVO_ASSERT(sample->getData());
    ORVO_ASSERT(sample->getChannels() == channels);
    // Playback starts at the slot's start marker, so the data and channel checks above come before
    // the first chunk.
    position = sample->getStart();
    const AudioParamGroup& g = *paramGroup;
    // The envelope advances once per block of 4 frames, so it is given a quarter of the sample
    // rate: 12000 steps per second at 48000.
    envelope.init(sampleRate * kEnvelopeRate, g.param(kSamplingParamAttack).getValue(),
                  g.param(kSamplingParamDecay).getValue(), g.param(kSamplingParamSustain).getValue(),
                  g.param(kSamplingParamRelease).getValue(), -1.0f);
}

// The previous values must be saved before they are overwritten. The slot is chosen only in init,
// so a new key here neither switches the sample nor moves the play position.
void SamplingSynth::update(float f, int32_t k, float v) {
    prevFrequency = frequency;
    prevKey = key;
    prevVelocity = velocity;
    frequency = f;
    key = k;
    velocity = v;
}

void SamplingSynth::calc(float* buffer, uint32_t frames, int32_t) { render<true>(buffer, frames); }

void SamplingSynth::calcOff(float* buffer, uint32_t frames, int32_t) { render<false>(buffer, frames); }

// The flag selects the envelope step at compile time. In both phases the sample keeps advancing,
// so a released note goes on playing under its falling envelope.
template <bool noteOn>
void SamplingSynth::render(float* buffer, uint32_t frames) {
    ORVO_ASSERT(frames <= maxFrames);
    fill(frames);

    const int32_t ch = channels;
    // Only whole blocks are mixed, while fill advances by the full frame count, so frames should
    // be a multiple of 4.
    const uint32_t blocks = frames / kBlockFrames;
    const float* src = scratch.get();
    for (uint32_t b = 0; b < blocks; ++b) {
        if constexpr (noteOn)
            envelope.calcOn();
        else
            envelope.calcOff();
        const float gain = envelope.output;
        // With 2 channels, block 1 starts at float 8 in both buffers. The output then holds four
        // samples of channel 0 followed by four of channel 1, and they are added so that voices
        // mix.
        float* out = buffer + static_cast<size_t>(b) * kBlockFrames * ch;
        const float* in = src + static_cast<size_t>(b) * kBlockFrames * ch;
        // Interleaved scratch frames into the block: 4 samples of channel 0, then channel 1, ...
        for (int32_t c = 0; c < ch; ++c)
            for (int32_t k = 0; k < kBlockFrames; ++k) out[c * kBlockFrames + k] += gain * in[k * ch + c];
    }
}

void SamplingSynth::fill(uint32_t frames) {
    float* dst = scratch.get();
    const size_t ch = static_cast<size_t>(channels);
    uint32_t filled = 0;

    // The host may change the slot between chunks: play only what lies inside its data.
    const bool playable = sample && sample->getData() && sample->getChannels() == channels;
    // An unplayable slot gets length 0, which collapses the range to 0..0 and makes the chunk
    // silent. Clamping start first and then end against it keeps 0 <= start <= end <= length.
    const int64_t length = playable ? std::max<int64_t>(sample->getLength(), 0) : 0;
    const int64_t start = std::clamp<int64_t>(playable ? sample->getStart() : 0, 0, length);
    const int64_t end = std::clamp<int64_t>(playable ? sample->getEnd() : 0, start, length);
    const bool loop = truncToInt(paramGroup->param(kSamplingParamSample).getValue() * kLoopModeSteps) == kLoopMode;

    while (filled < frames && end > start) {
        // The range may have moved since the last chunk. A one-shot note past the end is parked
        // there, so d becomes 0 and the loop stops.
        if (position >= end) position = loop ? start : end;
        if (position < start) position = start;
        const int64_t d = std::min<int64_t>(frames - filled, end - position);
        if (d < 1) break;
        // copyFrames reads position and loopCount for the run being copied, so both must change
        // only after it.
        copyFrames(filled, d, start, end, length, loop);
        filled += static_cast<uint32_t>(d);
        position += d;
        // Only a pass played to its end is counted. The jump at the top of the loop leaves the
        // count alone.
        if (loop && position >= end) {
            position = start;
            // The count is only compared with 1, so holding it at the maximum changes nothing
            // audible and avoids signed overflow.
            if (loopCount < INT32_MAX) ++loopCount;
        }
    }
    // The scratch buffer still holds the previous chunk, so the part not filled must be cleared.
    if (filled < frames) std::memset(dst + filled * ch, 0, (frames - filled) * ch * sizeof(float));
}

// Expects position + count <= end. Gains are worked out from the position within the pass, so a
// fade split across chunks continues where it stopped.
void SamplingSynth::copyFrames(uint32_t at, int64_t count, int64_t start, int64_t end, int64_t length, bool loop) {
    const size_t ch = static_cast<size_t>(channels);
    const float* data = sample->getData();
    float* dst = scratch.get() + at * ch;
    std::memcpy(dst, data + static_cast<size_t>(position) * ch, static_cast<size_t>(count) * ch * sizeof(float));
    if (!loop) return;

    const int64_t rel = position - start;
    const LoopFades fades = loopFadeLengths(sample->getLoopFadeIn(), sample->getLoopTail(), end - start, length - end);

    // Every pass begins with a fade-in from silence.
    if (rel < fades.fadeIn) {
        const float step = 1.0f / static_cast<float>(fades.fadeIn);
        // With a fade of 200 frames, a run starting at frame 50 of the pass begins at gain 0.25. A
        // fade length of 0 never gets here, so there is no division by zero.
        float gain = static_cast<float>(rel) / static_cast<float>(fades.fadeIn);
        const int64_t n = std::min(count, fades.fadeIn - rel);
        for (int64_t j = 0; j < n; ++j) {
            for (size_t c = 0; c < ch; ++c) dst[static_cast<size_t>(j) * ch + c] *= gain;
            gain += step;
        }
    }
    // Every pass after the first also fades out what follows the loop end, continuing the
    // previous pass without a jump.
    if (rel < fades.tail && loopCount >= 1) {
        const float step = 1.0f / static_cast<float>(fades.tail);
        float gain = static_cast<float>(fades.tail - rel) / static_cast<float>(fades.tail);
        const int64_t n = std::min(count, fades.tail - rel);
        const float* after = data + static_cast<size_t>(end + rel) * ch;
        for (int64_t j = 0; j < n; ++j) {
            for (size_t c = 0; c < ch; ++c)
                dst[static_cast<size_t>(j) * ch + c] += after[static_cast<size_t>(j) * ch + c] * gain;
            gain -= step;
        }
    }
}

// SamplingMaster ---------------------------------------------------------------------------------------

SamplingMaster::SamplingMaster(float rate, int16_t numChannels, uint32_t, AudioParamGroup* group) {
    ORVO_ASSERT(group && numChannels > 0);
    sampleRate = rate;
    channels = numChannels;
    paramGroup = group;
    defineSamplingMasterParamGroup(*group);
}

// Works in place on the mixed buffer. Squaring the volume turns a setting of 0.5 into a gain of
// 0.25.
void SamplingMaster::calc(float* buffer, uint32_t frames, int32_t) {
    const float volume = paramGroup->param(kSamplingMasterVolume).getValue();
    const int64_t floats = static_cast<int64_t>(channels) * frames;
    scaleBuffer4(buffer, buffer, static_cast<int32_t>(floats / 4), volume * volume);
}

}  // namespace orvo
