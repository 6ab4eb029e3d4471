// The application's MIDI delegate: note roads, accessory buttons and program changes.
#include "app/ApplicationMidiDelegate.h"

#include <mutex>

#include "app/EditViewController.h"
#include "app/KeyboardView.h"
#include "app/MainViewController.h"
#include "engine/synth/ProgramLayout.h"
#include "host/midi/AkaiMidiHandler.h"
#include "host/midi/Line6MidiHandler.h"
#include "host/rack/AudioRack.h"
#include "platform/base/MainQueue.h"
#include "platform/base/OrvoLog.h"
#include "platform/ui/Idiom.h"

namespace orvo::app {

// Routes incoming MIDI to the application. Notes go either through the on-screen keyboard or
// straight to the rack, while key highlights and program changes are handed to the main queue.
// Each of those two uses an atomic flag, so that a burst of messages leaves one post waiting, and
// the posted work clears the flag before it reads the shared state. The posts hold weak pointers
// from weak_from_this, which is why the object has to be owned by a shared_ptr, as make()
// arranges.
std::shared_ptr<ApplicationMidiDelegate> ApplicationMidiDelegate::make(MainViewController& main, MainQueue& mainQueue) {
    return std::make_shared<ApplicationMidiDelegate>(main, mainQueue);
}

ApplicationMidiDelegate::ApplicationMidiDelegate(MainViewController& main, MainQueue& mainQueue)
    : main_(main), mainQueue_(mainQueue) {
    // -1 marks a timbre with no program waiting; real programs are 0 or higher.
    for (auto& p : waitingProgram_) p.store(-1, std::memory_order_relaxed);
}

// ---- notes

bool ApplicationMidiDelegate::playsThroughKeyboard(int32_t performer) {
    // Callers hold keyboardsLock, since the keyboard pointer is used again right after this test.
    // Notes for another performer, or on a CPU below kLitKeysMhz, take the direct road.
    KeyboardView* keys = main_.keysView();
    return keys != nullptr && main_.cpuSpeed() >= kLitKeysMhz && performer == keys->getPerformerIdx();
}

void ApplicationMidiDelegate::keyOn(int64_t time, uint16_t key, float velocity, int32_t performer) {
    {
        // Held across both the test and the key press, so the keyboard that was tested is the one
        // played. The block ends before the rack call, which runs without this lock.
        std::lock_guard<std::mutex> guard(main_.keyboardsLock());
        if (playsThroughKeyboard(performer)) {
            main_.keysView()->pressKeyUnlit(key, velocity, time, KeySource::Midi);
            postHighlights();
            return;
        }
    }
    main_.rack().keyOn(time, key, velocity, performer, KeySource::Midi);
}

void ApplicationMidiDelegate::keyOff(int64_t time, uint16_t key, int32_t performer) {
    {
        std::lock_guard<std::mutex> guard(main_.keyboardsLock());
        if (playsThroughKeyboard(performer)) {
            main_.keysView()->releaseKeyUnlit(key, time, KeySource::Midi);
            postHighlights();
            return;
        }
    }
    main_.rack().keyOff(time, key, performer, KeySource::Midi);
}

void ApplicationMidiDelegate::postHighlights() {
    // One post waits at a time; it is cleared before the sync reads the keys, so a key played
    // meanwhile posts again.
    if (highlightsPosted_.exchange(true, std::memory_order_acq_rel)) return;
    // The post may run after the delegate is gone; a weak pointer lets it do nothing then instead
    // of keeping the object alive.
    std::weak_ptr<ApplicationMidiDelegate> weak = weak_from_this();
    mainQueue_.post([weak] {
        std::shared_ptr<ApplicationMidiDelegate> self = weak.lock();
        if (!self) return;
        self->highlightsPosted_.store(false, std::memory_order_release);
        // Both keyboards: the one that played may have left the main place since.
        for (KeyboardView* k : {self->main_.perfKeysView(), self->main_.transKeysView()})
            if (k != nullptr) k->syncHighlights();
    });
}

bool ApplicationMidiDelegate::doesUseVelocity(MidiHandler&, int32_t timbre) {
    // Only the current instrument is subject to the keyboard's velocity setting. Other timbres,
    // and a missing keyboard, use velocity.
    if (timbre != main_.currentInstrument()) return true;
    std::lock_guard<std::mutex> guard(main_.keyboardsLock());
    KeyboardView* keys = main_.keysView();
    return keys == nullptr || keys->useVelocity();
}

int32_t ApplicationMidiDelegate::getPerformerIdx(MidiHandler&, int32_t timbre) {
    return main_.getPerformerIdxForTimbre(timbre);
}

// ---- connections

bool ApplicationMidiDelegate::mayConnectSource(const MidiConnectionSubject&, int32_t, MidiHandler&) { return true; }

bool ApplicationMidiDelegate::mayConnectDestination(const MidiConnectionSubject&, int32_t, MidiHandler& handler) {
    // Only Line6 handlers depend on the CPU speed; every other handler may connect to its
    // destination.
    if (dynamic_cast<Line6MidiHandler*>(&handler) == nullptr) return true;
    return main_.cpuSpeed() >= kLitKeysMhz;
}

// ---- programs

void ApplicationMidiDelegate::didProgramChange(int32_t program, int32_t timbre) {
    // The timbre indexes waitingProgram_, and a negative program would look like the empty mark.
    if (timbre < 0 || timbre >= MidiHandler::kTimbres || program < 0) return;
    // Stored before the flag is tested: if a post is already waiting, it still finds this program.
    // Only the latest one per timbre survives, so 5 followed by 9 before the post runs selects
    // just 9.
    waitingProgram_[static_cast<size_t>(timbre)].store(program, std::memory_order_release);
    if (programsPosted_.exchange(true, std::memory_order_acq_rel)) return;
    std::weak_ptr<ApplicationMidiDelegate> weak = weak_from_this();
    mainQueue_.post([weak] {
        if (std::shared_ptr<ApplicationMidiDelegate> self = weak.lock()) self->runWaitingPrograms();
    });
}

void ApplicationMidiDelegate::runWaitingPrograms() {
    // Cleared first: a change that arrives while the programs load posts again.
    programsPosted_.store(false, std::memory_order_release);
    for (int32_t t = 0; t < MidiHandler::kTimbres; ++t) {
        // Taking the program and leaving -1 is one atomic step, so a change arriving in between is
        // not lost.
        const int32_t program = waitingProgram_[static_cast<size_t>(t)].exchange(-1, std::memory_order_acq_rel);
        if (program >= 0) selectProgramForTimbre(program, t);
    }
}

void ApplicationMidiDelegate::selectProgramForTimbre(int32_t program, int32_t timbre) {
    // The count is that of the given timbre. A program outside it is logged and leaves the current
    // index as it was.
    if (program < 0 || program >= main_.rack().getProgramCount(timbre)) {
        OrvoLog("ApplicationMidiDelegate: no program %d on timbre %d", program, timbre);
        return;
    }
    main_.setCurrentPrgIdx(program);
    main_.selectProgram(program, timbre);
}

int32_t ApplicationMidiDelegate::steppedProgram(int32_t current, int32_t step) {
    // In 64 bits: a damaged setting may hold any int.
    const int64_t n = kSynthProgramCount;
    // The remainder takes the sign of the dividend, so a negative one is shifted up by n. Taking n
    // as 10 for illustration, current -13 with step 1 gives -12 % 10 = -2, which becomes 8.
    const int64_t p = (static_cast<int64_t>(current) + step) % n;
    return static_cast<int32_t>(p < 0 ? p + n : p);
}

// ---- the accessory's buttons

bool ApplicationMidiDelegate::wantsController(int32_t controller, int32_t value, MidiHandler& handler, int32_t timbre) {
    // Buttons count only from an Akai handler and on the current instrument's timbre; false leaves
    // the controller unclaimed.
    if (dynamic_cast<AkaiMidiHandler*>(&handler) == nullptr || timbre != main_.currentInstrument()) return false;
    if (controller < kFirstButton || controller > kLastButton) return false;
    // A press acts; the release (0) is taken without action.
    if (value >= 1) pressButton(controller);
    return true;
}

void ApplicationMidiDelegate::pressButton(int32_t controller) {
    // Null when there is no edit screen or it is of another class; the tablet branches below then
    // do nothing.
    auto* editor = dynamic_cast<EditViewController*>(main_.editViewController());
    switch (controller) {
        case kAmpButton:
            // Without a tablet the button switches the whole screen; on a tablet it changes the
            // section shown inside the editor.
            if (!ui::isTablet())
                main_.showPerformView(nullptr);
            else if (editor != nullptr)
                editor->showAmp();
            break;
        case kFilterButton:
            if (!ui::isTablet())
                main_.showEditView(nullptr);
            else if (editor != nullptr)
                editor->showFilter();
            break;
        case kRecordButton:
        case kPlayButton: {
            // The tape screen is brought up first, then its recording or playback is toggled.
            main_.showTapeView(nullptr);
            BaseViewController* tape = main_.screen(Screen::Tape);
            if (tape == nullptr) break;
            if (controller == kRecordButton)
                tape->toggleRecording();
            else
                tape->togglePlayback();
            break;
        }
        case kNextProgramButton:
        case kPreviousProgramButton: {
            const int32_t p =
                steppedProgram(main_.currentPrgIdx(), controller == kNextProgramButton ? 1 : kSynthProgramCount - 1);
            main_.setCurrentPrgIdx(p);
            main_.selectProgram(p, main_.currentInstrument());
            break;
        }
        default:
            break;
    }
}

}  // namespace orvo::app
