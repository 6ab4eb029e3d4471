// The reverberator of the master section: the Freeverb model (eight parallel low-pass-feedback
// combs and four series all-passes per channel, fed by the sum of both inputs) and the stage
// Reverb that maps six master parameters onto it.
//
// How it works: the model keeps its 24 buffers inline (about 100 KB), sized by the model's
// tunings for 44,100 Hz; the right channel's filters are 23 samples longer than the left's,
// which decorrelates the two tails. Each chunk the stage hands all six settings to the model
// and runs it in place, block by block. Freeze (mode at 0.5 and above) keeps the tail
// circulating at full feedback and shuts the input out.
#pragma once

#include <cstdint>

#include "engine/fx/EffectStage.h"

namespace orvo {

namespace freeverb {

constexpr int32_t kNumCombs = 8;
constexpr int32_t kNumAllPasses = 4;
constexpr int32_t kStereoSpread = 23;
constexpr int32_t kCombTuning[kNumCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int32_t kAllPassTuning[kNumAllPasses] = {556, 441, 341, 225};

constexpr float kFixedGain = 0.015f;
constexpr float kScaleWet = 3.0f;
constexpr float kScaleDry = 2.0f;
constexpr float kScaleDamp = 0.4f;
constexpr float kScaleRoom = 0.28f;
constexpr float kOffsetRoom = 0.7f;
constexpr float kFreezeMode = 0.5f;
constexpr float kAllPassFeedback = 0.5f;

// A low-pass-feedback comb filter over a buffer it does not own.
class comb {
public:
    void setbuffer(float* buf, int32_t size) {
        buffer = buf;
        bufsize = size;
        bufidx = 0;
    }
    void mute();
    void setdamp(float val) {
        damp1 = val;
        damp2 = 1.0f - val;
    }
    void setfeedback(float val) { feedback = val; }

    float process(float input) {
        const float output = buffer[bufidx];
        filterstore = output * damp2 + filterstore * damp1;
        buffer[bufidx] = input + filterstore * feedback;
        if (++bufidx >= bufsize) bufidx = 0;
        return output;
    }

    float feedback = 0.0f;
    float filterstore = 0.0f;
    float damp1 = 0.0f;
    float damp2 = 0.0f;
    float* buffer = nullptr;
    int32_t bufsize = 0;
    int32_t bufidx = 0;
};

// A Schroeder all-pass over a buffer it does not own.
class allpass {
public:
    void setbuffer(float* buf, int32_t size) {
        buffer = buf;
        bufsize = size;
        bufidx = 0;
    }
    void mute();
    void setfeedback(float val) { feedback = val; }

    float process(float input) {
        const float bufout = buffer[bufidx];
        const float output = bufout - input;
        buffer[bufidx] = input + bufout * feedback;
        if (++bufidx >= bufsize) bufidx = 0;
        return output;
    }

    float feedback = 0.0f;
    float* buffer = nullptr;
    int32_t bufsize = 0;
    int32_t bufidx = 0;
};

class revmodel {
public:
    // Initial settings: wet 1, room size 0.84, dry 0, damp 0.2, width 1, mode 0; buffers cleared.
    revmodel();
    revmodel(const revmodel&) = delete;
    revmodel& operator=(const revmodel&) = delete;

    // Clears every buffer and filter store, unless frozen.
    void mute();
    // Clears every buffer and filter store, frozen or not.
    void clear();
    // numsamples samples of two channels read and written every skip floats; outputs may be
    // the inputs.
    void processreplace(const float* inputL, const float* inputR, float* outputL, float* outputR,
                        int32_t numsamples, int32_t skip);
    // blocks blocks of the engine's buffer layout in place: the same samples as processreplace
    // on each block's 4 left and 4 right samples in turn.
    void processBlocks(float* buffer, int32_t blocks);

    void setroomsize(float value);
    void setdamp(float value);
    void setwet(float value);
    void setdry(float value) { dry = value * kScaleDry; }
    void setwidth(float value);
    void setmode(float value);

    float getroomsize() const { return (roomsize - kOffsetRoom) / kScaleRoom; }
    float getdamp() const { return damp / kScaleDamp; }
    float getwet() const { return wet / kScaleWet; }
    float getdry() const { return dry / kScaleDry; }
    float getwidth() const { return width; }
    float getmode() const { return mode >= kFreezeMode ? 1.0f : 0.0f; }

    // The values in use, as the processing sees them.
    float getgain() const { return gain; }
    float getwet1() const { return wet1; }
    float getwet2() const { return wet2; }
    float getdrygain() const { return dry; }
    float getroomsizeinuse() const { return roomsize1; }
    float getdampinuse() const { return damp1; }

private:
    void update();
    // The combs and all-passes over n (at most 256) summed inputs, into the two channels' outputs.
    void runFilters(const float* input, float* outL, float* outR, int32_t n);

    float gain;
    float roomsize;
    float roomsize1;
    float damp;
    float damp1;
    float wet;
    float wet1;
    float wet2;
    float dry;
    float width;
    float mode;

    comb combL[kNumCombs];
    comb combR[kNumCombs];
    allpass allpassL[kNumAllPasses];
    allpass allpassR[kNumAllPasses];

    float bufcombL1[1116], bufcombR1[1116 + kStereoSpread];
    float bufcombL2[1188], bufcombR2[1188 + kStereoSpread];
    float bufcombL3[1277], bufcombR3[1277 + kStereoSpread];
    float bufcombL4[1356], bufcombR4[1356 + kStereoSpread];
    float bufcombL5[1422], bufcombR5[1422 + kStereoSpread];
    float bufcombL6[1491], bufcombR6[1491 + kStereoSpread];
    float bufcombL7[1557], bufcombR7[1557 + kStereoSpread];
    float bufcombL8[1617], bufcombR8[1617 + kStereoSpread];
    float bufallpassL1[556], bufallpassR1[556 + kStereoSpread];
    float bufallpassL2[441], bufallpassR2[441 + kStereoSpread];
    float bufallpassL3[341], bufallpassR3[341 + kStereoSpread];
    float bufallpassL4[225], bufallpassR4[225 + kStereoSpread];
};

}  // namespace freeverb

class Reverb : public EffectStage {
public:
    // Parameter indices in this order: size, damp, dry, wet, width, mode. The tunings are sample
    // counts for 44,100 Hz stereo: other rates or channel counts are refused.
    Reverb(float sampleRate, int16_t channels, AudioParamGroup* group, int32_t sizeIdx, int32_t dampIdx,
           int32_t dryIdx, int32_t wetIdx, int32_t widthIdx, int32_t modeIdx);

    // Hands all six settings to the model (dry and wet as squares of their knobs), then runs it
    // in place on every block.
    void calc(float* buffer, uint32_t frames, int32_t quality) override;
    // Clears the tail, frozen or not.
    void reset() override { model.clear(); }

    const freeverb::revmodel& getModel() const { return model; }

private:
    freeverb::revmodel model;
    int32_t sizeIdx;
    int32_t dampIdx;
    int32_t dryIdx;
    int32_t wetIdx;
    int32_t widthIdx;
    int32_t modeIdx;
};

}  // namespace orvo
