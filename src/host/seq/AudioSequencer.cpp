// The sequencer object: locking, the track, part and event makers, walkers and MIDI file I/O.
#include "host/seq/AudioSequencer.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <sstream>

#include "engine/render/AudioEngine.h"
#include "engine/core/OrvoAssert.h"
#include "host/seq/MidiFileParser.h"
#include "host/seq/SeqTime.h"
#include "platform/base/FileUtil.h"
#include "platform/base/OrvoLog.h"

namespace orvo {

namespace {

// The engine lock for the class-wide operations: the one of the objects alive.
std::mutex* gClassLock = nullptr;
// Counts the objects constructed and not yet destroyed. The destructor that brings it back to zero
// also clears gClassLock, so the static operations do not keep a pointer to a lock whose host may
// be gone.
int32_t gLiveObjects = 0;

constexpr uint64_t kMiB = uint64_t{1} << 20;

}  // namespace

int32_t AudioSequencer::eventPoolSizeForMemory(uint64_t bytes) {
    // The division drops the fraction and the comparisons are strict: 500.5 MiB counts as 500 and
    // gets 250,000 events, while 501 MiB gets 500,000.
    const uint64_t mib = bytes / kMiB;
    if (mib > 500) return 500000;
    if (mib > 220) return 250000;
    return 50000;
}

AudioSequencer::AudioSequencer(AudioEngine* eng, SequencerHost& host)
    : engine(eng), sequencer(std::make_unique<Sequencer>()), engineLock(&host.engineLock()) {
    ORVO_ASSERT(engine != nullptr);
    // The pools belong to the Sequencer class and are shared by its instances. An object that
    // finds them ready leaves their size alone, whatever memory its own host reports.
    if (!Sequencer::poolsReady()) {
        const int32_t events = eventPoolSizeForMemory(host.physicalMemoryBytes());
        Sequencer::initPools(kPoolTracks, kPoolParts, events);
        OrvoLog("Sequencer Pool: tracks %d parts %d events %d", kPoolTracks, kPoolParts, events);
    }
    // Each new object replaces the pointer. This is harmless as long as every host returns the one
    // engine lock of the process, which SequencerHost requires.
    gClassLock = engineLock;
    ++gLiveObjects;
}

AudioSequencer::~AudioSequencer() {
    {
        auto guard = lock();
        // The slot is emptied first and under the lock, so the render thread cannot run this
        // sequencer once its tracks are deleted and its memory is freed. If another sequencer has
        // been installed since, it stays.
        if (engine->getSequencer() == sequencer.get()) engine->setSequencer(nullptr);
        sequencer->deleteAllTracks();
    }
    if (--gLiveObjects == 0) gClassLock = nullptr;
}

std::unique_lock<std::mutex> AudioSequencer::classLock() {
    // With no object alive the returned guard holds no mutex, and the static operation that asked
    // for it goes ahead unlocked.
    return gClassLock ? std::unique_lock<std::mutex>(*gClassLock) : std::unique_lock<std::mutex>();
}

// Playback control ---------------------------------------------------------------------------

void AudioSequencer::seqStart() {
    auto guard = lock();
    SequencerRoot* previous = engine->getSequencer();
    if (previous && previous != sequencer.get()) {
        // The replaced sequencer is no longer run: its sounding notes end now, not never.
        auto* playing = dynamic_cast<Sequencer*>(previous);
        // The engine's slot holds a SequencerRoot, so the cast gives null for any other kind of
        // sequencer, which is then replaced without this step. Starting the sequencer that is
        // already installed skips the block altogether.
        if (playing && playing->isPlaying()) playing->allKeysOff();
    }
    // Installing and starting happen under one hold of the lock, so the render thread cannot meet
    // the new sequencer between the two steps.
    engine->setSequencer(sequencer.get());
    sequencer->start(engine->getNow());
}

void AudioSequencer::seqStop() {
    auto guard = lock();
    sequencer->stop();
}

void AudioSequencer::seqSetPos(int64_t pos) {
    auto guard = lock();
    sequencer->setPosition(pos);
}

void AudioSequencer::seqSetNewPos(int64_t pos) {
    auto guard = lock();
    sequencer->setNewPosition(pos);
    // Notes sounding at the old position may have their key-offs where playback will no longer
    // pass, so they are ended here. seqSetPos makes no such call itself.
    sequencer->allKeysOff();
}

void AudioSequencer::seqRewind() {
    auto guard = lock();
    const int64_t origin = sequencer->getOrigin();
    // Works as a two-step rewind. With the origin at 88200, a call at 200000 goes to 88200, and a
    // second call there goes to 0. With the origin at 0 the result is 0 either way.
    sequencer->setPosition(sequencer->getPosition() == origin ? 0 : origin);
}

void AudioSequencer::seqSetCycle(bool on) {
    auto guard = lock();
    sequencer->setCycleOn(on);
}

void AudioSequencer::seqSetCycleLeftRight(int64_t left, int64_t right) {
    auto guard = lock();
    sequencer->setCycle(left, right);
}

void AudioSequencer::setVolume(float scale) { sequencer->setVelocityScale(scale); }

// Queries ----------------------------------------------------------------------------------------

int32_t AudioSequencer::getCountTracks() const {
    int32_t n = 0;
    for (const SeqTrack* t = sequencer->getFirstTrack(); t; t = t->next) ++n;
    return n;
}

SeqTrack* AudioSequencer::getTrack(int32_t n) const {
    SeqTrack* t = sequencer->getFirstTrack();
    for (; t && n > 0; --n) t = t->next;
    // The index counts from 0. A negative n skips the loop and fails this test, and an n at or
    // past the number of tracks has run t to null, so both give null.
    return n == 0 ? t : nullptr;
}

int64_t AudioSequencer::seqGetFirstEventPos() const {
    int64_t first = -1;
    for (const SeqTrack* t = sequencer->getFirstTrack(); t; t = t->next) {
        const int64_t pos = seqGetFirstEventPos(t);
        // A track without events answers -1 and is passed over here. The result stays -1 when no
        // track has an event.
        if (pos >= 0 && (first < 0 || pos < first)) first = pos;
    }
    return first;
}

int64_t AudioSequencer::seqGetLastEventPos() const {
    int64_t last = 0;
    bool any = false;
    for (const SeqTrack* t = sequencer->getFirstTrack(); t; t = t->next) {
        // An empty track would answer 0, which cannot be told from a real event at 0, so it is
        // left out before it is asked. Without events anywhere the result is 0, unlike the -1 of
        // seqGetFirstEventPos.
        if (!hasEvents(t)) continue;
        const int64_t pos = seqGetLastEventPos(t);
        if (!any || pos > last) last = pos;
        any = true;
    }
    return last;
}

void AudioSequencer::debug() const {
    OrvoLog("Tracks %d", getCountTracks());
    int32_t tn = 0;
    for (const SeqTrack* t = sequencer->getFirstTrack(); t; t = t->next) {
        int32_t parts = 0;
        for (const SeqPart* p = t->firstPart; p; p = p->next) ++parts;
        OrvoLog(" # %d count parts: %d", ++tn, parts);
        int32_t pn = 0;
        for (const SeqPart* p = t->firstPart; p; p = p->next) {
            int32_t events = 0;
            // The events are walked once just for the count, so that the total is logged ahead of
            // the lines for the single events.
            for (const SeqEvent* e = p->firstEvent; e; e = e->next) ++events;
            OrvoLog("   # %d count events: %d", ++pn, events);
            int32_t en = 0;
            for (const SeqEvent* e = p->firstEvent; e; e = e->next) {
                ++en;
                switch (e->type) {
                    case kSeqKeyOn:
                        OrvoLog("     # %d KeyOn %d velo %.2f at %" PRId64, en, e->key, static_cast<double>(e->velocity),
                                e->time);
                        break;
                    case kSeqKeyOff:
                        OrvoLog("     # %d KeyOff %d at %" PRId64, en, e->key, e->time);
                        break;
                    case kSeqController:
                        OrvoLog("     # %d Cntrl %d val %.2f at %" PRId64, en, e->controller,
                                static_cast<double>(e->value), e->time);
                        break;
                    case kSeqPitchBend:
                        OrvoLog("     # %d PBend %.2f at %" PRId64, en, static_cast<double>(e->value), e->time);
                        break;
                    default:
                        OrvoLog("     # %d Unknown %d at %" PRId64, en, e->type, e->time);
                        break;
                }
            }
        }
    }
}

// Tracks and parts -------------------------------------------------------------------------------

SeqTrack* AudioSequencer::newTrack(AudioPerformer* performer) {
    auto guard = lock();
    SeqTrack* t = sequencer->newTrack();
    // The performer is set before the lock is released, so the render thread does not see the new
    // track without it. A null track is handed on to the caller.
    if (t) t->performer = performer;
    return t;
}

void AudioSequencer::deleteTrack(SeqTrack* track) {
    if (!track) return;
    auto guard = lock();
    sequencer->deleteTrack(track);
}

void AudioSequencer::deleteAllTracks() {
    auto guard = lock();
    sequencer->deleteAllTracks();
}

void AudioSequencer::soloTrack(SeqTrack* track) {
    auto guard = lock();
    // Every track's mute flag is rewritten, so earlier mutes are lost. A null track unmutes them
    // all, which is how a solo is ended.
    for (SeqTrack* t = sequencer->getFirstTrack(); t; t = t->next) t->muted = track && t != track;
}

SeqPart* AudioSequencer::newPart(SeqTrack* track, int64_t pos) {
    if (!track) return nullptr;
    auto guard = lock();
    SeqPart* p = Sequencer::newPart();
    // The part is made and put into its track under the same guard. If no part could be made, the
    // track is left as it was and the caller gets null.
    if (p) Sequencer::addPart(p, track, pos);
    return p;
}

void AudioSequencer::deletePart(SeqPart* part) {
    if (!part) return;
    auto guard = lock();
    Sequencer::deletePart(part);
}

void AudioSequencer::removePart(SeqPart* part, SeqTrack* track) {
    // A part that is not in the given track is left alone, so a stale pairing of handles changes
    // nothing.
    if (!part || part->track != track) return;
    auto guard = classLock();
    Sequencer::removePart(part);
}

void AudioSequencer::addPart(SeqPart* part, SeqTrack* track, int64_t pos) {
    // A part that still belongs to a track is refused, because its links can serve only one
    // track's list. To move a part, take it out with removePart first.
    if (!part || !track || part->track) return;
    auto guard = classLock();
    Sequencer::addPart(part, track, pos);
}

void AudioSequencer::setTrackMuted(SeqTrack* track, bool muted) {
    if (!track) return;
    // A static method has no object whose lock() it could use, so it goes through classLock, as
    // the other static changes do.
    auto guard = classLock();
    track->muted = muted;
}

void AudioSequencer::setTrackPerformer(SeqTrack* track, AudioPerformer* performer) {
    if (!track) return;
    auto guard = classLock();
    track->performer = performer;
}

// Events -----------------------------------------------------------------------------------------

SeqEvent* AudioSequencer::makeUnlinked(SeqPart* part, int32_t type, int64_t pos) {
    if (!part) return nullptr;
    SeqEvent* e = Sequencer::newEvent();
    if (!e) return nullptr;
    e->type = type;
    // An event on its own is the head of its own chain, which lets deleteEventAndLinks treat it
    // like a linked pair. The caller must hold the lock, and it fills in the value fields after
    // this returns, before letting go.
    e->chainHead = e;
    part->addEvent(e, pos);
    return e;
}

SeqEvent* AudioSequencer::makeKeyOn(SeqPart* part, int32_t key, float velocity, int64_t pos) {
    if (!part) return nullptr;
    SeqEvent* e = Sequencer::newEvent();
    if (!e) return nullptr;
    e->type = kSeqKeyOn;
    e->key = static_cast<uint16_t>(key);
    e->velocity = velocity;
    e->chainHead = e;
    part->addEvent(e, pos);
    return e;
}

SeqEvent* AudioSequencer::makeKeyOff(SeqEvent* keyOn, int64_t pos) {
    // Only a key-on in a part, and only once: a second key-off would hide the first from its chain.
    if (!keyOn || keyOn->type != kSeqKeyOn || !keyOn->part || keyOn->nextLinked) return nullptr;
    // Held at 1 or more because it is a divisor below.
    const int64_t raster = std::max<int64_t>(1, engine->getEventRaster());
    if (pos <= keyOn->time) {
        // The smallest whole number of rasters that takes the position past the key-on.
        const uint64_t gap = static_cast<uint64_t>(keyOn->time) - static_cast<uint64_t>(pos);
        // With the key-on at 1000, pos 700 and a raster of 128, the gap is 300 and steps is 300 /
        // 128 + 1 = 3, which gives 700 + 384 = 1084. At pos 1000 the gap is 0 and one step gives
        // 1128.
        const uint64_t steps = gap / static_cast<uint64_t>(raster) + 1;
        // The largest step count whose product with the raster stays within seqtime::kMax. Beyond
        // it the multiplication is skipped and the position becomes kMax itself.
        const uint64_t limit = static_cast<uint64_t>(seqtime::kMax) / static_cast<uint64_t>(raster);
        pos = steps > limit ? seqtime::kMax : seqtime::addSat(pos, static_cast<int64_t>(steps) * raster);
        if (pos <= keyOn->time) return nullptr;  // no later frame exists
    }
    SeqEvent* e = Sequencer::newEvent();
    if (!e) return nullptr;
    e->type = kSeqKeyOff;
    e->key = keyOn->key;
    e->velocity = keyOn->velocity;
    e->prevLinked = keyOn;
    e->chainHead = keyOn->chainHead;
    // The key-on is linked only after an event was obtained. When the pool is exhausted it
    // therefore keeps an empty nextLinked, and a later call can still give it a key-off.
    keyOn->nextLinked = e;
    keyOn->part->addEvent(e, pos);
    return e;
}

SeqEvent* AudioSequencer::newKeyOnEvent(SeqPart* part, int32_t key, float velocity, int64_t pos) {
    auto guard = lock();
    return makeKeyOn(part, key, velocity, pos);
}

SeqEvent* AudioSequencer::newKeyOnEventLocked(SeqPart* part, int32_t key, float velocity, int64_t pos) {
    // No guard is taken here: a std::mutex is not recursive, and locking it again in the thread
    // that holds it would typically hang.
    return makeKeyOn(part, key, velocity, pos);
}

SeqEvent* AudioSequencer::newKeyOffEvent(SeqEvent* keyOn, int64_t pos) {
    auto guard = lock();
    return makeKeyOff(keyOn, pos);
}

SeqEvent* AudioSequencer::newKeyOnOffEvents(SeqPart* part, int32_t key, float velocity, int64_t pos,
                                            int64_t duration) {
    auto guard = lock();
    SeqEvent* on = makeKeyOn(part, key, velocity, pos);
    if (!on) return nullptr;
    // Both events are made under one guard, so the render thread never sees the key-on alone. A
    // duration of zero or less still works, because makeKeyOff moves the end past the start: pos
    // 1000 with duration 0 and a raster of 64 ends at 1064.
    if (!makeKeyOff(on, seqtime::addSat(pos, duration))) {
        Sequencer::deleteEvent(on);  // a key-on without its key-off would hang
        return nullptr;
    }
    return on;
}

SeqEvent* AudioSequencer::newPitchBendEvent(SeqPart* part, float value, int64_t pos, int32_t group, int32_t param) {
    auto guard = lock();
    SeqEvent* e = makeUnlinked(part, kSeqPitchBend, pos);
    // Null means there was no part or no free event. Otherwise the event is already in the part,
    // and the guard keeps the render thread away until its fields are filled.
    if (e) {
        e->value = value;
        e->group = group;
        e->param = param;
    }
    return e;
}

SeqEvent* AudioSequencer::newControllerEvent(SeqPart* part, int32_t controller, float value, int64_t pos,
                                             int32_t group, int32_t param) {
    auto guard = lock();
    SeqEvent* e = makeUnlinked(part, kSeqController, pos);
    if (e) {
        e->controller = controller;
        e->value = value;
        e->group = group;
        e->param = param;
    }
    return e;
}

void AudioSequencer::deleteEventAndLinks(SeqEvent* event) {
    if (!event) return;
    auto guard = lock();
    // Starting at the head makes the result the same for either handle: given a key-off, the
    // key-on goes too. Afterwards no handle to an event of the chain may be used.
    SeqEvent* e = event->chainHead ? event->chainHead : event;
    while (e) {
        // Read before the deletion, because the event's links cannot be relied on once it has been
        // deleted.
        SeqEvent* next = e->nextLinked;
        Sequencer::deleteEvent(e);
        e = next;
    }
}

// Walkers ----------------------------------------------------------------------------------------

int64_t AudioSequencer::seqGetFirstEventPos(const SeqTrack* track) {
    int64_t first = -1;
    // Only the first event of each part is looked at, which relies on a part keeping its events in
    // time order. The parts themselves may come in any order. A null track or one without events
    // gives -1.
    for (const SeqPart* p = track ? track->firstPart : nullptr; p; p = p->next)
        if (p->firstEvent && (first < 0 || p->firstEvent->time < first)) first = p->firstEvent->time;
    return first;
}

int64_t AudioSequencer::seqGetLastEventPos(const SeqTrack* track) {
    int64_t last = 0;
    bool any = false;
    for (const SeqPart* p = track ? track->firstPart : nullptr; p; p = p->next) {
        if (!p->lastEvent) continue;
        // The any flag lets the first event found replace the starting 0, even if its time is
        // negative. A caller that must tell an empty track from an event at 0 asks hasEvents.
        if (!any || p->lastEvent->time > last) last = p->lastEvent->time;
        any = true;
    }
    return last;
}

bool AudioSequencer::hasEvents(const SeqTrack* track) {
    for (const SeqPart* p = track ? track->firstPart : nullptr; p; p = p->next)
        if (p->firstEvent) return true;
    return false;
}

const char* AudioSequencer::getTrackName(const SeqTrack* track) { return track ? track->getName() : nullptr; }

const char* AudioSequencer::getInstrumentName(const SeqTrack* track) {
    return track ? track->getInstrumentName() : nullptr;
}

SeqPart* AudioSequencer::getPart(const SeqTrack* track, int32_t n) {
    SeqPart* p = track ? track->firstPart : nullptr;
    for (; p && n > 0; --n) p = p->next;
    return n == 0 ? p : nullptr;
}

SeqEvent* AudioSequencer::getFirstEvent(const SeqPart* part) { return part ? part->firstEvent : nullptr; }
SeqEvent* AudioSequencer::getLastEvent(const SeqPart* part) { return part ? part->lastEvent : nullptr; }
SeqEvent* AudioSequencer::getNextEvent(const SeqEvent* event) { return event ? event->next : nullptr; }
SeqEvent* AudioSequencer::getPrevEvent(const SeqEvent* event) { return event ? event->previous : nullptr; }
SeqEvent* AudioSequencer::getNextLinkedEvent(const SeqEvent* event) { return event ? event->nextLinked : nullptr; }
// The 0 for a null handle is also a possible event time, so a caller that needs the difference
// must test the handle itself.
int64_t AudioSequencer::getEventSampleTime(const SeqEvent* event) { return event ? event->time : 0; }
int32_t AudioSequencer::getEventKeyNumber(const SeqEvent* event) { return event ? event->key : 0; }
bool AudioSequencer::isKeyOnEvent(const SeqEvent* event) { return event && event->type == kSeqKeyOn; }
bool AudioSequencer::isKeyOffEvent(const SeqEvent* event) { return event && event->type == kSeqKeyOff; }

// MIDI files -------------------------------------------------------------------------------------

SeqTrack* AudioSequencer::loadMidiFile(const std::string& path, std::string* instrumentName,
                                       std::optional<std::string>* instrumentCoding, float* bpm) {
    const std::optional<std::string> bytes = readWholeFile(path, kMaxMidiFileBytes);
    if (!bytes) return nullptr;
    SequencerMidiSysEx program;
    std::memcpy(program.tag, kMidiTagProgram, sizeof program.tag);
    // The parser fills a separate content object and the program record, so a file that fails here
    // leaves the tracks as they were.
    MidiFileContent content = Sequencer::parseMIDI(*bytes, engine->getSampleRate(), &program, 1);
    if (!content.ok) return nullptr;

    float fileBpm = 120.0f;
    SeqTrack* first;
    {
        auto guard = lock();
        first = sequencer->install(content, &program, 1, &fileBpm);
    }
    // The three output arguments are written only past this point, so a failed load leaves the
    // caller's values unchanged.
    if (!first) return nullptr;
    if (instrumentCoding && program.data) {
        // The payload is the coding with its terminating zero: the text ends at the first zero.
        const std::string& payload = *program.data;
        *instrumentCoding = payload.substr(0, std::strlen(payload.c_str()));
    }
    // Without an instrument name in the file the caller's string keeps its old content, so it
    // should be given a sensible value beforehand.
    if (instrumentName && first->hasInstrumentName) *instrumentName = first->instrumentName;
    if (bpm) *bpm = fileBpm;
    return first;
}

bool AudioSequencer::saveMidiFile(const std::string& path, const char* instrumentName, const char* instrumentCoding,
                                  float bpm) {
    SequencerMidiSysEx program;
    std::memcpy(program.tag, kMidiTagProgram, sizeof program.tag);
    // The terminating zero is stored as part of the payload, so "abc" takes 4 bytes; loadMidiFile
    // cuts it off again. Without a coding the record count passed below is 0 and the record is not
    // offered for writing.
    if (instrumentCoding) program.data.emplace(instrumentCoding, std::strlen(instrumentCoding) + 1);
    std::ostringstream out;
    bool encoded;
    {
        auto guard = lock();
        encoded = sequencer->writeMIDI(out, engine->getSampleRate(), instrumentName, &program,
                                       instrumentCoding ? 1 : 0, bpm);
    }
    // The encoding result is tested first, so a failed encoding never reaches the disk and an
    // existing file at path remains.
    return encoded && writeFileAtomically(path, out.str());
}

}  // namespace orvo
