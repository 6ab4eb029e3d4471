// The recorder's tape panel.
#include "library/TapeSubviewController.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "app/DigiButton.h"
#include "app/KeyboardView.h"
#include "app/MainSettings.h"
#include "app/MainViewController.h"
#include "engine/core/Base64Coding.h"
#include "host/audio/AudioManager.h"
#include "host/rack/AudioRack.h"
#include "host/rack/ParamReference.h"
#include "host/seq/AudioSequencer.h"
#include "library/FileTitle.h"
#include "library/TapeViewController.h"
#include "platform/audio/AudioFile.h"
#include "platform/base/FileUtil.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Window.h"

namespace orvo::library {

namespace {

// A parameter's address is index, group and instrument together, so index 0 names different
// parameters here: with group 1 it is the playback volume, with group 2 the click tempo.
constexpr int32_t kVoiceGroup = 0;
constexpr int32_t kPlaybackVolumeParam = 0;  // "SamplingMasterVolume"
constexpr int32_t kPlaybackVolumeGroup = 1;
constexpr int32_t kClickTempoParam = 0;
constexpr int32_t kClickGroup = 2;

// An empty folder gives the bare name, not "/name", and a folder that ends in a slash gets no
// second one: "/rec" and "/rec/" both give "/rec/x" for x.
std::string joinPath(const std::string& folder, const char* name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A controller number as the rack takes it: one outside MIDI's 0..127 becomes -1 or 128, which
// the rack writes without sending or recording.
int32_t limitController(int64_t cc) { return static_cast<int32_t>(std::clamp<int64_t>(cc, -1, 128)); }

// An address whose parameter exists in its group of the voice, master or auto-play programs.
bool inGroup(int64_t param, int64_t group) {
    // Checks the group first, so groupParamCount is reached with 0..2 and nothing else. The
    // comparison is made in 64 bits because a stored 4294967296 cast to int32_t first would pass
    // as 0.
    return group >= 0 && group <= 2 && param >= 0 && param < groupParamCount(static_cast<int32_t>(group));
}

}  // namespace

// The timers' callbacks hold a bare this, so they must be invalidated before the panel goes. The
// display drops its listener only if that is still this panel; one set later by someone else
// stays.
TapeSubviewController::~TapeSubviewController() {
    stopTimer(recordTimer_);
    stopTimer(playbackTimer_);
    stopTimer(saveWatchTimer_);
    if (recView_ && recView_->listener() == this) recView_->setListener(nullptr);
}

// Binds the interface file's names to members, so the strings must match that file. The handlers
// ignore their sender, which lets other methods here call play() and cycle() without one to switch
// playback or the loop off.
void TapeSubviewController::declareConnections(ui::InterfaceConnections& c) {
    ElementViewController::declareConnections(c);
    c.outlet("recButton", recButton_);
    c.outlet("playButton", playButton_);
    c.outlet("cycleButton", cycleButton_);
    c.outlet("clickButton", clickButton_);
    c.outlet("saveButton", saveButton_);
    c.outlet("mediaButton", mediaButton_);
    c.outlet("volLabel", volLabel_);
    c.outlet("waveButton", waveButton_);
    c.outlet("midiButton", midiButton_);
    c.outlet("recView", recView_);
    c.action("record", [this](ui::Control& s) { record(&s); });
    c.action("play", [this](ui::Control& s) { play(&s); });
    c.action("cycle", [this](ui::Control& s) { cycle(&s); });
    c.action("save", [this](ui::Control& s) { save(&s); });
    c.action("media", [this](ui::Control& s) { media(&s); });
    c.action("click", [this](ui::Control& s) { click(&s); });
    c.action("wave", [this](ui::Control& s) { wave(&s); });
    c.action("midi", [this](ui::Control& s) { midi(&s); });
}

// Null when there is no main screen or it is of another class; callers test for that before use.
app::MainViewController* TapeSubviewController::main() const {
    return dynamic_cast<app::MainViewController*>(mainViewController());
}

AudioManager* TapeSubviewController::host() const {
    app::MainViewController* m = main();
    return m != nullptr ? &m->audioManager() : nullptr;
}

// Slot 0 holds the take that is shown, played and saved; slot 1 holds the one before it, see
// swapSequencerSlots.
AudioSequencer* TapeSubviewController::sequencer(int32_t slot) const {
    return rack() != nullptr ? rack()->getSequencer(slot) : nullptr;
}

void TapeSubviewController::viewDidLoad() {
    ElementViewController::viewDidLoad();
    const std::pair<app::DigiButton*, const char*> titles[] = {
        {waveButton_.get(), "Wave"},   {midiButton_.get(), "MIDI"}, {mediaButton_.get(), "Files"},
        {saveButton_.get(), "Save"},   {clickButton_.get(), "Click"}, {cycleButton_.get(), "Loop"},
        {volLabel_.get(), "Vol"},      {recButton_.get(), "Rec."},  {playButton_.get(), "Play"},
    };
    for (const auto& [button, title] : titles) {
        // An outlet that the interface file does not fill stays null, so each button is tested
        // here and again wherever it is used.
        if (button == nullptr) continue;
        button->setDigiTitle(title);
        button->setCentered(true);
    }
    if (volLabel_) {
        volLabel_->setHasFrame(false);
        volLabel_->setCentered(true);
    }
    // -1 means that no loop region has been chosen yet; cycle() then takes the whole take. Wave
    // and MIDI keep separate regions, so a change of mode loses neither.
    leftWaveLoopFrame_ = rightWaveLoopFrame_ = leftMidiLoopFrame_ = rightMidiLoopFrame_ = -1;
    // The volume control edits the host's playback instrument, not the instrument currently
    // selected on the main screen.
    if (AudioManager* h = host())
        setControlIdx(kVolumeSlot, kPlaybackVolumeParam, kPlaybackVolumeGroup, h->playbackInstrumentIdx());
    if (recView_) {
        recView_->setListener(this);
        if (AudioManager* h = host()) recView_->setHostSampleRate(h->getSampleRate());
    }
    refreshRecView_ = false;
    inMidiMode_ = false;
    currentSeqTrack_ = nullptr;
    // Comes last because the redraw reads the mode, the track and the refresh flag set just above.
    updateController();
}

// ---- the take and its part

SeqPart* TapeSubviewController::currentPart() const { return AudioSequencer::getPart(currentSeqTrack_, 0); }

// Tells whether firstEventTime and lastEventTime have an event to measure; cycle, getPlaybackPos
// and positionAt ask it before they use those times.
bool TapeSubviewController::currentPartHasEvents() const {
    return AudioSequencer::getFirstEvent(currentPart()) != nullptr;
}

// Time on the sequencer's track, whereas the display counts from the first event. With events from
// 48000 to 144000, the display runs from 0 to 96000, and methods that cross between the two add or
// subtract this value.
int64_t TapeSubviewController::firstEventTime() const {
    return AudioSequencer::getEventSampleTime(AudioSequencer::getFirstEvent(currentPart()));
}

int64_t TapeSubviewController::lastEventTime() const {
    return AudioSequencer::getEventSampleTime(AudioSequencer::getLastEvent(currentPart()));
}

// At least 1, since callers use it as a divisor in a remainder; a raster of 1 leaves positions as
// they are.
int64_t TapeSubviewController::eventRaster() const {
    const AudioManager* h = host();
    return h != nullptr ? std::max<int64_t>(h->getEventRaster(), 1) : 1;
}

// ---- queries

bool TapeSubviewController::isRecording() const {
    // The answer depends on the mode, as in inPlayback, inLoop and stopPlayback. The mode must
    // therefore not change during a recording, or the running engine would no longer be the one
    // asked; wave() and midi() refuse while this is true.
    if (inMidiMode_) return rack() != nullptr && rack()->seqInRecord();
    const AudioManager* h = host();
    return h != nullptr && h->isRecording();
}

bool TapeSubviewController::inPlayback() const {
    if (inMidiMode_) {
        const AudioSequencer* s = sequencer(0);
        return s != nullptr && s->seqInPlay();
    }
    const AudioManager* h = host();
    return h != nullptr && h->inPlayback();
}

bool TapeSubviewController::inLoop() const {
    if (inMidiMode_) {
        const AudioSequencer* s = sequencer(0);
        return s != nullptr && s->seqInCycle();
    }
    const AudioManager* h = host();
    return h != nullptr && h->isLoopPlayback();
}

int64_t TapeSubviewController::getPlaybackPos() const {
    if (inMidiMode_) {
        const AudioSequencer* s = sequencer(0);
        if (s == nullptr) return 0;
        // Turns track time into display time: at sequencer position 50000 with the first event at
        // 48000, the result is 2000.
        return s->seqGetPos() - (currentPartHasEvents() ? firstEventTime() : 0);
    }
    AudioManager* h = host();
    return h != nullptr ? h->getPlaybackFrame() : -1;
}

int64_t TapeSubviewController::getPlaybackEndPos() const {
    if (inMidiMode_) {
        // Measured like getPlaybackPos, from the first event, wherever playback started.
        return currentPartHasEvents() ? lastEventTime() - firstEventTime() : 0;
    }
    AudioManager* h = host();
    // The last playable frame, not the length: 44100 frames give 44099. Without a host it is -1,
    // like the position.
    return h != nullptr ? h->getPlaybackLength() - 1 : -1;
}

// Stops the engine alone. The playback timer and the display's line are left to the caller or to
// the next updatePlayback.
void TapeSubviewController::stopPlayback() {
    if (inMidiMode_) {
        if (AudioSequencer* s = sequencer(0)) s->seqStop();
    } else if (AudioManager* h = host()) {
        h->stopPlayback();
    }
}

// ---- timers

void TapeSubviewController::startTimer(TimerPtr& timer, double interval, void (TapeSubviewController::*tick)()) {
    // Stops a timer already held in this slot, so starting twice never leaves two ticking. Without
    // a main screen there is no run loop and the slot stays null.
    stopTimer(timer);
    app::MainViewController* m = main();
    if (m == nullptr) return;
    // Repeats until stopTimer is called; tick says which member runs, so one helper serves the
    // record, playback and save timers.
    timer = m->runLoop().scheduleTimer(interval, true, [this, tick](Timer&) { (this->*tick)(); });
}

// Harmless on an empty slot. The reset matters as much as the invalidation: watchBackgroundSave
// takes a non-null pointer to mean that a watch is running.
void TapeSubviewController::stopTimer(TimerPtr& timer) {
    if (timer) timer->invalidate();
    timer.reset();
}

// ---- recording

void TapeSubviewController::swapSequencerSlots() {
    // Both pointers are read before either slot is written. The exchange is its own inverse: a
    // second call restores the first state, which startMidiTake and stopRecording use to bring
    // back the previous take.
    AudioRack* r = rack();
    if (r == nullptr) return;
    AudioSequencer* first = r->getSequencer(0);
    AudioSequencer* second = r->getSequencer(1);
    r->setSequencer(second, 0);
    r->setSequencer(first, 1);
}

// Prepares slot 0 and starts recording into it; false means that nothing was started. With take A
// in slot 0 and the older B in slot 1, the swap puts B in slot 0, where it is emptied and recorded
// over, while A waits in slot 1. currentSeqTrack_ stays on A until stopRecording finds a played
// note.
bool TapeSubviewController::startMidiTake() {
    app::MainViewController* m = main();
    AudioRack* r = rack();
    if (m == nullptr || r == nullptr || sequencer(0) == nullptr || sequencer(1) == nullptr) return false;
    // The previous take moves to slot 1; the one before it gives its tracks back to the pools.
    swapSequencerSlots();
    // Fetched after the swap: a pointer taken earlier would be the previous take's sequencer, and
    // deleteAllTracks would erase that take.
    AudioSequencer* seq = sequencer(0);
    seq->deleteAllTracks();
    SeqTrack* track = seq->newTrack(r->getPerformer(m->getPerformerIdxForSequencer(false)));
    SeqPart* part = track != nullptr ? seq->newPart(track, 0) : nullptr;
    if (part == nullptr) {
        // The pools are shared by all sequencers: a large file kept elsewhere may hold them all.
        seq->deleteAllTracks();
        // Puts the previous take back in slot 0, where currentSeqTrack_ still points into it, so
        // it can be played and saved as before.
        swapSequencerSlots();
        OrvoLog("No MIDI recording: the sequencer's tracks or parts are used up");
        showAlert("The MIDI recording cannot start: the sequencer's tracks and parts are used up. "
                  "Load a smaller MIDI file or record in Wave mode.");
        return false;
    }
    app::KeyboardView* keys = m->keysView();
    r->seqStartRecord(keys != nullptr ? keys->getPerformerIdx() : 0, part);
    // Must follow seqStartRecord, so that the controllers' present positions are recorded at the
    // head of the take and playback does not depend on where they stand later.
    resendControllerState();
    // The old region was measured on the previous take's events, so it is dropped and cycling is
    // switched off for the new one.
    leftMidiLoopFrame_ = rightMidiLoopFrame_ = -1;
    seq->seqSetCycle(false);
    return true;
}

// Sets each controller's parameter to the value it already has. The sound stays the same, but the
// change passes through the rack's MIDI path as if the player had moved the control.
void TapeSubviewController::resendControllerState() {
    app::MainViewController* m = main();
    AudioRack* r = rack();
    if (m == nullptr || r == nullptr) return;
    const int32_t inst = currentInstrument();
    const KeySource source = KeySource::Program;
    const AudioParamAddress pitch{kPitchParam, kVoiceGroup, inst};
    r->setParamMidiPitchBend(pitch, r->getParam(pitch), true, source);
    // Coded references come from programs as stored: one that names no parameter is skipped.
    const auto sendCoded = [&](int32_t refParam, int64_t cc) {
        // Two lookups: the value of refParam is itself a coded address, and the value at that
        // address is what gets sent.
        const std::optional<CodedParamRef> ref = decodeValidParamRef(r->getParam({refParam, kVoiceGroup, inst}));
        if (!ref) return;
        const AudioParamAddress a{ref->index, ref->group, inst};
        r->setParamMidiCC(a, r->getParam(a), limitController(cc), source);
    };
    const UserDefaults& d = m->defaults();
    // The wheel has a fixed controller number, while those of X and Y come from the user's
    // settings and so pass through limitController: a stored 300 becomes 128.
    sendCoded(kWheelParam, kModWheelController);
    sendCoded(kXParam, d.getInt(app::kXControllerKey));
    sendCoded(kYParam, d.getInt(app::kYControllerKey));
    // The knobs' assignments are settings as stored: one outside its group is skipped.
    for (size_t k = 0; k < app::kPerformanceControllerKeys.size(); ++k) {
        // Kept in 64 bits until inGroup has accepted both; the casts below then cannot lose
        // digits.
        const int64_t param = d.getInt(app::kPerformanceParameterKeys[k]);
        const int64_t group = d.getInt(app::kPerformanceGroupKeys[k]);
        if (!inGroup(param, group)) continue;
        const AudioParamAddress a{static_cast<int32_t>(param), static_cast<int32_t>(group), inst};
        r->setParamMidiCC(a, r->getParam(a), limitController(d.getInt(app::kPerformanceControllerKeys[k])), source);
    }
}

// Starts a recording or ends the running one. It does nothing while a save is pending, because a
// new take would replace the buffer or sequencer the save may still need.
void TapeSubviewController::record(ui::Control*) {
    AudioManager* h = host();
    app::MainViewController* m = main();
    if (h == nullptr || m == nullptr || pendingSave_) return;
    // Both calls act as off switches here, since each is made only when its state is on. They come
    // before startMidiTake, whose swap would otherwise put the playing or looping sequencer out of
    // reach in slot 1.
    if (inPlayback()) play();
    if (inLoop()) cycle();
    if (isRecording()) {
        stopRecording();
        updateController();
        return;
    }
    if (inMidiMode_) {
        if (!startMidiTake()) {
            updateController();
            return;
        }
    } else {
        h->startRecord();
        leftWaveLoopFrame_ = rightWaveLoopFrame_ = -1;
    }
    // Starts the click only in the mode tied to recording, and not if it is already running;
    // stopRecording ends it under the same mode.
    if (h->getClickMode() == kClickModeRecording && !h->inClick()) h->startClick();
    if (recView_) recView_->setRecordProgress(0.0f);
    recordInterval_ = m->cpuSpeed() < kSlowCpuMhz ? kSlowRecordInterval : kRecordInterval;
    startTimer(recordTimer_, recordInterval_, &TapeSubviewController::updateRecord);
    updateController();
}

// Tick of the record timer: moves the progress bar and ends a take that is too long. Audio and
// MIDI differ here: the host stops an audio take by itself and this method notices it afterwards,
// while a MIDI take is stopped from here.
void TapeSubviewController::updateRecord() {
    AudioManager* h = host();
    if (h == nullptr) return;
    char text[160];
    if (isRecording()) {
        if (!inMidiMode_) {
            const float max = h->getMaximumSampleSeconds();
            // Progress is a share of the longest take: 15 of 60 seconds gives 0.25. A maximum of
            // zero is skipped because it would be the divisor.
            if (recView_ && max > 0.0f) recView_->setRecordProgress(h->getRecordedSeconds() / max);
            return;
        }
        // rack() cannot be null here, as isRecording has just tested it in MIDI mode. The limit is
        // turned into samples: at 48000 Hz, position 480000 is 10 seconds, to be divided by
        // kMaxMidiSeconds.
        const double p = static_cast<double>(rack()->seqGetRecPos()) / (h->getSampleRate() * double{kMaxMidiSeconds});
        if (p <= 1.0) {
            if (recView_) recView_->setRecordProgress(static_cast<float>(p));
            return;
        }
        std::snprintf(text, sizeof text, "Maximum MIDI recording time of %.1f seconds exceeded!", double{kMaxMidiSeconds});
        showAlert(text);
        stopRecording();
        updateController();
        return;
    }
    // The host ended the take at the end of its buffer.
    updateController();
    if (inMidiMode_) return;
    std::snprintf(text, sizeof text, "Maximum audio recording time of %.1f seconds exceeded!",
                  static_cast<double>(h->getMaximumSampleSeconds()));
    showAlert(text);
    // Still needed although the host has stopped: it ends the timer and the click, and begins
    // writing the take's file if the host reports one.
    stopRecording();
    updateController();
}

// Ends the take, decides which take is current, starts writing its file and hands the result to
// the display. Callers redraw the buttons themselves.
void TapeSubviewController::stopRecording() {
    AudioManager* h = host();
    app::MainViewController* m = main();
    AudioRack* r = rack();
    if (h == nullptr || m == nullptr || r == nullptr) return;
    bool made = false;
    if (inMidiMode_) {
        AudioSequencer* seq = sequencer(0);
        SeqTrack* track = seq != nullptr ? seq->getTrack(0) : nullptr;
        const SeqPart* part = AudioSequencer::getPart(track, 0);
        r->seqStopRecord();
        bool keyed = false;
        // Looks for a key press instead of any event, because resendControllerState may already
        // have put controller events into an otherwise empty take.
        for (const SeqEvent* e = AudioSequencer::getFirstEvent(part); e != nullptr && !keyed;
             e = AudioSequencer::getNextEvent(e))
            keyed = AudioSequencer::isKeyOnEvent(e);
        if (keyed) {
            // The new take becomes current only here. In the other case currentSeqTrack_ has never
            // left the previous take, so swapping the slots back is enough.
            currentSeqTrack_ = track;
        } else if (seq != nullptr) {
            // Nothing was played: the previous take is current again.
            swapSequencerSlots();
        }
        made = true;
    } else {
        made = h->stopRecord();
    }
    if (h->getClickMode() == kClickModeRecording && h->inClick()) h->stopClick();
    stopTimer(recordTimer_);
    if (app::KeyboardView* keys = m->keysView(); keys != nullptr && keys->isHold()) {
        keys->setHold(false);
        keys->setHold(true);
    }
    if (made) {
        if (inMidiMode_) {
            // After a recording without notes, this test and the write concern the previous take,
            // which is current again.
            if (currentPartHasEvents() && !saveMidiRecording())
                showAlert("The MIDI recording could not be written to " + recordMidiPath_ +
                          ". It is kept in memory: Save can still copy it to the media folder.");
        } else {
            recordWavePath_ = joinPath(m->recordsDir(), kLastWaveName);
            // Tells finishSave that the host's buffer holds the same sound as this path, so the
            // file can be written again if the background save fails.
            waveSourceIsTake_ = true;
            h->saveRecordingInBackground(recordWavePath_);
            // Set before the watch starts, because watchBackgroundSave polls at once and a result
            // that is already there would otherwise go unreported.
            watchingTakeSave_ = true;
            watchBackgroundSave();
        }
    }
    if (recView_) {
        if (inMidiMode_)
            recView_->setSeqData(currentPart());
        else
            recView_->setWaveData(h->getSampleBuffer(), h->getChannels(), h->getSampleLength());
    }
}

// Writes the current take with the instrument's program packed into the file. False if a part of
// the application is absent, if there is no take, or if the writer fails. It assumes that
// currentSeqTrack_ belongs to the sequencer in slot 0.
bool TapeSubviewController::writeMidiFile(const std::string& path) {
    AudioSequencer* seq = sequencer(0);
    app::MainViewController* m = main();
    AudioRack* r = rack();
    AudioManager* h = host();
    if (seq == nullptr || m == nullptr || r == nullptr || h == nullptr || currentSeqTrack_ == nullptr) return false;
    const float tempo = r->getParam({kClickTempoParam, kClickGroup, h->clickInstrumentIdx()});
    // Maps the tempo parameter linearly to beats per minute: 0 gives kClickMinBpm, 0.5 adds half
    // of kClickBpmRange.
    const float bpm = kClickMinBpm + kClickBpmRange * tempo;
    const int32_t inst = currentInstrument();
    // Empty if packing fails; the file is then still written, only without the program.
    const std::optional<std::string> coding = compressStrToBase64(r->getCoding(inst));
    const std::string title = r->getProgramTitle(m->currentPrgIdx(), inst);
    // The writer takes the first unmuted track: after the media screen loaded another track of
    // a file, that would not be the take shown.
    seq->soloTrack(currentSeqTrack_);
    return seq->saveMidiFile(path, title.c_str(), coding ? coding->c_str() : nullptr, bpm);
}

bool TapeSubviewController::saveMidiRecording() {
    app::MainViewController* m = main();
    if (m == nullptr) return false;
    // Set before writing and kept on failure, since the alert names it and save() treats an empty
    // path as nothing to save.
    recordMidiPath_ = joinPath(m->recordsDir(), kLastMidiName);
    const bool ok = writeMidiFile(recordMidiPath_);
    if (!ok) OrvoLog("The MIDI recording was not written to %s", recordMidiPath_.c_str());
    return ok;
}

// ---- playback

void TapeSubviewController::play(ui::Control*) {
    app::MainViewController* m = main();
    AudioManager* h = host();
    AudioRack* r = rack();
    if (m == nullptr || h == nullptr || r == nullptr || pendingSave_) return;
    // Ends the recording first, so that what plays below is the take just made and not the one
    // before.
    if (isRecording()) stopRecording();
    playbackInterval_ = m->cpuSpeed() < kSlowCpuMhz ? kSlowPlaybackInterval : kPlaybackInterval;
    // A second press stops. Timer and line are cleared here at once instead of at the next tick.
    if (inPlayback()) {
        stopPlayback();
        stopTimer(playbackTimer_);
        if (recView_) recView_->setLinePos(-1);
    } else if (inMidiMode_) {
        AudioSequencer* seq = sequencer(0);
        if (currentSeqTrack_ != nullptr && seq != nullptr) {
            // With the arpeggiator on, the keyboard's performer plays the take through it.
            AudioSequencer::setTrackPerformer(currentSeqTrack_, r->getPerformer(m->getPerformerIdxForSequencer(true)));
            // Starts at the loop's left mark or at the first event, so the silence recorded before
            // the first event is not heard.
            playbackStartSamplePos_ =
                inLoop() ? leftMidiLoopFrame_ : AudioSequencer::seqGetFirstEventPos(currentSeqTrack_);
            seq->soloTrack(currentSeqTrack_);
            // The position is set between soloTrack and seqStart, so the sequencer begins at the
            // right place with this track alone.
            seq->seqSetPos(playbackStartSamplePos_);
            seq->seqStart();
            startTimer(playbackTimer_, playbackInterval_, &TapeSubviewController::updatePlayback);
        }
    } else if (h->getSampleLength() > 0) {
        h->startPlayback();
        startTimer(playbackTimer_, playbackInterval_, &TapeSubviewController::updatePlayback);
    }
    updateController();
}

void TapeSubviewController::updatePlayback() {
    if (inPlayback()) {
        const int64_t pos = getPlaybackPos();
        // Ends playback once the position has passed the end: with 44100 frames the end is 44099,
        // so 44100 stops it. A position of -1 counts as unknown, and a loop has no end, so both
        // keep the timer going.
        if (pos == -1 || inLoop() || pos <= getPlaybackEndPos()) {
            if (recView_) recView_->setLinePos(pos);
            return;
        }
        stopTimer(playbackTimer_);
        stopPlayback();
    } else {
        // Playback ended elsewhere, for example through wave() or midi(), which stop the engine
        // but leave this timer running.
        stopTimer(playbackTimer_);
    }
    if (recView_) recView_->setLinePos(-1);
    updateController();
}

// ---- loop

void TapeSubviewController::setAudioLoop(int64_t left, int64_t right) {
    // right is the last frame played; the host takes the end after it.
    if (AudioManager* h = host()) h->setPlaybackLoop(left, right + 1);
}

void TapeSubviewController::showAudioLoop() {
    // The markers take the edge after the last frame, while the member holds the last frame
    // itself: 0 and 44099 are shown as 0 and 44100.
    if (recView_) recView_->showLoopMarkerLeftRight(leftWaveLoopFrame_, rightWaveLoopFrame_ + 1);
}

// Switches the loop on or off for the present mode. Refused during a recording or a pending save,
// and without effect if the take is empty.
void TapeSubviewController::cycle(ui::Control*) {
    AudioManager* h = host();
    if (h == nullptr || isRecording() || pendingSave_) return;
    if (inMidiMode_) {
        AudioSequencer* seq = sequencer(0);
        if (seq == nullptr || !currentPartHasEvents()) return;
        const bool on = !seq->seqInCycle();
        seq->seqSetCycle(on);
        if (on) {
            const int64_t t0 = firstEventTime();
            // The first time round the region is the whole take, from its first to its last event;
            // later the marks last chosen are used again.
            if (leftMidiLoopFrame_ == -1 || rightMidiLoopFrame_ == -1) {
                leftMidiLoopFrame_ = t0;
                rightMidiLoopFrame_ = lastEventTime();
            }
            // The display receives the marks relative to the first event and the sequencer
            // receives them in track time: with the first event at 48000, a left mark of 60000 is
            // shown at 12000.
            if (recView_) recView_->showLoopMarkerLeftRight(leftMidiLoopFrame_ - t0, rightMidiLoopFrame_ - t0);
            seq->seqSetCycleLeftRight(leftMidiLoopFrame_, rightMidiLoopFrame_);
        } else if (recView_) {
            recView_->hideLoopMarker();
        }
    } else {
        const int64_t length = h->getSampleLength();
        if (length <= 0) return;
        const bool on = !h->isLoopPlayback();
        h->setLoopPlayback(on);
        if (on) {
            if (leftWaveLoopFrame_ == -1 || rightWaveLoopFrame_ == -1) {
                leftWaveLoopFrame_ = 0;
                rightWaveLoopFrame_ = length - 1;
            }
            setAudioLoop(leftWaveLoopFrame_, rightWaveLoopFrame_);
        } else {
            // Opens the host's range to the full take but keeps the members, so the chosen region
            // returns when the loop is switched on again.
            h->setPlaybackLoop(0, length);
        }
    }
    // Makes updateController send the data and markers to the display again; in wave mode the
    // markers are drawn there and not above.
    refreshRecView_ = true;
    updateController();
}

// Called by the display when the user moves the loop marks. The values arrive in display units and
// are stored in the units of the mode's engine.
void TapeSubviewController::loopChangedLeftRight(int64_t left, int64_t right) {
    AudioManager* h = host();
    if (h == nullptr) return;
    if (inMidiMode_) {
        const int64_t raster = eventRaster();
        // Rounds down to the raster: with a raster of 100, 1234 becomes 1200. This is done before
        // the first event's time is added, so the grid starts at that event.
        left -= left % raster;
        right -= right % raster;
        // Track time: the display counts from the first event.
        if (currentPartHasEvents()) {
            const int64_t t0 = firstEventTime();
            left += t0;
            right += t0;
        }
        leftMidiLoopFrame_ = left;
        rightMidiLoopFrame_ = right;
        if (AudioSequencer* seq = sequencer(0); seq != nullptr && currentPartHasEvents())
            seq->seqSetCycleLeftRight(left, right);
        return;
    }
    // The display reports the region's right edge, up to the take's length; kept is the last
    // frame inside it, at least one frame after the left one.
    const int64_t length = h->getSampleLength();
    // Two frames are the least that the limits below can satisfy; with one frame the upper limit
    // would be -1, under the lower one, which std::clamp does not allow.
    if (length < 2) return;
    leftWaveLoopFrame_ = std::clamp<int64_t>(left, 0, length - 2);
    // For a take of 1000 frames, edges 200 and 600 are kept as 200 and 599. Edges 999 and 1000
    // become 998 and 999, so the region never shrinks below two frames.
    rightWaveLoopFrame_ = std::clamp<int64_t>(right - 1, leftWaveLoopFrame_ + 1, length - 1);
    setAudioLoop(leftWaveLoopFrame_, rightWaveLoopFrame_);
}

// A tap on the display moves the sequencer during MIDI playback; in wave mode or while stopped it
// has no effect.
void TapeSubviewController::positionAt(int64_t frames) {
    if (!inMidiMode_ || !inPlayback()) return;
    AudioSequencer* seq = sequencer(0);
    if (seq == nullptr || frames < 0) return;
    frames -= frames % eventRaster();
    // Back to track time: 2050 with a raster of 100 is rounded to 2000, and a first event at 48000
    // makes it 50000.
    seq->seqSetNewPos(frames + (currentPartHasEvents() ? firstEventTime() : 0));
}

// ---- save

void TapeSubviewController::watchBackgroundSave() {
    // One timer serves both the take's own file and a press of Save. If it is already running, its
    // next tick also sees the new request.
    if (saveWatchTimer_) return;
    startTimer(saveWatchTimer_, kSaveWaitInterval, &TapeSubviewController::pollBackgroundSave);
    // Polls at once so that a finished write is not kept waiting for a tick. The timer is started
    // first, so this poll can stop it again.
    pollBackgroundSave();
}

void TapeSubviewController::pollBackgroundSave() {
    AudioManager* h = host();
    if (h == nullptr || h->isInBackgroundSave()) return;
    stopTimer(saveWatchTimer_);
    // The flag is cleared before the alert, so a failed write is reported once. The report comes
    // before finishSave, which may then write the take again from memory.
    if (watchingTakeSave_) {
        watchingTakeSave_ = false;
        if (!h->lastSaveSucceeded())
            showAlert("The recording could not be written to " + recordWavePath_ +
                      ". It is kept in memory: Save can still copy it to the media folder.");
    }
    if (pendingSave_) finishSave();
}

// First half of a save: fixes what is to be saved and under which name, then waits for the
// background writer. finishSave does the copying.
void TapeSubviewController::save(ui::Control*) {
    app::MainViewController* m = main();
    AudioManager* h = host();
    if (m == nullptr || h == nullptr || pendingSave_) return;
    if (isRecording()) stopRecording();
    bool written = true;
    if (inMidiMode_) {
        if (!currentPartHasEvents()) return;
        // The file then holds the current program and tempo.
        written = saveMidiRecording();
    }
    const std::string& source = inMidiMode_ ? recordMidiPath_ : recordWavePath_;
    // Empty until a take has been made or, in wave mode, a file imported: there is nothing to
    // copy.
    if (source.empty()) return;
    // Must precede the creation of pendingSave_, because play() returns at once while a save is
    // pending and playback would go on.
    if (inPlayback()) play();
    const std::string title = rack()->getProgramTitle(m->currentPrgIdx(), currentInstrument());
    pendingSave_ = std::make_unique<PendingSave>(
        PendingSave{inMidiMode_, written, source, fileNameForTitle(title, inMidiMode_ ? "mid" : "wav")});
    // The take's file may still be being written: wait for it without holding up the screen.
    setButtonsEnabled(false);
    // May complete the save within this call: if no write is running, the poll goes straight on to
    // finishSave. The job must therefore be set and the buttons disabled before it.
    watchBackgroundSave();
}

void TapeSubviewController::finishSave() {
    // Taking the job out empties pendingSave_, so the handlers accept presses again and a later
    // poll cannot run the same job twice.
    std::unique_ptr<PendingSave> job = std::move(pendingSave_);
    setButtonsEnabled(true);
    app::MainViewController* m = main();
    AudioManager* h = host();
    if (!job || m == nullptr || h == nullptr) return;
    // Stays empty if the save fails; it is filled only after the outcome has been checked.
    lastSavedPath_.clear();
    NewFileOutcome outcome;
    if (job->midi) {
        // Save has just written the take's file; when it could not, the take is written from the
        // sequencer.
        outcome = job->sourceWritten
                      ? copyIntoMedia(job->source, job->name)
                      : writeIntoMedia(job->name, [this](const std::string& p) { return writeMidiFile(p); });
    } else if (waveSourceIsTake_ && job->source == recordWavePath_ && !h->lastSaveSucceeded()) {
        // The take's file in the records folder is missing or old: write it again from memory,
        // or, when that fails too, straight into the media folder.
        if (h->saveRecording(job->source)) {
            outcome = copyIntoMedia(job->source, job->name);
        } else {
            const float* samples = h->getSampleBuffer();
            const int64_t frames = h->getSampleLength();
            // The samples are read from the host's buffer without a copy. That holds because
            // writeIntoMedia runs the lambda before it returns.
            outcome = writeIntoMedia(job->name, [samples, frames](const std::string& p) {
                return writeWaveFile(p, samples, frames).ok;
            });
        }
    } else {
        // The file on disk is good as it stands: either the take's finished file or an imported
        // one.
        outcome = copyIntoMedia(job->source, job->name);
    }
    m->showMediaView(nullptr);
    if (!outcome.ok()) {
        const std::string why = outcome.description();
        OrvoLog("Cannot save recording because: %s", why.c_str());
        showAlert("The recording could not be saved as " + job->name + " in " + m->mediaDir() + ": " + why +
                  ". The take is kept: Save can be tried again.");
        return;
    }
    lastSavedPath_ = outcome.path;
    if (app::BaseViewController* mediaScreen = m->screen(app::Screen::Media)) {
        const size_t slash = outcome.path.rfind('/');
        // Uses the path really written rather than the requested name, as the two may differ when
        // that name was taken. "/media/Bass 2.wav" selects "Bass 2.wav".
        mediaScreen->selectName(slash == std::string::npos ? outcome.path : outcome.path.substr(slash + 1));
        mediaScreen->rename();
    }
}

NewFileOutcome TapeSubviewController::copyIntoMedia(const std::string& source, const std::string& name) {
    app::MainViewController* m = main();
    if (m == nullptr) return {{}, EINVAL};
    return copyToNewFile(source, m->mediaDir(), name);
}

// Lets write fill a temporary file and then gives it its final name. After a successful
// beginNewFile, each way out passes through abandonNewFile or finishNewFile.
NewFileOutcome TapeSubviewController::writeIntoMedia(const std::string& name,
                                                     const std::function<bool(const std::string&)>& write) {
    app::MainViewController* m = main();
    if (m == nullptr) return {{}, EINVAL};
    NewFileWriter writer;
    NewFileOutcome outcome = beginNewFile(m->mediaDir(), name, writer);
    if (!outcome.ok()) return outcome;
    // The writers save crash-safely over a path of their own: they replace the empty temporary
    // file, which then moves onto the free name as a streamed copy would.
    if (!write(writer.tmpPath)) {
        // Read before abandonNewFile, whose own calls could change errno. A zero becomes EIO, so
        // that a failed write still carries an error code.
        const int32_t error = errno != 0 ? errno : EIO;
        abandonNewFile(writer);
        return {{}, error};
    }
    ::chmod(writer.tmpPath.c_str(), 0644);
    // Comes after the change of mode, so the file already has 0644 when it appears under its final
    // name.
    return finishNewFile(writer);
}

// Covers the eight buttons that act on the take. The volume control is left out and stays usable
// during a save.
void TapeSubviewController::setButtonsEnabled(bool enabled) {
    for (app::DigiButton* b : {recButton_.get(), playButton_.get(), cycleButton_.get(), clickButton_.get(),
                               saveButton_.get(), mediaButton_.get(), waveButton_.get(), midiButton_.get()})
        if (b != nullptr) b->setEnabled(enabled);
}

void TapeSubviewController::showAlert(const std::string& message) {
    // Held in a member so that the alert outlives this call; the next alert takes its place.
    lastAlert_ = ui::AlertView::make(kAlertTitle, message, "Done");
    ui::Window* w = isViewLoaded() ? view()->window() : nullptr;
    if (w != nullptr)
        lastAlert_->showIn(*w);
    else
        lastAlert_->show();
}

// ---- navigation and modes

void TapeSubviewController::media(ui::Control*) {
    app::MainViewController* m = main();
    if (m == nullptr || isRecording() || pendingSave_) return;
    // Switches playback off, timer and line included, before leaving for the media screen.
    if (inPlayback()) play();
    m->showMediaView(nullptr);
}

void TapeSubviewController::click(ui::Control*) {
    if (isRecording() || pendingSave_) return;
    if (tapeViewController_ != nullptr) tapeViewController_->showClickSubview();
}

void TapeSubviewController::wave(ui::Control*) {
    if (isRecording() || pendingSave_) return;
    // Comes before the change of mode: stopPlayback picks its engine by inMidiMode_ and would
    // otherwise stop the wrong one.
    if (inPlayback()) stopPlayback();  // the playback timer cleans up at its next tick
    inMidiMode_ = false;
    refreshRecView_ = true;
    updateController();
}

void TapeSubviewController::midi(ui::Control*) {
    if (isRecording() || pendingSave_) return;
    // Same order as in wave(): the audio engine is stopped while the mode still points to it.
    if (inPlayback()) stopPlayback();
    inMidiMode_ = true;
    refreshRecView_ = true;
    updateController();
}

void TapeSubviewController::setValue(float value, app::OrvoControl* sender) {
    ElementViewController::setValue(value, sender);
    // The volume control drives the audio playback parameter through the base class and, from
    // here, the sequencer in slot 0. A value equal to kRecordedVelocityVolume gives that sequencer
    // volume 1.
    if (sender != nullptr && sender == control(kVolumeSlot))
        if (AudioSequencer* seq = sequencer(0)) seq->setVolume(value / kRecordedVelocityVolume);
}

// Brings display and buttons in line with the present state. Waveform or events are sent only
// after a request through refreshRecView_ or after an import, while the buttons are set on each
// call.
void TapeSubviewController::updateController() {
    ElementViewController::updateController();
    AudioManager* h = host();
    if (h == nullptr) return;
    if (inMidiMode_) {
        // Without a MIDI take the display keeps what it showed before.
        if (currentSeqTrack_ != nullptr && recView_) {
            if (refreshRecView_) recView_->setSeqData(currentPart());
            if (inLoop())
                recView_->showLoopMarkerLeftRight(leftMidiLoopFrame_ - firstEventTime(),
                                                  rightMidiLoopFrame_ - firstEventTime());
            else
                recView_->hideLoopMarker();
        }
    } else if (h->didLoadSamples()) {
        // A file was imported into the host's buffer: it is the audio take now.
        h->setDidLoadSamples(false);
        // The old region may lie outside the imported sound, so it is dropped and the loop
        // switched off. This branch runs in wave mode only; a file imported during MIDI mode is
        // picked up at the first redraw after the change.
        leftWaveLoopFrame_ = rightWaveLoopFrame_ = -1;
        if (recView_) recView_->hideLoopMarker();
        h->setPlaybackLoop(0, h->getSampleLength());
        h->setLoopPlayback(false);
        if (recView_) recView_->setWaveData(h->getSampleBuffer(), h->getChannels(), h->getSampleLength());
        recordWavePath_ = h->loadedPath();
        // The path now names the user's imported file, which Save should copy; finishSave must not
        // rewrite it from the buffer.
        waveSourceIsTake_ = false;
    } else if (refreshRecView_ && recView_) {
        recView_->setWaveData(h->getSampleBuffer(), h->getChannels(), h->getSampleLength());
        // The inner test keeps an unset region of -1 from being drawn as a marker.
        if (inLoop() && leftWaveLoopFrame_ >= 0)
            showAudioLoop();
        else
            recView_->hideLoopMarker();
    }
    // Cleared whichever branch ran, so a request made without anything to show does not linger.
    refreshRecView_ = false;
    const bool recording = isRecording();
    const bool playing = inPlayback();
    if (waveButton_) waveButton_->setDark(!inMidiMode_);
    if (midiButton_) midiButton_->setDark(inMidiMode_);
    if (recButton_) {
        recButton_->setDigiTitle(recording ? "Stop" : "Rec.");
        recButton_->setDark(recording);
    }
    if (playButton_) {
        playButton_->setDigiTitle(playing ? "Stop" : "Play");
        playButton_->setDark(playing);
    }
    if (cycleButton_) cycleButton_->setDark(inLoop());
}

}  // namespace orvo::library
