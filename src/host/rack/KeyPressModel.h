// The key policy of one on-screen keyboard: its key slots and the fingers that own them, hold
// and latch, the replace rule of mono and legato, and the release rules. Nothing here draws.
//
// How it works: every key the keyboard holds, whether a finger, MIDI input or the program
// pressed it, occupies one of 256 slots; a slot remembers its MIDI note, the finger (an opaque
// touch) that owns it and whether lifting that finger lets go of a latched key. A press takes
// the lowest free slot; a press that finds every slot taken, or a note outside MIDI, is refused
// (nothing sounds), so every sounding key has a slot that releases it. With hold on, a key
// pressed from the screen or the program stays latched when released; pressing it again takes
// the latched slot over without a second note, and that press's release lets go of it. With
// hold on and a performer that replaces keys (mono, legato, or the transposing keyboard while
// the transposer is on), a new key lets go of every other key of the keyboard. MIDI keys are
// never latched.
//
// decide() only decides: it changes the slots and answers which keys to play and which slots it
// freed. AudioRack::playKeyRequest takes the model's lock, asks the rack what the decision
// needs, calls decide() and plays the answer, so that presses from the main thread and the MIDI
// thread are decided and played one at a time. The queries lock by themselves.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <mutex>

#include "engine/core/AudioParam.h"
#include "host/rack/KeySource.h"

namespace orvo {

class KeyPressModel {
public:
    static constexpr int32_t kSlots = 256;
    static constexpr int32_t kMidiNotes = 128;

    // A press or a release, as a keyboard asks for it.
    struct Request {
        enum class Kind {
            Press,       // note at time; touch, when given, owns the new slot
            Release,     // by touch when given (its finger lifted), else by slot, else by note
            ReleaseAll,  // every slot, at time
        };
        Kind kind = Kind::Press;
        int32_t note = -1;             // MIDI note of a press, or of a release by note
        float velocity = 0.0f;
        int64_t time = 0;              // when the key sounds or ends
        int64_t now = 0;               // the clock at a press: when the keys it replaces end
        KeySource source = KeySource::Screen;
        int32_t performer = 0;
        int32_t instrument = 0;        // whose arpeggiator switches and expression apply
        bool transPerformer = false;   // the keyboard plays its instrument's transposing performer
        const void* touch = nullptr;
        int32_t slot = -1;             // a release by slot; a press: the slot its finger slides from
        AudioParamAddress expression{-1, 0, 0};  // set to 0 by a sounding press; paramIdx -1: none
    };

    // What the rack knows of the performer when a press is decided.
    struct Context {
        bool replaces = false;  // a new key lets go of the others while hold is on
        bool wasOn = false;     // the performer's key of the note sounds already
    };

    struct KeyOff {
        int32_t note = 0;
        int64_t time = 0;
    };

    // The answer: the keys to play, in order (the key-on first, then the key-offs), and the slots.
    struct Decision {
        int32_t slot = -1;        // the press's slot (-1: refused); the slot a release found
        bool keyOn = false;       // the press sounds its note (false: refused or took a latched key over)
        int32_t note = -1;        // of the key-on
        float velocity = 0.0f;
        int32_t takenOver = -1;   // the latched slot a press took over: its highlight moves to slot
        std::bitset<kSlots> freed;  // slots let go of
        std::bitset<kSlots> held;   // slots in use after the call
        int32_t keyOffCount = 0;
        std::array<KeyOff, kSlots> keyOffs{};
    };

    // One slot as the queries show it.
    struct Slot {
        bool inUse = false;
        int32_t note = 0;
        bool holdRelease = false;  // lifting its finger lets go of a latched key
    };

    KeyPressModel() = default;
    KeyPressModel(const KeyPressModel&) = delete;
    KeyPressModel& operator=(const KeyPressModel&) = delete;

    // The keyboard's lock, for decide(). Taken before the engine lock, never while holding it.
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex); }
    // Decides request, held being this model's lock.
    Decision decide(const std::unique_lock<std::mutex>& held, const Request& request, const Context& context);

    // Forgets every slot, touch and the hold without releasing anything (a keyboard loading afresh).
    void clear();

    bool isHold() const;
    // Switching hold off does not release what is latched; the keyboard releases it first.
    void setHold(bool on);
    // A finger that moves (to scroll) no longer lets go of a latched key when lifted.
    void fingerMoved(int32_t slot);

    Slot slot(int32_t slot) const;
    // The first slot holding note, or -1.
    int32_t slotOfNote(int32_t note) const;
    // The slot the touch owns, or -1.
    int32_t slotOfTouch(const void* touch) const;
    int32_t countKeysDown() const;
    // The lowest note held, or -1.
    int32_t lowestNote() const;

private:
    struct Entry {
        int32_t note = 0;
        bool holdRelease = false;
    };

    void press(const Request& r, const Context& c, Decision& d);
    void release(const Request& r, Decision& d);
    void releaseAll(int64_t time, Decision& d);
    // Lets go of slot's key at time: the key-off, and the slot and its touches freed.
    void letGo(int32_t slot, int64_t time, Decision& d);
    void forgetTouchesOf(int32_t slot);
    int32_t findNote(int32_t note) const;
    bool latches(KeySource source) const { return hold && source != KeySource::Midi; }

    mutable std::mutex mutex;
    std::array<Entry, kSlots> entries{};
    std::bitset<kSlots> inUse;
    std::map<const void*, int32_t> touches;
    bool hold = false;
};

}  // namespace orvo
