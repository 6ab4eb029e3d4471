// The sharing service's upload panel (see SoundCloudUploadViewController.h).
#include "library/SoundCloudUploadViewController.h"

#include "library/MediaListController.h"
#include "library/MediaViewController.h"
#include "library/SharingPanels.h"
#include "platform/base/OrvoLog.h"
#include "platform/net/HttpClient.h"

namespace orvo::library {

// Runs one upload at a time for the panel and turns the client's reports into button, progress and
// alert changes. The button actions change choices held in members, and upload passes the title,
// sharing state and licence to the client in scapi_. uploadConnectionId_ ties the paths together:
// it is nonzero while a transfer is open and 0 otherwise, and cancelling, finishing or failing
// resets it. viewDidLoad supplies the client if none was set, and upload does nothing without one.
// The destructor cancels an open transfer, since its reports are meant for this object.
SoundCloudUploadViewController::~SoundCloudUploadViewController() {
    if (scapi_ && uploadConnectionId_ != 0) scapi_->cancelConnection(uploadConnectionId_);
}

void SoundCloudUploadViewController::declareConnections(ui::InterfaceConnections& connections) {
    BaseViewController::declareConnections(connections);
    connections.outlet("progressView", progressView_);
    connections.outlet("uploadButton", uploadButton_);
    connections.outlet("cancelButton", cancelButton_);
    connections.outlet("renameButton", renameButton_);
    connections.outlet("licenseButton", licenseButton_);
    connections.outlet("sharingButton", sharingButton_);
    connections.outlet("patchButton", patchButton_);
    connections.outlet("disconnectButton", disconnectButton_);
    connections.outlet("nameTextField", nameTextField_);
    connections.action("sharing", [this](ui::Control&) { sharing(); });
    connections.action("license", [this](ui::Control&) { license(); });
    // The action's name differs from its method because addPatch() is already the accessor for the
    // flag.
    connections.action("addPatch", [this](ui::Control&) { addPatchToggle(); });
    connections.action("rename", [this](ui::Control&) { rename(); });
    connections.action("upload", [this](ui::Control&) { upload(); });
    connections.action("cancel", [this](ui::Control&) { cancel(); });
    connections.action("disconnect", [this](ui::Control&) { disconnect(); });
}

void SoundCloudUploadViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // These defaults have to be in place before refresh at the end, because updateButtons builds
    // the button titles from them.
    uploadConnectionId_ = 0;
    isPrivate_ = true;
    addPatch_ = false;
    licenseIdx_ = 0;
    // A client given through setScapi before loading is kept; otherwise the panel takes its own
    // copy, which reports back to this object.
    if (!scapi_) scapi_ = copyOfMediaClient(*this, this);
    setButtonTitle(uploadButton_.get(), "Upload");
    setButtonTitle(cancelButton_.get(), "Cancel");
    setButtonTitle(renameButton_.get(), "Rename");
    setButtonTitle(disconnectButton_.get(), "Disconnect");
    // The title can be edited only after rename enables the field.
    if (nameTextField_) nameTextField_->setEnabled(false);
    refresh();
}

// Runs on loading and on each showing. It resets the progress and the title but leaves sharing,
// patch and licence alone, so those choices carry over from one showing to the next.
void SoundCloudUploadViewController::refresh() {
    if (progressView_) progressView_->setProgress(0.0f);
    if (nameTextField_) {
        const MediaViewController* media = mediaScreenOf(*this);
        const std::optional<std::string> name = media != nullptr ? media->getSelectedName() : std::nullopt;
        // With no media screen or no selected file the title becomes empty, so a name from an
        // earlier showing does not linger.
        nameTextField_->setText(name.value_or(""));
    }
    updateButtons();
    setEditButtonsEnabled(true);
}

void SoundCloudUploadViewController::updateButtons() {
    setButtonTitle(sharingButton_.get(), isPrivate_ ? "Private" : "Public");
    setButtonTitle(patchButton_.get(), addPatch_ ? "YES" : "NO");
    // licenseIdx_ indexes the table unchecked; license() keeps it within 0 to kLicenseCount - 1.
    setButtonTitle(licenseButton_.get(), kLicenses[static_cast<size_t>(licenseIdx_)].title);
}

// The cancel button is left out on purpose: it must stay usable while an upload has the others
// disabled.
void SoundCloudUploadViewController::setEditButtonsEnabled(bool enabled) {
    for (ui::Button* b : {sharingButton_.get(), renameButton_.get(), licenseButton_.get(), patchButton_.get(),
                          uploadButton_.get(), disconnectButton_.get()})
        if (b != nullptr) b->setEnabled(enabled);
}

void SoundCloudUploadViewController::sharing() {
    isPrivate_ = !isPrivate_;
    updateButtons();
}

void SoundCloudUploadViewController::license() {
    // Wraps round after the last licence: from index 6, (6 + 1) % 7 gives 0, which is "ALL Rights
    // Reserved" again.
    licenseIdx_ = (licenseIdx_ + 1) % kLicenseCount;
    updateButtons();
}

void SoundCloudUploadViewController::addPatchToggle() {
    addPatch_ = !addPatch_;
    updateButtons();
}

void SoundCloudUploadViewController::rename() {
    if (!nameTextField_) return;
    nameTextField_->setEnabled(true);
    // The delegate is set before the field takes the focus, so that the end of editing reaches the
    // two handlers below and locks the field again.
    nameTextField_->setDelegate(this);
    nameTextField_->becomeFirstResponder();
}

bool SoundCloudUploadViewController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    field.setEnabled(false);
    return false;
}

// Covers editing that ends without the return key. It repeats the steps of textFieldShouldReturn,
// so the field ends up locked either way.
void SoundCloudUploadViewController::textFieldDidEndEditing(ui::TextField& field) {
    field.resignFirstResponder();
    field.setEnabled(false);
}

void SoundCloudUploadViewController::forgetUpload() { uploadConnectionId_ = 0; }

void SoundCloudUploadViewController::upload() {
    const MediaViewController* media = mediaScreenOf(*this);
    const std::optional<std::string> path = media != nullptr ? media->getSelectedPath() : std::nullopt;
    // Without a selected file or a client nothing changes: the buttons stay enabled and a running
    // transfer is left alone.
    if (!path || !scapi_) return;
    // The old transfer is cancelled before its id is overwritten, because the id is the panel's
    // only handle for cancelling it.
    if (uploadConnectionId_ != 0) {
        scapi_->cancelConnection(uploadConnectionId_);
        forgetUpload();
    }
    const std::string title = nameTextField_ ? nameTextField_->text() : std::string();
    // The panel stores "private" while this argument is the opposite, hence the negation: the
    // default isPrivate_ of true sends false. The title comes from the text field, so renaming
    // affects the track and not the file on disk.
    uploadConnectionId_ = scapi_->uploadTrack(title, *path, !isPrivate_,
                                              kLicenses[static_cast<size_t>(licenseIdx_)].value, kUploadContext);
    setEditButtonsEnabled(false);
}

// Also serves as the plain way to close the panel: with no transfer open, only the buttons and the
// view are affected.
void SoundCloudUploadViewController::cancel() {
    if (uploadConnectionId_ != 0 && scapi_) scapi_->cancelConnection(uploadConnectionId_);
    forgetUpload();
    setEditButtonsEnabled(true);
    closeSharingPanel(*this);
}

// Drops the sign-in first and then takes the cancel path, which ends an open transfer, enables the
// buttons and closes the panel.
void SoundCloudUploadViewController::disconnect() {
    if (scapi_) scapi_->resetAuthentication();
    cancel();
}

void SoundCloudUploadViewController::requestSent(const std::string& context, int64_t sent, int64_t total) {
    // Reports of the client's other requests carry a different context and must not move the
    // upload's progress bar.
    if (context != kUploadContext || !progressView_) return;
    // A total that is not known yet shows no progress rather than a division by zero.
    progressView_->setProgress(static_cast<float>(transferFraction(sent, total)));
}

void SoundCloudUploadViewController::requestFinished(const std::string& context, const std::string&) {
    if (context != kUploadContext) return;
    // The id is cleared before the panel closes, so neither a later upload nor the destructor
    // cancels a transfer that has already ended.
    forgetUpload();
    OrvoLog("Upload finished");
    setEditButtonsEnabled(true);
    closeSharingPanel(*this);
}

void SoundCloudUploadViewController::requestFailed(const std::string& context, const std::string& error) {
    OrvoLog("SoundCloud request failed: %s", error.c_str());
    // A failure of any request is shown and closes the panel, but only the upload's own failure
    // clears the connection id.
    if (context == kUploadContext) forgetUpload();
    alert_ = showSharingFailure(*this, error, "Continue");
    setEditButtonsEnabled(true);
    closeSharingPanel(*this);
}

}  // namespace orvo::library
