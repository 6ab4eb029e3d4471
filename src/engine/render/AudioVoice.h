// One of the engine's note slots: plays one note's event chain through a borrowed generator.
//
// How it works: the engine hands a voice a note-on (setOn), later updates (addUpdate) and a
// note-off (setOff); each joins the note's chain through the events' next links, in delivery
// order, and points back at the voice. calc renders the chunk [now, now + N) in segments that
// end at the event times of the chain: at a note-on's frame it borrows a generator from the
// note's instrument and starts it, at an update's frame it retunes it, at a note-off's frame it
// starts the release; when the release has finished, or when the instrument had no free
// generator, the note ends. cancelVoice cuts a note off with a short fade, freeVoice at once.
// When a note ends the voice keeps the head of its chain for the engine, which takes it with
// takeChainToReturn and returns the events to its pool; the voice itself is free again at once.
//
// Calls may be shorter than one event raster (a cancel fade renders at most 128 stereo frames),
// so nothing here assumes whole rasters. Runs only inside AudioEngine::calc, under the engine
// lock; allocates nothing.
#pragma once

#include <cstdint>

#include "engine/core/AudioEvent.h"

namespace orvo {

class NoteGenerator;

class AudioVoice {
public:
    static constexpr int32_t kUpdateRingSize = 256;   // updates of a note before the ring message
    static constexpr int32_t kFadeBufferSamples = 256;  // the cancel fade: 128 frames in stereo

    // The sample rate is not kept.
    AudioVoice(float sampleRate, int32_t channels);
    AudioVoice(const AudioVoice&) = delete;
    AudioVoice& operator=(const AudioVoice&) = delete;

    // Starts a note: e becomes the chain's head, the current and the last added event.
    void setOn(AudioEvent* e);
    // Appends a note-off (following the last added event) to the chain.
    void setOff(AudioEvent* e);
    // Appends an update to the chain.
    void addUpdate(AudioEvent* e);

    // Adds the voice's share of [now, now + N) into buffer (null: the buffer of the note's
    // instrument), splitting it at the chain's event times.
    void calc(uint32_t frames, int64_t now, float* buffer, int32_t quality);
    // Renders the next min(N, 128) stereo frames into the fade buffer, adds them into the
    // instrument's buffer with a falling gain, and ends the note with its events cancelled.
    void cancelVoice(uint32_t frames, int64_t now, int32_t quality);
    // Ends the note at once, without rendering: the events are cancelled (a steal).
    void freeVoice();

    // The head of the chain of a note that has ended, once; null when there is none.
    // The engine clears those events and returns them to its pool.
    AudioEvent* takeChainToReturn() {
        AudioEvent* chain = chainToReturn;
        chainToReturn = nullptr;
        return chain;
    }

    // The load of the note's instrument (requires a note).
    float getLoad() const;

    bool isSounding() const { return onEvent != nullptr; }
    AudioEvent* getOnEvent() const { return onEvent; }
    AudioEvent* getOffEvent() const { return offEvent; }
    AudioEvent* getCurrentEvent() const { return currentEvent; }
    AudioEvent* getLastAddedEvent() const { return lastAddedEvent; }
    NoteGenerator* getGenerator() const { return generator; }
    int32_t getChannels() const { return channels; }

    // Links of the engine's active list.
    AudioVoice* getNextVoice() const { return nextVoice; }
    AudioVoice* getPrevVoice() const { return prevVoice; }
    void setNextVoice(AudioVoice* v) { nextVoice = v; }
    void setPrevVoice(AudioVoice* v) { prevVoice = v; }

private:
    void appendToChain(AudioEvent* e);
    // Lets the generator go and clears the voice; every event of the chain gets status and no
    // voice, and the chain becomes the one to return.
    void endNote(int32_t status);

    AudioEvent* onEvent = nullptr;
    AudioEvent* offEvent = nullptr;
    AudioEvent* chainToReturn = nullptr;
    // Only the positions of the update ring are kept: no operation reads its entries, and
    // pointers kept there would outlive the events.
    int32_t ringRead = 0;
    int32_t ringWrite = 0;
    NoteGenerator* generator = nullptr;  // borrowed from the note's instrument
    alignas(16) float fadeBuffer[kFadeBufferSamples] = {};
    int32_t channels;
    AudioEvent* currentEvent = nullptr;
    AudioEvent* lastAddedEvent = nullptr;
    AudioEvent* prevCurrentEvent = nullptr;
    AudioVoice* nextVoice = nullptr;
    AudioVoice* prevVoice = nullptr;
};

}  // namespace orvo
