// The key policy of an on-screen keyboard: slots, latching and the release rules.
#include "host/rack/KeyPressModel.h"

#include "engine/core/OrvoAssert.h"
#include "platform/base/OrvoLog.h"

namespace orvo {

KeyPressModel::Decision KeyPressModel::decide(const std::unique_lock<std::mutex>& held, const Request& request,
                                              const Context& context) {
    // Checks that the caller passes this model's own lock. It cannot be taken here, because the
    // caller already holds it and keeps it while it plays the answer.
    ORVO_ASSERT(held.owns_lock() && held.mutex() == &mutex);
    Decision d;
    switch (request.kind) {
        case Request::Kind::Press:
            press(request, context, d);
            break;
        case Request::Kind::Release:
            release(request, d);
            break;
        case Request::Kind::ReleaseAll:
            releaseAll(request.time, d);
            break;
    }
    // Read after the request has changed the slots, so it includes a press's new slot and leaves
    // out the freed ones.
    d.held = inUse;
    return d;
}

void KeyPressModel::press(const Request& r, const Context& c, Decision& d) {
    // A press with every slot taken is refused rather than overflowing the table (a note
    // without a slot could never be released).
    if (r.note < 0 || r.note >= kMidiNotes) return;
    if (inUse.all()) {
        OrvoLog("KeyPressModel: no free key slot, key %d ignored", r.note);
        return;
    }
    // The search ends because a full table has been refused above. The slot is marked in use only
    // further down, so neither findNote nor releaseAll sees the new key.
    int32_t slot = 0;
    while (inUse.test(static_cast<size_t>(slot))) ++slot;
    d.slot = slot;
    // Only a key latched in a slot of this keyboard can be taken over; a key sounding for
    // another reason (no slot here) is played afresh and released by its own slot.
    const int32_t latched = c.wasOn ? findNote(r.note) : -1;
    Entry& entry = entries[static_cast<size_t>(slot)];
    entry.note = r.note;
    // With hold on and note 60 latched in slot 0, a second press of 60 takes slot 1, sets this
    // flag and answers takenOver 0 without a key-on. Lifting that finger then sends the key-off.
    entry.holdRelease = latches(r.source) && latched >= 0;
    if (entry.holdRelease) {
        d.takenOver = latched;
        // A touch still pointing at the old slot could otherwise release whichever key takes that
        // slot next.
        forgetTouchesOf(latched);
        inUse.reset(static_cast<size_t>(latched));
    } else {
        d.keyOn = true;
        d.note = r.note;
        d.velocity = r.velocity;
    }
    // Must run before the new slot is marked, or the new key would be released too. A press of a
    // note that already sounds replaces nothing.
    if (latches(r.source) && c.replaces && !c.wasOn) releaseAll(r.now, d);
    inUse.set(static_cast<size_t>(slot));
    if (r.touch != nullptr) touches[r.touch] = slot;
    // A finger sliding from key to key: its old key ends once the new one sounds, so the slide
    // never leaves a gap. The touch owns the new slot already.
    const int32_t from = r.slot;
    // If the replace rule or a takeover has already emptied the old slot, the in-use test prevents
    // a second key-off.
    if (from >= 0 && from < kSlots && from != slot && inUse.test(static_cast<size_t>(from))) {
        d.keyOffs[static_cast<size_t>(d.keyOffCount++)] = KeyOff{entries[static_cast<size_t>(from)].note, r.time};
        entries[static_cast<size_t>(from)].holdRelease = false;
        inUse.reset(static_cast<size_t>(from));
        d.freed.set(static_cast<size_t>(from));
    }
}

void KeyPressModel::release(const Request& r, Decision& d) {
    int32_t slot = r.slot;
    if (r.touch != nullptr) {
        const auto it = touches.find(r.touch);
        // A touch without a slot releases nothing, even when the request also names a slot or
        // note, since its key was already let go.
        if (it == touches.end()) return;
        slot = it->second;
        // The finger is gone even if its key stays latched below.
        touches.erase(it);
    } else if (slot < 0) {
        slot = findNote(r.note);
    }
    if (slot < 0 || slot >= kSlots || !inUse.test(static_cast<size_t>(slot))) return;
    d.slot = slot;
    // The decision then names the slot but has no key-off and nothing in freed.
    if (latches(r.source) && !entries[static_cast<size_t>(slot)].holdRelease) return;  // stays latched
    letGo(slot, r.time, d);
}

void KeyPressModel::releaseAll(int64_t time, Decision& d) {
    for (int32_t i = 0; i < kSlots; ++i)
        if (inUse.test(static_cast<size_t>(i))) letGo(i, time, d);
}

void KeyPressModel::letGo(int32_t slot, int64_t time, Decision& d) {
    Entry& entry = entries[static_cast<size_t>(slot)];
    // The array cannot overflow, since each key-off empties a used slot and there are as many
    // entries as slots.
    d.keyOffs[static_cast<size_t>(d.keyOffCount++)] = KeyOff{entry.note, time};
    entry.holdRelease = false;
    inUse.reset(static_cast<size_t>(slot));
    forgetTouchesOf(slot);
    d.freed.set(static_cast<size_t>(slot));
}

void KeyPressModel::forgetTouchesOf(int32_t slot) {
    for (auto it = touches.begin(); it != touches.end();) it = it->second == slot ? touches.erase(it) : std::next(it);
}

// Callers must hold the lock. Two slots can hold the same note, and the lowest one wins. Freed
// entries keep their old note, hence the in-use test.
int32_t KeyPressModel::findNote(int32_t note) const {
    for (int32_t i = 0; i < kSlots; ++i)
        if (inUse.test(static_cast<size_t>(i)) && entries[static_cast<size_t>(i)].note == note) return i;
    return -1;
}

void KeyPressModel::clear() {
    std::lock_guard<std::mutex> guard(mutex);
    inUse.reset();
    touches.clear();
    hold = false;
}

bool KeyPressModel::isHold() const {
    std::lock_guard<std::mutex> guard(mutex);
    return hold;
}

void KeyPressModel::setHold(bool on) {
    std::lock_guard<std::mutex> guard(mutex);
    hold = on;
}

void KeyPressModel::fingerMoved(int32_t slot) {
    std::lock_guard<std::mutex> guard(mutex);
    if (hold && slot >= 0 && slot < kSlots) entries[static_cast<size_t>(slot)].holdRelease = false;
}

KeyPressModel::Slot KeyPressModel::slot(int32_t slot) const {
    std::lock_guard<std::mutex> guard(mutex);
    // An index out of range reads as a free slot with note 0.
    if (slot < 0 || slot >= kSlots) return {};
    const Entry& entry = entries[static_cast<size_t>(slot)];
    return Slot{inUse.test(static_cast<size_t>(slot)), entry.note, entry.holdRelease};
}

int32_t KeyPressModel::slotOfNote(int32_t note) const {
    std::lock_guard<std::mutex> guard(mutex);
    return findNote(note);
}

int32_t KeyPressModel::slotOfTouch(const void* touch) const {
    std::lock_guard<std::mutex> guard(mutex);
    const auto it = touches.find(touch);
    return it == touches.end() ? -1 : it->second;
}

int32_t KeyPressModel::countKeysDown() const {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<int32_t>(inUse.count());
}

int32_t KeyPressModel::lowestNote() const {
    std::lock_guard<std::mutex> guard(mutex);
    int32_t lowest = -1;
    for (int32_t i = 0; i < kSlots; ++i) {
        if (!inUse.test(static_cast<size_t>(i))) continue;
        const int32_t note = entries[static_cast<size_t>(i)].note;
        // Stored notes are never negative, so -1 can mean none yet. Notes 64, 60 and 67 give 60.
        if (lowest < 0 || note < lowest) lowest = note;
    }
    return lowest;
}

}  // namespace orvo
