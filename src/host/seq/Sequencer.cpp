// The sequencer's pools, its track, part and event lists, and playback.
#include "host/seq/Sequencer.h"

#include <algorithm>

#include "engine/render/AudioInstrument.h"
#include "engine/perf/AudioPerformer.h"
#include "engine/core/AudioProgram.h"
#include "engine/core/OrvoAssert.h"
#include "engine/core/RtWarn.h"
#include "host/seq/SeqTime.h"

namespace orvo {

namespace {

// Keeps tracks, parts and events as linked lists of records drawn from three process-wide pools,
// and plays what falls due in each chunk. Control enters at run, which splits a chunk at the cycle
// end and hands the pieces to runWithoutCycle; that walks tracks, parts and events and passes due
// ones to play, which feeds the target and the MIDI output. The pools must be made before a record
// is taken. A change of listGeneration makes playback search for its place in a part again.
std::unique_ptr<Pool<SeqTrack>> gTrackPool;
std::unique_ptr<Pool<SeqPart>> gPartPool;
std::unique_ptr<Pool<SeqEvent>> gEventPool;

template <typename T>
int32_t countUsed(const Pool<T>* pool) {
    int32_t n = 0;
    if (pool)
        for (auto* s = pool->getFirstUsed(); s; s = s->next) ++n;
    return n;
}

// A record taken from a pool, reset to its initial fields.
template <typename T>
T* take(Pool<T>& pool) {
    auto* slot = pool.get();
    if (!slot) return nullptr;
    *slot->element = T{};
    slot->ready = true;
    return slot->element;
}

}  // namespace

// Static like the pools, so an edit in one sequencer sends the parts of every sequencer back to a
// search. It starts at 1, so a part whose cursorGeneration is 0 has no valid cursor.
uint64_t Sequencer::listGeneration = 1;

// Performers ---------------------------------------------------------------------------------

void SequencerTarget::keyOn(AudioPerformer& performer, int64_t time, int32_t key, float velocity) {
    // The MIDI output does not pass through here, so a key left out for this performer is still
    // sent there by play.
    if (key >= 0 && key < performer.getNumKeys()) performer.keyOn(time, key, velocity);
}

void SequencerTarget::keyOff(AudioPerformer& performer, int64_t time, int32_t key) {
    if (key >= 0 && key < performer.getNumKeys()) performer.keyOff(time, key);
}

void SequencerTarget::allKeysOff(AudioPerformer& performer, int64_t time) { performer.allKeysOff(time); }

// Takes no time: the value is set at once while the chunk is being played, whereas the MIDI output
// gets the event's mapped time.
void SequencerTarget::setParam(AudioPerformer& performer, int32_t group, int32_t param, float value) {
    AudioInstrument* instrument = performer.getInstrument();
    AudioProgram* program = instrument ? instrument->getProgram() : nullptr;
    if (!program || group < 0 || group >= program->getNumParamGroups()) return;
    AudioParamGroup& g = program->group(group);
    if (param < 0 || param >= g.getNumParams()) return;
    g.param(param).setValue(value);
}

SequencerTarget& SequencerTarget::performers() {
    static SequencerTarget target;
    return target;
}

// Pools and lists ------------------------------------------------------------------------------

Sequencer::~Sequencer() {
    if (poolsReady()) deleteAllTracks();
}

void Sequencer::initPools(int32_t tracks, int32_t parts, int32_t events) {
    // Replacing a pool frees its records, so one still linked in some sequencer would dangle.
    ORVO_ASSERT(poolUsage() == SeqPoolUsage{});
    gTrackPool = std::make_unique<Pool<SeqTrack>>(tracks);
    gPartPool = std::make_unique<Pool<SeqPart>>(parts);
    gEventPool = std::make_unique<Pool<SeqEvent>>(events);
    listsChanged();
}

bool Sequencer::poolsReady() { return gTrackPool && gPartPool && gEventPool; }

Pool<SeqTrack>& Sequencer::trackPool() {
    ORVO_ASSERT(gTrackPool != nullptr);
    return *gTrackPool;
}

Pool<SeqPart>& Sequencer::partPool() {
    ORVO_ASSERT(gPartPool != nullptr);
    return *gPartPool;
}

Pool<SeqEvent>& Sequencer::eventPool() {
    ORVO_ASSERT(gEventPool != nullptr);
    return *gEventPool;
}

SeqPoolUsage Sequencer::poolUsage() {
    return {countUsed(gTrackPool.get()), countUsed(gPartPool.get()), countUsed(gEventPool.get())};
}

SeqTrack* Sequencer::takeTrack() { return take(trackPool()); }

void Sequencer::appendTrack(SeqTrack* track) {
    seqlist::append(track, firstTrack, lastTrack);
    listsChanged();
}

SeqTrack* Sequencer::newTrack() {
    SeqTrack* track = takeTrack();
    if (track) appendTrack(track);
    return track;
}

SeqEvent* Sequencer::newEvent() {
    SeqEvent* event = take(eventPool());
    if (!event) rtWarn("Event Pool empty\n");
    return event;
}

SeqPart* Sequencer::newPart() { return take(partPool()); }

void Sequencer::addPart(SeqPart* part, SeqTrack* track, int64_t pos) {
    ORVO_ASSERT(part->track == nullptr);
    part->position = pos;
    part->track = track;
    SeqPart* before = track->firstPart;
    while (before && before->position < pos) before = before->next;
    // Here before is the first part at or past pos, or null when the new part goes last. With
    // parts at 0, 100 and 200, one added at 100 lands between 0 and the old 100. runWithoutCycle
    // relies on this order to stop early.
    seqlist::insertAfter(part, before ? before->previous : track->lastPart, track->firstPart, track->lastPart);
    listsChanged();
}

void Sequencer::removePart(SeqPart* part) {
    SeqTrack* track = part->track;
    if (!track) return;
    seqlist::unlink(part, track->firstPart, track->lastPart);
    part->track = nullptr;
    listsChanged();
}

void Sequencer::deleteEvent(SeqEvent* event) {
    // Unlinked before the record goes back, since the pool may hand it out again; deletePart's
    // loop also needs this to come to an end.
    if (event->part) event->part->removeEvent(event);
    eventPool().put(event);
}

void Sequencer::deletePart(SeqPart* part) {
    while (SeqEvent* e = part->firstEvent) deleteEvent(e);
    removePart(part);
    partPool().put(part);
}

void Sequencer::releaseDetachedTrack(SeqTrack* track) {
    while (SeqPart* p = track->firstPart) deletePart(p);
    trackPool().put(track);
}

void Sequencer::deleteTrack(SeqTrack* track) {
    seqlist::unlink(track, firstTrack, lastTrack);
    releaseDetachedTrack(track);
    listsChanged();
}

void Sequencer::deleteAllTracks() {
    while (firstTrack) deleteTrack(firstTrack);
}

// Playback ---------------------------------------------------------------------------------------

int64_t Sequencer::mappedTime(int64_t trackTime) const {
    return seqtime::addWrap(startTime, seqtime::subWrap(trackTime, origin));
}

void Sequencer::start(int64_t sampleTime) {
    startTime = sampleTime;
    origin = getPosition();
    state.store(kPlaying, std::memory_order_relaxed);
}

void Sequencer::stop() {
    allKeysOff();
    stopPosition = getPosition();
    state.store(kStopped, std::memory_order_relaxed);
}

void Sequencer::setNewPosition(int64_t pos) {
    // Must read the old position, so the store comes after. From position 500 with origin 100, a
    // jump to 2000 gives origin 1600, and both positions map to startTime + 400.
    origin = seqtime::addWrap(origin, seqtime::subWrap(pos, getPosition()));
    setPosition(pos);
}

void Sequencer::allKeysOff() { allKeysOffAt(mappedTime(getPosition())); }

void Sequencer::allKeysOffAt(int64_t time) {
    for (SeqTrack* t = firstTrack; t; t = t->next)
        if (!t->muted && t->performer) target->allKeysOff(*t->performer, time);
    if (midiOut) midiOut->allKeysOff(time);
}

void Sequencer::run(uint32_t frames) {
    if (getState() != kPlaying) return;
    const int64_t start = getCycleStart();
    const int64_t end = getCycleEnd();
    if (!isCycleOn() || !cycleLoops(start, end)) {
        runWithoutCycle(frames);
        return;
    }
    uint32_t left = frames;
    while (left > 0) {
        int64_t pos = getPosition();
        // True when the position was outside the cycle to begin with, and after a piece that
        // played the cycle end and left the position at end + 1. The keys go off at the very
        // sample where the cycle start then plays.
        if (pos > end || pos < start) {
            origin = seqtime::addWrap(origin, seqtime::subWrap(start, pos));
            pos = start;
            setPosition(pos);
            allKeysOffAt(mappedTime(pos));
        }
        // Frames from the position to the cycle end, inclusive; start <= pos <= end here, so the
        // difference fits an unsigned 64-bit value.
        const uint64_t toEnd = static_cast<uint64_t>(end) - static_cast<uint64_t>(pos);
        // Comparing with left - 1 keeps toEnd + 1 within 32 bits. With end 1000, position 900 and
        // left 256, toEnd is 100 and span 101; the other 155 frames play from the cycle start.
        const uint32_t span = toEnd < left - 1u ? static_cast<uint32_t>(toEnd + 1u) : left;
        runWithoutCycle(span);
        left -= span;
    }
}

SeqEvent* Sequencer::firstDue(SeqPart& part, int64_t pos) const {
    // A jump, a muted stretch or a list edit since the last chunk fails this test. A null cursor
    // can be valid too: it means no event is left at or after pos.
    if (part.cursorGeneration == listGeneration && part.cursorPosition == pos) return part.cursor;
    const int64_t rel = seqtime::subSat(pos, part.position);
    SeqEvent* found = nullptr;
    // Events are in time order, so going back until one lies before rel leaves the earliest due
    // event in found.
    for (SeqEvent* e = part.lastEvent; e && e->time >= rel; e = e->previous) found = e;
    return found;
}

void Sequencer::runWithoutCycle(uint32_t frames) {
    if (frames == 0) return;
    const int64_t pos = getPosition();
    const int64_t last = seqtime::addSat(pos, static_cast<int64_t>(frames) - 1);
    const int64_t next = seqtime::addSat(pos, frames);
    for (SeqTrack* t = firstTrack; t; t = t->next) {
        if (t->muted || !t->performer) continue;
        for (SeqPart* p = t->firstPart; p && p->position <= last; p = p->next) {
            // Event times count from the part's position. At position 1000 with 256 frames, last
            // is 1255; a part at 1100 has relLast 155, and its event at 100 plays at track time
            // 1200.
            const int64_t relLast = seqtime::subSat(last, p->position);
            SeqEvent* e = firstDue(*p, pos);
            for (; e && e->time <= relLast; e = e->next) play(*t, *e, mappedTime(seqtime::addSat(p->position, e->time)));
            p->cursor = e;
            p->cursorPosition = next;
            p->cursorGeneration = listGeneration;
        }
    }
    setPosition(next);
}

void Sequencer::play(SeqTrack& track, const SeqEvent& e, int64_t time) {
    AudioPerformer& performer = *track.performer;
    switch (e.type) {
        case kSeqKeyOn: {
            const float scaled = getVelocityScale() * e.velocity;
            const float v = scaled >= 0.0f ? std::min(1.0f, scaled) : 0.0f;  // negative or NaN: silent
            target->keyOn(performer, time, e.key, v);
            if (midiOut) midiOut->keyOn(time, e.key, v);
            break;
        }
        case kSeqKeyOff:
            target->keyOff(performer, time, e.key);
            if (midiOut) midiOut->keyOff(time, e.key);
            break;
        case kSeqPitchBend:
            // The bend runs from -1 to 1 and the parameter from 0 to 1, so the centre 0 becomes
            // 0.5; the MIDI output gets the bend unscaled.
            target->setParam(performer, e.group, e.param, (e.value + 1.0f) * 0.5f);
            if (midiOut) midiOut->pitchBend(time, e.value);
            break;
        case kSeqController:
            target->setParam(performer, e.group, e.param, e.value);
            if (midiOut) midiOut->controller(time, e.controller, e.value);
            break;
        default:
            break;
    }
}

}  // namespace orvo
