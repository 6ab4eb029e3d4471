// The sequencer's Standard MIDI Files: installing a parsed file, and writing a track as a file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

#include "engine/core/SaturatingIndex.h"
#include "engine/core/OrvoAssert.h"
#include "host/seq/MidiFileParser.h"
#include "host/seq/SeqTime.h"
#include "host/seq/Sequencer.h"

namespace orvo {

// Reading ----------------------------------------------------------------------------------------

MidiFileContent Sequencer::parseMIDI(std::string_view file, float sampleRate, const SequencerMidiSysEx* records,
                                     int32_t recordCount, bool report) {
    // The limits are the pools' whole sizes, not what is free now, so content that parses can
    // still run out of records in install. The pools must have been made before.
    const MidiReadLimits limits{trackPool().getCount(), partPool().getCount(), eventPool().getCount()};
    MidiFileContent content = parseMidiFile(file, sampleRate, records, recordCount, limits);
    if (report)
        for (const std::string& m : content.messages) std::fprintf(stderr, "%s\n", m.c_str());
    return content;
}

SeqTrack* Sequencer::readMIDI(std::string_view file, float sampleRate, SequencerMidiSysEx* records,
                              int32_t recordCount, float* bpm) {
    MidiFileContent content = parseMIDI(file, sampleRate, records, recordCount);
    return install(content, records, recordCount, bpm);
}

SeqTrack* Sequencer::install(MidiFileContent& content, SequencerMidiSysEx* records, int32_t recordCount,
                             float* bpm) {
    if (!content.ok) return nullptr;
    // The tracks are built apart, linked through their next fields, and join the list only when
    // every record was had: a pool that runs out leaves nothing behind.
    SeqTrack* built = nullptr;
    SeqTrack* builtLast = nullptr;
    bool complete = true;
    for (MidiFileTrack& mt : content.tracks) {
        SeqTrack* t = takeTrack();
        if (!t) {
            complete = false;
            break;
        }
        // Linked before anything else can fail, so the clean-up below finds this track; addPart
        // comes before the events for the same reason.
        seqlist::append(t, built, builtLast);
        t->setName(mt.name.data(), static_cast<int64_t>(mt.name.size()));
        if (mt.hasInstrumentName)
            t->setInstrumentName(mt.instrumentName.data(), static_cast<int64_t>(mt.instrumentName.size()));
        if (!mt.hasPart) continue;
        SeqPart* part = newPart();
        if (!part) {
            complete = false;
            break;
        }
        addPart(part, t, 0);
        for (MidiFileEvent& me : mt.events) {
            SeqEvent* e = newEvent();
            if (!e) {
                complete = false;
                break;
            }
            e->type = me.type;
            e->key = me.key;
            e->velocity = me.velocity;
            e->controller = me.controller;
            e->group = me.group;
            e->param = me.param;
            e->value = me.value;
            e->chainHead = e;
            // keyOn is the index of the matching key-on in the same list, which must come earlier,
            // since its record is set only at the end of its own pass. The pair ends up linked
            // both ways, with the key-on's chainHead shared by both.
            if (me.type == kSeqKeyOff && me.keyOn >= 0) {
                SeqEvent* on = mt.events[static_cast<size_t>(me.keyOn)].record;
                e->prevLinked = on;
                e->chainHead = on->chainHead;
                on->nextLinked = e;
            }
            part->addEvent(e, me.time);
            me.record = e;
        }
        if (!complete) break;
    }
    if (!complete) {
        while (SeqTrack* t = built) {
            seqlist::unlink(t, built, builtLast);
            releaseDetachedTrack(t);
        }
        return nullptr;
    }

    // Kept because built ends up null. Both lists link through the same fields, so each track
    // leaves built before it joins the sequencer's list; nothing from here on takes a record from
    // a pool.
    SeqTrack* const first = built;
    while (SeqTrack* t = built) {
        seqlist::unlink(t, built, builtLast);
        appendTrack(t);
    }
    setCycle(content.cycleStart, content.cycleEnd);
    setCycleOn(content.cycleOn);
    const int32_t n = std::min<int32_t>(recordCount, static_cast<int32_t>(content.records.size()));
    // Only records that were met are overwritten; the others keep the caller's payload. Payloads
    // are moved out of content, so it serves for one install.
    for (int32_t i = 0; i < n; ++i)
        if (content.records[static_cast<size_t>(i)].met) records[i].data = std::move(content.records[static_cast<size_t>(i)].data);
    if (bpm) *bpm = content.bpm;
    return first;
}

// Writing ----------------------------------------------------------------------------------------

namespace {

void putByte(std::string& f, uint32_t b) { f.push_back(static_cast<char>(b & 0xFFu)); }

void putBytes(std::string& f, const void* p, size_t n) { f.append(static_cast<const char*>(p), n); }

// Writes 7 bits a byte, the highest group first, with the top bit set on all but the last byte.
// Groups are gathered lowest first and sent in reverse: 200 gives 0x48, then 0x81, and is written
// 81 48. The four slots hold 28 bits, hence the bound.
void putVlq(std::string& f, uint32_t v) {
    ORVO_ASSERT(v <= kMidiMaxVlq);
    uint8_t groups[4];
    int n = 0;
    groups[n++] = static_cast<uint8_t>(v & 0x7Fu);
    while ((v >>= 7) != 0) groups[n++] = static_cast<uint8_t>(0x80u | (v & 0x7Fu));
    while (n > 0) putByte(f, groups[--n]);
}

void putLe(std::string& f, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) putByte(f, static_cast<uint32_t>(v >> (8 * i)));
}

void putBe32(std::string& f, uint32_t v) {
    for (int i = 3; i >= 0; --i) putByte(f, v >> (8 * i));
}

// A track's events in track-time order, its parts merged (at equal times the earlier part first).
class TrackWalk {
public:
    explicit TrackWalk(const SeqTrack* track) {
        if (track)
            for (const SeqPart* p = track->firstPart; p; p = p->next)
                if (p->firstEvent) heads.push_back({p, p->firstEvent});
    }
    // Compares the head event of each part and takes the earliest; only that head moves on. A part
    // at 0 with events at 0 and 500 and a part at 400 with an event at 50 give 0, 450, 500. The
    // strict comparison keeps the earlier part at a tie. At the end it returns null and leaves
    // trackTime alone.
    const SeqEvent* next(int64_t& trackTime) {
        Head* best = nullptr;
        int64_t bestTime = 0;
        for (Head& h : heads) {
            if (!h.event) continue;
            const int64_t t = seqtime::addSat(h.part->position, h.event->time);
            if (!best || t < bestTime) {
                best = &h;
                bestTime = t;
            }
        }
        if (!best) return nullptr;
        const SeqEvent* e = best->event;
        best->event = e->next;
        trackTime = bestTime;
        return e;
    }

private:
    struct Head {
        const SeqPart* part;
        const SeqEvent* event;
    };
    std::vector<Head> heads;
};

// Ticks beyond any file: times of hostile sizes are held here before rounding.
constexpr double kMaxTick = 4.0e18;

// The 7-bit velocity of a key event, the nearest to what a reader makes of it (v / 127), so that
// a file read and written again keeps its bytes; a key-on keeps at least 1, since 0 would read
// as a note-off.
uint32_t velocityByte(float velocity, bool keyOn) {
    // Adding 0.5 before the cut rounds to the nearest: 64 / 127 comes back as 64 even if the
    // product falls just short of it.
    const int32_t v = std::clamp(truncToInt(velocity * 127.0f + 0.5f), 0, 127);
    return static_cast<uint32_t>(keyOn ? std::max(v, 1) : v);
}

// The 7 most significant bits of a bend, the inverse of the reader's (m - 1) / 126 x 2 - 1:
// -1 (and below, and NaN) 0, 0 the centre 64, 1 127.
uint32_t bendMsb(float value) {
    if (!(value > -1.0f)) return 0;
    return static_cast<uint32_t>(std::clamp(truncToInt((value + 1.0f) * 63.0f + 1.5f), 0, 127));
}

}  // namespace

// The whole file is built in memory and reaches the stream only at the end, so an early false
// leaves the stream untouched. Name, tempo, records, cycle and controller map all go out at delta
// 0 ahead of the events.
bool Sequencer::writeMIDI(std::ostream& out, float sampleRate, const char* instrumentName,
                          const SequencerMidiSysEx* records, int32_t recordCount, float bpm) const {
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate)) return false;
    const SeqTrack* track = firstTrack;
    while (track && (track->muted || !track->firstPart)) track = track->next;

    // The tempo as the file carries it; ticks follow from that tempo, as a reader converts them.
    const float wanted = bpm > 0.0f && std::isfinite(bpm) ? bpm : 120.0f;
    // Microseconds per quarter note: 120 bpm gives 500,000. The tempo event has three bytes for
    // it, so very slow tempos stop at 0xFFFFFF, about 3.58 bpm.
    const uint32_t usPerQuarter =
        static_cast<uint32_t>(std::clamp(truncToInt(60000000.0f / wanted), 1, 0xFFFFFF));
    const double ticksPerSample = midiTicksPerSecond(kMidiFileDivision, usPerQuarter) / static_cast<double>(sampleRate);

    std::string f;
    putBytes(f, "MThd", 4);
    putBe32(f, 6);
    putByte(f, 0);  // format 0
    putByte(f, 0);
    putByte(f, 0);  // one track chunk
    putByte(f, 1);
    putByte(f, kMidiFileDivision >> 8);
    putByte(f, kMidiFileDivision);
    putBytes(f, "MTrk", 4);
    const size_t lengthAt = f.size();
    putBe32(f, 0);  // filled in below
    const size_t dataAt = f.size();

    const size_t nameLen = instrumentName ? std::min<size_t>(std::strlen(instrumentName), kMidiMaxVlq) : 0;
    putBytes(f, "\x00\xFF\x04", 3);
    putVlq(f, static_cast<uint32_t>(nameLen));
    putBytes(f, instrumentName, nameLen);

    putBytes(f, "\x00\xFF\x51\x03", 4);
    putByte(f, usPerQuarter >> 16);
    putByte(f, usPerQuarter >> 8);
    putByte(f, usPerQuarter);

    for (int32_t i = 0; records && i < recordCount; ++i) {
        const size_t len = records[i].data ? records[i].data->size() : 0;
        // The 12 bytes besides the payload are three zeros, the 8-byte tag and the closing F7. A
        // record without data is still written, with an empty payload.
        if (len > kMidiMaxVlq - 12) return false;
        putBytes(f, "\x00\xF0", 2);
        putVlq(f, static_cast<uint32_t>(len + 12));
        putBytes(f, "\x00\x00\x00", 3);
        putBytes(f, records[i].tag, 8);
        if (len > 0) putBytes(f, records[i].data->data(), len);
        putByte(f, 0xF7);
    }

    const bool cycle = isCycleOn();
    // 0x1C is 28: three zeros, the 8-byte tag, two 8-byte times and F7. With the cycle off both
    // times are -1.
    putBytes(f, "\x00\xF0\x1C\x00\x00\x00", 6);
    putBytes(f, kMidiTagCycle, 8);
    putLe(f, static_cast<uint64_t>(cycle ? getCycleStart() : -1), 8);
    putLe(f, static_cast<uint64_t>(cycle ? getCycleEnd() : -1), 8);
    putByte(f, 0xF7);

    // Entry c: the parameter last addressed by a controller event of number c.
    int32_t mapParam[kMidiControllers];
    int32_t mapGroup[kMidiControllers];
    std::fill(mapParam, mapParam + kMidiControllers, -1);
    std::fill(mapGroup, mapGroup + kMidiControllers, -1);
    {
        // The map precedes the events in the file, so it takes a walk of its own over the whole
        // track. Later events overwrite earlier ones, and entries that no event addressed stay -1.
        TrackWalk walk(track);
        int64_t t;
        while (const SeqEvent* e = walk.next(t)) {
            if (e->type != kSeqController || e->group < 0 || e->param < 0) continue;
            mapParam[e->controller & 0x7F] = e->param;
            mapGroup[e->controller & 0x7F] = e->group;
        }
    }
    putBytes(f, "\x00\xF0\x88\x0C\x00\x00\x00", 7);  // 88 0C: the length 1,036 as a VLQ
    putBytes(f, kMidiTagControllerMap, 8);
    for (int32_t p : mapParam) putLe(f, static_cast<uint32_t>(p), 4);
    for (int32_t g : mapGroup) putLe(f, static_cast<uint32_t>(g), 4);
    putByte(f, 0xF7);

    // Each event's absolute tick is computed once from its time; deltas are differences of those
    // ticks, so rounding never accumulates along a take.
    uint64_t prevTick = 0;
    TrackWalk walk(track);
    int64_t trackTime;
    while (const SeqEvent* e = walk.next(trackTime)) {
        uint8_t msg[7];
        size_t n = 0;
        switch (e->type) {
            case kSeqKeyOn:
            case kSeqKeyOff: {
                const bool on = e->type == kSeqKeyOn;
                msg[n++] = on ? 0x90 : 0x80;
                msg[n++] = static_cast<uint8_t>(e->key & 0x7F);
                msg[n++] = static_cast<uint8_t>(velocityByte(e->velocity, on));
                break;
            }
            case kSeqPitchBend: {
                const uint32_t m = bendMsb(e->value);
                msg[n++] = 0xE0;
                msg[n++] = m == 127 ? 0x7F : 0x00;  // the full bend is the largest 14-bit value
                msg[n++] = static_cast<uint8_t>(m);
                break;
            }
            case kSeqController: {
                // A 14-bit value, split 7 and 7: 0.5 gives 8192, sent as 64 and 0; 1.0 gives
                // 16384, held at 16383 and sent as 127 and 127.
                const int32_t o = std::clamp(truncToInt(e->value * 16384.0f), 0, 16383);
                const int32_t number = e->controller & 0x7F;
                msg[n++] = 0xB0;
                msg[n++] = static_cast<uint8_t>(number);
                msg[n++] = static_cast<uint8_t>(o >> 7);
                // Controllers 0 to 31 have their fine halves at 32 to 63 in MIDI; other numbers,
                // and events that address no parameter, go out with the upper 7 bits only.
                if (e->group >= 0 && e->param >= 0 && number <= 31) {
                    // With delta 0, the low 7 bits on controller number + 32.
                    msg[n++] = 0x00;
                    msg[n++] = 0xB0;
                    msg[n++] = static_cast<uint8_t>(number + 32);
                    msg[n++] = static_cast<uint8_t>(o & 0x7F);
                }
                break;
            }
            default:
                std::fprintf(stderr, "Sequencer::writeMIDI unknown event type %d\n", e->type);
                // Goes on with the while loop; prevTick stays as it was, so the next delta covers
                // the skipped event's time too.
                continue;
        }
        const double exact = std::min(static_cast<double>(trackTime) * ticksPerSample, kMaxTick);
        // Negative times go to tick 0, and the max with prevTick keeps the subtraction below from
        // wrapping. Exact ticks 10.4, 20.8 and 31.2 become 10, 21 and 31, written as deltas 10, 11
        // and 10.
        const uint64_t tick = std::max(exact > 0.0 ? static_cast<uint64_t>(std::llround(exact)) : 0, prevTick);
        const uint64_t delta = std::min<uint64_t>(tick - prevTick, kMidiMaxVlq);
        // Advances by the delta written, not to tick: after a gap too long for one VLQ, the next
        // event's delta makes up what was cut off.
        prevTick += delta;
        putVlq(f, static_cast<uint32_t>(delta));
        putBytes(f, msg, n);
    }
    putBytes(f, "\x00\xFF\x2F\x00", 4);

    const uint32_t trackLength = static_cast<uint32_t>(f.size() - dataAt);
    // Most significant byte first, over the four zero bytes reserved at lengthAt.
    for (int i = 0; i < 4; ++i) f[lengthAt + static_cast<size_t>(i)] = static_cast<char>(trackLength >> (8 * (3 - i)));

    out.write(f.data(), static_cast<std::streamsize>(f.size()));
    // Flushed before the state is read, so a write error that surfaces only when the buffer
    // empties counts as well.
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace orvo
