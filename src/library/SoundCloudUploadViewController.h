// The sharing service's upload panel: sends the media library's selected file as a track with a
// title, public or private sharing and a licence, and shows the upload's progress.
//
// How it works: the media screen shows the panel's view in its list's place once the user is
// signed in and calls updateController (refresh) each time. The panel takes a copy of the
// application's client bound to itself; upload starts one transfer (a running one is cancelled
// first) and leaves only the cancel button enabled until the client reports the end. Closing
// the panel takes its view away and has the media screen reload its list. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/BaseViewController.h"
#include "library/SoundCloudClient.h"
#include "platform/ui/controls/AlertView.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/ProgressView.h"
#include "platform/ui/controls/TextField.h"

namespace orvo::library {

class SoundCloudUploadViewController : public app::BaseViewController,
                                       public SharingRequestDelegate,
                                       public ui::TextFieldDelegate {
public:
    static constexpr const char* kUploadContext = "upload";
    static constexpr const char* kFailureTitle = "SoundCloud Failure";
    static constexpr int32_t kLicenseCount = 7;
    struct License {
        const char* title;  // the licence button's title
        const char* value;  // sent as the track's licence
    };
    static constexpr std::array<License, kLicenseCount> kLicenses = {{
        {"ALL Rights Reserved", "all-rights-reserved"},
        {"Creative Commons", "cc-by"},
        {"CC Noncommercial", "cc-by-nc"},
        {"CC No Derivatives", "cc-by-nd"},
        {"CC Share Alike", "cc-by-sa"},
        {"CC NC Non Derivates", "cc-by-nc-nd"},
        {"CC NC Share Alike", "cc-by-nc-sa"},
    }};

    SoundCloudUploadViewController() = default;
    explicit SoundCloudUploadViewController(std::string interfaceName) : BaseViewController(std::move(interfaceName)) {}
    ~SoundCloudUploadViewController() override;

    void declareConnections(ui::InterfaceConnections& connections) override;
    void viewDidLoad() override;
    // Each showing: the title field takes the selected file's name.
    void updateController() override { refresh(); }
    void refresh();

    // The client the panel sends through; null: a copy of the media screen's (the application's).
    void setScapi(std::unique_ptr<SoundCloudClient> client) { scapi_ = std::move(client); }

    // ---- actions
    void sharing();
    void license();
    void addPatchToggle();
    void rename();
    void upload();
    void cancel();
    void disconnect();

    // ---- the client's reports
    void requestFinished(const std::string& context, const std::string& data) override;
    void requestFailed(const std::string& context, const std::string& error) override;
    void requestSent(const std::string& context, int64_t sent, int64_t total) override;

    // ---- the title field
    bool textFieldShouldReturn(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;

    void updateButtons();
    void setEditButtonsEnabled(bool enabled);

    // ---- state, for the screen's owner and tests
    bool isPrivate() const { return isPrivate_; }
    bool addPatch() const { return addPatch_; }
    int32_t licenseIdx() const { return licenseIdx_; }
    SoundCloudClient::ConnectionId uploadConnectionId() const { return uploadConnectionId_; }
    ui::ProgressView* progressView() const { return progressView_.get(); }
    ui::TextField* nameTextField() const { return nameTextField_.get(); }
    ui::Button* uploadButton() const { return uploadButton_.get(); }
    ui::Button* cancelButton() const { return cancelButton_.get(); }
    ui::Button* renameButton() const { return renameButton_.get(); }
    ui::Button* licenseButton() const { return licenseButton_.get(); }
    ui::Button* sharingButton() const { return sharingButton_.get(); }
    ui::Button* patchButton() const { return patchButton_.get(); }
    ui::Button* disconnectButton() const { return disconnectButton_.get(); }
    const std::shared_ptr<ui::AlertView>& alert() const { return alert_; }

private:
    void forgetUpload();

    std::unique_ptr<SoundCloudClient> scapi_;
    SoundCloudClient::ConnectionId uploadConnectionId_ = 0;
    std::shared_ptr<ui::ProgressView> progressView_;
    std::shared_ptr<ui::Button> uploadButton_, cancelButton_, renameButton_, licenseButton_, sharingButton_,
        patchButton_, disconnectButton_;
    std::shared_ptr<ui::TextField> nameTextField_;
    bool addPatch_ = false;
    bool isPrivate_ = true;
    int32_t licenseIdx_ = 0;
    std::shared_ptr<ui::AlertView> alert_;
};

}  // namespace orvo::library
