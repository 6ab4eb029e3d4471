// The four-band equaliser of the master section: low shelf, high shelf and two peaks.
//
// How it works: each band is one stereo second-order section. A band is designed again on the
// first run (also forced by forceDesign, which the master section calls while it skips the
// equaliser, so changes made while bypassed are heard when it returns) and whenever one of its
// own parameters carries a changed flag; between designs a steady equaliser costs four biquads
// per sample and channel. Every sample of the left and the right channel passes the low shelf,
// the high shelf, peak 1 and peak 2 in turn.
#pragma once

#include <cstdint>

#include "engine/fx/EffectStage.h"
#include "engine/fx/FilterSections.h"

namespace orvo {

class EQ : public EffectStage {
public:
    static constexpr int32_t kBands = 4;

    // Parameter indices in this order: low-shelf frequency and gain, high-shelf frequency and
    // gain, peak-1 frequency, gain and Q, peak-2 frequency, gain and Q.
    EQ(float sampleRate, int16_t channels, AudioParamGroup* group, int32_t lowShelfFreqIdx, int32_t lowShelfGainIdx,
       int32_t highShelfFreqIdx, int32_t highShelfGainIdx, int32_t peak1FreqIdx, int32_t peak1GainIdx,
       int32_t peak1QIdx, int32_t peak2FreqIdx, int32_t peak2GainIdx, int32_t peak2QIdx);

    void calc(float* buffer, uint32_t frames, int32_t quality) override;
    void reset() override;

    // Makes the next calc design every band from the current values.
    void forceDesign() { firstRun = true; }
    bool isFirstRun() const { return firstRun; }

    // The parameter mappings: a stored value x in 0..1 to a design argument.
    static float shelfFrequency(float x);  // 0.0025 .. 0.25 of the sample rate
    static float peakFrequency(float x);   // 0.0025 .. 0.4 of the sample rate
    static float gainDb(float x);          // -18 .. +18 dB, 0 dB at 0.5
    static float quality(float x);         // Q 0.5 .. 5

    const SecondOrderDirect1Stereo& lowShelf() const { return lowShelfSection; }
    const SecondOrderDirect1Stereo& highShelf() const { return highShelfSection; }
    const SecondOrderDirect1Stereo& peak1() const { return peak1Section; }
    const SecondOrderDirect1Stereo& peak2() const { return peak2Section; }

private:
    void design();

    int32_t lowShelfFreqIdx;
    int32_t lowShelfGainIdx;
    int32_t highShelfFreqIdx;
    int32_t highShelfGainIdx;
    int32_t peak1FreqIdx;
    int32_t peak1GainIdx;
    int32_t peak1QIdx;
    int32_t peak2FreqIdx;
    int32_t peak2GainIdx;
    int32_t peak2QIdx;
    SecondOrderDirect1Stereo lowShelfSection;
    SecondOrderDirect1Stereo peak1Section;
    SecondOrderDirect1Stereo peak2Section;
    SecondOrderDirect1Stereo highShelfSection;
    bool firstRun = true;
};

}  // namespace orvo
