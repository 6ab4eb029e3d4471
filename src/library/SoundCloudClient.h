// The sharing service's client of the application: sign-in, requests, track uploads, authorised
// downloads and preview streams, over the HTTP client and the sign-in of src/platform.
//
// How it works: the application makes one client (make); each sharing panel takes a copy bound
// to itself as request delegate (copyWithDelegate). The copies share one HTTP client, one token
// store and one sign-in, so signing in or out through any of them is seen by all. Every request
// goes through SharingSignIn::sendAuthorized, which adds the access token and runs it once more
// after a 401 with refreshed tokens; a connection's identifier is the client's own and stays
// the same across that retry. Reports reach the copy's delegate on the main thread, never
// inside the call that started the request, and never after the connection was cancelled or
// the copy destroyed. Without a configuration (no sharing.conf) the client exists but every
// sign-in and request fails with a message that says so. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/OrvoSynthAppDelegate.h"
#include "platform/auth/SharingServiceConfig.h"
#include "platform/auth/TokenStore.h"
#include "platform/net/HttpClient.h"

namespace orvo {
class StreamPlayer;
}

namespace orvo::library {

// What a request reports to the panel that made it; contexts name the request ("upload").
class SharingRequestDelegate {
public:
    virtual ~SharingRequestDelegate() = default;
    virtual void requestFinished(const std::string& context, const std::string& data) = 0;
    virtual void requestFailed(const std::string& context, const std::string& error) = 0;
    virtual void requestSent(const std::string& context, int64_t sent, int64_t total) {}
};

// What an authorised download reports, on the main thread.
class SharingDownloadDelegate {
public:
    virtual ~SharingDownloadDelegate() = default;
    // The announced length; -1 when the reply gives none.
    virtual void downloadResponse(int64_t expectedLength) = 0;
    // A chunk; false when it could not be kept, which fails the download.
    virtual bool downloadData(std::string_view chunk) = 0;
    virtual void downloadFinished() = 0;
    virtual void downloadFailed(const std::string& error) = 0;
};

// A running download; cancelling it (or dropping the last reference) ends it without a report.
class SharingDownload {
public:
    ~SharingDownload() { cancel(); }
    void cancel();
    bool isRunning() const { return running_; }

private:
    friend class SoundCloudClient;
    std::function<void()> cancel_;
    bool running_ = true;
};

// A preview stream: a StreamPlayer fed by a download of the stream URL. The owner attaches
// player() to the host's preview path; releasing the stream stops it.
class SharingAudioStream {
public:
    // Bytes held back while the player's input is full; a stream that outruns it by more fails.
    static constexpr size_t kMaxWaitingBytes = size_t{8} << 20;

    explicit SharingAudioStream(std::unique_ptr<StreamPlayer> player);
    ~SharingAudioStream();
    StreamPlayer& player() { return *player_; }
    // Starts the transfer and the player; false when it was started before.
    bool play();

private:
    friend class SoundCloudClient;
    void feedWaiting();

    std::unique_ptr<StreamPlayer> player_;
    std::function<std::shared_ptr<SharingDownload>()> start_;
    std::shared_ptr<SharingDownload> download_;
    std::string waiting_;  // received, not yet taken by the player
    bool ended_ = false;   // the transfer delivered its last byte
    bool started_ = false;
};

class SoundCloudClient final : public app::SharingClient {
public:
    using ConnectionId = uint64_t;  // never 0

    // The service's resources the panels use.
    static constexpr const char* kUploadPath = "tracks";
    static constexpr const char* kTracksPath = "/me/tracks";

    // The application's client. config: none when the service is not configured. store: where
    // the tokens are kept; null gives the system's store (Secret Service, else a private file).
    static std::unique_ptr<SoundCloudClient> make(RunLoop& loop, app::SharingAuthDelegate& reports,
                                                  std::optional<SharingServiceConfig> config,
                                                  std::unique_ptr<TokenStore> store = nullptr,
                                                  HttpClientConfig http = {});
    // The application's factory: the configuration from findSharingServiceConfig(), its
    // callback URL the application's.
    static app::OrvoSynthAppDelegate::SharingFactory factory(RunLoop& loop);

    ~SoundCloudClient() override;
    SoundCloudClient(const SoundCloudClient&) = delete;
    SoundCloudClient& operator=(const SoundCloudClient&) = delete;

    // A copy sharing this client's sign-in, reporting to delegate.
    std::unique_ptr<SoundCloudClient> copyWithDelegate(SharingRequestDelegate* delegate) const;

    // ---- sign-in
    bool isSignedIn() const override;
    void checkSignIn() override;
    bool handleRedirect(const std::string& url) override;
    void resetAuthentication();

    // ---- requests
    // method on path (relative to the service's interface), the fields as query or form.
    ConnectionId performMethod(const std::string& method, const std::string& path, const HttpFields& parameters,
                               const std::string& context);
    // POST "tracks": the title, the file, "public" or "private" and the licence's value.
    ConnectionId uploadTrack(const std::string& title, const std::string& filePath, bool isPublic,
                             const std::string& license, const std::string& context);
    // Ends a connection without a report; false when none of that identifier runs.
    bool cancelConnection(ConnectionId id);
    bool isRunning(ConnectionId id) const { return connections_.count(id) != 0; }

    // An authorised GET of url whose body goes to delegate chunk by chunk, never kept here.
    std::shared_ptr<SharingDownload> oauth2DownloadConnectionWithRequest(const std::string& url,
                                                                         SharingDownloadDelegate& delegate);
    // A preview stream of url, not started yet.
    std::unique_ptr<SharingAudioStream> audioStreamForUrl(const std::string& url, MainQueue& mainQueue);

    // The URL of a path of the service's interface; empty without a configuration.
    std::string apiUrl(const std::string& path) const;

private:
    struct Shared;
    SoundCloudClient(std::shared_ptr<Shared> shared, SharingRequestDelegate* delegate);
    ConnectionId send(std::function<HttpClient::RequestId(const std::string& token, HttpReplyHandlers handlers)> start,
                      const std::string& context);
    void reportFailed(ConnectionId id, const std::string& context, const std::string& error);

    std::shared_ptr<Shared> shared_;
    SharingRequestDelegate* delegate_ = nullptr;
    std::map<ConnectionId, HttpClient::RequestId> connections_;  // 0 while the token is awaited
    ConnectionId nextId_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvo::library
