// The sequencer object: how the rack, the recorder and the media screens use one Sequencer.
//
// How it works: every change takes the engine lock for its whole work, because the render
// thread runs the installed sequencer under that lock; queries and the walkers over tracks,
// parts and events read without it on the main thread. Tracks, parts and events are handed out
// as handles that callers never look inside. MIDI files are read into memory and parsed outside
// the lock; the lock is taken only to install the result. Saving encodes the track under the
// lock and writes the file outside it, through a temporary file and a rename.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/seq/Sequencer.h"

namespace orvo {

class AudioEngine;
class AudioPerformer;

// What a sequencer object needs of its host (the rack and the audio host implement it).
class SequencerHost {
public:
    virtual ~SequencerHost() = default;
    // The one engine lock of the process (AudioManager::getLock).
    virtual std::mutex& engineLock() = 0;
    // The device's physical memory, which sizes the event pool.
    virtual uint64_t physicalMemoryBytes() = 0;
};

class AudioSequencer {
public:
    static constexpr int32_t kPoolTracks = 128;
    static constexpr int32_t kPoolParts = 512;
    static constexpr int64_t kMaxMidiFileBytes = int64_t{64} << 20;  // larger files are not read

    // Events of the pool for a device's memory: more than 500 MiB 500,000, more than 220 MiB
    // 250,000, else 50,000.
    static int32_t eventPoolSizeForMemory(uint64_t bytes);

    // The first object of the process makes the pools (unless they exist) and logs their sizes.
    // The engine and the host are not owned and outlive the object.
    AudioSequencer(AudioEngine* engine, SequencerHost& host);
    // Leaves the engine's sequencer slot when it is there (the application never destroys one).
    ~AudioSequencer();
    AudioSequencer(const AudioSequencer&) = delete;
    AudioSequencer& operator=(const AudioSequencer&) = delete;

    // Playback control, under the lock (setVolume without).
    // Installs this sequencer in the engine and starts it at the engine's current sample time;
    // a different sequencer that was playing there gets all keys off first.
    void seqStart();
    void seqStop();
    void seqSetPos(int64_t pos);
    void seqSetNewPos(int64_t pos);
    void seqRewind();
    void seqSetCycle(bool on);
    void seqSetCycleLeftRight(int64_t left, int64_t right);
    void setVolume(float scale);

    // Queries, without the lock.
    int64_t seqGetPos() const { return sequencer->getPosition(); }
    bool seqInPlay() const { return sequencer->isPlaying(); }
    bool seqInCycle() const { return sequencer->isCycleOn(); }
    int64_t getCycleLeft() const { return sequencer->getCycleStart(); }
    int64_t getCycleRight() const { return sequencer->getCycleEnd(); }
    Sequencer* getSequencer() const { return sequencer.get(); }
    int32_t getCountTracks() const;
    SeqTrack* getTrack(int32_t n) const;
    int64_t seqGetFirstEventPos() const;
    int64_t seqGetLastEventPos() const;
    // Logs the tracks, parts and events through OrvoLog.
    void debug() const;

    // Tracks and parts, under the lock.
    SeqTrack* newTrack(AudioPerformer* performer);
    void deleteTrack(SeqTrack* track);
    void deleteAllTracks();
    void soloTrack(SeqTrack* track);
    SeqPart* newPart(SeqTrack* track, int64_t pos);
    void deletePart(SeqPart* part);
    static void removePart(SeqPart* part, SeqTrack* track);
    static void addPart(SeqPart* part, SeqTrack* track, int64_t pos);
    static void setTrackMuted(SeqTrack* track, bool muted);
    static void setTrackPerformer(SeqTrack* track, AudioPerformer* performer);

    // Events, under the lock; null when the event pool is exhausted (or the arguments name no
    // part or key-on).
    SeqEvent* newKeyOnEvent(SeqPart* part, int32_t key, float velocity, int64_t pos);
    // The same for a caller that holds the engine lock already (the rack's key-on, which plays
    // the key and records it in one locked step).
    SeqEvent* newKeyOnEventLocked(SeqPart* part, int32_t key, float velocity, int64_t pos);
    // A key-off for a key-on that has none yet, moved later in whole event rasters until it lies
    // after the key-on.
    SeqEvent* newKeyOffEvent(SeqEvent* keyOn, int64_t pos);
    // A key-on and its key-off at pos + duration; both or neither.
    SeqEvent* newKeyOnOffEvents(SeqPart* part, int32_t key, float velocity, int64_t pos, int64_t duration);
    SeqEvent* newPitchBendEvent(SeqPart* part, float value, int64_t pos, int32_t group, int32_t param);
    SeqEvent* newControllerEvent(SeqPart* part, int32_t controller, float value, int64_t pos, int32_t group,
                                 int32_t param);
    // Deletes the event's whole chain (a key-on together with its key-off).
    void deleteEventAndLinks(SeqEvent* event);

    // Walkers, without the lock; a null handle gives the empty answer.
    static int64_t seqGetFirstEventPos(const SeqTrack* track);
    static int64_t seqGetLastEventPos(const SeqTrack* track);
    static bool hasEvents(const SeqTrack* track);
    static const char* getTrackName(const SeqTrack* track);
    static const char* getInstrumentName(const SeqTrack* track);
    static SeqPart* getPart(const SeqTrack* track, int32_t n);
    static SeqEvent* getFirstEvent(const SeqPart* part);
    static SeqEvent* getLastEvent(const SeqPart* part);
    static SeqEvent* getNextEvent(const SeqEvent* event);
    static SeqEvent* getPrevEvent(const SeqEvent* event);
    static SeqEvent* getNextLinkedEvent(const SeqEvent* event);
    static int64_t getEventSampleTime(const SeqEvent* event);
    static int32_t getEventKeyNumber(const SeqEvent* event);
    static bool isKeyOnEvent(const SeqEvent* event);
    static bool isKeyOffEvent(const SeqEvent* event);

    // Appends the file's tracks and returns the first, or null when the file cannot be read or
    // is no MIDI file we can read (nothing changes then). On success: instrumentName receives
    // the first track's instrument name when it has one, instrumentCoding the program record's
    // text when the file holds one, bpm the tempo (120 when the file has none).
    SeqTrack* loadMidiFile(const std::string& path, std::string* instrumentName,
                           std::optional<std::string>* instrumentCoding, float* bpm);
    // Writes the first playing track with the program coding as a MIDI file, replacing the old
    // file only when the new one was written whole. True on success.
    bool saveMidiFile(const std::string& path, const char* instrumentName, const char* instrumentCoding, float bpm);

private:
    SeqEvent* makeKeyOn(SeqPart* part, int32_t key, float velocity, int64_t pos);
    SeqEvent* makeKeyOff(SeqEvent* keyOn, int64_t pos);
    static SeqEvent* makeUnlinked(SeqPart* part, int32_t type, int64_t pos);
    std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(*engineLock); }
    // The lock for the class-wide operations: the last object's, when one exists.
    static std::unique_lock<std::mutex> classLock();

    AudioEngine* engine;
    std::unique_ptr<Sequencer> sequencer;
    std::mutex* engineLock;
};

}  // namespace orvo
