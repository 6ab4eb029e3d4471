// The application's sharing client signed in on the scripted mock service, and the media
// screen's maker of the upload and import panels from their interface files: the set-up of the
// panels' tests and benchmarks (the including target defines ORVO_MOCK_SHARING_SERVICE and links
// nlohmann_json).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/MainViewController.h"
#include "library/MediaViewController.h"
#include "library/SoundCloudClient.h"
#include "library/SoundCloudImportViewController.h"
#include "library/SoundCloudUploadViewController.h"
#include "platform/auth/TokenStore.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Idiom.h"
#include "support/MockSharingService.h"

namespace orvo::test {

// The application delegate's part: the sign-in page is kept, a sign-in resumes the media screen.
struct SharingReports : app::SharingAuthDelegate {
    void authorizationPagePrepared(const std::string& url) override { page = url; }
    void didAuthenticate() override {
        if (listener != nullptr) listener->continueAfterSoundCloudLogin();
    }
    void didResetAuthentication() override { ++resets; }
    void accessTokenRefused(const std::string&) override {
        if (listener != nullptr) listener->continueAfterSoundCloudLogin();
    }
    std::string page;
    app::SharingLoginListener* listener = nullptr;
    int resets = 0;
};

class SignedInSharing {
public:
    // Starts the mock with its files in folder (the caller's, empty) and makes a client on loop
    // whose tokens stored there ("acc-1", "ref-1") sign it in. False with error set when the mock
    // did not start or the client is not signed in.
    bool startSharing(RunLoop& loop, const std::string& folder, std::string& error) {
        if (!mock.start(folder + "/mock", error)) return false;
        SharingServiceConfig config;
        config.apiBase = mock.origin();
        config.authorizeUrl = mock.url("/connect");
        config.tokenUrl = mock.url("/oauth2/token");
        config.clientId = "orvo-test-client";
        auto store = std::make_unique<SystemTokenStore>(config.apiBase, false, folder + "/tokens");
        store->save(OAuthTokens{"acc-1", "ref-1", std::nullopt, ""});
        client = library::SoundCloudClient::make(loop, reports, config, std::move(store));
        if (!client->isSignedIn()) error = "the stored tokens did not sign the client in";
        return error.empty();
    }

    // Gives media the client and a maker of the panels from main's interface files (the tablet's
    // at the tablet idiom) that keeps the last of each it made.
    void attachTo(library::MediaViewController& media, app::MainViewController& main) {
        media.setSharingClient(client.get());
        media.setSharingScreenMaker([this, &main](library::MediaViewController::SharingAction action) {
            const bool upload = action == library::MediaViewController::SharingAction::kExport;
            const std::string base = upload ? "SoundCloudUploadView" : "SoundCloudImportView";
            std::shared_ptr<app::BaseViewController> made =
                main.makeScreen(upload ? "SoundCloudUploadViewController" : "SoundCloudImportViewController",
                                ui::isTablet() ? base + "-iPad" : base);
            if (upload) uploadPanel = std::dynamic_pointer_cast<library::SoundCloudUploadViewController>(made);
            else importPanel = std::dynamic_pointer_cast<library::SoundCloudImportViewController>(made);
            return made;
        });
    }

    // The routes answering "/me/tracks" with tracksJson.
    void serveTracks(const std::string& tracksJson) {
        mock.setRoutes(nlohmann::json::array({{{"path", "/me/tracks"}, {"body", tracksJson}}}).dump());
    }

    // The mock's log entries of requests for path, in the order made.
    std::vector<nlohmann::json> requests(const std::string& path) const {
        std::vector<nlohmann::json> found;
        for (const std::string& line : mock.logLines()) {
            nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
            if (entry.is_object() && entry.value("path", "") == path) found.push_back(entry);
        }
        return found;
    }

    static bool panelShown(app::BaseViewController& panel) {
        return panel.isViewLoaded() && panel.view()->superview() != nullptr;
    }

    MockSharingService mock;
    SharingReports reports;
    std::unique_ptr<library::SoundCloudClient> client;
    std::shared_ptr<library::SoundCloudUploadViewController> uploadPanel;
    std::shared_ptr<library::SoundCloudImportViewController> importPanel;
};

}  // namespace orvo::test
