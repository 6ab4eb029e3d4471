// Turns key presses and releases into note events for one instrument: unison copies and the
// polyphonic, mono and legato play modes.
//
// How it works: the performer keeps the held keys in a KeyMap and, per key, a record of the
// EventRefs of the key's sounding copies (the note-on, or the latest update, of each unison
// copy), whether those notes sound (active), their count, the press velocity and time. A press
// queues 1 to 4 note-ons through the engine (copy i at time + i x unison delay, pitch factor
// 1 + i x detune, pan spread across the unison pan), a release queues the note-offs that follow
// them. With more than one copy, or in mono mode, a press ends the previous key's notes first;
// in legato mode it retunes them with update events instead. In mono and legato mode a release
// falls back to the highest key still held. Because the engine may end a note at any time (voice
// limits, steals), only EventRefs are kept: a reference whose note has gone queues nothing.
// When the instrument plays automatically (arpeggiator) keys only enter the map.
//
// Every operation runs under the engine lock and allocates nothing after construction; the
// fixed diagnostics ("Ghost KeyOff\n", "Double KeyOn for key number N\n") go through rtWarn.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/render/AudioEngine.h"
#include "engine/perf/KeyMap.h"

namespace orvo {

class AudioInstrument;

class AudioPerformer {
public:
    static constexpr int32_t kMaxUnison = 4;  // copies per key
    // Play modes.
    static constexpr int32_t kPolyphonic = 0;
    static constexpr int32_t kLegato = 1;         // mono: one note at a time, gliding from the previous key
    static constexpr int32_t kLegatoRetune = 2;   // legato: the sounding note is retuned
    static constexpr int32_t kModeCount = 3;

    // One key's record.
    struct Key {
        EventRef events[kMaxUnison];  // per copy: the note-on or its latest update
        bool active = false;          // the key's notes sound
        int32_t count = 1;            // copies of the key's notes
        float velocity = 0.0f;        // of the last press
        int64_t time = 0;             // sample time of the last press
        void* userData = nullptr;     // not owned: the rack's recorded sequencer event
    };

    // Engine and instrument are not owned and must outlive the performer. The engine's key of
    // key k is k + baseNote.
    AudioPerformer(AudioEngine* engine, AudioInstrument* instrument, int32_t baseNote, int32_t numKeys);
    AudioPerformer(const AudioPerformer&) = delete;
    AudioPerformer& operator=(const AudioPerformer&) = delete;

    // Key numbers must lie in 0 .. numKeys - 1 (an assertion otherwise).
    void keyOn(int64_t time, int32_t key, float velocity);
    void keyOff(int64_t time, int32_t key);
    // Releases every held key with keyOff, from the lowest upward.
    void allKeysOff(int64_t time);
    // Ends the notes of a held key (it must be held) and keeps it held: the arpeggiator takes over.
    void finishEventsForKey(int64_t time, int32_t key);

    void setUserData(int32_t key, void* data);
    void* getUserData(int32_t key) const;

    int32_t getMode() const { return mode; }
    void setMode(int32_t m);
    void setPoly() { setMode(kPolyphonic); }
    void setMono() { setMode(kLegato); }
    void setLegato() { setMode(kLegatoRetune); }

    KeyMap& getKeyMap() { return keyMap; }
    const KeyMap& getKeyMap() const { return keyMap; }
    const Key& getKey(int32_t key) const;
    int32_t getLastKey() const { return lastKey; }
    int32_t getBaseNote() const { return baseNote; }
    int32_t getNumKeys() const { return numKeys; }
    AudioEngine* getEngine() const { return engine; }
    AudioInstrument* getInstrument() const { return instrument; }

private:
    void checkKey(int32_t key) const;
    // The instrument's unison count, limited to 1 .. kMaxUnison.
    int32_t unisonCount() const;
    // Time of copy i: time + i x the unison delay (saturating).
    int64_t copyTime(int64_t time, int32_t i, int32_t delay) const;
    float copyPitchFactor(int32_t i, int32_t n) const;
    float copyPan(int32_t i, int32_t n) const;
    int32_t slideFrom(int32_t key) const { return key >= 0 ? key + baseNote : -1; }

    // Queues n copies of the key's notes; true when the engine queued at least one.
    bool putOnEvent(int64_t time, int32_t key, int32_t slideKey, float velocity, int32_t n);
    // Continues the old key's notes at the new key's pitch; true when at least one update was
    // queued (none when every note of the old key has gone).
    bool putUpdateEvent(int64_t time, int32_t newKey, int32_t oldKey, float velocity);
    // Queues the note-offs of the key's copies (velocity 0).
    void putOffEvents(int64_t time, int32_t key);
    // Forgets the key's events and marks it silent.
    void clearKey(int32_t key);
    // The velocity a fallback note takes from a released key: its first event's while that is
    // live, else the velocity stored with the press.
    float releasedVelocity(int32_t key) const;

    AudioEngine* engine;
    AudioInstrument* instrument;
    int32_t baseNote;
    int32_t numKeys;
    int32_t lastKey = -1;
    std::unique_ptr<Key[]> keys;
    KeyMap keyMap;
    int32_t mode = kPolyphonic;
};

}  // namespace orvo
