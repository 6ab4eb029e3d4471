// Note events: what performers and the sequencer queue for the voices, with the pitch table.
#pragma once

#include <cstdint>

namespace orvo {

class AudioInstrument;
class AudioVoice;

enum AudioEventStatus : int32_t {
    kEventIdle = 0,
    kEventInitialized = 1,  // queued, not yet taken up by a voice
    kEventStarted = 2,      // taken up by its voice
    kEventFinished = 3,     // its voice ended normally
    kEventCancelled = 4,    // its voice was cut off
};

enum AudioEventType : int32_t { kEventNoteOn = 0, kEventNoteOff = 1, kEventUpdate = 2, kEventCleared = 3 };

// Plain record: zero-filled storage is an idle event.
class AudioEvent {
public:
    int32_t id;
    int64_t time;        // sample time, a multiple of the event raster
    int16_t key;         // sounding MIDI key 0..127
    int16_t slideKey;    // key to glide from, -1 for none
    float pitchFactor;   // multiplies the key's frequency (unison detune)
    float velocity;      // note-on velocity, the value of an update, 0 in a note-off
    float pan;           // 0..1, 0.5 centre
    AudioInstrument* instrument;
    AudioEvent* nextEvent;  // following event of the same voice: on -> updates -> off
    AudioEvent* prevEvent;  // the event this one follows, null for a note-on
    int32_t status;
    int32_t type;
    AudioVoice* voice;

    int32_t getStatus() const { return status; }
    AudioEvent* getPrevEvent() const { return prevEvent; }
    AudioInstrument* getInstrument() const { return instrument; }

    // Zeroes every field and marks the event cleared (before it goes back to the pool).
    void clear();

    // Frequency of the note in Hz, and of its glide start (0 without a slide key of 1 or more).
    float frequency() const;
    float slideFrequency() const;

    // Frequency of key k at pitch factor 1.
    static float keyFrequency(int32_t key);

    static float masterTune440;  // frequency of key 69
    static float scale[128];     // 2^((k - 69) / 12)
    static int32_t nextId;       // identifier of the next note-on
};

}  // namespace orvo
