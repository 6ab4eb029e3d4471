// The running step count of an auto-player, kept exact on its instrument's tempo clock.
//
// How it works: the clock (AudioTime) counts frames in a 64-bit sample count. The step count
// ("total") is not summed chunk by chunk, which in float drifts by a percent within minutes and
// stops advancing at 2^23 steps: it is derived from the frames counted since the last tempo
// change, re-base or restart (a segment), total = segment steps + frames in segment / samples per
// step, in double. A note's sample time is taken the same way, from the segment's start, so a
// constant tempo gives every onset exactly, however long the player runs. The clock's own float
// position mirrors the total for its other readers.
#pragma once

#include <cstdint>

namespace orvo {

class AudioTime;

class AutoPlayClock {
public:
    // Drives clock (not owned, not null).
    explicit AutoPlayClock(AudioTime* clock);

    // Sample count := sampleTime, sample rate := sampleRate, total 0, samples per step recomputed
    // for the clock's tempo and stepsPerBeat (a rate that gives no finite step keeps the old one).
    void rebase(int64_t sampleTime, float sampleRate, float stepsPerBeat);
    // Tempo and samples per step for stepsPerBeat steps per beat; the total goes on from where it
    // is at the new rate. False (and nothing changed) for values AudioTime refuses.
    bool setTempo(float beatsPerMinute, float stepsPerBeat);
    // Total 0 at the current sample count.
    void restart();
    // One chunk: the old total is kept, sample count += frames, the total recomputed.
    void advance(uint32_t frames);

    double getOldTotal() const { return oldTotal; }
    double getTotal() const { return total; }
    // The sample time of a step: sample count + (steps - total) x samples per step, the product
    // truncated toward zero, computed from the segment's start; a product within 1e-4 of a whole
    // number counts as that number.
    int64_t sampleAt(double steps) const;

    AudioTime& getTime() const { return *clock; }

private:
    void startSegment();
    double totalNow() const;

    AudioTime* clock;
    double segmentSteps = 0.0;   // total at the segment's start
    int64_t segmentSample = 0;   // sample count at the segment's start
    double oldTotal = 0.0;
    double total = 0.0;
};

}  // namespace orvo
