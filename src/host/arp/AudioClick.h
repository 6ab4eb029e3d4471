// The metronome click: one short note per beat on the click sampler, the accent on the first
// beat of a bar, with its parameter group "ClickParamGroup".
//
// How it works: the click is the auto-player of a SamplingInstrument whose sample slot 0 holds
// the normal beat ("Click0.wav") and slot 1 the accent ("Click1.wav"). Once per render chunk
// (perform) it advances its exact step count (AutoPlayClock, one step per beat) and queues a
// note for every beat element of its accent pattern that starts in the chunk; the element's key
// is the sample played. Each note lasts 0.9 beat of event time: the sample plays once and the
// note-off starts its release.
//
// Set-up by the audio host (the click sampler lives in engine slot 1):
//     AudioTime clickClock;                                  // 120 beats per minute
//     SamplingInstrument sampler(2, 44100.0f, 2, 256, AudioClickInitParams, &clickClock);
//     engine.addInstrument(1, &sampler);
//     AudioClick click(&engine, &sampler);                   // keeps both pointers
//     sampler.setAutoPlayer(&click);
//     sampler.getSample(0).fill(click0Frames, 2, n0);       // then the release parameter := 0
//     sampler.getSample(1).fill(click1Frames, 2, n1);
//     click.setOn(true);                                     // under the engine lock
// The host's click hooks take exactly these pieces:
//     {AudioClickInitParams, makeAudioClick, setAudioClickOn}
// The click must live as long as the sampler it plays. Tempo and accent pattern are the group's
// parameters, written through the rack; setOn and those writes happen under the engine lock,
// updateFromParams and perform run on the render thread. Nothing allocates after construction.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/AudioGenerator.h"
#include "engine/core/AudioParam.h"
#include "host/arp/AudioPattern.h"
#include "host/arp/AutoPlayClock.h"

namespace orvo {

class AudioEngine;
class AudioInstrument;
class AudioTime;
class SamplingInstrument;

// The click's group (group 2 of the click sampler's program), one row per parameter in index
// order (see ORVO_PARAM_INDEX); both default to 0.
// clang-format off
#define AUDIO_CLICK_PARAM_TABLE(X) \
    X(kClickParamBpm,     "ClickBpm",     "ClickBpm",     0.2857143f, 0.0f, 281,                ClickBpmDisplayFunction)     /* 280x + 40 beats per minute; starts at 120 */ \
    X(kClickParamPattern, "ClickPattern", "ClickPattern", 0.0f,       0.0f, kClickPatternCount, ClickPatternDisplayFunction) /* accent pattern (int)(5x + 0.5) */
// clang-format on
enum ClickParam : int32_t { AUDIO_CLICK_PARAM_TABLE(ORVO_PARAM_INDEX) kClickParamCount };
constexpr const char* kClickGroupName = "ClickParamGroup";
constexpr int32_t kClickPatternCount = 6;

void ClickBpmDisplayFunction(float value, char* buffer);      // "120/m\n(Tap)"
void ClickPatternDisplayFunction(float value, char* buffer);  // "Acc\n0", "Acc\n2" ... "Acc\n6"

// Defines group as "ClickParamGroup" with its two parameters, unless it is already defined.
void defineClickParamGroup(AudioParamGroup& group);
// The same as a sampler's auto-play group initialiser (SamplingAutoPlayInit).
void AudioClickInitParams(AudioParamGroup* group);

// The accent pattern of a "ClickPattern" value: (int)(5x + 0.5) limited to 0..5, 0 when not finite.
int32_t clickPattern(float x);
// The tempo of a "ClickBpm" value: 280x + 40 limited to 40..320 (the default's when not finite).
float clickTempo(float x);

class AudioClick : public AutoPlayer {
public:
    static constexpr int32_t kNormalSample = 0;   // sample slot of the normal beat
    static constexpr int32_t kAccentSample = 1;   // sample slot of the accent
    static constexpr double kNoteLength = 0.9;    // of a beat, in event time (in double: 19,845 samples at 120)

    // Plays on instrument (its clock; both not owned, not null) through engine. Pattern 0, off,
    // no current element until switched on or updated.
    AudioClick(AudioEngine* engine, AudioInstrument* instrument);
    AudioClick(const AudioClick&) = delete;
    AudioClick& operator=(const AudioClick&) = delete;

    // Switching on re-bases the clock at the engine's current sample time and restarts the bar:
    // the accent falls in the next chunk. Switching off only stops the clicks (queued notes end
    // by their own note-offs).
    void setOn(bool on);
    bool isOn() const { return on; }

    // "ClickBpm": the tempo; "ClickPattern": the pattern, restarting at its accent, placed on the
    // running beat count. Only parameters whose changed flag is set, or all when forced; a group
    // without the click's two parameters changes nothing.
    void updateFromParams(bool force) override;
    // Queues the clicks of the beats that start in the next frames frames.
    void perform(uint32_t frames) override;

    int32_t getPatternIndex() const { return pattern; }
    const AudioPattern& getPattern(int32_t idx) const;
    int32_t getLastKey() const { return lastKey; }
    const AutoPlayClock& getStepClock() const { return stepClock; }

private:
    AudioEngine* engine;
    AudioInstrument* instrument;
    AudioTime* clock;
    int32_t pattern = 0;
    bool on = false;
    int32_t lastKey = -1;
    std::unique_ptr<AudioPattern> patterns[kClickPatternCount];
    AudioPattern::Element* current = nullptr;
    AutoPlayClock stepClock;
};

// A click playing on sampler through engine, as the audio host's click maker.
std::unique_ptr<AutoPlayer> makeAudioClick(AudioEngine& engine, SamplingInstrument& sampler);
// Switches a player made by makeAudioClick on or off (under the engine lock); any other player
// is left alone.
void setAudioClickOn(AutoPlayer& player, bool on);

}  // namespace orvo
