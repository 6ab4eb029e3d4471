// The arpeggiator: construction, parameters, the chunk walk and the queued notes.
#include "host/arp/AudioArpeggiator.h"

#include <algorithm>
#include <cmath>

#include "engine/render/AudioEngine.h"
#include "engine/render/AudioInstrument.h"
#include "engine/perf/AudioPerformer.h"
#include "engine/core/AudioTime.h"
#include "engine/perf/KeyMap.h"
#include "engine/core/NumberText.h"
#include "engine/core/OrvoAssert.h"

namespace orvo {

namespace {

// The rhythms ("ArpPattern"): elements as position / length / velocity in steps, and the total.
struct RhythmNote {
    float position;
    float length;
    // A factor on the key's velocity rather than an absolute value: the accents of 1.5 may push
    // the product past 1, where keyVelocity cuts it off.
    float velocity;
};
// One pass of a rhythm. Only the first count entries of notes are used, so count may not exceed
// the array's six, and total is the pass's length in steps, after which the elements come round
// again.
struct Rhythm {
    int32_t count;
    float total;
    RhythmNote notes[6];
};
// clang-format off
constexpr Rhythm kRhythms[kArpPatternCount] = {
    {2, 1.0f, {{0.0f, 0.5f, 1.0f}, {0.5f, 0.5f, 1.0f}}},
    {3, 2.0f, {{0.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 1.0f}, {1.5f, 0.5f, 1.0f}}},
    {5, 3.0f, {{0.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 1.0f}, {1.5f, 0.5f, 1.0f}, {2.0f, 0.5f, 1.0f}, {2.5f, 0.5f, 1.0f}}},
    {6, 4.0f, {{0.0f, 1.5f, 1.0f}, {1.5f, 0.5f, 1.0f}, {2.0f, 0.5f, 1.0f}, {2.5f, 0.5f, 1.0f}, {3.0f, 0.5f, 1.0f},
               {3.5f, 0.5f, 1.0f}}},
    {4, 4.0f, {{0.0f, 1.5f, 1.0f}, {1.5f, 1.5f, 1.0f}, {3.0f, 0.5f, 1.0f}, {3.5f, 0.5f, 1.0f}}},
    {5, 4.0f, {{0.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 1.0f}, {1.5f, 1.0f, 1.0f}, {2.5f, 1.0f, 1.0f}, {3.5f, 0.5f, 1.0f}}},
    {2, 1.0f, {{0.0f, 0.5f, 1.5f}, {0.5f, 0.5f, 0.5f}}},
    {6, 3.0f, {{0.0f, 0.5f, 1.5f}, {0.5f, 0.5f, 0.5f}, {1.0f, 0.5f, 0.5f}, {1.5f, 0.5f, 1.5f}, {2.0f, 0.5f, 0.5f},
               {2.5f, 0.5f, 0.5f}}},
    {4, 2.0f, {{0.0f, 0.5f, 1.5f}, {0.5f, 0.5f, 0.5f}, {1.0f, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}}},
    {6, 3.0f, {{0.0f, 0.5f, 1.5f}, {0.5f, 0.5f, 0.5f}, {1.0f, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}, {2.0f, 0.5f, 0.5f},
               {2.5f, 0.5f, 0.5f}}},
};
// clang-format on

constexpr double kOnBeatPhase = 0.001;  // steps: an element this close to a whole step is on the beat
// Humanising: delay up to 0.05 step, length -0.2 .. +0.2 step (at least 0.1), velocity -0.2 .. +0.6
// (at least 0.01), each scaled by the amount as the formulas have it.
constexpr float kHumanizeDelay = 0.05f;
constexpr float kHumanizeLength = 0.4f;
constexpr float kHumanizeVelocity = 0.8f;
// Subtracted whole, whatever the amount, while the random part shrinks with it: at amount 1 the
// length changes by -0.2 to +0.2, at amount 0.5 by -0.2 to 0.
constexpr float kHumanizeShift = 0.2f;
constexpr float kMinHumanLength = 0.1f;
constexpr float kMinHumanVelocity = 0.01f;
// How far a start may lie after its element's time: swing (below 0.45) and humanising (below 0.05).
constexpr double kMaxStartLead = 0.5;
constexpr int32_t kOctave = 12;

}  // namespace

// A key map counts keys from 0, so key + lowestNote is the note number; a negative base note is
// raised to 0. The transposing performer is optional and leaves transposingKeyMap null, whereas
// the other pointers are asserted inside stepClock's initialiser, where the comma expression still
// yields clock.
AudioArpeggiator::AudioArpeggiator(AudioEngine* e, AudioPerformer* p, AudioPerformer* t)
    : engine(e),
      instrument(p ? p->getInstrument() : nullptr),
      performer(p),
      transposer(t),
      clock(instrument ? instrument->getClock() : nullptr),
      keyMap(p ? &p->getKeyMap() : nullptr),
      transposingKeyMap(t ? &t->getKeyMap() : nullptr),
      lowestNote(p ? std::max(p->getBaseNote(), 0) : 0),
      highestNote(p ? std::min(p->getBaseNote() + p->getNumKeys() - 1, AudioEngine::kMaxKey) : 0),
      chordLimit(e ? std::max(e->getMaxVoicesActive(), 1) : 1),
      stepClock((ORVO_ASSERT(e && p && instrument && clock), clock)) {
    for (int32_t i = 0; i < kArpPatternCount; ++i) {
        const Rhythm& r = kRhythms[i];
        patterns[i] = std::make_unique<AudioPattern>(r.count, 0.5f);
        for (int32_t n = 0; n < r.count; ++n) {
            AudioPattern::Element& el = patterns[i]->element(n);
            el.position = r.notes[n].position;
            el.length = r.notes[n].length;
            el.velocity = r.notes[n].velocity;
        }
        patterns[i]->setTotal(r.total);
    }
    // perform dereferences current without a test, so it must point into the pattern in force from
    // here on, and is set again wherever the pattern changes or the rhythm restarts.
    current = patterns[pattern]->nextElement(nullptr);
}

const AudioPattern& AudioArpeggiator::getPattern(int32_t idx) const {
    ORVO_ASSERT(idx >= 0 && idx < kArpPatternCount);
    return *patterns[idx];
}

void AudioArpeggiator::setTransposeMode(int32_t mode) {
    transposeMode = std::clamp(mode, static_cast<int32_t>(kArpTransposeOff), static_cast<int32_t>(kArpTransposeDiatonic));
}

// Switching either way rebases the step clock; only switching on also clears the walk's state, so
// that the next element chooses its key as the first of a new hold.
void AudioArpeggiator::setOn(bool o) {
    on = o;
    stepClock.rebase(engine->getNow(), engine->getSampleRate(), arpStepsPerBeat(clock->division));
    if (!o) return;
    lastKey = -1;
    previousKey = -1;
    direction = 1;
    octave = 0;
    // playSingle increments before it tests, so the first note sees 0 and takes a new key.
    repeatCounter = -1;
    full = true;
    holdRestarted = false;
    current = patterns[pattern]->nextElement(nullptr);
    const int64_t t = clock->sampleCount;
    for (int32_t k = keyMap->lowestKey(); k >= 0; k = keyMap->nextHigherKey(k)) performer->finishEventsForKey(t, k);
}

// Applies the parameters that changed, or all of them with force. take stores the value in x even
// when it returns false, so x means something only inside its own branch.
void AudioArpeggiator::updateFromParams(bool force) {
    if (!paramGroup || !isArpeggioParamGroup(*paramGroup)) return;
    AudioParamGroup& g = *paramGroup;
    const auto take = [&](int32_t idx, float& x) {
        const AudioParam& p = g.param(idx);
        x = p.getValue();
        return force || p.isChanged();
    };
    float x = 0.0f;
    if (take(kArpParamOn, x)) setOn(arpeggiatorIsOn(x));
    if (take(kArpParamBeat, x)) {
        clock->division = arpBeatDivision(x);
        stepClock.setTempo(clock->tempo, arpStepsPerBeat(clock->division));
    }
    if (take(kArpParamAlgo, x)) algorithm = arpAlgorithm(x);
    // With force this runs after the beat branch, so the tempo set here is the one that stands.
    if (take(kArpParamBpm, x)) stepClock.setTempo(arpTempo(x), arpStepsPerBeat(clock->division));
    if (take(kArpParamOct, x)) octaveMode = arpOctaveMode(x);
    if (take(kArpParamRelLength, x)) releaseFactor = arpReleaseFactor(x);
    if (take(kArpParamSwing, x)) {
        const float s = arpSwing(x);
        ORVO_ASSERT(s > 0.0f && s < 1.0f);
        swing = s;
    }
    if (take(kArpParamPattern, x)) {
        // Elements belong to their pattern: current has to move along with the index, or perform
        // would walk the new pattern from an element of the old one.
        pattern = arpPattern(x);
        stepClock.restart();
        current = patterns[pattern]->nextElement(nullptr);
    }
    if (take(kArpParamHumanize, x)) {
        const float h = arpHumanize(x);
        ORVO_ASSERT(h >= 0.0f && h <= 1.0f);
        humanize = h;
    }
    if (take(kArpParamTranspose, x)) transposeMode = arpTransposeMode(x);
    if (take(kArpParamRepeat, x)) repeat = arpRepeat(x);

    // The held keys travel as bytes in the data of the On parameter, limited to its length. The
    // changed mark is cleared even if the parameter carries no data.
    if (keyMap->isChanged()) {
        AudioParam& blob = g.param(kArpParamOn);
        if (blob.getData()) keyMap->copyBytes(blob.getData(), blob.getDataLen());
        keyMap->clearChanged();
    }
}

// Leaves lastKey and previousKey alone; perform calls this only while lastKey is -1.
void AudioArpeggiator::restart() {
    stepClock.restart();
    direction = 1;
    repeatCounter = -1;
    octave = 0;
    current = patterns[pattern]->nextElement(nullptr);
}

// Swing moves an element in proportion to its distance from the whole step: at swing 0.6 an
// element at 2.5 starts at 2.5 + 0.1 * 0.5 = 2.55, and at 0.5 nothing moves. The returned phase is
// the one before swing, which playElement needs for the length.
AudioArpeggiator::Start AudioArpeggiator::startOf(AudioPattern::Element& e) {
    const double t = e.time;
    const double phase = t - std::floor(t);
    double s = phase >= kOnBeatPhase ? t + static_cast<double>(swing - 0.5f) * phase : t;
    if (humanize > 0.0f) {
        // perform asks for the same element's start several times, also across chunks. The offset
        // is drawn once and kept, or the element could slip back and forth over a chunk's edge.
        if (!e.offsetDrawn) {
            e.offset = humanize * kHumanizeDelay * random.unit();
            e.offsetDrawn = true;
        }
        s += static_cast<double>(e.offset);
    }
    return {s, phase};
}

void AudioArpeggiator::perform(uint32_t frames) {
    if (!on) return;
    KeyMap* gate = transposeMode != kArpTransposeOff && transposingKeyMap ? transposingKeyMap : keyMap;
    // The first key of a new hold starts the rhythm in this chunk, once: a humanised first
    // element may start a little later, and restarting again would keep pushing it away.
    if (lastKey == -1 && gate->keysOn() == 1 && !holdRestarted) {
        restart();
        holdRestarted = true;
    }
    // The clock runs on with no key held, so elements that pass meanwhile are dropped later
    // instead of being played in a burst.
    stepClock.advance(frames);
    if (gate->keysOn() == 0 || keyMap->keysOn() == 0) {
        lastKey = -1;
        previousKey = -1;
        holdRestarted = false;
        return;
    }
    const double oldTotal = stepClock.getOldTotal();
    const double newTotal = stepClock.getTotal();
    AudioPattern& rhythm = *patterns[pattern];
    // However long the rhythm stood still (keys released, no restart), at most a pass and a few
    // elements are walked to catch up.
    rhythm.skipWholePasses(current, oldTotal, kMaxStartLead);
    while (startOf(*current).steps < oldTotal) current = rhythm.nextElement(current);
    // An element belongs to the chunk whose half-open range from oldTotal up to newTotal holds its
    // start; one exactly at newTotal waits for the next chunk, so none sounds twice.
    for (Start s = startOf(*current); s.steps < newTotal; s = startOf(*current)) {
        playElement(*current, s);
        current = rhythm.nextElement(current);
    }
}

void AudioArpeggiator::playElement(const AudioPattern::Element& e, const Start& start) {
    const int64_t onSample = stepClock.sampleAt(start.steps);
    const float swingShift = swing - 0.5f;
    float length = e.length;
    if (humanize > 0.0f)
        length = std::max(length + humanize * kHumanizeLength * random.unit() - kHumanizeShift, kMinHumanLength);
    // An element off the beat loses exactly what swing delayed it by, so its unscaled end stays
    // put; one on the beat gains the whole shift. At swing 0.6 a length of 0.5 becomes 0.45 at
    // phase 0.5 and 0.6 on the beat.
    length = start.phase >= kOnBeatPhase ? length - swingShift * static_cast<float>(start.phase) : length + swingShift;
    int64_t offSample = stepClock.sampleAt(start.steps + static_cast<double>(releaseFactor * length));
    const int64_t raster = engine->getEventRaster();
    // A note lasts at least one event raster, so its end never falls on or before its start,
    // however short the release factor makes it.
    if (offSample - onSample < raster) offSample = onSample + raster;

    float velocity = e.velocity;
    if (humanize > 0.0f)
        velocity = std::max(velocity + humanize * kHumanizeVelocity * random.unit() - kHumanizeShift, kMinHumanVelocity);

    if (algorithm == kArpAlgoChord)
        playChord(onSample, offSample, velocity);
    else
        playSingle(onSample, offSample, velocity);
}

float AudioArpeggiator::keyVelocity(int32_t key, float velocity) const {
    return std::min(1.0f, velocity * performer->getKey(key).velocity);
}

void AudioArpeggiator::queueNote(int64_t onSample, int64_t offSample, int32_t note, int32_t slideKey, float velocity) {
    const EventRef ev = engine->putOnEvent(onSample, note, slideKey, velocity, 1.0f, 0.5f, instrument);
    engine->putOffEvent(offSample, ev, velocity);
}

// With repeat at 3 the counter runs 0, 1, 2: a new key, then two repeats of it. repeat must be at
// least 1, since it is a divisor.
void AudioArpeggiator::playSingle(int64_t onSample, int64_t offSample, float velocity) {
    ++repeatCounter;
    const int32_t slideKey = lastKey >= 0 ? lastNote : -1;
    // Repeats of the last note; without one (the keys were let go meanwhile) a new key is chosen.
    if (lastKey >= 0 && repeatCounter % repeat != 0) {
        float v = keyVelocity(lastKey, velocity);
        if (!full) v *= kAnchorVelocity;
        // A repeat reuses the finished note, so octave and transposition stay as they were when
        // the key was chosen; only the velocity is worked out anew.
        queueNote(onSample, offSample, lastNote, slideKey, v);
        return;
    }
    repeatCounter = 0;
    // Must come before the note is computed, because it sets full and octave. An anchor (full is
    // false) ignores the octave: key 4 above lowest note 36 in octave 1 gives 52 as a full note,
    // 40 as an anchor.
    const int32_t key = nextKeyFromAlgo();
    const int32_t note = doTranspose(fold(key + lowestNote + (full ? octave * kOctave : 0)), key);
    float v = keyVelocity(key, velocity);
    if (!full) v *= kAnchorVelocity;
    queueNote(onSample, offSample, note, slideKey, v);
    // The order matters: nextOrgan walks on from the key before the last one, so lastKey is saved
    // before it is overwritten.
    previousKey = lastKey;
    lastKey = key;
    lastNote = note;
}

// Queues the held keys together, moving one octave step per chord; the repeat count plays no part.
void AudioArpeggiator::playChord(int64_t onSample, int64_t offSample, float velocity) {
    octave = lastKey < 0 ? startOctaveUp() : octaveUp(octave);
    const int32_t slideKey = lastKey >= 0 ? lastNote : -1;
    const int32_t lowest = keyMap->lowestKey();
    ORVO_ASSERT(lowest >= 0);
    const int32_t firstNote = fold(lowest + lowestNote + octave * kOctave);
    queueNote(onSample, offSample, doTranspose(firstNote, lowest), slideKey, keyVelocity(lowest, velocity));
    int32_t played = 1;
    // The lowest key is already queued, and the rest follow from the top down, so the limit drops
    // keys from the lower middle: keys 0, 4, 7 and 11 with a limit of 3 give 0, 11 and 7.
    for (int32_t k = keyMap->highestKey(); k > lowest && played < chordLimit; k = keyMap->nextLowerKey(k), ++played) {
        const int32_t note = doTranspose(fold(k + lowestNote + octave * kOctave), k);
        queueNote(onSample, offSample, note, slideKey, keyVelocity(k, velocity));
    }
    lastKey = lowest;
    previousKey = lowest;
    lastNote = firstNote;
}

// Moves a note by the fewest whole octaves that bring it into range, rounding up: 100 with a
// highest note of 96 becomes 88. The lower bound is applied last, so in a range of fewer than
// twelve notes the result can lie above highestNote.
int32_t AudioArpeggiator::fold(int32_t note) const {
    if (note > highestNote) note -= kOctave * ((note - highestNote + kOctave - 1) / kOctave);
    if (note < lowestNote) note += kOctave * ((lowestNote - note + kOctave - 1) / kOctave);
    return note;
}

}  // namespace orvo
