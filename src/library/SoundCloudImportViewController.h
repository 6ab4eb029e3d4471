// The sharing service's import panel: lists the user's own downloadable tracks, plays a track's
// preview stream and downloads a chosen track into the media library.
//
// How it works: refresh asks for "/me/tracks"; the reply's downloadable tracks become rows, each
// row keeping its own track, so play and import take the selected row's track in any order of
// the list. A preview is a stream of the track's "stream_url" played on the host's preview path.
// An import downloads the track's "download_url" into a file created exclusively in a private
// temporary folder, then moves it without replacing into the media folder under the first free
// name of the track's title, and the media screen shows it selected. A failed write, a failed
// download, a cancel or a failed move leave no temporary file behind. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/MediaListController.h"
#include "library/SoundCloudClient.h"
#include "platform/base/TempFolder.h"
#include "platform/net/JsonValue.h"
#include "platform/ui/controls/AlertView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/ProgressView.h"

namespace orvo {
class AudioManager;
}

namespace orvo::library {

// One listed track, as read from the reply.
struct SharingTrack {
    std::string title;
    std::optional<MediaListItem::Date> createdAt;
    double seconds = 0.0;
    std::string streamUrl;
    std::string downloadUrl;
};

class SoundCloudImportViewController : public MediaListController,
                                       public SharingRequestDelegate,
                                       public SharingDownloadDelegate {
public:
    static constexpr const char* kTracksContext = "Get User Tracks";
    static constexpr const char* kFallbackTitle = "SoundCloud Track";
    static constexpr const char* kLoadingText = "Loading...";

    SoundCloudImportViewController() = default;
    explicit SoundCloudImportViewController(std::string interfaceName) : MediaListController(std::move(interfaceName)) {}
    ~SoundCloudImportViewController() override;

    void declareConnections(ui::InterfaceConnections& connections) override;
    void viewDidLoad() override;
    // Each showing asks for the list again.
    void updateController() override { refresh(); }
    void refresh();

    void setScapi(std::unique_ptr<SoundCloudClient> client) { scapi_ = std::move(client); }

    // ---- the rows
    // Rows for the reply's downloadable tracks, in the reply's order.
    void loadTracksFromArray(const JsonValue& tracks);
    // The track of a reply element; none when it is no object or not downloadable.
    static std::optional<SharingTrack> trackFromJson(const JsonValue& element);
    // "yyyy/MM/dd HH:mm:ss +hhmm" read at its fixed positions; none when it is shorter than 25
    // characters or a field is no number or out of its range.
    static std::optional<MediaListItem::Date> parseCreatedAt(std::string_view text);
    // The media file name of a track's title: its last path component made safe, the fallback
    // title where none is left.
    static std::string importFileName(std::string_view title);
    // The track of the selected row; null when none is selected.
    const SharingTrack* selectedTrack() const;

    // ---- actions
    void play() override;
    void stopPlayback();
    void import();
    void cancel();
    void disconnect();

    // ---- the client's reports
    void requestFinished(const std::string& context, const std::string& data) override;
    void requestFailed(const std::string& context, const std::string& error) override;

    // ---- the download's reports
    void downloadResponse(int64_t expectedLength) override;
    bool downloadData(std::string_view chunk) override;
    void downloadFinished() override;
    void downloadFailed(const std::string& error) override;

    // ---- state, for tests
    ui::ProgressView* progressView() const { return progressView_.get(); }
    ui::Label* statusLabel() const { return statusLabel_.get(); }
    ui::Button* importButton() const { return importButton_.get(); }
    ui::Button* cancelButton() const { return cancelButton_.get(); }
    ui::Button* disconnectButton() const { return disconnectButton_.get(); }
    const std::vector<SharingTrack>& tracks() const { return tracks_; }
    bool isDownloading() const { return downloadConnection_ != nullptr; }
    const std::string& downloadPath() const { return downloadPath_; }
    int64_t downloadSize() const { return downloadSize_; }
    int64_t downloadedBytes() const { return downloadedBytes_; }
    SharingAudioStream* playbackStream() const { return playbackStream_.get(); }
    const std::shared_ptr<ui::AlertView>& alert() const { return alert_; }

private:
    void setControlsEnabled(bool enabled);
    // Closes the download's file and removes the temporary folder.
    void dropDownloadFile();
    AudioManager* previewHost() const;

    std::unique_ptr<SoundCloudClient> scapi_;
    std::shared_ptr<ui::ProgressView> progressView_;
    std::shared_ptr<ui::Button> importButton_, cancelButton_, disconnectButton_;
    std::shared_ptr<ui::Label> statusLabel_;
    std::vector<SharingTrack> tracks_;       // in the reply's order
    std::vector<MediaListItemPtr> rowItems_;  // rowItems_[i] is the row of tracks_[i]
    TempFolder downloadFolder_;
    std::string downloadPath_;
    int downloadFd_ = -1;
    int64_t downloadSize_ = -1;
    int64_t downloadedBytes_ = 0;
    std::optional<SharingTrack> downloadTrack_;
    std::shared_ptr<SharingDownload> downloadConnection_;
    std::unique_ptr<SharingAudioStream> playbackStream_;
    AudioManager* streamHost_ = nullptr;  // where playbackStream_ is attached
    std::shared_ptr<ui::AlertView> alert_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // posted work checks it
};

}  // namespace orvo::library
