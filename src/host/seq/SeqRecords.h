// The sequencer's records: tracks, parts and events, taken from pools shared by every sequencer.
//
// A sequencer holds a list of tracks, a track a list of parts ordered by position, a part a list
// of events ordered by time (equal times in insertion order). Times are signed 64-bit frames;
// an event's time counts from its part's position. Key-on and key-off events of one note form a
// chain: the key-on is the chain head, its next linked event is its key-off. The records are
// plain and fixed-size: taking one from its pool never allocates, and deleting returns it there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo {

class AudioPerformer;
struct SeqEvent;
struct SeqPart;

// Event types. Other values are kept but skipped by playback.
constexpr int32_t kSeqKeyOn = 1;
constexpr int32_t kSeqKeyOff = 2;
constexpr int32_t kSeqPitchBend = 3;
constexpr int32_t kSeqController = 4;

// Bytes kept of a track's name or instrument name, the terminating zero included; longer names
// are cut at a UTF-8 character boundary.
constexpr int32_t kSeqNameBytes = 128;

// The length of the longest prefix of text[0..len) that holds no zero byte, is at most maxBytes
// long and does not split a UTF-8 character.
size_t seqNameCut(const char* text, size_t len, size_t maxBytes);

// The doubly linked lists of the records: each record has next and previous; the list is
// given by its first and last record.
namespace seqlist {

// Inserts node after after, or at the head when after is null.
template <typename T>
void insertAfter(T* node, T* after, T*& first, T*& last) {
    node->previous = after;
    node->next = after ? after->next : first;
    if (node->next)
        node->next->previous = node;
    else
        last = node;
    if (after)
        after->next = node;
    else
        first = node;
}

template <typename T>
void append(T* node, T*& first, T*& last) {
    insertAfter(node, last, first, last);
}

template <typename T>
void unlink(T* node, T*& first, T*& last) {
    if (node->previous)
        node->previous->next = node->next;
    else
        first = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        last = node->previous;
    node->next = node->previous = nullptr;
}

}  // namespace seqlist

struct SeqTrack {
    SeqTrack* next = nullptr;
    SeqTrack* previous = nullptr;
    AudioPerformer* performer = nullptr;  // where the track plays; not owned; null skips it
    SeqPart* firstPart = nullptr;
    SeqPart* lastPart = nullptr;
    bool muted = false;  // neither played nor silenced by all-keys-off
    bool hasInstrumentName = false;
    bool hasName = false;
    char instrumentName[kSeqNameBytes] = {};
    char name[kSeqNameBytes] = {};

    // The names as C strings, or null for none.
    const char* getName() const { return hasName ? name : nullptr; }
    const char* getInstrumentName() const { return hasInstrumentName ? instrumentName : nullptr; }
    // Stores the first len bytes of text (cut at a character boundary to fit, and at a zero byte).
    void setName(const char* text, int64_t len);
    void setInstrumentName(const char* text, int64_t len);
};

struct SeqPart {
    // Inserts event into the time-ordered list at time: after the latest event whose time is not
    // greater (searching backwards from the last), at the head when there is none. The event
    // must be in no part.
    void addEvent(SeqEvent* event, int64_t time);
    // Unlinks an event of this part; it keeps its chain links.
    void removeEvent(SeqEvent* event);

    int64_t position = 0;  // track time of the part's time zero
    SeqPart* next = nullptr;
    SeqPart* previous = nullptr;
    SeqEvent* firstEvent = nullptr;
    SeqEvent* lastEvent = nullptr;
    SeqTrack* track = nullptr;  // null while the part is in no track

    // Playback's cursor: the first event at or after cursorPosition (a sequencer position), valid
    // while the lists have not changed since (cursorGeneration). Only playback reads it.
    SeqEvent* cursor = nullptr;
    int64_t cursorPosition = 0;
    uint64_t cursorGeneration = 0;
};

struct SeqEvent {
    int64_t time = 0;  // frames from the part's position
    SeqEvent* next = nullptr;
    SeqEvent* previous = nullptr;
    SeqEvent* prevLinked = nullptr;
    SeqEvent* nextLinked = nullptr;  // a key-on's key-off
    SeqEvent* chainHead = nullptr;   // a key-on itself; a key-off its key-on
    uint16_t key = 0;
    float velocity = 0.0f;    // key-on velocity 0..1; a key-off carries its key-on's
    int32_t controller = 0;   // MIDI controller number
    int32_t group = -1;       // group of the controlled parameter; negative for none
    int32_t param = -1;       // parameter index in that group; negative for none
    float value = 0.0f;       // controller 0..1, pitch bend -1..1
    int32_t type = 0;
    SeqPart* part = nullptr;  // null while the event is in no part
};

}  // namespace orvo
