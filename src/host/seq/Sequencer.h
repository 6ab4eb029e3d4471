// The sequencer: tracks of parts of timed events, played into performers once per render chunk,
// with a loop region, mirrored to MIDI output, and read from and written to Standard MIDI Files.
//
// How it works: the sequencer has no thread. Installed in the engine's sequencer slot, its run
// is called at the start of every render chunk with the chunk's length. Track time t maps to the
// engine sample time startTime + (t - origin); start sets origin to the position, so the next
// chunk plays track time position .. position + frames - 1 at the engine's current frames. Each
// due event goes to its track's performer (through a SequencerTarget) at its exact mapped time
// and to the MIDI output. With the cycle on, a chunk that reaches past the cycle end plays up to
// and including it, then the position jumps to the cycle start and origin moves by the same
// amount, so mapped time runs on without a gap; all keys go off at the jump. A cycle whose end
// does not lie after its start is no cycle (cycleLoops). A stopped sequencer plays nothing.
//
// Each part keeps a cursor at the first event not yet played; the next chunk continues from it
// when the position and the lists are as the previous chunk left them (any edit anywhere bumps a
// generation count), otherwise the part is searched from its last event backwards. Either way
// the same events play, and steady playback costs only the events due.
//
// The records come from three pools shared by every sequencer of the process, made once by
// initPools. Everything but the queries runs under the engine lock; playback allocates nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/AudioGenerator.h"
#include "engine/core/Pool.h"
#include "host/seq/SeqRecords.h"
#include "host/seq/SequencerMidiOut.h"

namespace orvo {

class AudioPerformer;
struct MidiFileContent;

// Where playback of a track goes. The default (performers()) plays the track's AudioPerformer
// (keys outside the performer's range are left out) and writes controlled parameters into the
// current program of the performer's instrument. Called on the render thread.
class SequencerTarget {
public:
    virtual ~SequencerTarget() = default;
    virtual void keyOn(AudioPerformer& performer, int64_t time, int32_t key, float velocity);
    virtual void keyOff(AudioPerformer& performer, int64_t time, int32_t key);
    virtual void allKeysOff(AudioPerformer& performer, int64_t time);
    // The parameter takes the value (previous value kept, changed flag set) when group and
    // param address a parameter of the program; otherwise nothing changes.
    virtual void setParam(AudioPerformer& performer, int32_t group, int32_t param, float value);

    static SequencerTarget& performers();
};

// A caller's System Exclusive record of a MIDI file: written with its payload, or filled in by
// the reader when the file holds a record of this tag.
struct SequencerMidiSysEx {
    char tag[8] = {};                 // not terminated
    std::optional<std::string> data;  // the payload; std::string keeps a terminating zero after it
};

// Records of the shared pools in use.
struct SeqPoolUsage {
    int32_t tracks = 0;
    int32_t parts = 0;
    int32_t events = 0;
    bool operator==(const SeqPoolUsage&) const = default;
};

class Sequencer : public SequencerRoot {
public:
    static constexpr int32_t kStopped = 0;
    static constexpr int32_t kPlaying = 1;
    static constexpr int64_t kDefaultCycleEnd = 10000000;  // frames, about 227 s at 44,100 Hz

    Sequencer() = default;
    // Returns its tracks to the pools.
    ~Sequencer() override;
    Sequencer(const Sequencer&) = delete;
    Sequencer& operator=(const Sequencer&) = delete;

    // Makes the three pools. Called again (tests), it replaces them; no record may be in use then.
    static void initPools(int32_t tracks, int32_t parts, int32_t events);
    static bool poolsReady();
    static Pool<SeqTrack>& trackPool();
    static Pool<SeqPart>& partPool();
    static Pool<SeqEvent>& eventPool();
    // Counts the records in use (walks the pools' used lists).
    static SeqPoolUsage poolUsage();

    // A track appended to the list, not muted, without names, performer or parts; null when the
    // track pool is exhausted.
    SeqTrack* newTrack();
    // An unlinked event for the caller to fill and insert; null, with "Event Pool empty", when
    // the event pool is exhausted.
    static SeqEvent* newEvent();
    // An unlinked part at position 0; null when the part pool is exhausted.
    static SeqPart* newPart();
    // Inserts a part that is in no track: after every part whose position is less than pos,
    // before parts of equal position.
    static void addPart(SeqPart* part, SeqTrack* track, int64_t pos);
    // Unlinks a part from its track; its events stay with it.
    static void removePart(SeqPart* part);
    // Unlinks an event from its part and returns it to the pool.
    static void deleteEvent(SeqEvent* event);
    // Returns the part's events to the pool, unlinks it from its track and returns it.
    static void deletePart(SeqPart* part);
    // Deletes the track's parts, unlinks it from this sequencer and returns it.
    void deleteTrack(SeqTrack* track);
    // Deletes every track.
    void deleteAllTracks();
    // Every change to the lists calls this: playback's cursors are then searched afresh.
    static void listsChanged() { ++listGeneration; }

    // Playing from the engine sample time sampleTime, at the current position.
    void start(int64_t sampleTime);
    // All keys off, stop position := position, stopped.
    void stop();
    // Every track that is not muted, then the MIDI output: all keys off at the position's time.
    void allKeysOff();
    // Plays one render chunk.
    void run(uint32_t frames) override;
    // Plays frames frames from the position, without looking at the cycle.
    void runWithoutCycle(uint32_t frames);

    // Reads a Standard MIDI File held in memory: every channel of every track chunk becomes a
    // track appended to the list; the cycle comes from the file (off without one); the records
    // whose tags the file holds get their payloads; bpm receives the last tempo (120 without).
    // Returns the first track appended. On any failure it returns null and changes nothing: no
    // track appended, no pool record taken, cycle, records and bpm untouched; the reason goes to
    // the error stream.
    SeqTrack* readMIDI(std::string_view file, float sampleRate, SequencerMidiSysEx* records, int32_t recordCount,
                       float* bpm);
    // The first half of readMIDI, which touches neither the sequencer nor the pools and so runs
    // outside the engine lock: the file parsed within the pools' capacities. With report, its
    // messages go to the error stream.
    static MidiFileContent parseMIDI(std::string_view file, float sampleRate, const SequencerMidiSysEx* records,
                                     int32_t recordCount, bool report = true);
    // The second half, under the engine lock: takes the records from the pools and installs
    // them; null and nothing changed when the content is a failure or a pool runs out.
    SeqTrack* install(MidiFileContent& content, SequencerMidiSysEx* records, int32_t recordCount, float* bpm);
    // Writes a format-0 file of the first track that is not muted and has a part, with the
    // instrument name, tempo, the records, the cycle and the controller map (a file with no such
    // track gets one track without events). True when the whole file reached the stream.
    bool writeMIDI(std::ostream& out, float sampleRate, const char* instrumentName,
                   const SequencerMidiSysEx* records, int32_t recordCount, float bpm) const;

    SeqTrack* getFirstTrack() const { return firstTrack; }
    SeqTrack* getLastTrack() const { return lastTrack; }

    // Read by queries without the lock, hence atomics.
    int64_t getPosition() const { return position.load(std::memory_order_relaxed); }
    void setPosition(int64_t pos) { position.store(pos, std::memory_order_relaxed); }
    // Jumps while playing: origin moves with the position so that mapped time runs on.
    void setNewPosition(int64_t pos);
    int64_t getOrigin() const { return origin; }
    int64_t getStartTime() const { return startTime; }
    int64_t getStopPosition() const { return stopPosition; }
    int64_t getCycleStart() const { return cycleStart.load(std::memory_order_relaxed); }
    int64_t getCycleEnd() const { return cycleEnd.load(std::memory_order_relaxed); }
    void setCycle(int64_t start, int64_t end) {
        cycleStart.store(start, std::memory_order_relaxed);
        cycleEnd.store(end, std::memory_order_relaxed);
    }
    bool isCycleOn() const { return cycleOn.load(std::memory_order_relaxed); }
    void setCycleOn(bool on) { cycleOn.store(on, std::memory_order_relaxed); }
    // Whether a cycle from start to end (inclusive) loops: only when end lies after start. An
    // empty region (start = end, as two markers at one place or a file give it) and an inverted
    // one are no loop; looping one frame would replay that frame's events on every frame.
    // The setters store any values; playback and the reader go by this.
    static bool cycleLoops(int64_t start, int64_t end) { return end > start; }
    int32_t getState() const { return state.load(std::memory_order_relaxed); }
    bool isPlaying() const { return getState() == kPlaying; }
    float getVelocityScale() const { return velocityScale.load(std::memory_order_relaxed); }
    void setVelocityScale(float scale) { velocityScale.store(scale, std::memory_order_relaxed); }
    SequencerMidiOut* getMidiOut() const { return midiOut; }
    void setMidiOut(SequencerMidiOut* out) { midiOut = out; }
    SequencerTarget& getTarget() const { return *target; }
    void setTarget(SequencerTarget& t) { target = &t; }

    // The engine sample time of a track time while playing.
    int64_t mappedTime(int64_t trackTime) const;

private:
    static SeqTrack* takeTrack();
    void appendTrack(SeqTrack* track);
    // Returns a track that is in no sequencer's list to the pools, with its parts and events.
    static void releaseDetachedTrack(SeqTrack* track);
    void allKeysOffAt(int64_t time);
    void play(SeqTrack& track, const SeqEvent& event, int64_t time);
    // The first event of the part at or after the position, from its cursor when valid.
    SeqEvent* firstDue(SeqPart& part, int64_t pos) const;

    SeqTrack* firstTrack = nullptr;
    SeqTrack* lastTrack = nullptr;
    std::atomic<int64_t> position{0};
    int64_t stopPosition = 0;
    int64_t origin = 0;
    int64_t startTime = 0;
    std::atomic<int64_t> cycleStart{0};
    std::atomic<int64_t> cycleEnd{kDefaultCycleEnd};
    std::atomic<int32_t> state{kStopped};
    std::atomic<float> velocityScale{1.0f};
    SequencerMidiOut* midiOut = nullptr;
    std::atomic<bool> cycleOn{false};
    SequencerTarget* target = &SequencerTarget::performers();

    static uint64_t listGeneration;
};

}  // namespace orvo
