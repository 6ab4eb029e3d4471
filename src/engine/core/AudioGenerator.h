// The abstract classes through which the engine drives sound generators, auto-players and
// sequencers. All are called only from the render loop, under the engine lock.
//
// Buffers are blocks of 4 frames: 4 samples of channel 0, then 4 of channel 1.
#pragma once

#include <cstdint>

namespace orvo {

class AudioParamGroup;

class AudioGenerator {
public:
    virtual ~AudioGenerator() = default;
    // Renders or processes frames frames of buffer; quality is 10 normally, 4 under load.
    virtual void calc(float* buffer, uint32_t frames, int32_t quality) = 0;

    float sampleRate = 44100.0f;
    int16_t channels = 2;
    AudioParamGroup* paramGroup = nullptr;  // the group that drives it, not owned
};

// A generator that plays one note at a time, driven by an engine voice.
class NoteGenerator : public AudioGenerator {
public:
    // Renders the held note and adds it into buffer.
    void calc(float* buffer, uint32_t frames, int32_t quality) override = 0;
    // Starts a note: stores the note fields and sets busy. A generator with more to start (its
    // modules, its sample) overrides this and calls it first.
    virtual void init(float f, int32_t k, float glideStart, int32_t slide, float v, float notePan, int64_t time) {
        frequency = f;
        key = k;
        glideStartFrequency = glideStart;
        slideKey = slide;
        velocity = v;
        pan = notePan;
        noteTime = time;
        busy = true;
    }
    // Retunes the sounding note (legato).
    virtual void update(float frequency, int32_t key, float velocity) = 0;
    // Renders the released note and adds it into buffer.
    virtual void calcOff(float* buffer, uint32_t frames, int32_t quality) = 0;
    virtual void startOffPhase() = 0;
    virtual bool offPhaseFinished() const = 0;
    virtual void reset() { busy = false; }
    virtual bool isBusy() const { return busy; }

    float frequency = 0.0f;
    float glideStartFrequency = 0.0f;  // 0 for none
    float velocity = 0.0f;
    float pan = 0.5f;
    int32_t key = 0;
    int32_t slideKey = -1;
    int64_t noteTime = 0;  // sample time of the note-on
    bool busy = false;
};

// A player that schedules notes by itself once per render chunk (arpeggiator, click).
class AutoPlayer {
public:
    virtual ~AutoPlayer() = default;
    // Reads the group's parameters whose changed flag is set, or all of them when forced.
    virtual void updateFromParams(bool force) = 0;
    // Schedules the notes that fall into the next chunk of frames frames.
    virtual void perform(uint32_t frames) = 0;

    AudioParamGroup* paramGroup = nullptr;  // group 2 of the instrument's edit program, not owned
};

// The engine's view of a sequencer, run once per render chunk.
class SequencerRoot {
public:
    virtual ~SequencerRoot() = default;
    virtual void run(uint32_t frames) = 0;
};

}  // namespace orvo
