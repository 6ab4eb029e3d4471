// The base of every MIDI input: channel filter, notes, sustain pedal, bank and program changes,
// and the process-wide tables of mapped controllers and the pitch wheel.
//
// How it works: each concrete handler (platform MIDI, the accessories) wraps what it receives in
// a MidiMsg and hands it to inputMessage on the thread it received it on. Notes are played at
// once, through the application's delegate or straight into the rack with source 1; while the
// sustain pedal (controller 64) is down, releases are held and sent when it comes up. Mapped
// controllers and the pitch wheel never reach the engine from the input thread: their latest
// values wait in process-wide tables, and the render thread's pre-render hook calls loopWork,
// which every loopWorkCycles() calls turns each waiting value into one parameter change however
// many messages arrived. The waiting controller values and their queue are guarded by a short
// spin lock that the input threads wait for and the render thread only tries: when it is busy
// the pass is put off to the next render call, so the render thread never waits. The waiting
// pitch-wheel value is one atomic, taken and reset in one exchange. The tables are initialised
// once per process, so creating a handler never disturbs values still waiting. The controller
// map is changed on the main thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/midi/MidiDelegate.h"
#include "host/midi/MidiMsg.h"

namespace orvo {

class AudioRack;

class MidiHandler {
public:
    static constexpr int32_t kKeys = 128;
    static constexpr int32_t kControllers = 128;
    static constexpr int32_t kTimbres = 1;
    static constexpr int32_t kMaxHandlers = 8;  // the platform's and the two accessories', with room
    static constexpr int32_t kBankSelectController = 0;
    static constexpr int32_t kSustainController = 64;
    static constexpr int32_t kPitchParamIdx = 66;  // "Pitch" of the voice group
    static constexpr int32_t kDefaultLoopWorkCycles = 5;
    static constexpr float kFixedVelocity = 0.75f;  // when the application ignores the received velocity

    // The audio host's sample clock, read when a note is played.
    using SampleClock = std::function<int64_t()>;

    // rack and clock: the shared instances when not given (tests give their own).
    MidiHandler();
    MidiHandler(AudioRack& rack, SampleClock clock);
    virtual ~MidiHandler();
    MidiHandler(const MidiHandler&) = delete;
    MidiHandler& operator=(const MidiHandler&) = delete;

    // The input step, on the thread that received the message.
    void inputMessage(const MidiMsg& m);
    // The key is sounding or held by the pedal. Any thread.
    bool getNoteState(int32_t key, int32_t timbre) const;

    MidiDelegate* getDelegate() const { return delegate.load(std::memory_order_acquire); }
    void setDelegate(MidiDelegate* d) { delegate.store(d, std::memory_order_release); }
    // The receive channel 1..16 (the platform handler also sends on it).
    int8_t getActiveChannel() const { return activeChannel.load(std::memory_order_relaxed); }
    void setActiveChannel(int8_t channel) { activeChannel.store(channel, std::memory_order_relaxed); }
    bool isOnmi() const { return omni.load(std::memory_order_relaxed); }
    void setIsOnmi(bool on) { omni.store(on, std::memory_order_relaxed); }
    AudioRack& getRack() const { return rack; }

    // The registry of handlers (main thread). A handler leaves it when destroyed.
    static std::vector<MidiHandler*> getAllHandler();
    // False when the registry is full (kMaxHandlers).
    static bool addHandler(MidiHandler* handler);
    static void removeHandler(MidiHandler* handler);
    // Some registered handler reports the key sounding or held.
    static bool isKeyOn(int32_t key, int32_t timbre);

    // The pre-render hook's step (render thread): applies the waiting values to the shared
    // rack, or to rack; whether anything changed.
    static bool loopWork();
    static bool loopWork(AudioRack& rack);
    static int32_t loopWorkCycles();
    // Render calls per application of waiting values; values below 1 count as 1.
    static void setLoopWorkCycles(int32_t cycles);

    // The controller map (main thread). Controllers outside 0..127 are ignored.
    static void initializeMappings();
    static void enableMapping(int32_t controller, int32_t param, int32_t group);
    static void disableMapping(int32_t controller);
    static void debugMappings();
    static bool isMapped(int32_t controller);
    static int32_t mappedParam(int32_t controller);
    static int32_t mappedGroup(int32_t controller);

    // What waits for loopWork: a controller's value (-1 none), the pitch wheel (-1 none), the
    // number of queued controllers.
    static int32_t waitingControllerValue(int32_t controller);
    static int32_t waitingPitchBend();
    static int32_t queuedControllerCount();

    // "Keep the screen from dimming": the application sets the hook (true: the idle timer is
    // disabled). Without one nothing happens. Called on the main thread.
    static void setIdleTimerHook(std::function<void(bool)> hook);

    // For tests: empties the registry, the map and the waiting values, and the render-call count.
    static void resetSharedStateForTests();

protected:
    static void setIdleTimerDisabled(bool disabled);

private:
    void play(int64_t now, int32_t key, float velocity, int32_t performer);
    void release(int64_t now, int32_t key, int32_t performer);
    void controllerMessage(int32_t controller, int32_t value);
    void sustain(int32_t value, int64_t now, int32_t performer);

    AudioRack& rack;
    SampleClock clock;
    std::atomic<bool> omni{true};
    std::atomic<int8_t> activeChannel{1};
    std::atomic<bool> inSustain{false};                      // timbre 0
    std::array<std::atomic<uint8_t>, kKeys> noteStates{};    // 0 off, 1 sounding, 2 held by the pedal
    std::atomic<int32_t> currentBank{0};                     // timbre 0
    std::atomic<MidiDelegate*> delegate{nullptr};
};

}  // namespace orvo
