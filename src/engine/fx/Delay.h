// The stereo delay of the master section: two lines of 5 seconds with feedback, cross feedback,
// a one-pole low-pass in the loop and optional sync to the instrument's tempo clock.
//
// How it works: once per chunk the two delay times (free: quadratic in the knob up to just under
// 2 s; sync: a factor of half a clock step plus the decouple offset), the loop filter and the
// gains are computed from the parameters. Per frame each line is read at its delay and filtered;
// the filtered echoes are heard and fed back, into the same line (feedback) and into the other
// (cross feedback). Every value written into a line is limited to +-8 and a value that is not
// finite is written as 0, so a loop gain above 1 saturates instead of growing without end.
#pragma once

#include <cstdint>

#include "engine/fx/DelayLines.h"
#include "engine/fx/EffectStage.h"
#include "engine/fx/FilterSections.h"

namespace orvo {

class AudioTime;

// Writes the display text of a sync factor ("0.125" .. "2").
void DelaySyncDisplayFunction(float value, char* buffer);

class Delay : public EffectStage {
public:
    static constexpr int32_t kSyncFactorCount = 14;
    static constexpr float kLineSeconds = 5.0f;
    // Samples per step of a clock at its initial 120 beats per minute, used without a clock.
    static constexpr float kDefaultSamplesPerStep = 22050.0f;

    // Parameter indices in this order: left time, right time, feedback, cross feedback, high
    // cut, mix, sync switch, left sync factor, right sync factor, decouple. The clock (not owned)
    // may be null: sync mode then counts with the initial clock's 22,050 samples per step.
    Delay(float sampleRate, int16_t channels, AudioParamGroup* group, int32_t leftIdx, int32_t rightIdx,
          int32_t feedbackIdx, int32_t crossFeedbackIdx, int32_t highCutIdx, int32_t mixIdx, int32_t syncIdx,
          int32_t leftSyncIdx, int32_t rightSyncIdx, int32_t decoupleIdx, const AudioTime* clock);

    void calc(float* buffer, uint32_t frames, int32_t quality) override;
    // Clears both lines and the loop filter's state.
    void reset() override;

    // The position of a stored sync value in the factor table, and the factor.
    static int32_t syncIndex(float x);
    static float syncFactor(int32_t index);
    static const char* syncText(int32_t index);
    // Whether a stored sync switch value selects the tempo-synced times: above 0.01 (NaN: off).
    static bool isSynced(float sync);

    int32_t leftDelay() const { return leftLine.getDelay(); }
    int32_t rightDelay() const { return rightLine.getDelay(); }
    const FirstOrderDirect1Stereo& loopFilter() const { return filter; }
    int32_t lineLength() const { return leftLine.length(); }

private:
    void updateDelays();

    int32_t leftIdx;
    int32_t rightIdx;
    int32_t feedbackIdx;
    int32_t crossFeedbackIdx;
    int32_t highCutIdx;
    int32_t mixIdx;
    int32_t syncIdx;
    int32_t leftSyncIdx;
    int32_t rightSyncIdx;
    int32_t decoupleIdx;
    DelayLine leftLine;
    DelayLine rightLine;
    FirstOrderDirect1Stereo filter;
    const AudioTime* clock;
};

}  // namespace orvo
