// The application's answers to every MIDI handler: which notes go through the main keyboard and
// which straight to the rack, the performer and velocity of incoming notes, the accessory's
// buttons, and program changes handed to the main thread.
//
// How it works: a note for the main keyboard's performer on a device of 600 MHz or more is
// played through the keyboard on the thread it arrived on, under the main screen's keyboards'
// lock (so the keyboard stays in the main place; the keyboard's own lock and the engine lock
// come after it), at the event's sample time; only the keys' highlights are left to the main
// thread, which one post per burst brings up to date, so a busy main thread delays no note.
// Every other note goes straight to the rack with source 1. Program changes keep only the
// latest program per timbre waiting; one post runs them on the main thread, which checks each
// against the instrument's program count before it selects it, so a flood of changes costs one
// program load. The accessory's controllers 80 to 85 are its buttons; its callbacks, and so
// these, come on the main thread. Posts that run after this object has gone do nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "host/midi/MidiDelegate.h"
#include "host/midi/MidiHandler.h"

namespace orvo {
class MainQueue;
}

namespace orvo::app {

class MainViewController;

class ApplicationMidiDelegate final : public MidiDelegate,
                                      public std::enable_shared_from_this<ApplicationMidiDelegate> {
public:
    static constexpr uint32_t kLitKeysMhz = 600;  // from this clock MIDI notes light the keys
    // The accessory's buttons.
    static constexpr int32_t kFirstButton = 80;
    static constexpr int32_t kAmpButton = 80;
    static constexpr int32_t kRecordButton = 81;
    static constexpr int32_t kPlayButton = 82;
    static constexpr int32_t kFilterButton = 83;
    static constexpr int32_t kNextProgramButton = 84;
    static constexpr int32_t kPreviousProgramButton = 85;
    static constexpr int32_t kLastButton = 85;

    // main and mainQueue outlive every handler that asks this delegate.
    static std::shared_ptr<ApplicationMidiDelegate> make(MainViewController& main, MainQueue& mainQueue);

    ApplicationMidiDelegate(MainViewController& main, MainQueue& mainQueue);

    // ---- MidiDelegate (the MIDI thread for platform MIDI, the main thread for the accessories)
    void keyOn(int64_t time, uint16_t key, float velocity, int32_t performer) override;
    void keyOff(int64_t time, uint16_t key, int32_t performer) override;
    bool mayConnectSource(const MidiConnectionSubject& source, int32_t port, MidiHandler& handler) override;
    bool mayConnectDestination(const MidiConnectionSubject& destination, int32_t port, MidiHandler& handler) override;
    void didProgramChange(int32_t program, int32_t timbre) override;
    bool wantsController(int32_t controller, int32_t value, MidiHandler& handler, int32_t timbre) override;
    bool doesUseVelocity(MidiHandler& handler, int32_t timbre) override;
    int32_t getPerformerIdx(MidiHandler& handler, int32_t timbre) override;

    // Main thread: selects program on timbre as the current program; a program the instrument
    // does not have is dropped (logged).
    void selectProgramForTimbre(int32_t program, int32_t timbre);

    // The program one step after or before current, in 0..287 whatever current holds.
    static int32_t steppedProgram(int32_t current, int32_t step);

private:
    // The keyboard plays notes of this performer (the caller holds the keyboards' lock).
    bool playsThroughKeyboard(int32_t performer);
    void postHighlights();
    void runWaitingPrograms();
    void pressButton(int32_t controller);

    MainViewController& main_;
    MainQueue& mainQueue_;
    std::array<std::atomic<int32_t>, MidiHandler::kTimbres> waitingProgram_;  // -1: none
    std::atomic<bool> programsPosted_{false};
    std::atomic<bool> highlightsPosted_{false};
};

}  // namespace orvo::app
