// The Freeverb model and the reverb stage.
#include "engine/fx/Reverb.h"

#include <algorithm>

#include "engine/core/OrvoAssert.h"

namespace orvo {

namespace freeverb {

void comb::mute() {
    std::fill_n(buffer, bufsize, 0.0f);
    filterstore = 0.0f;
}

void allpass::mute() { std::fill_n(buffer, bufsize, 0.0f); }

revmodel::revmodel() {
    float* const combBuffersL[kNumCombs] = {bufcombL1, bufcombL2, bufcombL3, bufcombL4,
                                            bufcombL5, bufcombL6, bufcombL7, bufcombL8};
    float* const combBuffersR[kNumCombs] = {bufcombR1, bufcombR2, bufcombR3, bufcombR4,
                                            bufcombR5, bufcombR6, bufcombR7, bufcombR8};
    float* const allPassBuffersL[kNumAllPasses] = {bufallpassL1, bufallpassL2, bufallpassL3, bufallpassL4};
    float* const allPassBuffersR[kNumAllPasses] = {bufallpassR1, bufallpassR2, bufallpassR3, bufallpassR4};
    for (int32_t i = 0; i < kNumCombs; ++i) {
        combL[i].setbuffer(combBuffersL[i], kCombTuning[i]);
        combR[i].setbuffer(combBuffersR[i], kCombTuning[i] + kStereoSpread);
    }
    for (int32_t i = 0; i < kNumAllPasses; ++i) {
        allpassL[i].setbuffer(allPassBuffersL[i], kAllPassTuning[i]);
        allpassR[i].setbuffer(allPassBuffersR[i], kAllPassTuning[i] + kStereoSpread);
        allpassL[i].setfeedback(kAllPassFeedback);
        allpassR[i].setfeedback(kAllPassFeedback);
    }
    // The model's initial settings.
    setwet(1.0f / kScaleWet);
    setroomsize(0.5f);
    setdry(0.0f);
    setdamp(0.5f);
    setwidth(1.0f);
    setmode(0.0f);
    clear();
}

void revmodel::clear() {
    for (int32_t i = 0; i < kNumCombs; ++i) {
        combL[i].mute();
        combR[i].mute();
    }
    for (int32_t i = 0; i < kNumAllPasses; ++i) {
        allpassL[i].mute();
        allpassR[i].mute();
    }
}

void revmodel::mute() {
    if (mode >= kFreezeMode) return;
    clear();
}

void revmodel::setroomsize(float value) {
    roomsize = value * kScaleRoom + kOffsetRoom;
    update();
}

void revmodel::setdamp(float value) {
    damp = value * kScaleDamp;
    update();
}

void revmodel::setwet(float value) {
    wet = value * kScaleWet;
    update();
}

void revmodel::setwidth(float value) {
    width = value;
    update();
}

void revmodel::setmode(float value) {
    mode = value;
    update();
}

void revmodel::update() {
    wet1 = wet * (width / 2.0f + 0.5f);
    wet2 = wet * ((1.0f - width) / 2.0f);
    if (mode >= kFreezeMode) {
        roomsize1 = 1.0f;
        damp1 = 0.0f;
        gain = 0.0f;
    } else {
        roomsize1 = roomsize;
        damp1 = damp;
        gain = kFixedGain;
    }
    for (int32_t i = 0; i < kNumCombs; ++i) {
        combL[i].setfeedback(roomsize1);
        combR[i].setfeedback(roomsize1);
        combL[i].setdamp(damp1);
        combR[i].setdamp(damp1);
    }
}

namespace {

// Samples per pass of processreplace: its scratch lives on the stack.
constexpr int32_t kPiece = 256;
// Combs per pass over a stretch: four left/right pairs keep their state in registers.
constexpr int32_t kCombsPerPass = 4;

// The longest stretch from here on in which none of the filters' indices wraps.
template <typename Filter, int32_t N>
int32_t stretch(const Filter (&left)[N], const Filter (&right)[N], int32_t from, int32_t to, int32_t limit) {
    for (int32_t k = from; k < to; ++k) {
        limit = std::min(limit, left[k].bufsize - left[k].bufidx);
        limit = std::min(limit, right[k].bufsize - right[k].bufidx);
    }
    return limit;
}

template <typename Filter, int32_t N>
void advance(Filter (&left)[N], Filter (&right)[N], int32_t from, int32_t to, int32_t len) {
    for (int32_t k = from; k < to; ++k)
        for (Filter* f : {&left[k], &right[k]}) {
            f->bufidx += len;
            if (f->bufidx >= f->bufsize) f->bufidx = 0;
        }
}

// Runs combs [from, from + kCombsPerPass) of both channels over n inputs, the left comb of a
// pair in lane 0 and the right in lane 1, and adds their outputs in comb order to outL and outR.
// All combs of the model share damping and feedback.
void runCombs(comb (&left)[kNumCombs], comb (&right)[kNumCombs], int32_t from, const float* input, float* outL,
              float* outR, int32_t n) {
    const Float4 damp1 = splat4(left[0].damp1);
    const Float4 damp2 = splat4(left[0].damp2);
    const Float4 feedback = splat4(left[0].feedback);
    Float4 store[kCombsPerPass];
    for (int32_t k = 0; k < kCombsPerPass; ++k)
        store[k] = Float4{left[from + k].filterstore, right[from + k].filterstore, 0.0f, 0.0f};
    for (int32_t done = 0; done < n;) {
        const int32_t len = stretch(left, right, from, from + kCombsPerPass, n - done);
        float* baseL[kCombsPerPass];
        float* baseR[kCombsPerPass];
        for (int32_t k = 0; k < kCombsPerPass; ++k) {
            baseL[k] = left[from + k].buffer + left[from + k].bufidx;
            baseR[k] = right[from + k].buffer + right[from + k].bufidx;
        }
        for (int32_t i = 0; i < len; ++i) {
            const Float4 x = splat4(input[done + i]);
            // The first pass starts each sum at 0, as the model does; later passes add to it.
            Float4 acc = from == 0 ? splat4(0.0f) : Float4{outL[done + i], outR[done + i], 0.0f, 0.0f};
#pragma GCC unroll 4
            for (int32_t k = 0; k < kCombsPerPass; ++k) {
                const Float4 o = Float4{baseL[k][i], baseR[k][i], 0.0f, 0.0f};
                store[k] = o * damp2 + store[k] * damp1;
                const Float4 w = x + store[k] * feedback;
                baseL[k][i] = w[0];
                baseR[k][i] = w[1];
                acc += o;
            }
            outL[done + i] = acc[0];
            outR[done + i] = acc[1];
        }
        advance(left, right, from, from + kCombsPerPass, len);
        done += len;
    }
    for (int32_t k = 0; k < kCombsPerPass; ++k) {
        left[from + k].filterstore = store[k][0];
        right[from + k].filterstore = store[k][1];
    }
}

// Runs n samples of both channels in place through their all-passes in series, the left chain
// in lane 0 and the right in lane 1.
void runAllPasses(allpass (&left)[kNumAllPasses], allpass (&right)[kNumAllPasses], float* ioL, float* ioR,
                  int32_t n) {
    Float4 feedback[kNumAllPasses];
    for (int32_t k = 0; k < kNumAllPasses; ++k) feedback[k] = Float4{left[k].feedback, right[k].feedback, 0.0f, 0.0f};
    for (int32_t done = 0; done < n;) {
        const int32_t len = stretch(left, right, 0, kNumAllPasses, n - done);
        float* baseL[kNumAllPasses];
        float* baseR[kNumAllPasses];
        for (int32_t k = 0; k < kNumAllPasses; ++k) {
            baseL[k] = left[k].buffer + left[k].bufidx;
            baseR[k] = right[k].buffer + right[k].bufidx;
        }
        for (int32_t i = 0; i < len; ++i) {
            Float4 x = Float4{ioL[done + i], ioR[done + i], 0.0f, 0.0f};
#pragma GCC unroll 4
            for (int32_t k = 0; k < kNumAllPasses; ++k) {
                const Float4 b = Float4{baseL[k][i], baseR[k][i], 0.0f, 0.0f};
                const Float4 y = b - x;
                const Float4 w = x + b * feedback[k];
                baseL[k][i] = w[0];
                baseR[k][i] = w[1];
                x = y;
            }
            ioL[done + i] = x[0];
            ioR[done + i] = x[1];
        }
        advance(left, right, 0, kNumAllPasses, len);
        done += len;
    }
}

}  // namespace

// Every filter is a function of its own input sequence, so running each filter over a stretch
// of samples gives the same samples as running all filters sample by sample.
void revmodel::runFilters(const float* input, float* outL, float* outR, int32_t n) {
    for (int32_t from = 0; from < kNumCombs; from += kCombsPerPass) runCombs(combL, combR, from, input, outL, outR, n);
    runAllPasses(allpassL, allpassR, outL, outR, n);
}

void revmodel::processreplace(const float* inputL, const float* inputR, float* outputL, float* outputR,
                              int32_t numsamples, int32_t skip) {
    float input[kPiece], outL[kPiece], outR[kPiece];
    while (numsamples > 0) {
        const int32_t n = std::min(numsamples, kPiece);
        for (int32_t i = 0; i < n; ++i) input[i] = (inputL[i * skip] + inputR[i * skip]) * gain;
        runFilters(input, outL, outR, n);
        // Each input sample is read before its output is written, so the outputs may be the inputs.
        for (int32_t i = 0; i < n; ++i) {
            const float inL = inputL[i * skip];
            const float inR = inputR[i * skip];
            outputL[i * skip] = outL[i] * wet1 + outR[i] * wet2 + inL * dry;
            outputR[i * skip] = outR[i] * wet1 + outL[i] * wet2 + inR * dry;
        }
        inputL += n * skip;
        inputR += n * skip;
        outputL += n * skip;
        outputR += n * skip;
        numsamples -= n;
    }
}

void revmodel::processBlocks(float* buffer, int32_t blocks) {
    constexpr int32_t kPieceBlocks = kPiece / static_cast<int32_t>(kBlockFrames);
    float input[kPiece], outL[kPiece], outR[kPiece];
    while (blocks > 0) {
        const int32_t count = std::min(blocks, kPieceBlocks);
        for (int32_t b = 0; b < count; ++b)
            for (uint32_t i = 0; i < kBlockFrames; ++i)
                input[b * kBlockFrames + i] = (buffer[b * kBlockFloats + i] + buffer[b * kBlockFloats + kBlockFrames + i]) * gain;
        runFilters(input, outL, outR, count * static_cast<int32_t>(kBlockFrames));
        for (int32_t b = 0; b < count; ++b) {
            float* const left = buffer + b * kBlockFloats;
            float* const right = left + kBlockFrames;
            for (uint32_t i = 0; i < kBlockFrames; ++i) {
                const int32_t j = b * static_cast<int32_t>(kBlockFrames) + static_cast<int32_t>(i);
                left[i] = outL[j] * wet1 + outR[j] * wet2 + left[i] * dry;
                right[i] = outR[j] * wet1 + outL[j] * wet2 + right[i] * dry;
            }
        }
        buffer += count * kBlockFloats;
        blocks -= count;
    }
}

}  // namespace freeverb

Reverb::Reverb(float rate, int16_t numChannels, AudioParamGroup* group, int32_t size, int32_t damp, int32_t dry,
               int32_t wet, int32_t width, int32_t mode)
    : EffectStage(rate, numChannels, group),
      sizeIdx(size),
      dampIdx(damp),
      dryIdx(dry),
      wetIdx(wet),
      widthIdx(width),
      modeIdx(mode) {
    ORVO_ASSERT(sampleRate == 44100.0f);
    ORVO_ASSERT(channels == 2);
}

void Reverb::calc(float* buffer, uint32_t frames, int32_t /*quality*/) {
    if (frames < kBlockFrames) return;
    // All six on every run, the first included: a stage switched on late still passes its dry
    // signal from its first chunk.
    const float dry = unit(dryIdx);
    const float wet = unit(wetIdx);
    model.setroomsize(unit(sizeIdx));
    model.setdamp(unit(dampIdx));
    model.setdry(dry * dry);
    model.setwet(wet * wet);
    model.setwidth(unit(widthIdx));
    model.setmode(unit(modeIdx));
    // The same samples as a processreplace of 4 frames per block, without gathering the blocks.
    model.processBlocks(buffer, static_cast<int32_t>(frames / kBlockFrames));
    guardOutput(buffer, frames);
}

}  // namespace orvo
