// The recorder's tape panel: records audio takes (the synthesizer's output into the host's
// recording buffer) or MIDI takes (keys and controller moves into the rack's sequencer slot 0),
// shows them in a RecView, plays them alone or in a loop and saves copies into the media folder
// under the program's title.
//
// How it works: the panel drives the audio host in audio mode and sequencer 0 of the rack (the
// take; slot 1 keeps the take before it) in MIDI mode, and only polls them with its timers: the
// record timer shows the progress and ends a take at its limit, the playback timer moves the
// play line and stops at the end of the take. Loop regions are kept per mode: audio loop frames
// are frames of the sample, the right one the last frame played (the host gets it + 1); MIDI
// loop frames are track times (the display's frames plus the first event's time t0). The last
// takes are "lastRecording.wav" and "lastRecording.mid" in the records folder; an audio take is
// written there by the host's background save. Save copies the take into the media folder under
// a free name without ever leaving a partial file: the copy is streamed into a temporary file
// there, synced and moved onto the name; a take whose file in the records folder could not be
// written is written from memory instead. While the host's background save still runs, Save
// waits on a timer with the buttons disabled, so the screen keeps answering. A failure shows an
// alert with the reason; the take stays in memory and Save can be tried again. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/ElementViewController.h"
#include "library/RecView.h"
#include "platform/base/NewFile.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/controls/AlertView.h"

namespace orvo {
class AudioManager;
class AudioSequencer;
struct SeqPart;
struct SeqTrack;
}  // namespace orvo

namespace orvo::app {
class DigiButton;
class MainViewController;
}  // namespace orvo::app

namespace orvo::library {

class TapeViewController;

class TapeSubviewController : public app::ElementViewController, public RecViewListener {
public:
    static constexpr const char* kAlertTitle = "Orvo Recorder";
    static constexpr const char* kLastWaveName = "lastRecording.wav";
    static constexpr const char* kLastMidiName = "lastRecording.mid";
    static constexpr float kMaxMidiSeconds = 240.0f;   // a MIDI take stops after this much sample time
    static constexpr uint32_t kSlowCpuMhz = 600;       // below: slower timers
    static constexpr double kRecordInterval = 0.1;     // seconds between progress updates
    static constexpr double kSlowRecordInterval = 0.5;
    static constexpr double kPlaybackInterval = 0.025; // seconds between play-line steps
    static constexpr double kSlowPlaybackInterval = 0.05;
    static constexpr double kSaveWaitInterval = 0.1;   // seconds between looks at the background save
    static constexpr int32_t kVolumeSlot = 4;          // control5: the playback sampler's volume
    static constexpr int32_t kPitchParam = 66;         // "Pitch" of the voice group
    static constexpr int32_t kWheelParam = 67;         // "WheelParam": coded reference
    static constexpr int32_t kXParam = 68;             // "XParam"
    static constexpr int32_t kYParam = 69;             // "YParam"
    static constexpr int32_t kModWheelController = 1;
    static constexpr float kClickMinBpm = 40.0f;       // the click tempo: 40 + 280 x value
    static constexpr float kClickBpmRange = 280.0f;
    static constexpr float kRecordedVelocityVolume = 0.75f;  // slider value that plays takes as recorded
    static constexpr int32_t kClickModeRecording = 2;

    TapeSubviewController() : ElementViewController("TapeSubview") {}
    ~TapeSubviewController() override;

    void declareConnections(ui::InterfaceConnections& connections) override;
    void viewDidLoad() override;
    void updateController() override;
    void setValue(float value, app::OrvoControl* sender) override;

    // The owning screen; not owned (it owns this panel).
    void setTapeViewController(TapeViewController* tape) { tapeViewController_ = tape; }
    TapeViewController* tapeViewController() const { return tapeViewController_; }

    // Actions of the panel's buttons (and of the MIDI accessory's buttons).
    void record(ui::Control* sender = nullptr);
    void play(ui::Control* sender = nullptr);
    void cycle(ui::Control* sender = nullptr);
    void save(ui::Control* sender = nullptr);
    void media(ui::Control* sender = nullptr);
    void click(ui::Control* sender = nullptr);
    void wave(ui::Control* sender = nullptr);
    void midi(ui::Control* sender = nullptr);

    // Timer callbacks.
    void updateRecord();
    void updatePlayback();

    // RecViewListener
    void positionAt(int64_t frames) override;
    void loopChangedLeftRight(int64_t left, int64_t right) override;

    bool isRecording() const;
    bool inPlayback() const;
    bool inLoop() const;
    int64_t getPlaybackPos() const;
    int64_t getPlaybackEndPos() const;
    void stopRecording();
    void stopPlayback();
    // Writes the MIDI take (sequencer 0's current track) with the program and the click tempo to
    // recordMidiPath; whether it was written.
    bool saveMidiRecording();

    // For the media screen, which loads a MIDI file into sequencer 0.
    SeqTrack* currentSeqTrack() const { return currentSeqTrack_; }
    void setCurrentSeqTrack(SeqTrack* track) { currentSeqTrack_ = track; }
    const std::string& recordMidiPath() const { return recordMidiPath_; }
    void setRecordMidiPath(std::string path) { recordMidiPath_ = std::move(path); }
    int64_t leftMidiLoopFrame() const { return leftMidiLoopFrame_; }
    int64_t rightMidiLoopFrame() const { return rightMidiLoopFrame_; }
    void setLeftMidiLoopFrame(int64_t frame) { leftMidiLoopFrame_ = frame; }
    void setRightMidiLoopFrame(int64_t frame) { rightMidiLoopFrame_ = frame; }
    bool refreshRecView() const { return refreshRecView_; }
    void setRefreshRecView(bool refresh) { refreshRecView_ = refresh; }

    // State, for the screen and for tests.
    bool inMidiMode() const { return inMidiMode_; }
    const std::string& recordWavePath() const { return recordWavePath_; }
    int64_t leftWaveLoopFrame() const { return leftWaveLoopFrame_; }
    int64_t rightWaveLoopFrame() const { return rightWaveLoopFrame_; }
    int64_t playbackStartSamplePos() const { return playbackStartSamplePos_; }
    bool isWaitingToSave() const { return pendingSave_ != nullptr; }
    // Where the last Save put its copy ("" until one succeeded, or after a failed one).
    const std::string& lastSavedPath() const { return lastSavedPath_; }
    // The alert shown last (null before any).
    const ui::AlertViewPtr& lastAlert() const { return lastAlert_; }
    RecView* recView() const { return recView_.get(); }
    app::DigiButton* recButton() const { return recButton_.get(); }
    app::DigiButton* playButton() const { return playButton_.get(); }
    app::DigiButton* cycleButton() const { return cycleButton_.get(); }
    app::DigiButton* clickButton() const { return clickButton_.get(); }
    app::DigiButton* saveButton() const { return saveButton_.get(); }
    app::DigiButton* mediaButton() const { return mediaButton_.get(); }
    app::DigiButton* waveButton() const { return waveButton_.get(); }
    app::DigiButton* midiButton() const { return midiButton_.get(); }
    bool hasRecordTimer() const { return recordTimer_ != nullptr; }
    bool hasPlaybackTimer() const { return playbackTimer_ != nullptr; }
    double recordTimerInterval() const { return recordInterval_; }
    double playbackTimerInterval() const { return playbackInterval_; }

private:
    // A Save waiting for the host's background save to end.
    struct PendingSave {
        bool midi = false;
        bool sourceWritten = true;  // MIDI: the take's file was just written
        std::string source;
        std::string name;
    };

    app::MainViewController* main() const;
    AudioManager* host() const;
    AudioSequencer* sequencer(int32_t slot) const;
    // Part 0 of the current track, and the time of its first event (t0) and last event.
    SeqPart* currentPart() const;
    bool currentPartHasEvents() const;
    int64_t firstEventTime() const;
    int64_t lastEventTime() const;
    int64_t eventRaster() const;

    // Record: the MIDI take's set-up in a fresh sequencer 0; false (slots as before) when the
    // sequencer pools are used up.
    bool startMidiTake();
    void swapSequencerSlots();
    // The controller state of the current instrument, recorded at the start of a MIDI take.
    void resendControllerState();
    void setAudioLoop(int64_t left, int64_t right);
    void showAudioLoop();

    void startTimer(TimerPtr& timer, double interval, void (TapeSubviewController::*tick)());
    static void stopTimer(TimerPtr& timer);
    void watchBackgroundSave();
    void pollBackgroundSave();
    void finishSave();
    // The copy into the media folder: the file at source streamed, or, with source empty, the
    // take written from memory by write (given the temporary file's path).
    NewFileOutcome copyIntoMedia(const std::string& source, const std::string& name);
    NewFileOutcome writeIntoMedia(const std::string& name, const std::function<bool(const std::string&)>& write);
    bool writeMidiFile(const std::string& path);
    void setButtonsEnabled(bool enabled);
    void showAlert(const std::string& message);

    std::shared_ptr<app::DigiButton> recButton_, playButton_, cycleButton_, clickButton_, saveButton_, mediaButton_;
    std::shared_ptr<app::DigiButton> volLabel_, waveButton_, midiButton_;
    std::shared_ptr<RecView> recView_;

    TapeViewController* tapeViewController_ = nullptr;
    SeqTrack* currentSeqTrack_ = nullptr;
    TimerPtr recordTimer_;
    TimerPtr playbackTimer_;
    TimerPtr saveWatchTimer_;
    double recordInterval_ = 0.0;
    double playbackInterval_ = 0.0;
    std::string recordWavePath_;
    std::string recordMidiPath_;
    int64_t leftWaveLoopFrame_ = -1;
    int64_t rightWaveLoopFrame_ = -1;
    int64_t leftMidiLoopFrame_ = -1;
    int64_t rightMidiLoopFrame_ = -1;
    bool refreshRecView_ = false;
    bool inMidiMode_ = false;
    int64_t playbackStartSamplePos_ = 0;
    // The wave source is the last audio take (held in the host's buffer), not an imported file.
    bool waveSourceIsTake_ = false;
    // The host's background save of the last take runs: its failure is reported when it ends.
    bool watchingTakeSave_ = false;
    std::unique_ptr<PendingSave> pendingSave_;
    std::string lastSavedPath_;
    ui::AlertViewPtr lastAlert_;
};

}  // namespace orvo::library
