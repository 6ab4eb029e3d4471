// The metronome click: its group, accent patterns and the chunk walk.
#include "host/arp/AudioClick.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "engine/render/AudioEngine.h"
#include "engine/render/AudioInstrument.h"
#include "engine/core/AudioTime.h"
#include "engine/core/SaturatingIndex.h"
#include "engine/core/OrvoAssert.h"
#include "engine/mod/AutoPlayTempo.h"
#include "engine/perf/SamplingInstrument.h"

namespace orvo {

namespace {

// Turns a running beat count into sample-accurate click notes. The parameter group supplies a
// tempo and an accent pattern; updateFromParams passes the tempo to the step clock and selects one
// of the rings built in the constructor. perform then advances the clock and queues an on and off
// event for each ring element whose time falls in the chunk. The current element links the three:
// setOn and updateFromParams put it back at the ring's start, and perform moves it forward.
constexpr AudioParamSpec kTable[] = {AUDIO_CLICK_PARAM_TABLE(ORVO_PARAM_ROW)};
static_assert(std::size(kTable) == kClickParamCount && isWellFormedParamTable(kTable),
              "every row of the click table sits at its own index under its own key");

constexpr float kBeat = 1.0f;         // one step per beat: the clock's division 0
constexpr float kStepsPerBeat = 1.0f;
constexpr double kMaxStartLead = 0.0;  // clicks start exactly at their element's time

}  // namespace

int32_t clickPattern(float x) {
    // A non-finite value falls back to the table default. Adding 0.5 rounds to the nearest
    // pattern: 0.5 gives 3.0, so index 3, a bar of four beats.
    const float v = std::isfinite(x) ? x : kTable[kClickParamPattern].defaultValue;
    return toIndex(5.0f * v + 0.5f, kClickPatternCount);
}

float clickTempo(float x) { return autoPlayTempo(x, kTable[kClickParamBpm].defaultValue); }

void ClickBpmDisplayFunction(float value, char* buffer) {
    autoPlayTempoDisplay(value, kTable[kClickParamBpm].defaultValue, buffer);
}

void ClickPatternDisplayFunction(float value, char* buffer) {
    // The beats of a bar; pattern 0 (no accent) shows 0.
    const int32_t a = clickPattern(value) + 1;
    std::snprintf(buffer, kDisplayBufferSize, "Acc\n%d", a > 1 ? a : 0);
}

void defineClickParamGroup(AudioParamGroup& group) { defineParamGroup(group, kClickGroupName, kTable, kClickParamCount); }

void AudioClickInitParams(AudioParamGroup* group) {
    ORVO_ASSERT(group);
    defineClickParamGroup(*group);
}

// The members initialise in declaration order, so clock is set before stepClock; the comma
// expression runs the assertion before stepClock receives the pointer.
AudioClick::AudioClick(AudioEngine* e, AudioInstrument* inst)
    : engine(e),
      instrument(inst),
      clock(inst ? inst->getClock() : nullptr),
      stepClock((ORVO_ASSERT(e && inst && clock), clock)) {
    // Pattern i > 0 has a bar of i + 1 beats with the accent first; pattern 0 is one plain beat.
    for (int32_t i = 0; i < kClickPatternCount; ++i) {
        const int32_t beats = i == 0 ? 1 : i + 1;
        patterns[i] = std::make_unique<AudioPattern>(beats, kBeat);
        for (int32_t n = 0; n < beats; ++n)
            patterns[i]->element(n).key = n == 0 && i > 0 ? kAccentSample : kNormalSample;
    }
}

const AudioPattern& AudioClick::getPattern(int32_t idx) const {
    ORVO_ASSERT(idx >= 0 && idx < kClickPatternCount);
    return *patterns[idx];
}

void AudioClick::setOn(bool o) {
    on = o;
    if (!o) return;
    // Rebasing the count and taking the first element at time 0 belong together: an element time
    // left from an earlier run would not match the restarted count.
    stepClock.rebase(engine->getNow(), engine->getSampleRate(), kStepsPerBeat);
    current = patterns[pattern]->nextElement(nullptr);
    lastKey = -1;
}

void AudioClick::updateFromParams(bool force) {
    if (!paramGroup || paramGroup->getNumParams() < kClickParamCount) return;
    const AudioParam& bpm = paramGroup->param(kClickParamBpm);
    if (force || bpm.isChanged()) stepClock.setTempo(clickTempo(bpm.getValue()), kStepsPerBeat);
    const AudioParam& pat = paramGroup->param(kClickParamPattern);
    if (force || pat.isChanged()) {
        pattern = clickPattern(pat.getValue());
        // This sets the element's time back to 0 while the clock keeps counting; perform closes
        // the gap, so accents stay on multiples of the bar length since switching on.
        current = patterns[pattern]->nextElement(nullptr);
    }
}

// Elements before the old total are passed over silently, and those from the old total up to but
// excluding the new one sound. With an old total of 10.5 and a four-beat bar just selected, the
// skip moves time 0 to 8, the walk goes on to 11, and that normal beat is the next click.
void AudioClick::perform(uint32_t frames) {
    if (!on) return;
    stepClock.advance(frames);
    AudioPattern& bar = *patterns[pattern];
    if (!current) current = bar.nextElement(nullptr);
    // A pattern change starts again from the pattern's first element: jump to the running beat
    // count directly instead of walking every bar since the clock started.
    bar.skipWholePasses(current, stepClock.getOldTotal(), kMaxStartLead);
    while (current->time < stepClock.getOldTotal()) current = bar.nextElement(current);
    while (current->time < stepClock.getTotal()) {
        const double t = current->time;
        const int64_t onSample = stepClock.sampleAt(t);
        // The length is added in steps before conversion to samples, so it follows the tempo: a
        // click at step 3 ends at 3.9, before the one at 4.
        const int64_t offSample = stepClock.sampleAt(t + static_cast<double>(current->length) * kNoteLength);
        const EventRef ev =
            engine->putOnEvent(onSample, current->key, lastKey, current->velocity, 1.0f, 0.5f, instrument);
        // Passing on the reference from the note-on ties this note-off to that very note, although
        // repeated beats share a key.
        engine->putOffEvent(offSample, ev, current->velocity);
        lastKey = current->key;
        current = bar.nextElement(current);
    }
}

std::unique_ptr<AutoPlayer> makeAudioClick(AudioEngine& engine, SamplingInstrument& sampler) {
    return std::make_unique<AudioClick>(&engine, &sampler);
}

void setAudioClickOn(AutoPlayer& player, bool on) {
    if (auto* click = dynamic_cast<AudioClick*>(&player)) click->setOn(on);
}

}  // namespace orvo
