// The MIDI output fan-out: every key, controller and bend the system plays, sent to every
// registered MIDI output handler, with the keys it switched on remembered for all-keys-off.
//
// How it works: the handlers sit in a fixed array of atomic pointers. A send registers in one of
// two counts of running sends (chosen by an epoch), walks the array and calls each handler, and
// deregisters: it never locks, waits or allocates, so the render thread sends through it too.
// Changes to the set (the main thread) are serialised by a mutex; a removal clears the handler's
// slot, advances the epoch and waits until the sends of the old epoch have finished, so once
// removeOut returns no send is still calling the handler and it may be destroyed. Each handler
// adds or removes only itself. The note states are atomics: a key switched on and off on two
// threads at once ends in either state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "host/seq/MidiOutProtocol.h"
#include "host/seq/SequencerMidiOut.h"

namespace orvo {

class MidiOut;

// The sequencer's view of the fan-out: forwards every call unchanged.
class MidiOutCppWrapper : public SequencerMidiOut {
public:
    explicit MidiOutCppWrapper(MidiOut& fanOut) : out(fanOut) {}
    void keyOn(int64_t time, uint16_t key, float velocity) override;
    void keyOff(int64_t time, uint16_t key) override;
    void pitchBend(int64_t time, float value) override;
    void controller(int64_t time, int32_t number, float value) override;
    void allKeysOff(int64_t time) override;

private:
    MidiOut& out;
};

class MidiOut : public MidiOutProtocol {
public:
    static constexpr int32_t kMaxOuts = 8;  // handlers at once: the platform's and the accessories'
    static constexpr int32_t kKeys = 128;

    MidiOut() = default;
    MidiOut(const MidiOut&) = delete;
    MidiOut& operator=(const MidiOut&) = delete;

    // Registers a handler (not owned); one already registered stays once. False when the set is full.
    bool addOut(MidiOutProtocol* handler);
    // Unregisters a handler and returns when no send calls it any more. Never call it from
    // within a handler's send.
    void removeOut(MidiOutProtocol* handler);
    void removeAllOut();
    int32_t countOuts() const;
    bool hasOut(const MidiOutProtocol* handler) const;

    // Keys 0..127 update the note states; others are forwarded only.
    void keyOn(int64_t time, uint16_t key, float velocity) override;
    void keyOff(int64_t time, uint16_t key) override;
    void pitchBend(int64_t time, float value) override;
    void controller(int64_t time, int32_t number, float value) override;
    // keyOff, in ascending key order, for every key last switched on through this object.
    void allKeysOff(int64_t time);

    bool isKeyOn(int32_t key) const {
        return key >= 0 && key < kKeys && noteStates[static_cast<size_t>(key)].load(std::memory_order_relaxed) != 0;
    }

    // The wrapper the rack gives every sequencer as its MIDI output.
    SequencerMidiOut* getCppWrapper() { return &wrapper; }

private:
    template <typename Send>
    void sendToAll(const Send& send);
    // With changeLock held: waits until every send that may have seen the slots before the
    // change has finished.
    void waitForSends();

    std::array<std::atomic<MidiOutProtocol*>, kMaxOuts> outs{};
    std::atomic<uint32_t> epoch{0};
    std::array<std::atomic<int32_t>, 2> sending{};
    mutable std::mutex changeLock;
    std::array<std::atomic<uint8_t>, kKeys> noteStates{};
    MidiOutCppWrapper wrapper{*this};
};

}  // namespace orvo
