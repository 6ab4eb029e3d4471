// The stereo delay stage and its sync display texts.
#include "engine/fx/Delay.h"

#include <cmath>
#include <cstdio>

#include "engine/core/AudioTime.h"
#include "engine/core/SaturatingIndex.h"

namespace orvo {


namespace {

// Multiples of half a clock step in rising order. kSyncTexts is read with the same index, so an
// entry moved in one table must move in the other.
constexpr float kSyncFactors[Delay::kSyncFactorCount] = {
    1.0f / 8.0f, 1.0f / 6.0f, 1.0f / 4.0f, 1.0f / 3.0f, 1.0f / 2.0f, 2.0f / 3.0f, 3.0f / 4.0f,
    1.0f,        5.0f / 4.0f, 4.0f / 3.0f, 3.0f / 2.0f, 5.0f / 3.0f, 7.0f / 4.0f, 2.0f,
};
constexpr const char* kSyncTexts[Delay::kSyncFactorCount] = {
    "0.125", "0.166", "0.25", "0.333", "0.5", "0.666", "0.75", "1", "1.25", "1.333", "1.5", "1.666", "1.75", "2",
};

// The sync switch is on above this value.
constexpr float kSyncOn = 0.01f;
// The decouple offset reaches 0.1 s.
constexpr float kDecoupleSeconds = 0.1f;

// Loop low-pass: a note number from the high cut knob, 43.4 .. 135.076, about 100 Hz to 20 kHz.
constexpr float kNoteRange = 91.676f;
constexpr float kNoteLow = 43.4f;
constexpr float kSemitoneExponent = 0.083333336f;  // 1/12
constexpr float kNoteZeroHz = 8.17742f;            // MIDI note 0
constexpr double kPiDouble = 3.14159265358979323846;

}  // namespace

// The buffer must have room for kDisplayBufferSize characters; a longer text would be cut to fit
// and still terminated.
void DelaySyncDisplayFunction(float value, char* buffer) {
    std::snprintf(buffer, kDisplayBufferSize, "%s", Delay::syncText(Delay::syncIndex(value)));
}

// The 14 positions lie 1/13 apart. The added 0.001 keeps a stored k/13 that rounds slightly low
// from landing on k - 1; x = 0.5 gives 6.501, so index 6 and factor 3/4.
int32_t Delay::syncIndex(float x) { return toIndex(x * 13.0f + 0.001f, kSyncFactorCount); }

float Delay::syncFactor(int32_t index) { return kSyncFactors[clampIndex(index, kSyncFactorCount)]; }

const char* Delay::syncText(int32_t index) { return kSyncTexts[clampIndex(index, kSyncFactorCount)]; }

bool Delay::isSynced(float sync) { return unitValue(sync) > kSyncOn; }

// Both lines get the same length, 220,500 samples at 44,100 Hz, which calc relies on. The clock is
// read again in each synced chunk, so it must outlive this stage.
Delay::Delay(float rate, int16_t numChannels, AudioParamGroup* group, int32_t left, int32_t right, int32_t feedback,
             int32_t crossFeedback, int32_t highCut, int32_t mix, int32_t sync, int32_t leftSync, int32_t rightSync,
             int32_t decouple, const AudioTime* tempoClock)
    : EffectStage(rate, numChannels, group),
      leftIdx(left),
      rightIdx(right),
      feedbackIdx(feedback),
      crossFeedbackIdx(crossFeedback),
      highCutIdx(highCut),
      mixIdx(mix),
      syncIdx(sync),
      leftSyncIdx(leftSync),
      rightSyncIdx(rightSync),
      decoupleIdx(decouple),
      leftLine(truncToInt(rate) * 5),
      rightLine(truncToInt(rate) * 5),
      clock(tempoClock) {}

void Delay::updateDelays() {
    // The times are summed in 64 bits, so that a long step plus the offsets cannot wrap before
    // clampDelay limits them.
    int64_t left;
    int64_t right;
    if (isSynced(unit(syncIdx))) {
        const float samplesPerStep = clock ? clock->samplesPerStep : kDefaultSamplesPerStep;
        // With 22,050 samples per step the base is 11,025, so factor 1/8 gives 1,378 samples and
        // factor 2 gives 22,050.
        const float base = static_cast<float>(truncToInt(samplesPerStep)) * 0.5f;
        const int64_t offset = truncToInt(sampleRate * unit(decoupleIdx) * kDecoupleSeconds);
        left = static_cast<int64_t>(truncToInt(base * syncFactor(syncIndex(unit(leftSyncIdx))))) + offset;
        // The right side takes the offset twice, so equal factors still leave the sides one offset
        // apart: 4,410 samples at 44,100 Hz with decouple at 1.
        right = static_cast<int64_t>(truncToInt(base * syncFactor(syncIndex(unit(rightSyncIdx))))) + 2 * offset;
    } else {
        const float pl = unit(leftIdx);
        const float pr = unit(rightIdx);
        // The added 1 keeps a knob at 0 on the shortest delay the line accepts. At 44,100 Hz, 0.5
        // gives 22,050 samples and 1 gives 88,199.
        left = static_cast<int64_t>(truncToInt((2.0f * sampleRate - 2.0f) * pl * pl)) + 1;
        right = static_cast<int64_t>(truncToInt((2.0f * sampleRate - 2.0f) * pr * pr)) + 1;
    }
    // setDelay asserts its range, and a slow clock can ask for more than the line holds, so the
    // clamp has to come first.
    leftLine.setDelay(leftLine.clampDelay(left));
    rightLine.setDelay(rightLine.clampDelay(right));
}

void Delay::calc(float* buffer, uint32_t frames, int32_t /*quality*/) {
    if (frames < kBlockFrames) return;
    updateDelays();

    // The knob works downwards: 0 gives the highest note and the brightest echoes, 1 the lowest.
    const float note = (1.0f - unit(highCutIdx)) * kNoteRange + kNoteLow;
    const float fc = std::pow(std::exp2(kSemitoneExponent), note) * kNoteZeroHz;
    const float o = static_cast<float>(static_cast<double>(fc) * kPiDouble / static_cast<double>(sampleRate));
    const float o3 = o * o * o;
    // The tangent series of o up to its fifth power, instead of a tangent call.
    const float k = o + o3 * 0.33333334f + o3 * o * o * 0.13333334f;
    filter.setLowPass(k);

    const float fbv = unit(feedbackIdx);
    const float xfv = unit(crossFeedbackIdx);
    const float fb = fbv * fbv;
    const float xf = xfv * xfv;
    const float m = unit(mixIdx);
    const float wet = wetGain(m);
    const float dry = dryGain(m);

    const float b0 = filter.b0, b1 = filter.b1, c1 = filter.c1;
    float x1l = filter.x1, y1l = filter.y1, x1r = filter.x1Right, y1r = filter.y1Right;
    float* const lineL = leftLine.buffer.get();
    float* const lineR = rightLine.buffer.get();
    // One length wraps both lines. A delay is below it, so adding it once is enough: write index
    // 10 and delay 100 read at 220,410 of 220,500.
    const int32_t len = leftLine.length();
    const int32_t dl = leftLine.getDelay();
    const int32_t dr = rightLine.getDelay();
    int32_t wl = leftLine.writeIndex;
    int32_t wr = rightLine.writeIndex;

    forEachFrame(buffer, frames, [&](float& left, float& right) {
        const float inL = left;
        const float inR = right;
        int32_t il = wl - dl;
        if (il < 0) il += len;
        int32_t ir = wr - dr;
        if (ir < 0) ir += len;
        // Both echoes are read and filtered before either line is written, so each cross feed uses
        // the other side's echo of the same frame.
        const float rl = lineL[il];
        const float yl = b0 * rl + b1 * x1l + c1 * y1l;
        x1l = rl;
        y1l = yl;
        const float rr = lineR[ir];
        const float yr = b0 * rr + b1 * x1r + c1 * y1r;
        x1r = rr;
        y1r = yr;
        lineL[wl] = lineValue(inL + fb * yl + xf * yr);
        if (++wl >= len) wl = 0;
        lineR[wr] = lineValue(inR + fb * yr + xf * yl);
        if (++wr >= len) wr = 0;
        left = wet * yl + dry * inL;
        right = wet * yr + dry * inR;
    });

    // The loop worked on local copies; without storing them the next chunk would resume from old
    // filter state and write positions.
    filter.x1 = x1l;
    filter.y1 = y1l;
    filter.x1Right = x1r;
    filter.y1Right = y1r;
    leftLine.writeIndex = wl;
    rightLine.writeIndex = wr;
    guardOutput(buffer, frames);
}

// Write positions and delays stay as they are, which is harmless once the lines hold only zeros.
void Delay::reset() {
    leftLine.clear();
    rightLine.clear();
    filter.reset();
}

}  // namespace orvo
