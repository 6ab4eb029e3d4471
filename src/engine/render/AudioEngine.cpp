// The render loop: event queueing and delivery, voice allocation and limits, mixing and output.
#include "engine/render/AudioEngine.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "engine/core/AudioGenerator.h"
#include "engine/render/AudioInstrument.h"
#include "engine/render/AudioVoice.h"
#include "engine/core/OrvoAssert.h"
#include "engine/core/RtWarn.h"

namespace orvo {

namespace {

// One block holds 4 samples of one channel, then 4 of the next. The constructor and calc insist on
// multiples of it, so the vector loops never have a remainder to handle.
constexpr int32_t kBlockFrames = 4;  // frames per block of the buffer layout

// 4 floats as one vector, for the block operations (SSE on x86-64, NEON on ARM).
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef int16_t Short4 __attribute__((vector_size(8)));
typedef int16_t Short8 __attribute__((vector_size(16)));

// Limits n samples (a multiple of 4) to -1..1 in place; NaN gives 0, so the conversion to
// 16 bits is always defined.
void clipSamples(float* x, size_t n) {
    const Float4 lo = {-1.0f, -1.0f, -1.0f, -1.0f};
    const Float4 hi = {1.0f, 1.0f, 1.0f, 1.0f};
    const Float4 zero = {};
    for (size_t i = 0; i < n; i += 4) {
        Float4 s;
        std::memcpy(&s, x + i, sizeof s);
        // The comparisons work lane by lane. A NaN lane fails s > lo and becomes -1 here, so the s
        // == s test below must look at the original s to turn that lane into 0.
        Float4 c = s > lo ? s : lo;
        c = c < hi ? c : hi;
        c = s == s ? c : zero;
        std::memcpy(x + i, &c, sizeof c);
    }
}

// int(sample x 32767), truncated toward zero, of clipped samples.
inline int16_t toInt16(float s) { return static_cast<int16_t>(static_cast<int32_t>(s * 32767.0f)); }

}  // namespace

AudioEngine::AudioEngine(float rate, int32_t numChannels, int32_t bufferLen, int32_t raster, int32_t numVoices)
    : sampleRate(rate),
      channels(numChannels),
      eventPool(kEventPoolSize),
      eventRaster(raster),
      maxBufferLen(bufferLen),
      maxVoices(numVoices) {
    ORVO_ASSERT(numChannels > 0 && numVoices > 0);
    ORVO_ASSERT(bufferLen > 0 && bufferLen % kBlockFrames == 0);
    ORVO_ASSERT(raster > 0 && raster % kBlockFrames == 0);
    voices = std::make_unique<std::unique_ptr<AudioVoice>[]>(static_cast<size_t>(numVoices));
    for (int32_t i = 0; i < numVoices; ++i) voices[i] = std::make_unique<AudioVoice>(rate, numChannels);
    const size_t samples = static_cast<size_t>(numChannels) * static_cast<size_t>(bufferLen);
    outputBus.reset(new float[samples]());
    recordBus.reset(new float[samples]());
}

// Defined here, where AudioVoice is complete: the header only forward-declares it, and the
// unique_ptr array must be able to delete voices.
AudioEngine::~AudioEngine() = default;

// A null instrument empties the slot, and the loops over the slots skip it. Channels and buffer
// length must fit because calc clears, and mixAndWrite reads, channels x frames samples of the
// instrument's buffer.
void AudioEngine::addInstrument(int32_t idx, AudioInstrument* instrument) {
    checkInstrumentIndex(idx);
    if (instrument) ORVO_ASSERT(instrument->getChannels() == channels && instrument->getMaxFrames() >= maxBufferLen);
    instruments[idx] = instrument;
}

// With a raster of 128, 300 leaves r = 44 and becomes 384; -300 leaves -44, corrected to 84, and
// becomes -256. Times already on the raster stay as they are.
int64_t AudioEngine::roundToRaster(int64_t time) const {
    // The remainder taken toward minus infinity, so negative times round up as well.
    int64_t r = time % eventRaster;
    if (r < 0) r += eventRaster;
    if (r == 0) return time;
    const int64_t up = eventRaster - r;
    // Near the top of the range time + up would overflow, so the time drops to the multiple below
    // instead.
    if (time > std::numeric_limits<int64_t>::max() - up) return time - r;
    return time + up;
}

// Queueing ----------------------------------------------------------------------------------

AudioEvent* AudioEngine::takeEvent(int64_t time) {
    Pool<AudioEvent>::Slot* slot = eventPool.get();
    if (!slot) return nullptr;
    AudioEvent* e = slot->element;
    // The caller is about to overwrite the fields, so an event that is still queued or sounding
    // must not come out of the pool.
    ORVO_ASSERT(e->getStatus() == kEventIdle);
    e->time = roundToRaster(time);
    e->nextEvent = nullptr;
    e->voice = nullptr;
    return e;
}

EventRef AudioEngine::publish(AudioEvent* e) {
    // Called last, after every field is filled: deliverEvents passes over a slot until it is ready
    // and its event is initialized.
    e->status = kEventInitialized;
    eventPool.slotOf(e)->ready = true;
    return EventRef(e);
}

EventRef AudioEngine::putOnEvent(int64_t time, int32_t key, int32_t slideKey, float velocity, float pitchFactor,
                                 float pan, AudioInstrument* instrument) {
    // Refused before an event is taken, so there is nothing to give back to the pool.
    if (!instrument || key < 0 || key > kMaxKey) return {};
    AudioEvent* e = takeEvent(time);
    if (!e) return {};
    // All events of one note share this identifier. Followers copy it, and both EventRef and
    // deliverFollower compare it to notice a record that has moved on to another note.
    e->id = AudioEvent::nextId;
    // Identifiers wrap around instead of overflowing.
    AudioEvent::nextId = static_cast<int32_t>(static_cast<uint32_t>(AudioEvent::nextId) + 1u);
    e->key = static_cast<int16_t>(key);
    e->slideKey = static_cast<int16_t>(slideKey >= 0 && slideKey <= kMaxKey ? slideKey : -1);
    e->velocity = velocity;
    e->pitchFactor = pitchFactor;
    e->pan = pan;
    e->instrument = instrument;
    e->prevEvent = nullptr;
    e->type = kEventNoteOn;
    return publish(e);
}

AudioEvent* AudioEngine::takeFollower(int64_t time, const EventRef& previous, int32_t type) {
    // Checked before any field is read, because a stale reference may point at a record that now
    // belongs to another note.
    if (!previous.isLive()) return nullptr;
    AudioEvent* pe = previous.event;
    AudioEvent* e = takeEvent(time);
    if (!e) return nullptr;
    e->id = pe->id;
    e->key = pe->key;
    e->slideKey = pe->slideKey;
    e->velocity = pe->velocity;
    e->pitchFactor = pe->pitchFactor;
    e->pan = pe->pan;
    e->instrument = pe->instrument;
    // This link is how deliverFollower finds the voice: a follower has no voice of its own until
    // it is delivered.
    e->prevEvent = pe;
    e->type = type;
    return e;
}

EventRef AudioEngine::putOffEvent(int64_t time, EventRef previous, float velocity) {
    AudioEvent* e = takeFollower(time, previous, kEventNoteOff);
    if (!e) return {};
    e->velocity = velocity;
    return publish(e);
}

// The next follower of the note must refer to the event returned here. Once this update is
// delivered, one that still refers to the older event fails the last-added check in
// deliverFollower and is discarded.
EventRef AudioEngine::putUpdateEvent(int64_t time, EventRef previous, int32_t key, float velocity, float pitchFactor,
                                     float pan) {
    if (key < 0 || key > kMaxKey) return {};
    AudioEvent* e = takeFollower(time, previous, kEventUpdate);
    if (!e) return {};
    e->key = static_cast<int16_t>(key);
    e->velocity = velocity;
    e->pitchFactor = pitchFactor;
    e->pan = pan;
    return publish(e);
}

// The chunk -----------------------------------------------------------------------------------

bool AudioEngine::calc(int16_t* out, uint32_t frames, float* recordOut, int32_t quality) {
    const int64_t N = frames;
    ORVO_ASSERT(N <= maxBufferLen);
    ORVO_ASSERT(N % kBlockFrames == 0);
    const int64_t end = now + N;
    recordStart = false;

    // The sequencer and the auto-players run before delivery, so a note they queue for this chunk
    // can still start in it.
    if (sequencer) sequencer->run(frames);
    for (AudioInstrument* inst : instruments)
        if (inst) inst->runAutoPlay(frames);

    deliverEvents(end);

    const size_t bytes = static_cast<size_t>(channels) * frames * sizeof(float);
    // Voices add into these buffers, so the previous chunk's samples must go first. Only the
    // chunk's part is cleared: 2 channels x 256 frames x 4 bytes = 2048 bytes.
    for (AudioInstrument* inst : instruments)
        if (inst) std::memset(inst->getBuffer(), 0, bytes);

    // Runs after delivery, so notes started in this chunk count, and before rendering, so
    // cancelled voices are off the list by then.
    limitVoices(frames, quality);
    renderVoices(frames, quality);

    for (AudioInstrument* inst : instruments)
        if (inst) inst->calcMaster(frames, quality);

    mixAndWrite(out, frames, recordOut);
    // Moves on only now, because delivery, cancelling and rendering all take now as the first
    // frame of this chunk.
    now = end;

    for (AudioInstrument* inst : instruments)
        if (inst && inst->getProgram()) inst->getProgram()->clearChangedFlags();
    return recordStart;
}

void AudioEngine::deliverEvents(int64_t end) {
    for (Pool<AudioEvent>::Slot* slot = eventPool.getFirstUsed(); slot;) {
        Pool<AudioEvent>::Slot* const successor = slot->next;
        AudioEvent* e = slot->element;
        const bool ready = slot->ready;
        slot = successor;
        // Events already handed to a voice wait there; the others wait for their time.
        if (!ready || e->status != kEventInitialized || e->voice) continue;
        // A late event is moved to the start of the chunk, so no voice receives an event timed
        // before the frames being rendered.
        if (e->time < now) e->time = now;
        // The end is exclusive. With now = 256 and 128 frames, an event at 384 waits for the next
        // chunk.
        if (e->time >= end) continue;
        switch (e->type) {
            case kEventNoteOn:
                deliverNoteOn(e);
                break;
            case kEventNoteOff:
            case kEventUpdate:
                deliverFollower(e);
                break;
            default:
                break;
        }
    }
    // Safe to return only after the walk, when no saved successor is needed any more.
    returnChain(deferredHead);
    deferredHead = nullptr;
    deferredTail = nullptr;
}

// Searches round robin from nextVoice, which also moves past the busy voices it meets. With 4
// voices, a start at 2 and voice 2 sounding, voice 3 is taken and the next search begins at 0.
void AudioEngine::deliverNoteOn(AudioEvent* e) {
    const int32_t start = nextVoice;
    AudioVoice* v = nullptr;
    for (int32_t probe = 0; probe < maxVoices; ++probe) {
        AudioVoice* candidate = voices[nextVoice].get();
        nextVoice = (nextVoice + 1) % maxVoices;
        if (!candidate->isSounding()) {
            v = candidate;
            break;
        }
    }
    if (e->getInstrument()->getRecordFlag()) recordStart = true;
    if (!v) {
        rtWarn("Voice overflow!\n");
        // After a full pass nextVoice is back at start, so that voice is stolen and the next
        // search begins behind it.
        v = voices[start].get();
        nextVoice = (start + 1) % maxVoices;
        v->freeVoice();
        unlinkVoice(v);
        // The old note's events must leave the voice before setOn gives it the new one. Their
        // return is deferred because the walk's saved successor may be one of them.
        deferReturn(v->takeChainToReturn());
    }
    v->setOn(e);
    appendVoice(v);
}

void AudioEngine::deliverFollower(AudioEvent* e) {
    AudioEvent* pe = e->getPrevEvent();
    ORVO_ASSERT(pe);
    AudioVoice* v = pe->voice;
    // A previous event that no longer carries this note has been returned to the pool (its
    // note was cancelled or stolen) and may since carry another note: never follow it.
    const bool sameNote = pe->id == e->id;
    if (!sameNote || !v) {
        // The note-on or update it follows has not reached a voice yet, so this event stays queued
        // and is tried again in the next chunk, its time raised to the new now.
        if (sameNote && pe->status == kEventInitialized) return;  // the previous event is still queued
        discard(e);
        return;
    }
    // The events of a note form a single line, each following the one added before it. A second
    // follower of the same event is dropped.
    if (v->getLastAddedEvent() != pe) {
        rtWarn("voice last added event is not prev event!\n");
        discard(e);
        return;
    }
    // A note that has ended, or already has its note-off, takes no further events.
    if (!v->isSounding() || v->getOffEvent()) {
        discard(e);
        return;
    }
    if (e->type == kEventUpdate)
        v->addUpdate(e);
    else
        v->setOff(e);
    // Keeps the list ordered by when a voice was last addressed. From A, B, C an update to A gives
    // B, C, A, so limitVoices then reaches B first.
    moveVoiceToEnd(v);
}

void AudioEngine::limitVoices(uint32_t frames, int32_t quality) {
    int32_t active = 0;
    int32_t released = 0;
    for (AudioVoice* v = firstVoice; v; v = v->getNextVoice()) {
        const AudioEvent* onEvent = v->getOnEvent();
        ORVO_ASSERT(onEvent);
        // Voices with a load of 0.5 or less are neither counted nor cancelled.
        if (v->getLoad() > 0.5f) {
            ++active;
            if (v->getOffEvent()) ++released;
        }
    }
    // Cancels counted voices, oldest first (only released ones when releasedOnly), while count
    // is above limit. One walk: it ends when no voice of that kind is left.
    const auto cancelOldest = [&](const int32_t& count, int32_t limit, bool releasedOnly) {
        AudioVoice* next = nullptr;
        // count is a reference to active or released, which the body lowers, so the loop stops as
        // soon as the limit is met.
        for (AudioVoice* v = firstVoice; v && count > limit; v = next) {
            // Read before cancel, which unlinks the voice and clears its links.
            next = v->getNextVoice();
            const bool isReleased = v->getOffEvent() != nullptr;
            if (v->getLoad() > 0.5f && (isReleased || !releasedOnly)) {
                cancel(v, frames, quality);
                --active;
                if (isReleased) --released;
            }
        }
    };
    // Each limit is read once, so a change from outside the lock takes effect in the next chunk
    // and not between the passes.
    const int32_t activeLimit = getMaxVoicesActive();
    const int32_t releaseLimit = getMaxVoicesInRelease();
    // With an active limit of 4, the release limit at -1 and 7 counted voices, 2 of them released,
    // this pass is skipped, the second cancels the 2 released ones and the third the oldest
    // remaining one, leaving 4.
    if (releaseLimit > 0) cancelOldest(released, releaseLimit, true);
    cancelOldest(active, activeLimit, true);
    cancelOldest(active, activeLimit, false);
}

void AudioEngine::cancel(AudioVoice* v, uint32_t frames, int32_t quality) {
    v->cancelVoice(frames, now, quality);
    unlinkVoice(v);
    // Returned at once, not deferred: the delivery walk over the pool is finished by now.
    returnChain(v->takeChainToReturn());
}

void AudioEngine::renderVoices(uint32_t frames, int32_t quality) {
    for (AudioVoice* v = firstVoice; v;) {
        v->calc(frames, now, nullptr, quality);
        AudioVoice* next = v->getNextVoice();
        // The note ended within this chunk. Its samples are already rendered, so the voice can
        // leave the list and its events go back to the pool.
        if (!v->isSounding()) {
            unlinkVoice(v);
            returnChain(v->takeChainToReturn());
        }
        v = next;
    }
}

// Both inputs are loaded before the result is stored, which is why c may be the same buffer as a
// or b.
void AudioEngine::addBuffers4(const float* a, const float* b, float* c, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        Float4 x, y;
        std::memcpy(&x, a + 4 * i, sizeof x);
        std::memcpy(&y, b + 4 * i, sizeof y);
        x += y;
        std::memcpy(c + 4 * i, &x, sizeof x);
    }
}

void AudioEngine::mixAndWrite(int16_t* out, uint32_t frames, float* recordOut) {
    const size_t samples = static_cast<size_t>(channels) * frames;
    const int32_t floatBlocks = static_cast<int32_t>(samples / 4);  // blocks of 4 floats for the adds
    int32_t mixed = 0;
    int32_t recorded = 0;
    for (AudioInstrument* inst : instruments) {
        if (!inst) continue;
        const float* buf = inst->getBuffer();
        // The first instrument is copied and later ones are added, so the bus needs no clearing
        // beforehand. The record bus works the same way with its own counter.
        if (mixed++ == 0)
            std::memcpy(outputBus.get(), buf, samples * sizeof(float));
        else
            addBuffers4(outputBus.get(), buf, outputBus.get(), floatBlocks);
        if (!inst->getRecordFlag()) continue;
        if (recorded++ == 0)
            std::memcpy(recordBus.get(), buf, samples * sizeof(float));
        else
            addBuffers4(recordBus.get(), buf, recordBus.get(), floatBlocks);
    }
    if (mixed == 0) std::memset(outputBus.get(), 0, samples * sizeof(float));
    if (recorded == 0) std::memset(recordBus.get(), 0, samples * sizeof(float));

    float* bus = outputBus.get();
    float* rec = recordBus.get();
    // Clipped after summing, since instruments within range can exceed it together: 0.75 + 0.5 =
    // 1.25 becomes 1.
    clipSamples(bus, samples);
    if (recordOut) clipSamples(rec, samples);

    // Blocks of 4 frames per channel become interleaved frames.
    const size_t blocks = frames / kBlockFrames;
    if (channels == 2) {
        const Float4 scale = {32767.0f, 32767.0f, 32767.0f, 32767.0f};
        for (size_t block = 0; block < blocks; ++block) {
            // L0 L1 L2 L3 R0 R1 R2 R3 becomes L0 R0 L1 R1 and L2 R2 L3 R3.
            Float4 left, right;
            std::memcpy(&left, bus + 8 * block, sizeof left);
            std::memcpy(&right, bus + 8 * block + 4, sizeof right);
            // Indices 0 to 3 pick from left and 4 to 7 from right.
            const Float4 first = __builtin_shufflevector(left, right, 0, 4, 1, 5);
            const Float4 second = __builtin_shufflevector(left, right, 2, 6, 3, 7);
            // The conversion truncates toward zero, so 0.5 gives 16383. Clipping keeps the
            // products within -32767..32767, so narrowing to 16 bits loses nothing.
            const Short4 a = __builtin_convertvector(__builtin_convertvector(first * scale, Int4), Short4);
            const Short4 b = __builtin_convertvector(__builtin_convertvector(second * scale, Int4), Short4);
            const Short8 frames16 = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
            std::memcpy(out + 8 * block, &frames16, sizeof frames16);
            if (recordOut) {
                std::memcpy(&left, rec + 8 * block, sizeof left);
                std::memcpy(&right, rec + 8 * block + 4, sizeof right);
                const Float4 r1 = __builtin_shufflevector(left, right, 0, 4, 1, 5);
                const Float4 r2 = __builtin_shufflevector(left, right, 2, 6, 3, 7);
                std::memcpy(recordOut + 8 * block, &r1, sizeof r1);
                std::memcpy(recordOut + 8 * block + 4, &r2, sizeof r2);
            }
        }
        return;
    }
    const size_t blockSamples = static_cast<size_t>(kBlockFrames) * static_cast<size_t>(channels);
    for (size_t block = 0; block < blocks; ++block) {
        const size_t base = block * blockSamples;
        for (int32_t ch = 0; ch < channels; ++ch) {
            for (int32_t k = 0; k < kBlockFrames; ++k) {
                // With 3 channels, block 1, ch = 2 and k = 1, base is 12 and sample 21 goes to
                // position 17.
                const size_t from = base + static_cast<size_t>(ch * kBlockFrames + k);
                const size_t to = base + static_cast<size_t>(k * channels + ch);
                out[to] = toInt16(bus[from]);
                if (recordOut) recordOut[to] = rec[from];
            }
        }
    }
}

// The active list -----------------------------------------------------------------------------

void AudioEngine::appendVoice(AudioVoice* v) {
    // The voice must not be on the list already, because its links are overwritten.
    if (lastVoice) {
        ORVO_ASSERT(lastVoice->getNextVoice() == NULL);
        lastVoice->setNextVoice(v);
    } else {
        ORVO_ASSERT(firstVoice == NULL);
        firstVoice = v;
    }
    v->setPrevVoice(lastVoice);
    v->setNextVoice(nullptr);
    lastVoice = v;
}

// A voice with null links that is neither first nor last is left as it is, so unlinking one that
// is not on the list changes nothing.
void AudioEngine::unlinkVoice(AudioVoice* v) {
    AudioVoice* pv = v->getPrevVoice();
    AudioVoice* nv = v->getNextVoice();
    if (pv)
        pv->setNextVoice(nv);
    else if (firstVoice == v)
        firstVoice = nv;
    if (nv)
        nv->setPrevVoice(pv);
    else if (lastVoice == v)
        lastVoice = pv;
    v->setPrevVoice(nullptr);
    v->setNextVoice(nullptr);
}

void AudioEngine::moveVoiceToEnd(AudioVoice* v) {
    ORVO_ASSERT(firstVoice && lastVoice);
    if (v == lastVoice) return;
    AudioVoice* nv = v->getNextVoice();
    // Any listed voice other than the last has a successor, so this catches a voice that is not on
    // the list.
    ORVO_ASSERT(nv);
    unlinkVoice(v);
    appendVoice(v);
}

// Counts every voice on the list, whatever its load, unlike the count in limitVoices.
int32_t AudioEngine::countActiveVoices() const {
    int32_t n = 0;
    for (const AudioVoice* v = firstVoice; v; v = v->getNextVoice()) ++n;
    return n;
}

// Returning events ----------------------------------------------------------------------------

void AudioEngine::discard(AudioEvent* e) {
    // Cleared at once, so that followers later in the same walk see it gone.
    e->clear();
    deferReturn(e);
}

void AudioEngine::deferReturn(AudioEvent* chain) {
    if (!chain) return;
    if (deferredTail)
        deferredTail->nextEvent = chain;
    else
        deferredHead = chain;
    // The tail must move to the end of the added chain, or the next append would overwrite a link
    // inside it and lose the events behind.
    deferredTail = chain;
    while (deferredTail->nextEvent) deferredTail = deferredTail->nextEvent;
}

void AudioEngine::returnChain(AudioEvent* chain) {
    while (chain) {
        // Read first, because the event is cleared and handed back before the loop moves on.
        AudioEvent* next = chain->nextEvent;
        chain->clear();
        eventPool.put(chain);
        chain = next;
    }
}

}  // namespace orvo
