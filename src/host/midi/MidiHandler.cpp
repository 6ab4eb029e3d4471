// The common MIDI input step, the process-wide controller tables and loopWork.
#include "host/midi/MidiHandler.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "engine/core/OrvoAssert.h"
#include "engine/synth/ProgramLayout.h"
#include "host/audio/AudioManager.h"
#include "host/rack/AudioRack.h"
#include "platform/base/OrvoLog.h"

namespace orvo {

namespace {

constexpr int32_t kNone = -1;  // no waiting value

// A controller waiting to be applied. The value is not stored here but in MidiHandler_lastCCVal,
// so a newer value can replace it without touching the queue.
struct QueueEntry {
    int32_t controller = 0;
    int32_t timbre = 0;
};

// Everything the handlers share, made once per process on first use.
struct SharedTables {
    // The controller map: written on the main thread, read on the input threads.
    std::array<std::atomic<bool>, MidiHandler::kControllers> MidiHandler_ccMapped{};
    std::array<std::atomic<int32_t>, MidiHandler::kControllers> MidiHandler_ccParamIdx{};
    std::array<std::atomic<int32_t>, MidiHandler::kControllers> MidiHandler_ccGroupIdx{};

    // A single slot holding 0..127 or kNone: a newer bend overwrites one that loopWork has not
    // taken yet.
    std::atomic<int32_t> MidiHandler_lastPitchBend{kNone};

    // Under queueLock: the waiting controller values of timbre 0 and their queue, at most one
    // entry per controller (an entry is added only when its value was none).
    std::atomic_flag queueLock = ATOMIC_FLAG_INIT;
    std::array<int32_t, MidiHandler::kControllers> MidiHandler_lastCCVal{};
    std::array<QueueEntry, MidiHandler::kControllers> MidiHandler_usedCCQueue{};
    int32_t MidiHandler_usedCCCount = 0;

    std::atomic<int32_t> MidiHandler_LoopWork_Cycles{MidiHandler::kDefaultLoopWorkCycles};
    // Calls of loopWork since its last completed pass; calls made while no handler is registered
    // do not count.
    std::atomic<int32_t> renderCalls{0};
    // The channels announced in the log: bit c for channel c (1..16), bit 0 for any other
    // number. Each is logged once, so input that keeps switching channels cannot flood the log.
    std::atomic<uint32_t> announcedChannels{0};

    std::mutex registryMutex;  // changes of the registry; loopWork only reads handlerCount
    // Removal leaves a null gap that a later addHandler fills, so readers must skip nulls.
    // handlerCount is the number of filled slots, not the index of the last one.
    std::array<std::atomic<MidiHandler*>, MidiHandler::kMaxHandlers> handlers{};
    std::atomic<int32_t> handlerCount{0};

    std::mutex idleMutex;
    std::function<void(bool)> idleTimerHook;

    // Zero is a valid controller value, so the zero-initialised array would look as if all
    // controllers had a value waiting, and inputMessage would never queue them.
    SharedTables() { MidiHandler_lastCCVal.fill(kNone); }

    void lockQueue() {
        while (queueLock.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    // For loopWork, which must not wait: it gives up at once when the lock is taken, whereas
    // lockQueue yields and tries again.
    bool tryLockQueue() { return !queueLock.test_and_set(std::memory_order_acquire); }
    void unlockQueue() { queueLock.clear(std::memory_order_release); }
};

SharedTables& shared() {
    static SharedTables tables;
    return tables;
}

bool isMidiNumber(int32_t v) { return v >= 0 && v <= 127; }

int64_t sharedSampleTime() { return AudioManager::sharedManager().currentSampleTime(); }

}  // namespace

MidiHandler::MidiHandler() : MidiHandler(AudioRack::sharedRack(), &sharedSampleTime) {}

// An empty clock falls back to the audio manager's sample time, so clock can be called without a
// check.
MidiHandler::MidiHandler(AudioRack& r, SampleClock c) : rack(r), clock(c ? std::move(c) : SampleClock(&sharedSampleTime)) {
    shared();  // the tables exist before any input thread or loopWork can reach them
}

MidiHandler::~MidiHandler() { removeHandler(this); }

// ---- registry

std::vector<MidiHandler*> MidiHandler::getAllHandler() {
    SharedTables& s = shared();
    std::lock_guard<std::mutex> guard(s.registryMutex);
    // The list is a copy made under the lock, which is released on return. It does not keep the
    // handlers alive.
    std::vector<MidiHandler*> all;
    for (const auto& slot : s.handlers)
        if (MidiHandler* h = slot.load()) all.push_back(h);
    return all;
}

// Registering a handler twice returns true and leaves the count alone. False means a null pointer
// or a full table.
bool MidiHandler::addHandler(MidiHandler* handler) {
    if (!handler) return false;
    SharedTables& s = shared();
    std::lock_guard<std::mutex> guard(s.registryMutex);
    for (const auto& slot : s.handlers)
        if (slot.load() == handler) return true;
    for (auto& slot : s.handlers) {
        if (slot.load() == nullptr) {
            slot.store(handler);
            s.handlerCount.fetch_add(1);
            return true;
        }
    }
    OrvoLog("MidiHandler: more than %d handlers; not registered", kMaxHandlers);
    return false;
}

void MidiHandler::removeHandler(MidiHandler* handler) {
    SharedTables& s = shared();
    std::lock_guard<std::mutex> guard(s.registryMutex);
    for (auto& slot : s.handlers) {
        // The null check matters: a null handler would match the empty slots and lower
        // handlerCount for each of them.
        if (handler && slot.load() == handler) {
            slot.store(nullptr);
            s.handlerCount.fetch_sub(1);
        }
    }
}

bool MidiHandler::isKeyOn(int32_t key, int32_t timbre) {
    for (MidiHandler* h : getAllHandler())
        if (h->getNoteState(key, timbre)) return true;
    return false;
}

// A note state is 0 for off, 1 for a key held down and 2 for a key let go while the sustain pedal
// is down. Both 1 and 2 count as on; a key or timbre out of range counts as off.
bool MidiHandler::getNoteState(int32_t key, int32_t timbre) const {
    if (key < 0 || key >= kKeys || timbre < 0 || timbre >= kTimbres) return false;
    return noteStates[static_cast<size_t>(key)].load(std::memory_order_relaxed) != 0;
}

// ---- the input step

void MidiHandler::play(int64_t now, int32_t key, float velocity, int32_t performer) {
    // A delegate takes the note over completely: the rack is called directly only when there is
    // none. release follows the same rule, so both halves of a note take the same path while the
    // delegate stays the same.
    if (MidiDelegate* d = getDelegate())
        d->keyOn(now, static_cast<uint16_t>(key), velocity, performer);
    else
        rack.keyOn(now, static_cast<uint16_t>(key), velocity, performer, KeySource::Midi);
}

void MidiHandler::release(int64_t now, int32_t key, int32_t performer) {
    if (MidiDelegate* d = getDelegate())
        d->keyOff(now, static_cast<uint16_t>(key), performer);
    else
        rack.keyOff(now, static_cast<uint16_t>(key), performer, KeySource::Midi);
}

void MidiHandler::inputMessage(const MidiMsg& m) {
    if (!m.isVoiceMessage()) return;
    const int32_t channel = m.channel();
    SharedTables& s = shared();
    // Channel 3 uses bit 3, while 0 or 17 falls back to bit 0, which keeps the shift within range.
    // fetch_or returns the earlier bits, so just one thread sees the bit unset and logs. This runs
    // before the channel filter, so channels that are then ignored are announced too.
    const uint32_t channelBit = uint32_t{1} << (channel >= 1 && channel <= 16 ? channel : 0);
    if ((s.announcedChannels.fetch_or(channelBit, std::memory_order_relaxed) & channelBit) == 0)
        OrvoLog("MidiHandler new channel %d", channel);
    if (!isOnmi() && channel != getActiveChannel()) return;

    MidiDelegate* const d = getDelegate();
    if (m.isPitchWheelMessage()) {
        // The most significant seven bits; the least significant byte is ignored.
        const int32_t msb = m.data(2);
        // The bend is only stored here; loopWork hands it to the rack on its next pass.
        if (isMidiNumber(msb)) s.MidiHandler_lastPitchBend.store(msb, std::memory_order_release);
        return;
    }
    bool isSustain = false;
    if (m.isControllerMessage()) {
        const int32_t c = m.controllerNumber();
        const int32_t v = m.controllerValue();
        // A malformed or foreign message may carry any number: the tables have 128 entries.
        if (!isMidiNumber(c) || !isMidiNumber(v)) return;
        // The order of the tests sets the priority. A controller consumed by the delegate goes no
        // further, and a mapped one is queued before the bank and sustain tests, so mapping either
        // of those controllers replaces its built-in role.
        if (d && d->wantsController(c, v, *this, 0)) return;
        if (s.MidiHandler_ccMapped[static_cast<size_t>(c)].load(std::memory_order_acquire)) {
            s.lockQueue();
            // If a controller receives 10, 20 and 30 between two passes, the first adds a queue
            // entry and the others only replace the value, so one entry with 30 remains. This also
            // keeps the count within the array.
            if (s.MidiHandler_lastCCVal[static_cast<size_t>(c)] == kNone) {
                ORVO_ASSERT(s.MidiHandler_usedCCCount < kControllers);
                s.MidiHandler_usedCCQueue[static_cast<size_t>(s.MidiHandler_usedCCCount++)] = {c, 0};
            }
            s.MidiHandler_lastCCVal[static_cast<size_t>(c)] = v;
            s.unlockQueue();
            return;
        }
        if (c == kBankSelectController) {
            // Nothing changes yet: the bank is kept until a program change arrives and is combined
            // with it.
            currentBank.store(v, std::memory_order_relaxed);
            return;
        }
        if (c != kSustainController) return;
        isSustain = true;
    }

    const int64_t now = clock();
    const int32_t performer = d ? d->getPerformerIdx(*this, 0) : 0;

    if (isSustain) {
        sustain(m.controllerValue(), now, performer);
        return;
    }
    const bool on = m.isNoteOnMessage();
    if (on || m.isNoteOffMessage()) {
        const int32_t key = m.note();
        if (key < 0 || key >= kKeys) return;
        std::atomic<uint8_t>& state = noteStates[static_cast<size_t>(key)];
        const int32_t velocity = m.velocity();
        // A note-on with velocity 0 fails this test and is handled as a note-off, as MIDI defines
        // it.
        if (on && velocity >= 1) {
            if (state.load(std::memory_order_relaxed) != 0) release(now, key, performer);  // a repeated note restarts
            // The weight is squared and scaled, then capped at 1. Velocity 64 gives 0.504 and
            // plays at about 0.29; from 119 upwards the cap is reached. The floor of 0.01 applies
            // to velocity 1, whose 1/127 is smaller. The fixed velocity goes through the same
            // curve.
            float w = kFixedVelocity;
            if (!d || d->doesUseVelocity(*this, 0)) w = std::max(static_cast<float>(velocity) / 127.0f, 0.01f);
            play(now, key, std::min(1.0f, 1.15f * w * w), performer);
            state.store(1, std::memory_order_relaxed);
        } else if (inSustain.load(std::memory_order_relaxed)) {
            // The release is put off: state 2 marks the key for sustain, which releases it when
            // the pedal comes up.
            state.store(2, std::memory_order_relaxed);  // also for a key that was not sounding
        } else {
            state.store(0, std::memory_order_relaxed);
            release(now, key, performer);
        }
        return;
    }
    if (m.isProgramChangeMessage()) {
        const int32_t program = m.program();
        if (!isMidiNumber(program)) return;
        // Bank 2 with program 5 gives 5 + 2 * 128 = 261. A number at or beyond the rack's program
        // count is dropped, and without a delegate a program change has no effect.
        const int32_t q = program + currentBank.load(std::memory_order_relaxed) * 128;
        if (q < rack.getProgramCount(0) && d) d->didProgramChange(q, 0);
    }
    // Key pressure and channel pressure are ignored.
}

void MidiHandler::sustain(int32_t value, int64_t now, int32_t performer) {
    const bool down = value >= 1;
    const bool wasDown = inSustain.exchange(down, std::memory_order_relaxed);
    // Only the change from down to up goes on. Repeated pedal values while it is down, or a second
    // zero, release nothing.
    if (!wasDown || down) return;
    for (int32_t key = 0; key < kKeys; ++key) {
        std::atomic<uint8_t>& state = noteStates[static_cast<size_t>(key)];
        // Keys in state 1 are still held by the player and keep sounding; only those let go during
        // the sustain are released.
        if (state.load(std::memory_order_relaxed) == 2) {
            release(now, key, performer);
            state.store(0, std::memory_order_relaxed);
        }
    }
}

// ---- applying waiting values

bool MidiHandler::loopWork() { return loopWork(AudioRack::sharedRack()); }

bool MidiHandler::loopWork(AudioRack& rack) {
    SharedTables& s = shared();
    if (s.handlerCount.load(std::memory_order_acquire) == 0) return false;
    // Due once the count reaches the cycles (also when the cycles were lowered meanwhile).
    const int32_t calls = s.renderCalls.load(std::memory_order_relaxed) + 1;
    // With 4 cycles, three calls return here and the fourth makes the pass.
    if (calls < loopWorkCycles()) {
        s.renderCalls.store(calls, std::memory_order_relaxed);
        return false;
    }
    // An input thread is appending: put the pass off to the next call rather than wait.
    if (!s.tryLockQueue()) {
        // The stored count has already reached the cycles, so the next call tries again at once
        // instead of starting a new wait.
        s.renderCalls.store(calls, std::memory_order_relaxed);
        return false;
    }
    // The waiting values are copied to the stack so that the rack is called after the lock is
    // released, and input threads wait only for this short copy.
    std::array<QueueEntry, kControllers> entries;
    std::array<int32_t, kControllers> values;
    const int32_t n = s.MidiHandler_usedCCCount;
    for (int32_t i = 0; i < n; ++i) {
        const QueueEntry e = s.MidiHandler_usedCCQueue[static_cast<size_t>(i)];
        entries[static_cast<size_t>(i)] = e;
        values[static_cast<size_t>(i)] = s.MidiHandler_lastCCVal[static_cast<size_t>(e.controller)];
        // Each value is reset under the same lock that empties the queue. If one kept its old
        // value, the next input for that controller would not be queued and would never reach the
        // rack.
        s.MidiHandler_lastCCVal[static_cast<size_t>(e.controller)] = kNone;
    }
    s.MidiHandler_usedCCCount = 0;
    s.unlockQueue();
    s.renderCalls.store(0, std::memory_order_relaxed);

    bool changed = false;
    // Reading and clearing in one step means a bend that arrives just afterwards is kept for the
    // next pass and not wiped out.
    const int32_t bend = s.MidiHandler_lastPitchBend.exchange(kNone, std::memory_order_acq_rel);
    if (bend != kNone) {
        // 1..127 spread over 0..1 so that 64 is the centre; 0 also gives 0.
        const float value = bend >= 1 ? static_cast<float>(bend - 1) / 126.0f : 0.0f;
        rack.setParamMidiPitchBend({kPitchParamIdx, kVoiceGroup, 0}, value, true, KeySource::Midi);
        changed = true;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = values[static_cast<size_t>(i)];
        if (v == kNone) continue;
        const auto c = static_cast<size_t>(entries[static_cast<size_t>(i)].controller);
        // The address is looked up now, not when the value was queued, so a value waiting during a
        // remapping goes to the new parameter.
        const AudioParamAddress address{s.MidiHandler_ccParamIdx[c].load(std::memory_order_relaxed),
                                        s.MidiHandler_ccGroupIdx[c].load(std::memory_order_relaxed),
                                        entries[static_cast<size_t>(i)].timbre};
        rack.setParamMidiCC(address, static_cast<float>(v) / 127.0f, static_cast<int32_t>(c), KeySource::Midi);
        changed = true;
    }
    // True when at least one bend or controller value was handed to the rack.
    return changed;
}

int32_t MidiHandler::loopWorkCycles() {
    return std::max(1, shared().MidiHandler_LoopWork_Cycles.load(std::memory_order_relaxed));
}

void MidiHandler::setLoopWorkCycles(int32_t cycles) {
    shared().MidiHandler_LoopWork_Cycles.store(std::max(1, cycles), std::memory_order_relaxed);
}

// ---- the controller map

void MidiHandler::initializeMappings() {
    // Only the flags are cleared; the parameter and group numbers stay behind and have no meaning
    // until enableMapping sets them again.
    for (auto& m : shared().MidiHandler_ccMapped) m.store(false, std::memory_order_release);
}

void MidiHandler::enableMapping(int32_t controller, int32_t param, int32_t group) {
    if (!isMidiNumber(controller)) {
        OrvoLog("MidiHandler: controller %d outside 0..127; not mapped", controller);
        return;
    }
    SharedTables& s = shared();
    const auto c = static_cast<size_t>(controller);
    // The address is written before the flag, whose release store pairs with the acquire load in
    // inputMessage. A thread that sees the controller as mapped therefore also sees its parameter
    // and group.
    s.MidiHandler_ccParamIdx[c].store(param, std::memory_order_relaxed);
    s.MidiHandler_ccGroupIdx[c].store(group, std::memory_order_relaxed);
    s.MidiHandler_ccMapped[c].store(true, std::memory_order_release);
}

void MidiHandler::disableMapping(int32_t controller) {
    if (!isMidiNumber(controller)) return;
    // This stops new values from being queued. One that is already waiting is still applied,
    // because loopWork does not look at the flag.
    shared().MidiHandler_ccMapped[static_cast<size_t>(controller)].store(false, std::memory_order_release);
}

void MidiHandler::debugMappings() {
    for (int32_t c = 0; c < kControllers; ++c)
        if (isMapped(c)) OrvoLog("cc %d mapped %s param %d group %d", c, "YES", mappedParam(c), mappedGroup(c));
}

bool MidiHandler::isMapped(int32_t controller) {
    return isMidiNumber(controller) &&
           shared().MidiHandler_ccMapped[static_cast<size_t>(controller)].load(std::memory_order_acquire);
}

int32_t MidiHandler::mappedParam(int32_t controller) {
    // The result is 0 for an invalid controller, but 0 can also be a stored index, and a disabled
    // mapping keeps its last one. Ask isMapped first.
    return isMidiNumber(controller) ? shared().MidiHandler_ccParamIdx[static_cast<size_t>(controller)].load() : 0;
}

int32_t MidiHandler::mappedGroup(int32_t controller) {
    return isMidiNumber(controller) ? shared().MidiHandler_ccGroupIdx[static_cast<size_t>(controller)].load() : 0;
}

int32_t MidiHandler::waitingControllerValue(int32_t controller) {
    if (!isMidiNumber(controller)) return kNone;
    SharedTables& s = shared();
    // While this lock is held, a loopWork call that is due puts its pass off.
    s.lockQueue();
    const int32_t v = s.MidiHandler_lastCCVal[static_cast<size_t>(controller)];
    s.unlockQueue();
    return v;
}

int32_t MidiHandler::waitingPitchBend() { return shared().MidiHandler_lastPitchBend.load(); }

int32_t MidiHandler::queuedControllerCount() {
    SharedTables& s = shared();
    s.lockQueue();
    const int32_t n = s.MidiHandler_usedCCCount;
    s.unlockQueue();
    return n;
}

// ---- the idle timer

void MidiHandler::setIdleTimerHook(std::function<void(bool)> hook) {
    SharedTables& s = shared();
    std::lock_guard<std::mutex> guard(s.idleMutex);
    s.idleTimerHook = std::move(hook);
}

void MidiHandler::setIdleTimerDisabled(bool disabled) {
    SharedTables& s = shared();
    std::function<void(bool)> hook;
    {
        std::lock_guard<std::mutex> guard(s.idleMutex);
        // The hook is copied and then called without the lock, so it may itself call
        // setIdleTimerHook without a deadlock.
        hook = s.idleTimerHook;
    }
    if (hook) hook(disabled);
}

void MidiHandler::resetSharedStateForTests() {
    SharedTables& s = shared();
    {
        std::lock_guard<std::mutex> guard(s.registryMutex);
        // The handlers are forgotten, not destroyed. When one is destroyed later, removeHandler
        // finds no slot for it and leaves the count at 0.
        for (auto& slot : s.handlers) slot.store(nullptr);
        s.handlerCount.store(0);
    }
    initializeMappings();
    for (int32_t c = 0; c < kControllers; ++c) {
        s.MidiHandler_ccParamIdx[static_cast<size_t>(c)].store(0);
        s.MidiHandler_ccGroupIdx[static_cast<size_t>(c)].store(0);
    }
    s.lockQueue();
    // Values and count are reset together under the lock, as in loopWork, so that no controller is
    // marked as waiting without a queue entry.
    s.MidiHandler_lastCCVal.fill(kNone);
    s.MidiHandler_usedCCCount = 0;
    s.unlockQueue();
    s.MidiHandler_lastPitchBend.store(kNone);
    s.MidiHandler_LoopWork_Cycles.store(kDefaultLoopWorkCycles);
    s.renderCalls.store(0);
    s.announcedChannels.store(0);
    setIdleTimerHook(nullptr);
}

}  // namespace orvo
