// The render loop: queues note events, hands them to voices, limits voices, renders, mixes
// and writes the clipped 16-bit output of one chunk.
//
// How it works: performers, auto-players and the sequencer queue note-ons, note-offs and
// updates with putOnEvent / putOffEvent / putUpdateEvent; each takes an event from the pool,
// rounds its time up to the event raster and leaves it queued. One calc renders one chunk of N
// frames [now, now + N), in this order: the installed sequencer's run, the instruments'
// auto-players, the delivery of due events (a walk over the pool's used list, oldest first:
// note-ons to a free voice, or a stolen one with "Voice overflow!"; offs and updates to the voice
// of the event they follow), the voice limits, the voices (each adds into its instrument's
// buffer), each instrument's master section, the output and record buses, the clipped
// interleaved output; finally the changed flags of every parameter of the installed
// instruments' edit programs are cleared. Events of a note stay in the pool while it sounds and
// go back when it ends, is cancelled by the limits or is stolen.
//
// Everything is allocated at construction; calc allocates nothing, takes no lock (its callers
// hold the engine lock, as do the callers of the queueing operations) and writes its fixed
// diagnostics through rtWarn. Buffers are blocks of 4 frames (4 left samples, then 4
// right); only the 16-bit output and the record output are interleaved.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/core/AudioEvent.h"
#include "engine/core/AudioParam.h"
#include "engine/core/Pool.h"

namespace orvo {

class AudioInstrument;
class AudioVoice;
class SequencerRoot;

// A kept reference to a queued note event: the event and the identifier it had when queued.
//
// The engine returns an event to its pool when its note ends, is cancelled by the voice limits
// or is stolen, and once the pool's search has wrapped the same record carries another note.
// A bare pointer kept past that point would release or retune an unrelated note; an EventRef
// notices. Keep the EventRef that a queueing operation returns, never the bare event, and pass
// it to putOffEvent / putUpdateEvent: for a reference that is no longer live they queue nothing
// and return a null EventRef. A performer thus keeps, per sounding copy of a key, the EventRef of
// the note-on or of its latest update (the one putUpdateEvent returned), and ends the copy with
// putOffEvent(time, thatRef, 0). Like the engine, EventRefs are used under the engine lock.
class EventRef {
public:
    EventRef() = default;

    // Refers to nothing: default-constructed, or the engine queued nothing (pool full, refused).
    // A reference that is not null may still have gone stale: ask isLive.
    bool isNull() const { return event == nullptr; }
    explicit operator bool() const { return event != nullptr; }
    // The event still carries the referred note and is queued (initialised) or sounding (started).
    bool isLive() const {
        return event && event->id == id && (event->status == kEventInitialized || event->status == kEventStarted);
    }
    // The event for reading its fields while it is live; null otherwise.
    const AudioEvent* get() const { return isLive() ? event : nullptr; }
    int32_t getId() const { return id; }

    bool operator==(const EventRef&) const = default;

private:
    friend class AudioEngine;
    explicit EventRef(AudioEvent* e) : event(e), id(e->id) {}

    AudioEvent* event = nullptr;
    int32_t id = 0;
};

class AudioEngine {
public:
    static constexpr int32_t kEventPoolSize = 131072;  // events the pool holds
    static constexpr int32_t kMaxKey = 127;            // keys index AudioEvent::scale
    static constexpr int32_t kDefaultMaxVoicesActive = 4;

    // sampleRate 44,100, 2 channels, maxBufferLen the largest chunk in frames (a multiple of 4),
    // eventRaster 128 or 256 frames (a multiple of 4), maxVoices the number of voices (128).
    AudioEngine(float sampleRate, int32_t channels, int32_t maxBufferLen, int32_t eventRaster, int32_t maxVoices);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Queues a note-on with the next note identifier. Queues nothing (null result) when the pool
    // is full, the instrument is null or the key is outside 0..127; a slide key outside 0..127
    // is stored as -1 (no glide).
    EventRef putOnEvent(int64_t time, int32_t key, int32_t slideKey, float velocity, float pitchFactor, float pan,
                        AudioInstrument* instrument);
    // Queues a note-off following previous (its identifier copied; the velocity stored as given).
    // Queues nothing when previous is not live or the pool is full.
    EventRef putOffEvent(int64_t time, EventRef previous, float velocity);
    // Queues an update (a new pitch for the sounding note) following previous. Queues nothing
    // when previous is not live, the key is outside 0..127 or the pool is full.
    EventRef putUpdateEvent(int64_t time, EventRef previous, int32_t key, float velocity, float pitchFactor,
                            float pan);

    // Renders one chunk of frames frames (a multiple of 4 and of the event raster, at most
    // maxBufferLen): out receives frames interleaved 16-bit frames; recordOut, when not null,
    // frames interleaved float frames of the record bus; quality goes to the voices and masters
    // (10 normally, 4 under load). True when a note-on started in this chunk on an instrument
    // marked for recording.
    bool calc(int16_t* out, uint32_t frames, float* recordOut, int32_t quality);

    // c[i] := a[i] + b[i] for n blocks of 4 floats, one 4-lane vector add per block; c may be a
    // or b; n <= 0 does nothing. Buffers are 16-byte aligned.
    static void addBuffers4(const float* a, const float* b, float* c, int32_t n);

    // Instrument slots: 0 synthesizer, 1 click, 2 playback; not owned. An instrument's buffer
    // must hold maxBufferLen frames of the engine's channels.
    AudioInstrument* getInstrument(int32_t idx) const {
        checkInstrumentIndex(idx);
        return instruments[idx];
    }
    void addInstrument(int32_t idx, AudioInstrument* instrument);

    // The sequencer run once per chunk; not owned, may be null.
    SequencerRoot* getSequencer() const { return sequencer; }
    void setSequencer(SequencerRoot* seq) { sequencer = seq; }

    // Voice limits: voices of instruments whose load is above 0.5 beyond maxVoicesActive are
    // cancelled, released ones first; a release limit above 0 also limits voices in release.
    // Plain atomic stores: the host's load control changes the active limit outside the lock.
    int32_t getMaxVoicesActive() const { return maxVoicesActive.load(std::memory_order_relaxed); }
    void setMaxVoicesActive(int32_t n) { maxVoicesActive.store(n, std::memory_order_relaxed); }
    int32_t getMaxVoicesInRelease() const { return maxVoicesInRelease.load(std::memory_order_relaxed); }
    void setMaxVoicesInRelease(int32_t n) { maxVoicesInRelease.store(n, std::memory_order_relaxed); }

    // The first frame of the next chunk.
    int64_t getNow() const { return now; }
    float getSampleRate() const { return sampleRate; }
    int32_t getChannels() const { return channels; }
    int32_t getEventRaster() const { return eventRaster; }
    int32_t getMaxBufferLen() const { return maxBufferLen; }
    int32_t getMaxVoices() const { return maxVoices; }

    // The event time rounded up to the event raster (saturating at the largest multiple).
    int64_t roundToRaster(int64_t time) const;

    // The voices and the active list (oldest addressed first), and the pool, for the host's
    // displays and for checks.
    AudioVoice* getVoice(int32_t idx) const {
        ORVO_ASSERT(idx >= 0 && idx < maxVoices);
        return voices[idx].get();
    }
    AudioVoice* getFirstVoice() const { return firstVoice; }
    AudioVoice* getLastVoice() const { return lastVoice; }
    int32_t countActiveVoices() const;
    const Pool<AudioEvent>& getEventPool() const { return eventPool; }

private:
    // A free event with its time on the raster, or null when the pool is full.
    AudioEvent* takeEvent(int64_t time);
    // Such an event following a live previous event, with its fields copied; null otherwise.
    AudioEvent* takeFollower(int64_t time, const EventRef& previous, int32_t type);
    // Marks a filled event queued and ready for the render loop.
    EventRef publish(AudioEvent* e);
    void deliverEvents(int64_t end);
    void deliverNoteOn(AudioEvent* e);
    void deliverFollower(AudioEvent* e);
    void limitVoices(uint32_t frames, int32_t quality);
    void cancel(AudioVoice* v, uint32_t frames, int32_t quality);
    void renderVoices(uint32_t frames, int32_t quality);
    void mixAndWrite(int16_t* out, uint32_t frames, float* recordOut);

    void appendVoice(AudioVoice* v);
    void unlinkVoice(AudioVoice* v);
    void moveVoiceToEnd(AudioVoice* v);

    // Discarded events and the chains of stolen voices wait here during the delivery walk, linked
    // through their next-event links, so the walk never steps onto a returned element.
    void deferReturn(AudioEvent* chain);
    // Clears an event that can no longer be delivered and defers its return.
    void discard(AudioEvent* e);
    // Clears every event of a chain (linked by next-event) and puts it back into the pool.
    void returnChain(AudioEvent* chain);

    float sampleRate;
    int32_t channels;
    int64_t now = 0;
    Pool<AudioEvent> eventPool;
    int32_t eventRaster;
    AudioInstrument* instruments[kMaxInstruments] = {};
    SequencerRoot* sequencer = nullptr;
    int32_t maxBufferLen;
    std::unique_ptr<std::unique_ptr<AudioVoice>[]> voices;
    int32_t nextVoice = 0;
    AudioVoice* firstVoice = nullptr;
    AudioVoice* lastVoice = nullptr;
    std::atomic<int32_t> maxVoicesActive{kDefaultMaxVoicesActive};
    std::atomic<int32_t> maxVoicesInRelease{-1};
    int32_t maxVoices;
    std::unique_ptr<float[]> outputBus;
    std::unique_ptr<float[]> recordBus;

    AudioEvent* deferredHead = nullptr;
    AudioEvent* deferredTail = nullptr;
    bool recordStart = false;  // a note-on started on an instrument marked for recording
};

}  // namespace orvo
