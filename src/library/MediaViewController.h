// The media library: the audio files and Standard MIDI Files directly in the media folder,
// previewed, loaded into the recorder, renamed and deleted; it also hosts the sharing screens.
//
// How it works: the list holds regular files only, opened without waiting (a FIFO or a device
// is never listed). A file that starts with "MThd" is measured in the rack's scratch sequencer
// 2, whose tracks are deleted again so their events return to the shared pool; any other file
// is probed by the audio file decoder. An audio preview plays through the host's own output
// (AudioFilePlayer, mixed after the instruments); a MIDI preview plays one track on sequencer
// 3 and ends by a one-shot timer. A MIDI file that carries a program lends it to the current
// instrument for its preview only: the program and its compare copy are kept when the first
// track starts and put back whenever the preview ends (Play, its timer, Load) or nothing
// plays. Loading ends what the recorder's tape panel records or plays first, then hands an
// audio file to the host's import (an import the host refuses shows an alert) or a MIDI file
// to sequencer 1, which becomes sequencer 0, the recorder's. Renaming keeps a typed extension
// (or takes the old one), checks the name as the patch list does and never replaces a file.
// The Wi-Fi dialog runs the web server while it is open: the server is made on first use and
// kept with its port (one chosen by the system too), published on the local
// network, and stopped when the dialog closes, the screen goes or the application ends. The
// screen is the "/files" resource's delegate: the page lists exactly the screen's rows in their
// order, serves only listed files, and each upload is moved (never over an existing file) onto
// the next free name in the media folder; only a regular file inside the server's own upload
// folder is taken. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/OrvoSynthAppDelegate.h"
#include "library/AudioCopyPanel.h"
#include "library/AudioCopyPaste.h"
#include "library/AudioPastePanel.h"
#include "library/FileResource.h"
#include "library/MediaListController.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/base/RunLoop.h"
#include "platform/base/TempFolder.h"
#include "platform/mail/MailComposer.h"
#include "platform/net/HttpServer.h"
#include "platform/net/NetworkAddress.h"
#include "platform/net/ServicePublisher.h"
#include "platform/ui/controls/ActionSheet.h"
#include "platform/ui/controls/AlertView.h"
#include "platform/ui/controls/TextField.h"

namespace orvo {
class AudioManager;
struct SeqTrack;
}

namespace orvo::app {
class MainViewController;
}

namespace orvo::library {

class MediaViewController : public MediaListController,
                            public WebFileResourceDelegate,
                            public ui::TextFieldDelegate,
                            public app::SharingLoginListener,
                            public MailComposerDelegate,
                            public AudioCopyPanelDelegate,
                            public AudioPastePanelDelegate {
public:
    static constexpr const char* kAlertTitle = "MediaList";
    static constexpr const char* kMidiMagic = "MThd";
    static constexpr int32_t kListSequencer = 2;     // the list's scratch sequencer
    static constexpr int32_t kPreviewSequencer = 3;  // MIDI previews
    static constexpr int32_t kLoadSequencer = 1;     // a MIDI file is loaded here, then swapped to 0
    static constexpr int32_t kRecorderSequencer = 0;
    static constexpr double kPreviewTailSeconds = 2.0;  // a MIDI preview's timer runs this past its last event
    static constexpr double kRestoreDelaySeconds = 1.0;  // a stopped preview's notes fade with the lent program
    static constexpr size_t kMaxTrackTitleChars = 64;
    static constexpr int kDeleteButton = 0;
    static constexpr int kAudioType = 0;
    static constexpr int kMidiType = 1;

    // The Wi-Fi dialog and its web server.
    static constexpr const char* kWifiAlertTitle = "Im/Export WiFi";
    static constexpr const char* kWebAlertTitle = "Orvo WebServer";
    static constexpr const char* kServiceType = "_http._tcp";
    static constexpr const char* kServiceName = "OrvoSynthWeb";
    // The setting of the server's port (0: a free port the system picks).
    static constexpr const char* kWebServerPortKey = "WebServer Port";
    static constexpr uint16_t kDefaultWebServerPort = 8080;
    static constexpr const char* kDocrootFolder = "docroot";    // in the resources
    static constexpr const char* kUploadFolder = "WebUploads";  // in the private folder

    // Where a chosen track of the track sheet goes.
    enum class TrackAction { kPlay, kLoad };
    // The sharing screen a sign-in resumes.
    enum class SharingAction { kImport, kExport };

    MediaViewController() = default;
    explicit MediaViewController(std::string interfaceName) : MediaListController(std::move(interfaceName)) {}
    ~MediaViewController() override;

    void declareConnections(ui::InterfaceConnections& connections) override;
    void viewDidLoad() override;
    // The list again; then the upload screen's view leaves the screen.
    void updateController() override;

    void loadFileList() override;
    std::optional<std::string> getSelectedPath() const;
    void setEditButtonsEnabled(bool enabled);
    // Shows view in the list's place; the edit buttons work only while it is the scroll view.
    void setInnerView(const std::shared_ptr<ui::View>& view);
    void showAlert(const std::string& message);

    // Preview.
    void play() override;
    void playTrack(SeqTrack* track);
    void updatePlayback();
    // The host's player finished the file.
    void audioPlayerDidFinishPlaying(bool successfully);

    // Into the recorder.
    void load();
    void loadMidiFile(const std::string& path);
    void loadTrack(SeqTrack* track);

    // Rename and delete; rename() and selectName(name) are also the recorder's calls after a save.
    void rename() override;
    void selectName(const std::string& name) override { MediaListController::selectName(name); }
    void deleteFile();
    void actionSheetDidDismiss(ui::ActionSheet& sheet, int buttonIndex);
    bool textFieldShouldReturn(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;

    // The sharing screens (their own screens come later; the hosting and the sign-in are here).
    void importSoundCloud();
    void exportSoundCloud();
    void continueAfterSoundCloudLogin() override;

    // The Wi-Fi dialog: with a local network, starts the web server and shows where to browse
    // to until "Done" is pressed; without one, an alert says so.
    void showWiFi();
    // "Done": the server stops, and the file uploaded last is selected in the reloaded list.
    void webAlertDone();
    // Stops the server and withdraws its service; nothing when it does not run.
    void stopWebServer();
    void applicationWillTerminate() override;

    // ---- import and export (MediaExchange.cpp)
    static constexpr const char* kImportSheetTitle = "Import Media";
    static constexpr const char* kEntrySoundCloud = "SoundCloud";
    static constexpr const char* kEntrySonoma = "Sonoma Pasteboard";
    static constexpr const char* kEntryBeatMaker = "BeatMaker Pasteboard";
    static constexpr const char* kEntryWiFi = "WiFi";
    static constexpr const char* kEntryEmail = "Email";
    static constexpr const char* kEntryCancel = "Cancel";
    // The import sheet: SoundCloud, the two pasteboards and Wi-Fi.
    void importMedia();
    // The export sheet for the selected file, its entries by the file's format (exportEntries);
    // no sheet without a selection or for a file whose format cannot be read.
    void exportMedia();
    // The export entries of a file of the list: MIDI "Email", "WiFi"; 44.1 kHz 16-bit linear
    // PCM all five; other audio "Email", "SoundCloud", "WiFi". None (logged) when the audio
    // file's format cannot be read.
    static std::optional<std::vector<std::string>> exportEntries(const std::string& path, int type);
    void importWiFi() { showWiFi(); }
    void exportWiFi() { showWiFi(); }
    // Mails the selected file as one attachment with a one-line plain-text body; nothing
    // without a selection or a mail account.
    void exportEmail();
    void mailComposeControllerDidFinish(ui::ViewController& composer, MailComposeResult result) override;
    // The general pasteboard (whole WAVE files) and the AudioCopy panels.
    void importBeatmakerPasteboard();
    void exportBeatmakerPasteboard();
    void importSonomaPasteboard() override;
    void exportSonomaPasteboard();
    // The size of a pasteboard panel, centred over the main screen.
    static constexpr float kPanelWidth = 480.0f;
    static constexpr float kPanelHeight = 320.0f;
    // A touch on the layer under a pasteboard panel: the layer and its panel go (a paste panel
    // as when it is dismissed).
    void cancelAudioCopyPaste();
    // The AudioCopy layer and the general pasteboard; none set: the shared store and, on first
    // use, the desktop clipboard (tests give their own).
    void setPasteboards(std::unique_ptr<AudioCopyPaste> layer, GeneralPasteboard* general) {
        audioCopy_ = std::move(layer);
        general_ = general;
    }
    // The media file name of a paste's copy name: its last path component with ".wav" added
    // unless it ends so; "AudioCopy.wav" when the name is empty or no file name.
    static std::string pasteFileName(const std::string& copyName);
    AudioCopyPanel* copyPanel() const { return copyPanel_.get(); }
    AudioPastePanel* pastePanel() const { return pastePanel_.get(); }
    const std::optional<std::string>& audioPastePath() const { return audioPastePath_; }
    bool didAudioPaste() const { return didAudioPaste_; }

    // The copy panel's questions: the selected file, copied unchanged, previewed on the screen's
    // player.
    std::optional<std::string> audioCopyFilePath() override { return getSelectedPath(); }
    std::string audioCopySenderName() override;
    int32_t audioCopyTempo() override { return 0; }
    bool audioCopyIsPreviewPlaying() override { return player_ != nullptr; }
    void audioCopyPlayPreview() override;
    void audioCopyStopPreview() override;
    void audioCopyPanelDismissed() override { cancelAudioCopyPaste(); }
    // The paste panel's: one empty stereo WAVE file in a private folder receives the paste;
    // a finished paste moves it into the media folder under the copy's name.
    std::vector<std::string> audioPasteTargets() override;
    void audioPasteSucceeded(const std::string& copyName) override;
    void audioPastePanelDismissed() override { cancelAudioCopyPaste(); }
    ui::ActionSheet* importActionSheet() const { return importActionSheet_.get(); }
    ui::ActionSheet* exportActionSheet() const { return exportActionSheet_.get(); }
    ui::View* hideView() const { return hideView_.get(); }

    // The "/files" resource's questions: the rows of the list in the screen's order.
    int32_t numberOfFiles() override;
    std::string fileNameAtIndex(int32_t index) override;
    std::optional<std::string> filePathForFileName(const std::string& name) override;
    // Moves the upload onto the next free name in the media folder and reloads the list.
    UploadOutcome newFileDidUpload(const std::string& name, const std::string& tempPath) override;

    // The machine's interfaces the address is chosen from; none set: listInterfaces (tests give
    // their own).
    using InterfaceLister = std::function<std::vector<InterfaceRecord>()>;
    void setInterfaceLister(InterfaceLister lister) { interfaceLister_ = std::move(lister); }
    // The service publisher; none set: the Avahi publisher, made on first use.
    void setServicePublisher(std::unique_ptr<ServicePublisher> publisher) { publisher_ = std::move(publisher); }
    // Adjusts the server's configuration before the server is made (tests: loopback, docroot).
    using WebServerConfigurer = std::function<void(HttpServerConfig&)>;
    void setWebServerConfigurer(WebServerConfigurer configurer) { webServerConfigurer_ = std::move(configurer); }
    // The folder "docroot" of the first resource folder that holds one; empty when none does.
    static std::string webDocumentRoot();
    // The application's sharing client; null: none (tests give a fake).
    void setSharingClient(app::SharingClient* client) { sharingClient_ = client; }
    app::SharingClient* sharingClient() const { return sharingClient_; }
    // Makes the sharing screens; none set: the main screen makes them from their interface files.
    using SharingScreenMaker = std::function<std::shared_ptr<app::BaseViewController>(SharingAction)>;
    void setSharingScreenMaker(SharingScreenMaker maker) { sharingScreenMaker_ = std::move(maker); }

    // The track sheet's button title of a track: "name (instrument)", "name", "instrument" or
    // "Track n" (index + 1); names are shown as UTF-8 with bad bytes as U+FFFD, at most 64
    // characters.
    static std::string trackTitle(const char* name, const char* instrument, int32_t index);
    // text as valid UTF-8 (every bad byte U+FFFD) of at most maxChars characters.
    static std::string displayText(std::string_view text, size_t maxChars);

    ui::Button* loadButton() const { return loadButton_.get(); }
    ui::Button* deleteButton() const { return deleteButton_.get(); }
    ui::Button* renameButton() const { return renameButton_.get(); }
    ui::Button* importButton() const { return importButton_.get(); }
    ui::Button* exportButton() const { return exportButton_.get(); }
    ui::View* innerView() const { return innerView_.get(); }
    ui::ActionSheet* deleteActionSheet() const { return deleteActionSheet_.get(); }
    ui::ActionSheet* trackActionSheet() const { return trackActionSheet_.get(); }
    const std::vector<int32_t>& trackSelectionList() const { return trackSelectionList_; }
    AudioFilePlayer* player() const { return player_.get(); }
    bool hasPlaybackTimer() const { return playbackTimer_ != nullptr; }
    const std::optional<std::string>& currentCoding() const { return currentCoding_; }
    std::optional<SharingAction> soundCloudSelector() const { return soundCloudSelector_; }
    const std::shared_ptr<ui::AlertView>& alert() const { return alert_; }
    const std::string& oldName() const { return oldName_; }
    HttpServer* webServer() const { return webServer_.get(); }
    const std::shared_ptr<ui::AlertView>& webAlertView() const { return webAlertView_; }
    const std::optional<std::string>& lastUploadedName() const { return lastUploadedName_; }

private:
    app::MainViewController* mainScreen() const;
    std::string mediaDir() const;
    // The media folder's entry as a list row; none (logged) when it is no audio or MIDI file.
    MediaListItemPtr probeFile(const std::string& dir, const std::string& name, MediaListItem::Date date);
    void stopAudioPreview();
    // Lends the file's program (a compressed coding) to the current instrument, keeping its own.
    void lendProgram(const std::optional<std::string>& compressed);
    // Puts the kept program and its compare copy back, when one is kept.
    void restoreProgram();
    void showTrackSheet(TrackAction action, int32_t seqIdx);
    void performTrackAction(TrackAction action, SeqTrack* track);
    // Ends the tape panel's take or playback before a load changes what it works on.
    void endTapeActivity();
    void showSharingScreen(SharingAction action);
    std::shared_ptr<app::BaseViewController> makeSharingScreen(SharingAction action);
    void presentAlert(const std::shared_ptr<ui::AlertView>& alert);
    // The import and export sheets' dismissal; false when sheet is neither.
    bool exchangeSheetDidDismiss(ui::ActionSheet& sheet, int buttonIndex);
    void showSheet(const std::shared_ptr<ui::ActionSheet>& sheet);
    // Puts the full-screen layer with panel centred in it over the main screen.
    void showOverlayPanel(const std::shared_ptr<ui::View>& panel);
    // The layer, made with the shared store and its boards made persistent on first use.
    const AudioCopyPaste& audioCopy();
    // The general pasteboard, made on first use; null without a main screen.
    GeneralPasteboard* generalPasteboard();
    // The end of a paste panel: a pasted file is selected for renaming, any other removed.
    void finishAudioPaste();
    static constexpr const char* kClipboardFolder = "Clipboard";  // the general pasteboard without a display
    static constexpr const char* kBeatMakerExportName = "BM_Export.wav";
    static constexpr const char* kBeatMakerPasteName = "BM_Paste.wav";
    static constexpr int kMoveTries = 16;
    void beatmakerItemsArrived(const PasteboardItemsReply& reply);
    // Moves source into the media folder under the first free name for name; none (alerted,
    // logged, source removed) when it cannot be moved.
    std::optional<std::string> moveIntoMedia(const std::string& source, const std::string& name);
    // The port setting: 0..65535, else the default.
    uint16_t webServerPortSetting() const;
    // Makes the server on first use.
    bool ensureWebServer();
    // Whether path is a regular file (not a link) whose real path lies in the upload folder.
    bool isOwnUpload(const std::string& path) const;

    std::shared_ptr<ui::Button> loadButton_;
    std::shared_ptr<ui::Button> deleteButton_;
    std::shared_ptr<ui::Button> exportButton_;
    std::shared_ptr<ui::Button> importButton_;
    std::shared_ptr<ui::Button> renameButton_;
    std::shared_ptr<ui::View> innerView_;
    ui::Rect innerViewFrame_{};
    std::unique_ptr<AudioFilePlayer> player_;
    AudioManager* previewHost_ = nullptr;  // the host player_ is attached to
    std::optional<std::string> currentCoding_;  // the instrument's own program while it is lent
    std::optional<std::string> keptCoding_;     // its compare copy meanwhile
    TimerPtr playbackTimer_;
    TimerPtr restoreTimer_;  // puts the lent program back once a stopped preview has faded
    std::shared_ptr<ui::ActionSheet> deleteActionSheet_;
    std::shared_ptr<ui::ActionSheet> trackActionSheet_;
    std::vector<int32_t> trackSelectionList_;
    TrackAction trackAction_ = TrackAction::kPlay;
    int32_t trackSelectionSeqIdx_ = kPreviewSequencer;
    std::shared_ptr<app::BaseViewController> importViewController_;
    std::shared_ptr<app::BaseViewController> soundCloudUploadViewController_;
    std::optional<SharingAction> soundCloudSelector_;
    app::SharingClient* sharingClient_ = nullptr;
    SharingScreenMaker sharingScreenMaker_;
    std::string oldName_;
    std::string deleteName_;
    std::shared_ptr<ui::AlertView> alert_;
    std::shared_ptr<ui::AlertView> webAlertView_;
    std::shared_ptr<ui::ActionSheet> importActionSheet_;
    std::shared_ptr<ui::ActionSheet> exportActionSheet_;
    std::shared_ptr<ui::View> hideView_;  // the layer under a pasteboard panel; null when none shows
    std::unique_ptr<AudioCopyPaste> audioCopy_;
    GeneralPasteboard* general_ = nullptr;
    std::unique_ptr<GeneralPasteboard> ownGeneral_;
    std::shared_ptr<AudioCopyPanel> copyPanel_;
    std::shared_ptr<AudioPastePanel> pastePanel_;
    TempFolder pasteFolder_;  // holds the file a paste writes into until it is moved
    std::optional<std::string> audioPastePath_;
    bool didAudioPaste_ = false;
    bool pasteboardsPrepared_ = false;
    // Replies of the general pasteboard reach the screen only while this lives.
    std::shared_ptr<int> exchangeToken_ = std::make_shared<int>(0);
    std::unique_ptr<HttpServer> webServer_;
    std::string uploadParent_;
    std::optional<std::string> lastUploadedName_;
    std::unique_ptr<ServicePublisher> publisher_;
    InterfaceLister interfaceLister_;
    WebServerConfigurer webServerConfigurer_;
};

}  // namespace orvo::library
