// The media library: listing, preview, loading into the recorder, renaming, deleting and the
// hosting of the sharing screens.
#include "library/MediaViewController.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/DigiButton.h"
#include "app/MainViewController.h"
#include "app/OrvoSynthAppDelegate.h"
#include "engine/core/Base64Coding.h"
#include "host/audio/AudioManager.h"
#include "host/rack/AudioRack.h"
#include "host/seq/AudioSequencer.h"
#include "library/ITunesPatchViewController.h"
#include "library/TapeSubviewController.h"
#include "library/TapeViewController.h"
#include "platform/audio/AudioFile.h"
#include "platform/base/DirListing.h"
#include "platform/base/Move.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/OrvoPaths.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"

namespace orvo::library {

namespace {

// Lists the media folder by probing each file, and previews, loads, renames, deletes or shares the
// selected one. Three sequencers keep the MIDI work apart from the recorder's: one measures
// lengths, one previews, and one loads a file and then trades places with the recorder's. A MIDI
// preview may lend its program to the current instrument; each way out of the preview must lead to
// restoreProgram. Alerts, sheets, timers and the web server call back later, so what they need is
// kept in members until then.
enum class Head { kMidi, kOther, kUnopenable, kShort };

// The first bytes of a regular file, read without ever waiting (a FIFO put in the file's place
// since the listing is refused, not waited on).
Head readHead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Head::kUnopenable;
    struct stat st {};
    // The check is made on the open descriptor and not on the path, so it holds for the very file
    // that is read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Head::kUnopenable;
    }
    char head[4] = {};
    ssize_t got = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until four are there. An
    // interrupted read is repeated; end of file or another error ends it.
    while (got < 4) {
        const ssize_t n = ::read(fd, head + got, static_cast<size_t>(4 - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    ::close(fd);
    // A file of three bytes, for example, ends here and is left out of the list.
    if (got < 4) return Head::kShort;
    return std::memcmp(head, MediaViewController::kMidiMagic, 4) == 0 ? Head::kMidi : Head::kOther;
}

float finiteOrZero(double seconds) { return std::isfinite(seconds) ? static_cast<float>(seconds) : 0.0f; }

}  // namespace

// The login listener, the server's request handler, and the timers all refer to this object, so
// they are taken down before the members go. stopWebServer runs while the server still exists,
// since it withdraws the published service as well.
MediaViewController::~MediaViewController() {
    if (auto* delegate = dynamic_cast<app::OrvoSynthAppDelegate*>(app::KVTApplicationDelegate::current()))
        delegate->setSharingLoginListener(nullptr);
    stopWebServer();
    webServer_.reset();
    stopAudioPreview();
    for (TimerPtr* t : {&playbackTimer_, &restoreTimer_})
        if (*t) (*t)->invalidate();
}

void MediaViewController::declareConnections(ui::InterfaceConnections& connections) {
    MediaListController::declareConnections(connections);
    connections.outlet("loadButton", loadButton_);
    connections.outlet("deleteButton", deleteButton_);
    connections.outlet("exportButton", exportButton_);
    connections.outlet("importButton", importButton_);
    connections.outlet("renameButton", renameButton_);
    connections.action("load", [this](ui::Control&) { load(); });
    connections.action("deleteFile", [this](ui::Control&) { deleteFile(); });
    connections.action("rename", [this](ui::Control&) { rename(); });
    connections.action("import", [this](ui::Control&) { importMedia(); });
    connections.action("export", [this](ui::Control&) { exportMedia(); });
}

void MediaViewController::viewDidLoad() {
    // Must come before the base's viewDidLoad, which calls loadFileList and through it
    // setInnerView. With the scroll view already noted as the inner view, that call returns at
    // once and does not apply a frame that has not been taken yet.
    if (scrollView_) {
        innerView_ = scrollView_;
        innerViewFrame_ = scrollView_->frame();
    }
    MediaListController::viewDidLoad();
    playImage_ = ui::Image::named("new_on.png");
    stopImage_ = ui::Image::named("new_off.png");
    setButtonTitle(loadButton_.get(), "Load");
    setButtonTitle(renameButton_.get(), "Rename");
    setButtonTitle(deleteButton_.get(), "Delete");
    setButtonTitle(importButton_.get(), "Import");
    setButtonTitle(exportButton_.get(), "Export");
    for (ui::Button* b : {loadButton_.get(), renameButton_.get(), deleteButton_.get(), importButton_.get(),
                          exportButton_.get(), sortButton_.get()})
        if (auto* digi = dynamic_cast<app::DigiButton*>(b)) digi->setCentered(true);
    setPlayButtonPlaying(false);
    trackSelectionList_.reserve(10);
    // The application's sharing client, and its sign-ins resume here.
    if (auto* delegate = dynamic_cast<app::OrvoSynthAppDelegate*>(app::KVTApplicationDelegate::current());
        delegate != nullptr && sharingClient_ == nullptr) {
        sharingClient_ = delegate->soundCloudAPIMaster();
        delegate->setSharingLoginListener(this);
    }
    updateController();
}

// The base reads the list again, which also brings the scroll view back as the inner view if a
// sharing screen was showing.
void MediaViewController::updateController() {
    MediaListController::updateController();
    if (soundCloudUploadViewController_ && soundCloudUploadViewController_->isViewLoaded())
        soundCloudUploadViewController_->removeViewFromSuperview();
}

// Null when the main controller is missing or of another class; the callers test for it and mostly
// do nothing then.
app::MainViewController* MediaViewController::mainScreen() const {
    return dynamic_cast<app::MainViewController*>(mainViewController());
}

std::string MediaViewController::mediaDir() const {
    const app::MainViewController* main = mainScreen();
    return main != nullptr ? main->mediaDir() : std::string();
}

std::optional<std::string> MediaViewController::getSelectedPath() const {
    const std::optional<std::string> name = getSelectedName();
    if (!name) return std::nullopt;
    return mediaDir() + "/" + *name;
}

void MediaViewController::presentAlert(const std::shared_ptr<ui::AlertView>& alert) {
    // Before the view is loaded, or while it is in no window, the alert is shown without one.
    ui::Window* window = isViewLoaded() ? view()->window() : nullptr;
    if (window != nullptr)
        alert->showIn(*window);
    else
        alert->show();
}

void MediaViewController::showAlert(const std::string& message) {
    OrvoLog("Alert \"%s\": %s", kAlertTitle, message.c_str());
    // The member holds the alert after this method returns; a later message replaces it.
    alert_ = ui::AlertView::make(kAlertTitle, message, "OK");
    presentAlert(alert_);
}

void MediaViewController::setEditButtonsEnabled(bool enabled) {
    for (ui::Button* b : {loadButton_.get(), playButton_.get(), deleteButton_.get(), exportButton_.get(),
                          importButton_.get(), renameButton_.get(), sortButton_.get()})
        if (b != nullptr) b->setEnabled(enabled);
}

// Swaps what fills the list's area: the old view leaves its parent and the new one takes the frame
// the scroll view had at loading. A null view or the one already shown changes nothing, not even
// the buttons.
void MediaViewController::setInnerView(const std::shared_ptr<ui::View>& view) {
    if (!view || view == innerView_) return;
    if (innerView_) innerView_->removeFromSuperview();
    innerView_ = view;
    view->setFrame(innerViewFrame_);
    if (isViewLoaded()) this->view()->addSubview(view);
    // The buttons act on the selected row, so they work just while the list itself is showing.
    setEditButtonsEnabled(view == scrollView_);
}

// ---- the list

MediaListItemPtr MediaViewController::probeFile(const std::string& dir, const std::string& name,
                                                MediaListItem::Date date) {
    const std::string path = dir + "/" + name;
    switch (readHead(path)) {
        case Head::kUnopenable: OrvoLog("Error opening file %s", name.c_str()); return nullptr;
        case Head::kShort: OrvoLog("Error reading file %s", name.c_str()); return nullptr;
        case Head::kMidi: {
            AudioSequencer* seq = rack() != nullptr ? rack()->getSequencer(kListSequencer) : nullptr;
            app::MainViewController* main = mainScreen();
            if (seq == nullptr || main == nullptr) return nullptr;
            // Clears what an earlier probe may have left, so that the last event's position
            // belongs to this file alone.
            seq->deleteAllTracks();
            std::string instrumentName;
            std::optional<std::string> coding;
            float bpm = 0.0f;
            if (seq->loadMidiFile(path, &instrumentName, &coding, &bpm) == nullptr) {
                OrvoLog("Error opening midi file %s", name.c_str());
                return nullptr;
            }
            // The position counts samples: 441000 at a rate of 44100 gives 10 seconds. A rate of 0
            // gives infinity or NaN, which becomes 0.
            const float secs = finiteOrZero(static_cast<double>(seq->seqGetLastEventPos()) /
                                            static_cast<double>(main->audioManager().getSampleRate()));
            // The events go back to the pool the recorder records into.
            seq->deleteAllTracks();
            return std::make_shared<MediaListItem>(name, date, secs, kMidiType);
        }
        case Head::kOther: break;
    }
    std::string error;
    const std::optional<AudioFileInfo> info = probeAudioFile(path, &error);
    // A rate of 0 or less is refused before the division below; the file then gets no row.
    if (!info || info->sampleRate <= 0) {
        OrvoLog("Error opening audio file %s: %s", name.c_str(), error.c_str());
        return nullptr;
    }
    const float secs = finiteOrZero(static_cast<double>(info->frames) / static_cast<double>(info->sampleRate));
    return std::make_shared<MediaListItem>(name, date, secs, kAudioType);
}

void MediaViewController::loadFileList() {
    // Remembered by name, and before the vector is cleared: getSelectedName looks the index up in
    // fileList_, and the file may get another index in the new list.
    const std::optional<std::string> selected = listView_ ? getSelectedName() : std::nullopt;
    fileList_.clear();
    const std::string dir = mediaDir();
    if (!dir.empty()) {
        for (const FileEntry& entry : listRegularFiles(dir)) {
            if (ITunesPatchViewController::isPatchFileName(entry.name)) continue;
            // A file that cannot be probed gives null and is skipped, so one bad file does not
            // stop the listing.
            if (MediaListItemPtr item = probeFile(dir, entry.name, entry.modified)) fileList_.push_back(std::move(item));
        }
    }
    // Runs even without a list view, because the web server's file methods read fileList_ too.
    sortList();
    if (!listView_) return;
    listView_->updateList();
    if (scrollView_) {
        setInnerView(scrollView_);
        // The size is read after updateList, once the list view has taken in the new rows.
        scrollView_->setContentSize(listView_->frame().size);
    }
    // If the file is gone, the name is not found and selectName follows its rule for unknown
    // names.
    if (selected) MediaListController::selectName(*selected);
}

// ---- preview

void MediaViewController::stopAudioPreview() {
    // player_ also tells play whether an audio preview is on, so a second call has nothing to do.
    if (!player_) return;
    // Off the render thread first; only then may the player go.
    if (previewHost_ != nullptr) previewHost_->setPreviewPlayer(nullptr);
    previewHost_ = nullptr;
    player_->stop();
    player_.reset();
}

void MediaViewController::audioPlayerDidFinishPlaying(bool) {
    stopAudioPreview();
    setPlayButtonPlaying(false);
}

// Puts the program stored in a MIDI file on the current instrument for the length of the preview.
// It changes nothing if the file has no program, the text does not decode, or the rack refuses it.
void MediaViewController::lendProgram(const std::optional<std::string>& compressed) {
    app::MainViewController* main = mainScreen();
    if (!compressed || main == nullptr || rack() == nullptr) return;
    const std::optional<std::string> coding = uncompressStrFromBase64(*compressed);
    if (!coding) return;
    const int32_t inst = main->currentInstrument();
    // The instrument's own program is taken once: a program lent already is never kept as its own.
    const std::string own = rack()->getCoding(inst);
    const std::string kept = rack()->getKeptEditsCoding(inst);
    if (!rack()->setProgramCoding(*coding, inst)) return;
    // Filled at the first lending only. If a second file lends its program before a restore, the
    // members still hold the user's program and not the first file's.
    if (!currentCoding_) {
        currentCoding_ = own;
        keptCoding_ = kept;
    }
    main->selectProgram(-1, inst);
}

// Undoes lendProgram and may be called at any time: with nothing lent, it only cancels a waiting
// timer. Clearing the two members at the end marks the instrument as its own again.
void MediaViewController::restoreProgram() {
    if (restoreTimer_) {
        // Cancelled first, so that a delayed restore cannot fire later and take away a program
        // lent in the meantime.
        restoreTimer_->invalidate();
        restoreTimer_.reset();
    }
    app::MainViewController* main = mainScreen();
    if (!currentCoding_ || main == nullptr || rack() == nullptr) return;
    const int32_t inst = main->currentInstrument();
    rack()->setProgramCoding(*currentCoding_, inst);
    main->selectProgram(-1, inst);
    // selectProgram(-1) plays the kept edits, so the compare copy goes back after it.
    if (keptCoding_) rack()->setKeptEditsCoding(*keptCoding_, inst);
    currentCoding_.reset();
    keptCoding_.reset();
}

// Works as a switch: a running audio or MIDI preview is stopped and the method returns; otherwise
// the selected file starts. At most one of the two kinds is started per call.
void MediaViewController::play() {
    app::MainViewController* main = mainScreen();
    if (main == nullptr || rack() == nullptr) return;
    if (player_) {
        stopAudioPreview();
        setPlayButtonPlaying(false);
        return;
    }
    AudioSequencer* preview = rack()->getSequencer(kPreviewSequencer);
    if (preview != nullptr && preview->seqInPlay()) {
        preview->seqStop();
        // Without this the end-of-preview timer would still fire and call updatePlayback, which
        // restores the program without waiting for the fade.
        if (playbackTimer_) playbackTimer_->invalidate();
        playbackTimer_.reset();
        setPlayButtonPlaying(false);
        // The notes still sounding fade with the lent program; then the own one comes back.
        if (currentCoding_ && !restoreTimer_)
            restoreTimer_ = main->runLoop().scheduleTimer(kRestoreDelaySeconds, false, [this](Timer&) {
                restoreTimer_.reset();
                restoreProgram();
            });
        return;
    }
    // Ends a restore still waiting from the last stop, so the new preview starts from the user's
    // own program.
    restoreProgram();
    const MediaListItemPtr item = getSelectedItem();
    const std::optional<std::string> path = getSelectedPath();
    if (!item || !path) return;
    if (item->type() == kAudioType) {
        auto player = std::make_unique<AudioFilePlayer>(main->runLoop());
        // The player is a local until it has opened and started, so a failure drops it and leaves
        // player_ empty.
        if (!player->open(*path) || !player->play()) {
            showAlert(item->name() + " cannot be played: " + player->error() + ".");
            return;
        }
        player->setDidFinish([this](bool ok) { audioPlayerDidFinishPlaying(ok); });
        // Ownership moves to the member before the audio manager gets the raw pointer.
        // previewHost_ is kept so that stopAudioPreview can take that pointer back.
        player_ = std::move(player);
        previewHost_ = &main->audioManager();
        previewHost_->setPreviewPlayer(player_.get());
        setPlayButtonPlaying(true);
        return;
    }
    if (preview == nullptr) return;
    // The preview sequencer is emptied, as the track count below decides whether a choice is
    // offered.
    preview->deleteAllTracks();
    std::string instrumentName;
    std::optional<std::string> coding;
    float bpm = 0.0f;
    SeqTrack* track = preview->loadMidiFile(*path, &instrumentName, &coding, &bpm);
    if (track == nullptr) {
        showAlert(item->name() + " cannot be played: it is no MIDI file OrvoSynth reads.");
        return;
    }
    // Comes before the track starts, so that its first notes already sound with the file's
    // program.
    lendProgram(coding);
    // A single track plays straight away; with several, the sheet's handler calls playTrack later.
    if (preview->getCountTracks() == 1) {
        playTrack(track);
    } else {
        showTrackSheet(TrackAction::kPlay, kPreviewSequencer);
    }
    // Nothing plays (no track with events, or the sheet waits): the own program stays until a
    // track starts.
    if (!preview->seqInPlay() && !trackActionSheet_) restoreProgram();
}

// Starts one track of the preview sequencer, either straight from play or after a choice in the
// sheet. The program has been lent by then.
void MediaViewController::playTrack(SeqTrack* track) {
    app::MainViewController* main = mainScreen();
    AudioSequencer* preview = rack() != nullptr ? rack()->getSequencer(kPreviewSequencer) : nullptr;
    if (main == nullptr || preview == nullptr || track == nullptr) return;
    AudioSequencer::setTrackPerformer(track, rack()->getPerformer(main->getPerformerIdxForSequencer(true)));
    SeqPart* part = AudioSequencer::getPart(track, 0);
    SeqEvent* first = AudioSequencer::getFirstEvent(part);
    // No timer is set for an empty track, so the program has to be given back here.
    if (part == nullptr || first == nullptr) {
        restoreProgram();
        return;
    }
    // Playing starts at the first event, which skips silence at the track's beginning.
    const int64_t start = AudioSequencer::getEventSampleTime(first);
    const int64_t end = AudioSequencer::getEventSampleTime(AudioSequencer::getLastEvent(part));
    preview->soloTrack(track);
    preview->seqSetPos(start);
    preview->seqStart();
    setPlayButtonPlaying(true);
    // With events from sample 44100 to 132300 at a rate of 44100, this gives 2 seconds plus the
    // tail. An end before the start counts as 0.
    const double seconds =
        static_cast<double>(std::max<int64_t>(end - start, 0)) / main->audioManager().getSampleRate() +
        kPreviewTailSeconds;
    // A timer of an earlier track would otherwise end this one too soon.
    if (playbackTimer_) playbackTimer_->invalidate();
    playbackTimer_ = main->runLoop().scheduleTimer(seconds, false, [this](Timer&) { updatePlayback(); });
}

// Ends a MIDI preview at once: the timer calls it when the track is over, and load calls it to
// break a preview off. Unlike a stop by the button, it restores the program without a delay.
void MediaViewController::updatePlayback() {
    if (playbackTimer_) playbackTimer_->invalidate();
    playbackTimer_.reset();
    if (AudioSequencer* preview = rack() != nullptr ? rack()->getSequencer(kPreviewSequencer) : nullptr)
        preview->seqStop();
    setPlayButtonPlaying(false);
    restoreProgram();
}

// ---- the track sheet

std::string MediaViewController::displayText(std::string_view text, size_t maxChars) {
    // Grows by whole characters, so the cut at maxChars cannot split a sequence.
    std::string out;
    size_t chars = 0;
    size_t i = 0;
    while (i < text.size() && chars < maxChars) {
        // The lead byte gives the length and the smallest code point that needs that length; min
        // is what reveals overlong forms. A stray continuation byte matches no case and leaves len
        // at 0.
        const auto b = static_cast<unsigned char>(text[i]);
        size_t len = 0;
        uint32_t min = 0;
        if (b < 0x80) len = 1;
        else if ((b & 0xE0) == 0xC0) len = 2, min = 0x80;
        else if ((b & 0xF0) == 0xE0) len = 3, min = 0x800;
        else if ((b & 0xF8) == 0xF0) len = 4, min = 0x10000;
        // Tested before the loop below, which would otherwise read past the end of a sequence cut
        // short.
        bool ok = len != 0 && i + len <= text.size();
        // The mask keeps the lead byte's payload: for C3 A9, C3 & 1F is 3, and the loop makes (3
        // << 6) | 29 = E9, all in hex.
        uint32_t cp = len == 1 ? b : (len != 0 ? b & (0x7Fu >> len) : 0);
        for (size_t k = 1; ok && k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if (ok && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok && cp < 0x20) ok = false;  // control characters do not belong in a title
        if (ok) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // One byte is skipped, not the whole assumed sequence, so a valid character right
            // after a broken lead byte is still found. The bytes C3 41 give the replacement and
            // then "A".
            ++i;
        }
        ++chars;
    }
    return out;
}

// A name "Lead" and an instrument "Organ" give "Lead (Organ)"; with neither, index 0 gives "Track
// 1". The limit applies to the joined text, so a long name can push the instrument out.
std::string MediaViewController::trackTitle(const char* name, const char* instrument, int32_t index) {
    const bool hasName = name != nullptr && *name != '\0';
    const bool hasInstrument = instrument != nullptr && *instrument != '\0';
    std::string title;
    if (hasName && hasInstrument)
        title = std::string(name) + " (" + instrument + ")";
    else if (hasName)
        title = name;
    else if (hasInstrument)
        title = instrument;
    else
        return "Track " + std::to_string(index + 1);
    return displayText(title, kMaxTrackTitleChars);
}

// Offers the tracks that have events. The action and the sequencer's index are stored for
// actionSheetDidDismiss, which runs when the user has chosen.
void MediaViewController::showTrackSheet(TrackAction action, int32_t seqIdx) {
    AudioSequencer* seq = rack() != nullptr ? rack()->getSequencer(seqIdx) : nullptr;
    // The old choice is dropped even if no new sheet follows, as play takes an empty
    // trackActionSheet_ to mean that nothing waits.
    trackSelectionList_.clear();
    trackActionSheet_.reset();
    if (seq == nullptr) return;
    trackAction_ = action;
    trackSelectionSeqIdx_ = seqIdx;
    auto sheet = ui::ActionSheet::make("Select Track from MIDI File");
    for (int32_t i = 0; i < seq->getCountTracks(); ++i) {
        SeqTrack* track = seq->getTrack(i);
        if (!AudioSequencer::hasEvents(track)) continue;
        // Button numbers and track numbers differ once a track is skipped: with events in tracks
        // 0, 2 and 3, button 1 stands for track 2.
        trackSelectionList_.push_back(i);
        sheet->addButton(
            trackTitle(AudioSequencer::getTrackName(track), AudioSequencer::getInstrumentName(track), i));
    }
    if (trackSelectionList_.empty()) return;
    sheet->setDismissedHandler([this](ui::ActionSheet& s, int index) { actionSheetDidDismiss(s, index); });
    // Set before the sheet is shown, because the handler recognises the sheet by comparing it with
    // this member.
    trackActionSheet_ = sheet;
    app::MainViewController* main = mainScreen();
    ui::View& in = main != nullptr && main->isViewLoaded() ? *main->view() : *view();
    if (!sheet->showInView(in)) trackActionSheet_.reset();
}

void MediaViewController::performTrackAction(TrackAction action, SeqTrack* track) {
    if (action == TrackAction::kPlay)
        playTrack(track);
    else
        loadTrack(track);
}

// The shared end of the sheets: the exchange sheets are tried first, then the delete and track
// sheets are told apart by address. A sheet that matches none of them is ignored.
void MediaViewController::actionSheetDidDismiss(ui::ActionSheet& sheet, int buttonIndex) {
    if (exchangeSheetDidDismiss(sheet, buttonIndex)) return;
    if (&sheet == deleteActionSheet_.get()) {
        if (buttonIndex == kDeleteButton && !deleteName_.empty()) {
            const std::string path = mediaDir() + "/" + deleteName_;
            // unlink: a folder put in the file's place meanwhile stays.
            if (::unlink(path.c_str()) != 0) {
                // Copied at once, since the calls that follow may change errno.
                const std::string why = std::strerror(errno);
                OrvoLog("%s can not be removed because:%s", path.c_str(), why.c_str());
                showAlert(deleteName_ + " cannot be deleted: " + why + ".");
            }
            // Read again after a failure too, so the list shows what the folder really holds.
            loadFileList();
        }
        deleteActionSheet_.reset();
        return;
    }
    if (&sheet != trackActionSheet_.get()) return;
    // Keeps the sheet alive while its own handler runs, although the member is cleared before the
    // action starts.
    const std::shared_ptr<ui::ActionSheet> keep = trackActionSheet_;
    trackActionSheet_.reset();
    // The track is looked up by number again and not kept as a pointer while the sheet was open.
    // Cancel or an index out of range leaves it null.
    AudioSequencer* seq = rack() != nullptr ? rack()->getSequencer(trackSelectionSeqIdx_) : nullptr;
    SeqTrack* track = nullptr;
    if (seq != nullptr && buttonIndex >= 0 && static_cast<size_t>(buttonIndex) < trackSelectionList_.size())
        track = seq->getTrack(trackSelectionList_[static_cast<size_t>(buttonIndex)]);
    if (track != nullptr) {
        performTrackAction(trackAction_, track);
    } else if (trackAction_ == TrackAction::kPlay) {
        restoreProgram();  // dismissed without a choice: nothing plays
    }
}

// ---- into the recorder

void MediaViewController::endTapeActivity() {
    app::MainViewController* main = mainScreen();
    auto* tape = main != nullptr ? dynamic_cast<TapeViewController*>(main->screen(app::Screen::Tape)) : nullptr;
    TapeSubviewController* panel = tape != nullptr ? tape->tapeSubviewController() : nullptr;
    if (panel == nullptr) return;
    if (panel->isRecording()) panel->stopRecording();
    if (panel->inPlayback()) panel->stopPlayback();
}

void MediaViewController::load() {
    AudioSequencer* preview = rack() != nullptr ? rack()->getSequencer(kPreviewSequencer) : nullptr;
    // A preview is ended first, as a lent program must not be taken for the user's own.
    if (playbackTimer_ || (preview != nullptr && preview->seqInPlay())) updatePlayback();
    // Also covers a preview stopped moments ago whose restore still waits. Left for later, that
    // restore would overwrite the program loadMidiFile is about to set.
    restoreProgram();
    const MediaListItemPtr item = getSelectedItem();
    const std::optional<std::string> path = getSelectedPath();
    app::MainViewController* main = mainScreen();
    if (!item || !path || main == nullptr) return;
    endTapeActivity();
    if (item->type() == kMidiType) {
        loadMidiFile(*path);
        return;
    }
    if (!main->audioManager().loadFile(*path)) {
        showAlert(item->name() + " cannot be loaded into the recorder.");
        return;
    }
    main->showTapeView(nullptr);
    auto* tape = dynamic_cast<TapeViewController*>(main->screen(app::Screen::Tape));
    // Switches the panel to the audio side; loadTrack does the same for MIDI with midi().
    if (tape != nullptr && tape->tapeSubviewController() != nullptr) tape->tapeSubviewController()->wave();
}

// Reads the file into the spare sequencer, so the recorder's tracks are untouched if the file
// cannot be read. Unlike a preview, the file's program is set without noting the old one, and it
// stays.
void MediaViewController::loadMidiFile(const std::string& path) {
    app::MainViewController* main = mainScreen();
    AudioSequencer* seq = rack() != nullptr ? rack()->getSequencer(kLoadSequencer) : nullptr;
    if (main == nullptr || seq == nullptr) return;
    seq->deleteAllTracks();
    std::string instrumentName;
    std::optional<std::string> coding;
    float bpm = 0.0f;
    SeqTrack* track = seq->loadMidiFile(path, &instrumentName, &coding, &bpm);
    if (coding) {
        if (const std::optional<std::string> text = uncompressStrFromBase64(*coding)) {
            const int32_t inst = main->currentInstrument();
            if (rack()->setProgramCoding(*text, inst)) main->selectProgram(-1, inst);
        }
    }
    if (track == nullptr) {
        showAlert(path.substr(path.rfind('/') + 1) + " cannot be loaded: it is no MIDI file OrvoSynth reads.");
        return;
    }
    // The two sequencers trade places, so no events are copied. The recorder's former one becomes
    // the spare and keeps its tracks until the next load clears it.
    AudioSequencer* recorder = rack()->getSequencer(kRecorderSequencer);
    rack()->setSequencer(seq, kRecorderSequencer);
    rack()->setSequencer(recorder, kLoadSequencer);
    // From here on the tracks are reached through the recorder's index, since the loaded sequencer
    // now sits there.
    if (seq->getCountTracks() == 1)
        loadTrack(track);
    else
        showTrackSheet(TrackAction::kLoad, kRecorderSequencer);
}

// Hands a track of the recorder's sequencer to the tape panel and opens the recorder on its MIDI
// side. It is called directly for a single track, or from the sheet.
void MediaViewController::loadTrack(SeqTrack* track) {
    app::MainViewController* main = mainScreen();
    AudioSequencer* seq = rack() != nullptr ? rack()->getSequencer(kRecorderSequencer) : nullptr;
    if (main == nullptr || seq == nullptr || track == nullptr) return;
    AudioSequencer::setTrackPerformer(track, rack()->getPerformer(main->getPerformerIdxForSequencer(false)));
    auto* tape = dynamic_cast<TapeViewController*>(main->screen(app::Screen::Tape));
    if (tape == nullptr) return;
    tape->view();  // the tape panel is made with the recorder's view
    TapeSubviewController* panel = tape->tapeSubviewController();
    if (panel == nullptr) return;
    panel->setRefreshRecView(true);
    // The panel's loop marks follow the cycle of the newly loaded sequencer, not that of the one
    // it replaced.
    panel->setLeftMidiLoopFrame(seq->getCycleLeft());
    panel->setRightMidiLoopFrame(seq->getCycleRight());
    panel->setCurrentSeqTrack(track);
    panel->setRecordMidiPath({});
    main->showTapeView(nullptr);
    panel->midi();
}

// ---- rename and delete

void MediaViewController::rename() {
    const std::optional<std::string> name = getSelectedName();
    if (!name || !listView_) return;
    // Kept for the whole edit, because the field's text changes while the file still has this
    // name.
    oldName_ = *name;
    // Keeps the other actions, such as sorting or deleting, from changing the rows during the
    // edit; both text field methods enable the buttons again.
    setEditButtonsEnabled(false);
    selectNameTop(oldName_);
    listView_->setSelectedEditable(this);
}

bool MediaViewController::textFieldShouldReturn(ui::TextField& field) {
    setEditButtonsEnabled(true);
    // Stays the old name unless the move succeeds, so the row selected at the end always names the
    // file as it is on disk.
    std::string name = oldName_;
    if (field.text() != oldName_) {
        std::string why;
        const std::optional<std::string> newName =
            ITunesPatchViewController::renamedFileName(field.text(), oldName_, why, true);
        if (!newName) {
            showAlert(oldName_ + " keeps its name: " + why + ".");
        } else if (*newName != oldName_) {
            if (const std::optional<std::string> failure =
                    ITunesPatchViewController::moveRenamed(mediaDir(), oldName_, *newName))
                showAlert(*failure);
            else
                name = *newName;
        }
    }
    if (listView_) listView_->finishEditSelected();
    MediaListController::selectName(name);
    return false;
}

// Enables the buttons here as well, for an edit that ends without the return key.
void MediaViewController::textFieldDidEndEditing(ui::TextField&) {
    setEditButtonsEnabled(true);
    loadFileList();
}

// Only asks; the file is removed in actionSheetDidDismiss. The name is stored now, so a change of
// selection while the question is open does not change which file is meant.
void MediaViewController::deleteFile() {
    const std::optional<std::string> name = getSelectedName();
    if (!name) return;
    deleteName_ = *name;
    deleteActionSheet_ = ui::ActionSheet::make("Do you really want to delete " + *name + " ?", "Cancel", "Delete");
    deleteActionSheet_->setDismissedHandler(
        [this](ui::ActionSheet& sheet, int buttonIndex) { actionSheetDidDismiss(sheet, buttonIndex); });
    app::MainViewController* main = mainScreen();
    ui::View& in = main != nullptr && main->isViewLoaded() ? *main->view() : *view();
    if (!deleteActionSheet_->showInView(in)) deleteActionSheet_.reset();
}

// ---- the sharing screens

void MediaViewController::showSharingScreen(SharingAction action) {
    if (sharingClient_ == nullptr || !sharingClient_->isSignedIn()) {
        // The sign-in's outcome comes back as continueAfterSoundCloudLogin.
        soundCloudSelector_ = action;
        if (sharingClient_ != nullptr) sharingClient_->checkSignIn();
        return;
    }
    const bool upload = action == SharingAction::kExport;
    // A reference to the member, so a screen made below is kept and used again the next time.
    std::shared_ptr<app::BaseViewController>& screen = upload ? soundCloudUploadViewController_ : importViewController_;
    if (!screen) screen = makeSharingScreen(action);
    if (!screen) return;
    screen->updateController();
    setInnerView(screen->view());
}

// A maker that has been set replaces the built-in way entirely; otherwise the main controller
// builds the screen, with the "-iPad" interface on tablets.
std::shared_ptr<app::BaseViewController> MediaViewController::makeSharingScreen(SharingAction action) {
    if (sharingScreenMaker_) return sharingScreenMaker_(action);
    app::MainViewController* main = mainScreen();
    if (main == nullptr) return nullptr;
    const bool upload = action == SharingAction::kExport;
    const std::string base = upload ? "SoundCloudUploadView" : "SoundCloudImportView";
    return main->makeScreen(upload ? "SoundCloudUploadViewController" : "SoundCloudImportViewController",
                            ui::isTablet() ? base + "-iPad" : base);
}

void MediaViewController::importSoundCloud() { showSharingScreen(SharingAction::kImport); }

void MediaViewController::exportSoundCloud() { showSharingScreen(SharingAction::kExport); }

void MediaViewController::continueAfterSoundCloudLogin() {
    const std::optional<SharingAction> waiting = soundCloudSelector_;
    // Cleared before the screen is opened, so each request is answered once. A sign-in that failed
    // drops it, and showSharingScreen may store a new one.
    soundCloudSelector_.reset();
    if (waiting && sharingClient_ != nullptr && sharingClient_->isSignedIn()) showSharingScreen(*waiting);
}

// ---- the Wi-Fi dialog and the "/files" resource's delegate

std::string MediaViewController::webDocumentRoot() {
    for (const std::string& folder : ui::imageFolders()) {
        const std::string candidate = folder + "/" + kDocrootFolder;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return candidate;
    }
    return {};
}

uint16_t MediaViewController::webServerPortSetting() const {
    const app::MainViewController* main = mainScreen();
    const std::optional<PlistValue> value = main != nullptr ? main->defaults().get(kWebServerPortKey) : std::nullopt;
    if (!value) return kDefaultWebServerPort;
    const std::optional<double> number = value->toNumber();
    // Written as a negated range so that NaN is refused as well. 8080 passes, while 8080.5, -1 and
    // 70000 fall back to the default.
    if (!number || !(*number >= 0.0 && *number <= 65535.0) || std::trunc(*number) != *number) {
        OrvoLog("%s is no port; %d is used", kWebServerPortKey, kDefaultWebServerPort);
        return kDefaultWebServerPort;
    }
    return static_cast<uint16_t>(*number);
}

// Builds the server once but does not start it. Later calls keep the first configuration, so a
// port changed in the settings meanwhile has no effect on it.
bool MediaViewController::ensureWebServer() {
    if (webServer_) return true;
    app::MainViewController* main = mainScreen();
    if (main == nullptr) return false;
    HttpServerConfig config;
    config.port = webServerPortSetting();
    config.docroot = webDocumentRoot();
    config.uploadParent = main->privateDir() + "/" + kUploadFolder;
    if (webServerConfigurer_) webServerConfigurer_(config);
    // Copied after the configurer has run, as isOwnUpload must compare with the folder the server
    // really uses.
    uploadParent_ = config.uploadParent;
    webServer_ = std::make_unique<HttpServer>(main->runLoop(), config, [this](const HttpRequest& request) {
        return routeToFileResource(request, this);
    });
    return true;
}

// Opens the file exchange by browser: it picks an address, starts the server, publishes the
// service and shows the dialog. The server runs as long as the dialog is there.
void MediaViewController::showWiFi() {
    if (webAlertView_ && webAlertView_->isVisible()) return;  // the dialog is open already
    // Forgets an upload of an earlier session, so webAlertDone reacts only to files received from
    // now on.
    lastUploadedName_.reset();
    const std::optional<InterfaceRecord> address =
        chooseAddress(interfaceLister_ ? interfaceLister_() : listInterfaces());
    if (!address) {
        alert_ = ui::AlertView::make(kWifiAlertTitle, kWifiNotReachable, "Ok");
        presentAlert(alert_);
        return;
    }
    if (!ensureWebServer()) return;
    std::string error;
    if (!webServer_->start(error)) {
        OrvoLog("Error starting HTTP Server: %s", error.c_str());
        return;
    }
    if (!publisher_) publisher_ = makeAvahiPublisher(mainScreen()->runLoop());
    // Comes after the start and asks the server itself for its port, so the service and the dialog
    // name the same one.
    publisher_->publish(kServiceName, kServiceType, webServer_->port());
    webAlertView_ = ui::AlertView::make(kWebAlertTitle,
                                        "Connect via Wi-Fi and open http://" + address->address + ":" +
                                            std::to_string(webServer_->port()) + " in your browser!",
                                        "Done");
    // However the alert leaves (its button, or the system taking it away), the server stops.
    webAlertView_->setDismissedHandler([this](ui::AlertView& alert, int) {
        if (&alert == webAlertView_.get()) webAlertDone();
    });
    presentAlert(webAlertView_);
}

void MediaViewController::webAlertDone() {
    stopWebServer();
    // Holds the alert while its handler is still running, as the member is cleared on the next
    // line.
    const std::shared_ptr<ui::AlertView> keep = webAlertView_;
    webAlertView_.reset();
    if (!lastUploadedName_) return;
    loadFileList();
    // Selects the last file received, so the user finds the new row after closing the dialog.
    MediaListController::selectName(*lastUploadedName_);
    lastUploadedName_.reset();
}

void MediaViewController::stopWebServer() {
    // A server that is not running returns here, which lets the dialog, the application's end and
    // the destructor all call this without checking.
    if (!webServer_ || !webServer_->isRunning()) return;
    webServer_->stop();
    if (publisher_) publisher_->withdraw();
}

void MediaViewController::applicationWillTerminate() { stopWebServer(); }

int32_t MediaViewController::numberOfFiles() { return static_cast<int32_t>(fileList_.size()); }

std::string MediaViewController::fileNameAtIndex(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= fileList_.size()) return {};
    return fileList_[static_cast<size_t>(index)]->name();
}

// A path is given only for a name in the current list; a name with a folder part, such as "../x",
// matches no row.
std::optional<std::string> MediaViewController::filePathForFileName(const std::string& name) {
    for (const MediaListItemPtr& item : fileList_)
        if (item->name() == name) return mediaDir() + "/" + name;
    return std::nullopt;
}

// Accepts a regular file that lies below the server's upload folder. lstat does not follow a link,
// so a link in the file's place is refused.
bool MediaViewController::isOwnUpload(const std::string& path) const {
    struct stat st {};
    if (uploadParent_.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char parent[PATH_MAX] = {};
    char real[PATH_MAX] = {};
    if (::realpath(uploadParent_.c_str(), parent) == nullptr || ::realpath(path.c_str(), real) == nullptr) return false;
    // The slash at the end keeps a neighbour out: "/up2/a" begins with "/up" but not with "/up/".
    const std::string inside = std::string(parent) + "/";
    return std::strncmp(real, inside.c_str(), inside.size()) == 0;
}

// Moves a received file into the media folder under a free name and lists it at once. The outcome
// tells the server whether it was stored, failed, or found no room.
UploadOutcome MediaViewController::newFileDidUpload(const std::string& name, const std::string& tempPath) {
    OrvoLog("File %s did upload", name.c_str());
    const std::optional<std::string> safeName = OrvoSafeFileName(name);
    const std::string dir = mediaDir();
    if (!safeName || dir.empty() || !isOwnUpload(tempPath)) {
        OrvoLog("Copy uploaded file failes with error %s", "not an upload of this server");
        return UploadOutcome::kFailed;
    }
    // The free name is only looked for; a file made there meanwhile is never replaced, the
    // next free name is taken instead.
    for (uint32_t k = 0; k < kOrvoMaxUniqueNameTries; ++k) {
        const std::string target = OrvoUniquePath(dir, *safeName);
        const MoveOutcome outcome = moveWithoutReplacing(tempPath, target);
        // Only a name taken in the meantime leads to another try; other failures end the loop at
        // once. The limit keeps it from running for ever.
        if (outcome.result == MoveResult::TargetExists) continue;
        if (outcome.result == MoveResult::Failed) {
            OrvoLog("Copy uploaded file failes with error %s", outcome.description().c_str());
            // No space left, a used-up quota and a file too large for the file system are all
            // reported as full storage.
            const bool full = outcome.error == ENOSPC || outcome.error == EDQUOT || outcome.error == EFBIG;
            return full ? UploadOutcome::kStorageFull : UploadOutcome::kFailed;
        }
        // Cuts off the folder and its slash: with "/media" and "/media/a.wav", the text from
        // position 7 is "a.wav". The free name can differ from the one sent, and webAlertDone
        // needs the real one.
        lastUploadedName_ = target.substr(dir.size() + 1);
        loadFileList();
        return UploadOutcome::kStored;
    }
    OrvoLog("Copy uploaded file failes with error %s", "no free name");
    return UploadOutcome::kFailed;
}

}  // namespace orvo::library
