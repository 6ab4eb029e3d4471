// The MIDI output fan-out and its wrapper for the sequencer.
#include "host/seq/MidiOut.h"

#include <thread>

namespace orvo {

// Calls through the wrapper and calls made on the fan-out directly share one set of note states,
// so allKeysOff through either also ends keys started through the other.
void MidiOutCppWrapper::keyOn(int64_t time, uint16_t key, float velocity) { out.keyOn(time, key, velocity); }
void MidiOutCppWrapper::keyOff(int64_t time, uint16_t key) { out.keyOff(time, key); }
void MidiOutCppWrapper::pitchBend(int64_t time, float value) { out.pitchBend(time, value); }
void MidiOutCppWrapper::controller(int64_t time, int32_t number, float value) {
    out.controller(time, number, value);
}
void MidiOutCppWrapper::allKeysOff(int64_t time) { out.allKeysOff(time); }

template <typename Send>
void MidiOut::sendToAll(const Send& send) {
    // Register in the count of the current epoch; when a change advanced the epoch meanwhile,
    // register again, so that every later change waits for this send.
    uint32_t e;
    for (;;) {
        e = epoch.load() & 1u;
        sending[e].fetch_add(1);
        // Suppose a send reads epoch 4 and picks count 0, but a removal moves the epoch to 5 and
        // finds count 0 empty before the send adds itself. This second read sees 1, so the send
        // moves to count 1 and reads the slots only after they were cleared.
        if ((epoch.load() & 1u) == e) break;
        sending[e].fetch_sub(1);
    }
    for (auto& slot : outs)
        if (MidiOutProtocol* handler = slot.load()) send(*handler);
    sending[e].fetch_sub(1);
}

void MidiOut::waitForSends() {
    // The count in use before the advance is the one to drain; later sends register in the other,
    // so steady traffic can't prolong the wait. Slots must be cleared before this call, or a new
    // send could still pick up the old handler.
    const uint32_t old = epoch.fetch_add(1) & 1u;
    while (sending[old].load() != 0) std::this_thread::yield();
}

bool MidiOut::addOut(MidiOutProtocol* handler) {
    if (!handler) return false;
    std::lock_guard<std::mutex> guard(changeLock);
    // Search the whole array before taking a free slot, because removals leave gaps: with slot 0
    // emptied and B in slot 1, adding B again would otherwise store it twice and double its sends.
    for (auto& slot : outs)
        if (slot.load() == handler) return true;
    for (auto& slot : outs) {
        if (slot.load() == nullptr) {
            slot.store(handler);
            return true;
        }
    }
    return false;
}

void MidiOut::removeOut(MidiOutProtocol* handler) {
    std::lock_guard<std::mutex> guard(changeLock);
    bool removed = false;
    for (auto& slot : outs) {
        if (handler && slot.load() == handler) {
            slot.store(nullptr);
            removed = true;
        }
    }
    if (removed) waitForSends();
}

void MidiOut::removeAllOut() {
    std::lock_guard<std::mutex> guard(changeLock);
    for (auto& slot : outs) slot.store(nullptr);
    waitForSends();
}

int32_t MidiOut::countOuts() const {
    std::lock_guard<std::mutex> guard(changeLock);
    int32_t n = 0;
    for (const auto& slot : outs) n += slot.load() ? 1 : 0;
    return n;
}

bool MidiOut::hasOut(const MidiOutProtocol* handler) const {
    std::lock_guard<std::mutex> guard(changeLock);
    for (const auto& slot : outs)
        if (handler && slot.load() == handler) return true;
    return false;
}

void MidiOut::keyOn(int64_t time, uint16_t key, float velocity) {
    // The state is a flag, not a count: two key-ons of one key are ended by a single key-off.
    if (key < kKeys) noteStates[key].store(1, std::memory_order_relaxed);
    sendToAll([&](MidiOutProtocol& h) { h.keyOn(time, key, velocity); });
}

void MidiOut::keyOff(int64_t time, uint16_t key) {
    if (key < kKeys) noteStates[key].store(0, std::memory_order_relaxed);
    sendToAll([&](MidiOutProtocol& h) { h.keyOff(time, key); });
}

void MidiOut::pitchBend(int64_t time, float value) {
    sendToAll([&](MidiOutProtocol& h) { h.pitchBend(time, value); });
}

void MidiOut::controller(int64_t time, int32_t number, float value) {
    sendToAll([&](MidiOutProtocol& h) { h.controller(time, number, value); });
}

void MidiOut::allKeysOff(int64_t time) {
    // Each keyOff clears its flag, so a second call sends nothing for keys not switched on again.
    for (uint16_t key = 0; key < kKeys; ++key)
        if (noteStates[key].load(std::memory_order_relaxed) != 0) keyOff(time, key);
}

}  // namespace orvo
