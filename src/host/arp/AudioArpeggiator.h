// The arpeggiator: plays the keys held on a performer as a repeating sequence in time with the
// instrument's tempo clock.
//
// How it works: once per render chunk (perform) the arpeggiator advances its exact step count
// (AutoPlayClock) and walks its rhythm (AudioPattern) over the elements that start in the chunk.
// For each it asks its note order (nextKeyFromAlgo, ArpNoteOrder.cpp) for the next held key and
// octave, or repeats the last note, folds the note into the performer's range, transposes it by
// the key held on the second keyboard (doTranspose) and queues a note-on and a note-off with the
// engine; the chord order plays every held key at once instead. Element starts move with swing
// (off-beat elements only) and a humanising delay drawn once per pass; lengths and velocities
// take the humanising too. While it is on, the performer only records keys in its key map, which
// the arpeggiator reads and mirrors into the blob of its "ArpOn" parameter.
//
// Every parameter value is limited before use (OVArpeggioParams.h), so a program's values cannot
// make it index past a table, divide by zero or loop without end; every chunk does a bounded
// amount of work however long the arpeggiator has been idle. Everything is allocated at
// construction. Runs on the render thread under the engine lock (updateFromParams, perform) or
// under that lock from the rack (construction, setOn, setTransposeMode).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/AudioGenerator.h"
#include "engine/mod/OVArpeggioParams.h"
#include "host/arp/AudioPattern.h"
#include "host/arp/AutoPlayClock.h"
#include "host/arp/AutoPlayRandom.h"

namespace orvo {

class AudioEngine;
class AudioInstrument;
class AudioPerformer;
class AudioTime;
class KeyMap;

class AudioArpeggiator : public AutoPlayer {
public:
    static constexpr float kAnchorVelocity = 0.7f;  // velocity factor of the organ orders' anchor notes

    // Plays the keys of performer (its instrument, clock and key map; range from its base note
    // and key count, limited to the engine's keys) and transposes by the keys of transposer (may
    // be null: no transposition). The chord order plays at most the engine's active-voice limit
    // of notes. Off, with the table's starting state.
    AudioArpeggiator(AudioEngine* engine, AudioPerformer* performer, AudioPerformer* transposer);
    AudioArpeggiator(const AudioArpeggiator&) = delete;
    AudioArpeggiator& operator=(const AudioArpeggiator&) = delete;

    // Stores the flag and re-bases the clock at the engine's current sample time (total 0), on
    // or off. Switching on also starts the sequence anew and ends the notes the performer sounds
    // for its held keys, keeping the keys held: the arpeggio takes them over.
    void setOn(bool on);
    bool isOn() const { return on; }

    // Reads the parameters of the group whose changed flag is set, or all when forced, in table
    // order from "ArpOn"; then mirrors a changed key map into the blob of "ArpOn". A group without
    // the arpeggiator's layout (or none) changes nothing.
    void updateFromParams(bool force) override;
    // Queues the notes of every element that starts in the next frames frames.
    void perform(uint32_t frames) override;

    // The next key of the current note order (algorithms 0 to 8, with at least one key held),
    // updating direction, octave and the full flag; -1 for any other algorithm.
    int32_t nextKeyFromAlgo();
    // Note transposed by the second keyboard's key (off, chromatic or diatonic), folded into the
    // performer's range. The key played is not needed.
    int32_t doTranspose(int32_t note, int32_t key);

    // The transposition mode (kArpTransposeOff .. kArpTransposeDiatonic), for the rack; a value
    // outside that range is limited to it.
    int32_t getTransposeMode() const { return transposeMode; }
    void setTransposeMode(int32_t mode);

    // The random source of humanising and the random orders (tests seed it).
    AutoPlayRandom& getRandom() { return random; }

    // State, for the rack's queries and for checks.
    int32_t getAlgorithm() const { return algorithm; }
    int32_t getRepeat() const { return repeat; }
    int32_t getOctaveMode() const { return octaveMode; }
    int32_t getPatternIndex() const { return pattern; }
    float getReleaseFactor() const { return releaseFactor; }
    float getSwing() const { return swing; }
    float getHumanize() const { return humanize; }
    int32_t getDirection() const { return direction; }
    int32_t getOctave() const { return octave; }
    bool isFull() const { return full; }
    int32_t getLastKey() const { return lastKey; }
    int32_t getPreviousKey() const { return previousKey; }
    int32_t getLastNote() const { return lastNote; }
    int32_t getLowestNote() const { return lowestNote; }
    int32_t getHighestNote() const { return highestNote; }
    int32_t getChordLimit() const { return chordLimit; }
    const AudioPattern& getPattern(int32_t idx) const;
    const AutoPlayClock& getStepClock() const { return stepClock; }

private:
    // Start of an element in steps (swing and humanising applied), with the fraction of the
    // step its time lies in.
    struct Start {
        double steps;
        double phase;
    };
    Start startOf(AudioPattern::Element& e);
    void restart();
    void playElement(const AudioPattern::Element& e, const Start& start);
    void playSingle(int64_t onSample, int64_t offSample, float velocity);
    void playChord(int64_t onSample, int64_t offSample, float velocity);
    void queueNote(int64_t onSample, int64_t offSample, int32_t note, int32_t slideKey, float velocity);
    float keyVelocity(int32_t key, float velocity) const;
    // Lowered by octaves while above the highest note, then raised while below the lowest.
    int32_t fold(int32_t note) const;

    // Octave steps of the octave mode, and the starting octaves (ArpNoteOrder.cpp).
    int32_t octaveUp(int32_t oct) const;
    int32_t octaveDown(int32_t oct) const;
    int32_t startOctaveUp() const;
    int32_t startOctaveDown() const;
    int32_t randomOctave();
    int32_t randomKeyFrom(int32_t key);
    // The orders that go both ways take a direction s: 1 up, -1 down.
    int32_t toward(int32_t key, int32_t s) const;  // the next held key that way, or -1
    int32_t endKey(int32_t s) const;               // the last held key that way
    int32_t octaveStep(int32_t oct, int32_t s) const;
    int32_t firstKey(int32_t s);                   // from the far end, the starting octave of s
    int32_t nextWalk(int32_t s);                   // Up, Dwn
    int32_t nextUpDown();
    int32_t nextTwoSteps(int32_t s);               // Up2, Dwn2
    int32_t anchorKey(int32_t s, bool starting);   // the organ orders' anchor
    int32_t nextOrgan(int32_t s, bool randomWalk); // OrgU, OrgD, OrgR

    AudioEngine* engine;
    AudioInstrument* instrument;
    AudioPerformer* performer;
    AudioPerformer* transposer;
    AudioTime* clock;
    KeyMap* keyMap;
    KeyMap* transposingKeyMap;
    float releaseFactor = 0.75f;
    int32_t algorithm = kArpAlgoUp;
    int32_t repeat = 1;
    int32_t octaveMode = 0;
    int32_t transposeMode = kArpTransposeOff;
    int32_t pattern = 0;
    bool on = false;
    int32_t direction = 1;
    int32_t repeatCounter = -1;
    int32_t octave = 0;
    bool full = true;
    int32_t lastKey = -1;
    int32_t previousKey = -1;
    int32_t lastNote = 0;
    int32_t lowestNote;
    int32_t highestNote;
    int32_t chordLimit;
    std::unique_ptr<AudioPattern> patterns[kArpPatternCount];
    AudioPattern::Element* current = nullptr;
    float swing = kArpMinSwing;
    float humanize = 0.0f;

    AutoPlayClock stepClock;
    AutoPlayRandom random;
    bool holdRestarted = false;  // the rhythm restarted for the current hold; its first note may not have come yet
};

}  // namespace orvo
