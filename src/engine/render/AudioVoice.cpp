// A note slot of the engine: event timing, generator borrowing and the cancel fade.
#include "engine/render/AudioVoice.h"

#include <cstddef>
#include <cstring>

#include "engine/core/AudioGenerator.h"
#include "engine/render/AudioInstrument.h"
#include "engine/core/OrvoAssert.h"
#include "engine/core/RtWarn.h"

namespace orvo {

// Plays one note by walking its chain of events and rendering the stretch of sound that follows
// each. setOn has to come first, because setOff and addUpdate append behind the last added event.
// An event's status tells calc whether its action is still due: kEventInitialized means it is,
// kEventStarted means that rendering just goes on. endNote is the common exit of calc, cancelVoice
// and freeVoice, so after a call to calc the note may be gone and onEvent null.
AudioVoice::AudioVoice(float, int32_t numChannels) : channels(numChannels) {
    // The lower bound keeps cancelVoice from dividing by zero, the upper one gives its fade room
    // for at least one frame.
    ORVO_ASSERT(numChannels > 0 && numChannels <= kFadeBufferSamples);
}

void AudioVoice::setOn(AudioEvent* e) {
    ORVO_ASSERT(onEvent == NULL);
    ORVO_ASSERT(e->getInstrument() != NULL);
    ORVO_ASSERT(e->getStatus() == kEventInitialized);
    e->nextEvent = nullptr;
    e->voice = this;
    onEvent = e;
    currentEvent = e;
    lastAddedEvent = e;
    prevCurrentEvent = nullptr;
}

// Needs a last added event; both callers have cleared e->nextEvent, so the new tail ends the
// chain.
void AudioVoice::appendToChain(AudioEvent* e) {
    lastAddedEvent->nextEvent = e;
    lastAddedEvent = e;
}

void AudioVoice::setOff(AudioEvent* e) {
    ORVO_ASSERT(e->getPrevEvent());
    ORVO_ASSERT(e->getStatus() == kEventInitialized);
    ORVO_ASSERT(lastAddedEvent);
    e->nextEvent = nullptr;
    e->voice = this;
    offEvent = e;
    appendToChain(e);
}

void AudioVoice::addUpdate(AudioEvent* e) {
    ORVO_ASSERT(e->getStatus() == kEventInitialized);
    ORVO_ASSERT(lastAddedEvent);
    e->nextEvent = nullptr;
    e->voice = this;
    appendToChain(e);
    // ringRead stays 0 during a note, so the 256th update wraps ringWrite from 255 to 0 and logs.
    // The event is already in the chain by then and still plays.
    ringWrite = (ringWrite + 1) % kUpdateRingSize;
    if (ringWrite == ringRead) rtWarn("AudioVoice::addUpdate: Update Event Ring overflow!\n");
}

float AudioVoice::getLoad() const {
    ORVO_ASSERT(onEvent);
    return onEvent->getInstrument()->getLoad();
}

// The nextEvent links stay intact, so the head alone leads to the whole chain.
void AudioVoice::endNote(int32_t status) {
    if (generator) generator->reset();
    generator = nullptr;
    if (onEvent) {
        for (AudioEvent* e = onEvent; e; e = e->nextEvent) {
            e->voice = nullptr;
            e->status = status;
        }
        chainToReturn = onEvent;
    }
    onEvent = nullptr;
    offEvent = nullptr;
    currentEvent = nullptr;
    lastAddedEvent = nullptr;
    prevCurrentEvent = nullptr;
    ringRead = 0;
    ringWrite = 0;
}

void AudioVoice::calc(uint32_t frames, int64_t now, float* buffer, int32_t quality) {
    if (!onEvent) return;
    if (!buffer) buffer = onEvent->getInstrument()->getBuffer();
    const int64_t end = now + static_cast<int64_t>(frames);
    int64_t position = now;
    AudioEvent* e = currentEvent;
    while (e && e->time < end) {
        // An event begun in an earlier chunk continues at now, one due inside this chunk starts at
        // its own time. With now = 0, 256 frames, a note-on at 64 and an update at 128, the
        // segments are 64 to 128 and 128 to 256.
        const int64_t s = position > e->time ? position : e->time;
        AudioEvent* n = e->nextEvent;
        int64_t t = (!n || n->time >= end) ? end : (n->time > s ? n->time : s);
        const int64_t len = t - s;
        // A note-on from an earlier chunk followed by an update exactly at now has nothing left to
        // render. Two events both at 64 give s == e->time instead and take the other branch with
        // count 0, so the first one's action still runs.
        if (len <= 0 && s != e->time) {
            t = s;  // e's segment is empty: go on with its successor
        } else {
            // Event times are multiples of the raster, so s - now starts a block of 4 frames.
            float* p = buffer + (s - now) * channels;
            const uint32_t count = len > 0 ? static_cast<uint32_t>(len) : 0;
            const bool fresh = e->status == kEventInitialized;
            switch (e->type) {
                case kEventNoteOn:
                    if (fresh) {
                        generator = onEvent->getInstrument()->getFreeGenerator();
                        if (!generator) {
                            endNote(kEventFinished);  // every generator is busy: the note is dropped
                            return;
                        }
                        generator->init(e->frequency(), e->key, e->slideFrequency(), e->slideKey, e->velocity, e->pan,
                                        e->time);
                    }
                    if (count > 0) generator->calc(p, count, quality);
                    break;
                case kEventUpdate:
                    ORVO_ASSERT(generator);
                    if (fresh) generator->update(e->frequency(), e->key, e->velocity);
                    if (count > 0) generator->calc(p, count, quality);
                    break;
                case kEventNoteOff:
                    ORVO_ASSERT(generator);
                    if (fresh) generator->startOffPhase();
                    if (count > 0) generator->calcOff(p, count, quality);
                    if (generator->offPhaseFinished()) {
                        // Returning, not breaking, matters here: the assignment after the switch
                        // would turn the finished status back into kEventStarted.
                        endNote(kEventFinished);
                        return;
                    }
                    break;
                default:
                    ORVO_ASSERT(0);
            }
            e->status = kEventStarted;
        }
        // If the next event lies beyond this chunk, e stays current and the next call continues
        // it. One exactly at end becomes current now but keeps its initialized status, so the next
        // call starts it.
        if (!n || n->time > t) return;
        prevCurrentEvent = e;
        currentEvent = n;
        position = t;
        e = n;
    }
}

void AudioVoice::cancelVoice(uint32_t frames, int64_t now, int32_t quality) {
    if (!onEvent) return;
    const uint32_t maxFade = static_cast<uint32_t>(kFadeBufferSamples / channels);
    const uint32_t n = frames < maxFade ? frames : maxFade;
    // Fetched before calc, which may end the note and clear onEvent.
    float* out = onEvent->getInstrument()->getBuffer();

    std::memset(fadeBuffer, 0, sizeof fadeBuffer);
    // Rendering goes to the side buffer because the instrument's buffer already holds other
    // voices, which the fade must not touch.
    calc(n, now, fadeBuffer, quality);

    // The gain falls by 1/n after each group of `channels` samples, in buffer order.
    const float step = 1.0f / static_cast<float>(n > 0 ? n : 1);
    // With n = 4 the gains are 1, 0.75, 0.5 and 0.25; zero would come only after the last group.
    float g = 1.0f;
    for (uint32_t k = 0; k < n; ++k) {
        for (int32_t c = 0; c < channels; ++c) {
            const uint32_t i = k * static_cast<uint32_t>(channels) + static_cast<uint32_t>(c);
            out[i] += fadeBuffer[i] * g;
        }
        g -= step;
    }

    // When the note ended while rendering the fade, the chain recorded then is the one to return.
    endNote(kEventCancelled);
}

void AudioVoice::freeVoice() { endNote(kEventCancelled); }

}  // namespace orvo
