// The four-band equaliser stage.
#include "engine/fx/EQ.h"

namespace orvo {

namespace {

// Runs every frame of the buffer through band a, then band b, both channels side by side. Two
// bands per pass keep the state of both in registers; the samples are those of running each
// frame through all four bands in turn.
void runPair(SecondOrderDirect1Stereo& a, SecondOrderDirect1Stereo& b, float* buffer, uint32_t blocks) {
    // The coefficients are copied once per call, so both bands must be designed before this point
    // and stay fixed for the whole buffer.
    const BiquadLanes ca = BiquadLanes::of(a), cb = BiquadLanes::of(b);
    BiquadStateLanes sa, sb;
    sa.load(a);
    sb.load(b);
    for (uint32_t k = 0; k < blocks; ++k) {
        float* const block = buffer + k * kBlockFloats;
        Float4 left = load4(block);
        Float4 right = load4(block + kBlockFrames);
        Float4 y[kBlockFrames] = {
            __builtin_shufflevector(left, right, 0, 4, 0, 4),
            __builtin_shufflevector(left, right, 1, 5, 1, 5),
            __builtin_shufflevector(left, right, 2, 6, 2, 6),
            __builtin_shufflevector(left, right, 3, 7, 3, 7),
        };
        // Frames go through in time order, since each output enters the state that the next frame
        // reads. Band b takes band a's output of the same frame.
        for (uint32_t i = 0; i < kBlockFrames; ++i) y[i] = sb.process(sa.process(y[i], ca), cb);
        const Float4 y01 = __builtin_shufflevector(y[0], y[1], 0, 4, 1, 5);  // L0 L1 R0 R1
        const Float4 y23 = __builtin_shufflevector(y[2], y[3], 0, 4, 1, 5);  // L2 L3 R2 R3
        left = __builtin_shufflevector(y01, y23, 0, 1, 4, 5);
        right = __builtin_shufflevector(y01, y23, 2, 3, 6, 7);
        store4(block, left);
        store4(block + kBlockFrames, right);
    }
    // Hands the state back so that the next buffer continues where this one ended. Lanes 2 and 3
    // only repeat the frame and are dropped.
    sa.store(a);
    sb.store(b);
}

}  // namespace

EQ::EQ(float rate, int16_t numChannels, AudioParamGroup* group, int32_t lsf, int32_t lsg, int32_t hsf, int32_t hsg,
       int32_t p1f, int32_t p1g, int32_t p1q, int32_t p2f, int32_t p2g, int32_t p2q)
    : EffectStage(rate, numChannels, group),
      lowShelfFreqIdx(lsf),
      lowShelfGainIdx(lsg),
      highShelfFreqIdx(hsf),
      highShelfGainIdx(hsg),
      peak1FreqIdx(p1f),
      peak1GainIdx(p1g),
      peak1QIdx(p1q),
      peak2FreqIdx(p2f),
      peak2GainIdx(p2g),
      peak2QIdx(p2q) {}

// The fourth power gives fine steps at the low end: x = 0.5 gives 0.0625 * 0.495 + 0.005 = 0.0359,
// halved to 0.018 of the rate, about 792 Hz at 44.1 kHz.
float EQ::shelfFrequency(float x) {
    x = unitValue(x);
    return (x * x * x * x * 0.495f + 0.005f) * 0.5f;
}

// The shelf curve with a higher top: x = 0.5 gives 0.0273 of the rate.
float EQ::peakFrequency(float x) {
    x = unitValue(x);
    return (x * x * x * x * 0.795f + 0.005f) * 0.5f;
}

// The middle value 0.5 gives exactly 0, which the section designs turn into the identity with
// cleared state.
float EQ::gainDb(float x) { return 36.0f * unitValue(x) - 18.0f; }

float EQ::quality(float x) { return 4.5f * unitValue(x) + 0.5f; }

// Each band is tested on its own, so moving one leaves the coefficients of the others alone. A new
// design keeps the filter state unless its gain is 0 dB.
void EQ::design() {
    const bool all = firstRun;
    if (all || changed(lowShelfFreqIdx) || changed(lowShelfGainIdx))
        lowShelfSection.setLowShelf(shelfFrequency(unit(lowShelfFreqIdx)), gainDb(unit(lowShelfGainIdx)));
    if (all || changed(highShelfFreqIdx) || changed(highShelfGainIdx))
        highShelfSection.setHighShelf(shelfFrequency(unit(highShelfFreqIdx)), gainDb(unit(highShelfGainIdx)));
    if (all || changed(peak1FreqIdx) || changed(peak1GainIdx) || changed(peak1QIdx))
        peak1Section.setPeak(peakFrequency(unit(peak1FreqIdx)), gainDb(unit(peak1GainIdx)), quality(unit(peak1QIdx)));
    if (all || changed(peak2FreqIdx) || changed(peak2GainIdx) || changed(peak2QIdx))
        peak2Section.setPeak(peakFrequency(unit(peak2FreqIdx)), gainDb(unit(peak2GainIdx)), quality(unit(peak2QIdx)));
}

void EQ::calc(float* buffer, uint32_t frames, int32_t /*quality*/) {
    if (frames < kBlockFrames) return;
    design();
    runPair(lowShelfSection, highShelfSection, buffer, frames / kBlockFrames);
    runPair(peak1Section, peak2Section, buffer, frames / kBlockFrames);
    // Cleared only once a design has run: a call too short for one block returns earlier and
    // leaves the request pending.
    firstRun = false;
    // Must follow both passes, whose final store would overwrite the state that the guard's reset
    // clears.
    guardOutput(buffer, frames);
}

void EQ::reset() {
    lowShelfSection.reset();
    highShelfSection.reset();
    peak1Section.reset();
    peak2Section.reset();
}

}  // namespace orvo
