// The sharing service's import panel (see SoundCloudImportViewController.h).
#include "library/SoundCloudImportViewController.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "app/MainViewController.h"
#include "host/audio/AudioManager.h"
#include "library/MediaViewController.h"
#include "library/SharingPanels.h"
#include "platform/audio/AudioFileType.h"
#include "platform/audio/StreamPlayer.h"
#include "platform/base/Move.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/OrvoPaths.h"
#include "platform/base/RunLoop.h"
#include "platform/net/HttpClient.h"

namespace orvo::library {
namespace {

// Turns one JSON reply into rows and moves one chosen track at a time from the network to disk.
// refresh() sends the list request and locks the controls; requestFinished() parses the reply and
// posts loadTracksFromArray(), which unlocks them. import() opens the temporary file before
// starting the transfer, then downloadData() fills it and downloadFinished() or downloadFailed()
// ends it. play() runs a separate stream that import(), cancel() and the destructor stop first.
// The descriptor, folder and connection are shared by all import steps, and dropDownloadFile() is
// their common way out.
constexpr const char* kDownloadFileName = "download";

// The decimal number of text[at .. at + count); none unless every character is a digit.
std::optional<int> digitsAt(std::string_view text, size_t at, size_t count) {
    // No bounds check here: the caller must ensure that at + count lies within text. With at most
    // four digits asked for, value cannot overflow.
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Counts years from March, so that a leap day falls at the end of its year; January and
    // February belong to the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306
    // and doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted by 399 first to round down;
    // year -1 then lands in era -1 with yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// month must already be 1 to 12, as it indexes the table. 2000 is a leap year by the 400 rule,
// 1900 is not.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

SoundCloudImportViewController::~SoundCloudImportViewController() {
    // Both transfers end before the file goes, because a running download still reports to this
    // object and writes through downloadFd_.
    stopPlayback();
    if (downloadConnection_) downloadConnection_->cancel();
    dropDownloadFile();
}

void SoundCloudImportViewController::declareConnections(ui::InterfaceConnections& connections) {
    MediaListController::declareConnections(connections);
    connections.outlet("progressView", progressView_);
    connections.outlet("importButton", importButton_);
    connections.outlet("cancelButton", cancelButton_);
    connections.outlet("disconnectButton", disconnectButton_);
    connections.outlet("statusLabel", statusLabel_);
    connections.action("import", [this](ui::Control&) { import(); });
    connections.action("cancel", [this](ui::Control&) { cancel(); });
    connections.action("disconnect", [this](ui::Control&) { disconnect(); });
}

void SoundCloudImportViewController::viewDidLoad() {
    MediaListController::viewDidLoad();
    // A client given earlier through setScapi() is kept; otherwise the panel takes its own copy,
    // with itself as the request delegate.
    if (!scapi_) scapi_ = copyOfMediaClient(*this, this);
    tracks_.reserve(10);
    rowItems_.reserve(10);
    setButtonTitle(importButton_.get(), "Import");
    setButtonTitle(cancelButton_.get(), "Cancel");
    setButtonTitle(disconnectButton_.get(), "Disconnect");
    playImage_ = ui::Image::named("new_on.png");
    stopImage_ = ui::Image::named("new_off.png");
    setPlayButtonPlaying(false);
    refresh();
}

void SoundCloudImportViewController::refresh() {
    // The client never reports inside this call, so the loading text and the disabled controls set
    // below cannot overwrite the result of this request.
    if (scapi_) scapi_->performMethod("GET", SoundCloudClient::kTracksPath, {}, kTracksContext);
    if (statusLabel_) statusLabel_->setText(kLoadingText);
    if (progressView_) progressView_->setProgress(0.0f);
    setControlsEnabled(false);
}

// Cancel and Disconnect are left out, so the user can still leave while a list loads or a download
// runs. Outlets may be null.
void SoundCloudImportViewController::setControlsEnabled(bool enabled) {
    for (ui::Button* b : {importButton_.get(), playButton_.get()})
        if (b != nullptr) b->setEnabled(enabled);
    if (listView_) listView_->setEnabled(enabled);
}

// ---- the rows

std::optional<MediaListItem::Date> SoundCloudImportViewController::parseCreatedAt(std::string_view text) {
    // The last field read ends at index 25, so this check covers every digitsAt() call below. The
    // separators themselves are not checked.
    if (text.size() < 25) return std::nullopt;
    const std::optional<int> year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2),
                             hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2),
                             second = digitsAt(text, 17, 2), zoneHours = digitsAt(text, 21, 2),
                             zoneMinutes = digitsAt(text, 23, 2);
    if (!year || !month || !day || !hour || !minute || !second || !zoneHours || !zoneMinutes) return std::nullopt;
    // The month is tested before daysInMonth() uses it as an index. Second 60 is let through for
    // leap seconds and counts as the first second of the next minute.
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 ||
        *second > 60 || *zoneHours > 23 || *zoneMinutes > 59)
        return std::nullopt;
    // Local time minus its offset gives UTC: "2011/03/01 12:00:00 +0100" has offset 3600 and
    // yields 11:00:00 UTC. Any character but '-' at index 20 counts as plus.
    const int64_t sign = text[20] == '-' ? -1 : 1;
    const int64_t offset = sign * (*zoneHours * 3600 + *zoneMinutes * 60);
    const int64_t local = daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
    return MediaListItem::Date(std::chrono::seconds(local - offset));
}

std::optional<SharingTrack> SoundCloudImportViewController::trackFromJson(const JsonValue& element) {
    // Only an explicit true passes; a missing "downloadable" field drops the track just as false
    // does.
    if (!element.isObject() || element["downloadable"].asBool() != std::optional<bool>(true)) return std::nullopt;
    SharingTrack track;
    track.title = element["title"].asString().value_or(kFallbackTitle);
    if (const std::optional<std::string> created = element["created_at"].asString())
        track.createdAt = parseCreatedAt(*created);
    const std::optional<double> ms = element["duration"].asDouble();
    // The reply counts in milliseconds: 215000 becomes 215.0 seconds. A missing, negative or
    // non-finite duration becomes 0.
    track.seconds = ms && std::isfinite(*ms) && *ms > 0.0 ? *ms / 1000.0 : 0.0;
    track.streamUrl = element["stream_url"].asString().value_or("");
    track.downloadUrl = element["download_url"].asString().value_or("");
    return track;
}

void SoundCloudImportViewController::loadTracksFromArray(const JsonValue& reply) {
    // All three lists are rebuilt together, which ends the validity of any pointer selectedTrack()
    // returned before.
    fileList_.clear();
    tracks_.clear();
    rowItems_.clear();
    for (size_t i = 0; i < reply.size(); ++i) {
        std::optional<SharingTrack> track = trackFromJson(reply[i]);
        // Skipped before anything is appended, so tracks_ and rowItems_ keep matching indices.
        if (!track) continue;
        // Built before the track is moved into tracks_, as it still reads the title.
        auto item = std::make_shared<MediaListItem>(track->title, track->createdAt,
                                                    static_cast<float>(track->seconds), MediaListItem::kAudio);
        tracks_.push_back(std::move(*track));
        rowItems_.push_back(item);
        fileList_.push_back(std::move(item));
    }
    if (listView_) {
        listView_->setList({fileList_.begin(), fileList_.end()});
        listView_->setEnabled(true);
        listView_->updateList();
        if (scrollView_) scrollView_->setContentSize(listView_->frame().size);
    }
    setControlsEnabled(true);
    if (statusLabel_) statusLabel_->setText("");
}

const SharingTrack* SoundCloudImportViewController::selectedTrack() const {
    const MediaListItemPtr item = getSelectedItem();
    if (!item) return nullptr;
    // Compares row objects, not titles, so two tracks of the same name stay distinct. The result
    // points into tracks_ and lasts until the next loadTracksFromArray().
    for (size_t i = 0; i < rowItems_.size(); ++i)
        if (rowItems_[i] == item) return &tracks_[i];
    return nullptr;
}

// Trailing slashes go first, so "Drums/" is passed on as "Drums"; a title of nothing but slashes
// is passed on empty.
std::string SoundCloudImportViewController::importFileName(std::string_view title) {
    while (!title.empty() && title.back() == '/') title.remove_suffix(1);
    return OrvoSafeFileName(title).value_or(kFallbackTitle);
}

// ---- the client's reports

void SoundCloudImportViewController::requestFinished(const std::string& context, const std::string& data) {
    if (context != kTracksContext) return;
    std::string why;
    const std::optional<JsonValue> reply = JsonValue::parse(data, &why);
    if (!reply || !reply->isArray()) {
        OrvoLog("Unexpected object returned from get user tracks %s", reply ? "(not an array)" : why.c_str());
        return;
    }
    // Handed over without waiting, as the reply's own work is done.
    JsonValue tracks = *reply;
    if (RunLoop* loop = RunLoop::main()) {
        // The panel may be destroyed before the posted work runs. The weak reference expires with
        // alive_, and the work then touches nothing; it carries its own copy of the tracks.
        std::weak_ptr<bool> alive = alive_;
        loop->post([this, alive, tracks] {
            if (!alive.expired()) loadTracksFromArray(tracks);
        });
    } else {
        loadTracksFromArray(tracks);
    }
}

// The context is only logged: a failure of any request closes the panel.
void SoundCloudImportViewController::requestFailed(const std::string& context, const std::string& error) {
    OrvoLog("SoundCloud request failed: %s", error.c_str());
    OrvoLog("Context: %s", context.c_str());
    alert_ = showSharingFailure(*this, error, "Cancel");
    closeSharingPanel(*this);
}

// ---- preview

AudioManager* SoundCloudImportViewController::previewHost() const {
    auto* main = dynamic_cast<app::MainViewController*>(mainViewController());
    return main != nullptr ? &main->audioManager() : nullptr;
}

void SoundCloudImportViewController::stopPlayback() {
    if (!playbackStream_) return;
    // The host may have been given another player since; only this stream's own player is taken
    // off. This comes before the reset below, as the host holds a plain pointer to the player.
    if (streamHost_ != nullptr && streamHost_->previewPlayer() == &playbackStream_->player())
        streamHost_->setPreviewPlayer(nullptr);
    streamHost_ = nullptr;
    playbackStream_.reset();  // stops the player and its transfer
    setPlayButtonPlaying(false);
}

void SoundCloudImportViewController::play() {
    // A second press stops the preview instead of starting another.
    if (playbackStream_) {
        stopPlayback();
        return;
    }
    const SharingTrack* track = selectedTrack();
    RunLoop* loop = RunLoop::main();
    if (track == nullptr || !scapi_ || loop == nullptr) return;
    playbackStream_ = scapi_->audioStreamForUrl(track->streamUrl, *loop);
    std::weak_ptr<bool> alive = alive_;
    // Kept only for comparison, so a late report from an earlier stream does not stop the one now
    // playing.
    SharingAudioStream* stream = playbackStream_.get();
    playbackStream_->player().setStateChanged([this, alive, stream](StreamPlayer::State) {
        // Finished or failed (bytes that are no MP3): the button returns to "Play".
        if (!alive.expired() && playbackStream_.get() == stream) stopPlayback();
    });
    // With no main controller there is no host, and the stream starts unattached.
    streamHost_ = previewHost();
    if (streamHost_ != nullptr) streamHost_->setPreviewPlayer(&playbackStream_->player());
    playbackStream_->play();
    setPlayButtonPlaying(true);
}

// ---- import

void SoundCloudImportViewController::dropDownloadFile() {
    // Can be called repeatedly and at any stage: -1 marks a descriptor already closed, so a number
    // the system has since reused is never closed by mistake.
    if (downloadFd_ >= 0) ::close(downloadFd_);
    downloadFd_ = -1;
    downloadFolder_.remove();
    downloadPath_.clear();
}

void SoundCloudImportViewController::import() {
    stopPlayback();
    const SharingTrack* track = selectedTrack();
    // One download at a time, since the descriptor, path and counters exist once.
    if (track == nullptr || !scapi_ || downloadConnection_) return;
    downloadFolder_ = TempFolder::forOperation("orvo-import-");
    if (!downloadFolder_.isValid()) {
        OrvoLog("SoundCloud import: no temporary folder: %s", std::strerror(downloadFolder_.error()));
        alert_ = showSharingFailure(*this, "The track cannot be stored: no temporary folder.", "Cancel");
        return;
    }
    downloadPath_ = downloadFolder_ / kDownloadFileName;
    // O_EXCL refuses an existing file, O_NOFOLLOW a symbolic link; mode 0600 limits access to the
    // user, and O_CLOEXEC keeps the descriptor from programs started meanwhile.
    downloadFd_ = ::open(downloadPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (downloadFd_ < 0) {
        // errno is read before dropDownloadFile(), whose system calls may change it.
        OrvoLog("SoundCloud import: the temporary file cannot be created: %s", std::strerror(errno));
        dropDownloadFile();
        alert_ = showSharingFailure(*this, "The track cannot be stored: no temporary file.", "Cancel");
        return;
    }
    // A copy, because a refresh during the download rebuilds tracks_ and the title is needed at
    // the end.
    downloadTrack_ = *track;
    downloadSize_ = -1;
    downloadedBytes_ = 0;
    downloadConnection_ = scapi_->oauth2DownloadConnectionWithRequest(track->downloadUrl, *this);
    setControlsEnabled(false);
}

void SoundCloudImportViewController::downloadResponse(int64_t expectedLength) { downloadSize_ = expectedLength; }

bool SoundCloudImportViewController::downloadData(std::string_view chunk) {
    downloadedBytes_ += static_cast<int64_t>(chunk.size());
    size_t written = 0;
    while (written < chunk.size()) {
        // write() may take only part of a chunk: if 4096 of 10000 bytes go in, the next round
        // offers the remaining 5904 from offset 4096.
        const ssize_t n = downloadFd_ >= 0 ? ::write(downloadFd_, chunk.data() + written, chunk.size() - written) : -1;
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, otherwise the loop could turn forever without progress.
        if (n <= 0) {
            OrvoLog("SoundCloud import: write error: %s", n < 0 ? std::strerror(errno) : "nothing written");
            return false;  // fails the download, which removes the file
        }
        written += static_cast<size_t>(n);
    }
    // Without an announced length there is no fraction to show, and the bar stays where it is.
    if (downloadSize_ != -1 && progressView_)
        progressView_->setProgress(static_cast<float>(transferFraction(downloadedBytes_, downloadSize_)));
    return true;
}

void SoundCloudImportViewController::downloadFinished() {
    downloadConnection_.reset();
    // The result of close() matters, as some file systems report a failed write only there. The
    // descriptor is given up either way, so dropDownloadFile() does not close it again.
    const bool closed = downloadFd_ >= 0 && ::close(downloadFd_) == 0;
    downloadFd_ = -1;
    std::string name = importFileName(downloadTrack_ ? downloadTrack_->title : std::string());
    // Only a name without a usable extension gets one from the file's content, read before the
    // move: with "mp3" found, "Beat" and "Beat." both become "Beat.mp3", while "Beat.v2" stays.
    if (name.find('.') == std::string::npos || name.rfind('.') == name.size() - 1) {
        const std::string extension = closed ? OrvoAudioExtensionFromContent(downloadPath_) : std::string();
        if (!extension.empty()) name += (name.back() == '.' ? "" : ".") + extension;
    }
    // Looked up while the panel is still open, for use after it closes.
    MediaViewController* media = mediaScreenOf(*this);
    const auto* main = dynamic_cast<const app::MainViewController*>(mainViewController());
    const std::string folder = main != nullptr ? main->mediaDir() : std::string();
    MoveOutcome moved;
    std::string stored;
    if (closed && !folder.empty()) {
        for (uint64_t k = 0; k < kOrvoMaxUniqueNameTries; ++k) {
            const std::string target = OrvoNumberedPath(folder, name, k);
            moved = moveWithoutReplacing(downloadPath_, target);
            // Only a taken name leads to the next number; success or any other error ends the
            // search. Trying the move itself leaves no gap between a check and the move in which
            // the name could be taken.
            if (moved.result != MoveResult::TargetExists) {
                // Drops the folder and one separator: with folder "/media", "/media/Beat.mp3"
                // gives "Beat.mp3".
                stored = target.substr(folder.size() + 1);
                break;
            }
        }
    }
    // After a successful move only the folder is left to remove; after a failed one the downloaded
    // file goes with it.
    dropDownloadFile();
    if (moved.result != MoveResult::Moved) {
        const std::string why = closed ? moved.description() : "the file could not be written";
        OrvoLog("Error moving file after download %s", why.c_str());
        // The panel stays, its buttons off, until the user cancels.
        alert_ = showSharingFailure(*this, name + " cannot be stored in the media library: " + why + ".", "Cancel");
        return;
    }
    closeSharingPanel(*this);
    // Uses only locals, so nothing of this panel is needed once it has closed.
    if (media != nullptr) media->selectName(stored);
}

void SoundCloudImportViewController::downloadFailed(const std::string& error) {
    OrvoLog("OauthConnection didFailWithError %s", error.c_str());
    // Released so that import() accepts a new try, for which the controls come back on below.
    downloadConnection_.reset();
    dropDownloadFile();
    if (progressView_) progressView_->setProgress(0.0f);
    alert_ = showSharingFailure(*this, error, "Cancel");
    setControlsEnabled(true);
}

void SoundCloudImportViewController::cancel() {
    stopPlayback();
    // A cancelled download sends no report, so the cleanup of downloadFailed() is done here.
    // Cancelling comes before the file is dropped, so no chunk arrives for a closed descriptor.
    if (downloadConnection_) downloadConnection_->cancel();
    downloadConnection_.reset();
    dropDownloadFile();
    closeSharingPanel(*this);
}

void SoundCloudImportViewController::disconnect() {
    // Signs out first, since cancel() closes the panel.
    if (scapi_) scapi_->resetAuthentication();
    cancel();
}

}  // namespace orvo::library
