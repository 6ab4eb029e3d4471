// The sharing service's client of the application (see SoundCloudClient.h).
#include "library/SoundCloudClient.h"

#include <utility>

#include "platform/audio/StreamPlayer.h"
#include "platform/auth/FormTransport.h"
#include "platform/auth/SharingSignIn.h"
#include "platform/base/OpenUrl.h"
#include "platform/base/OrvoLog.h"

namespace orvo::library {
namespace {

// Given as the error by a sign-in check, a request and a download alike when there is no
// configuration, each time from the run loop.
constexpr const char* kNotConfigured =
    "The sharing service is not set up: its configuration (sharing.conf) is missing or damaged.";

// The sign-in's token requests, as form POSTs of the HTTP client.
class HttpFormTransport final : public FormTransport {
public:
    explicit HttpFormTransport(HttpClient& http) : http_(http) {}

    // Both handlers hold their own copy of done, because either outcome must be able to answer the
    // sign-in.
    void postForm(const std::string& url, const std::string& body, Done done) override {
        HttpRequestSpec spec;
        spec.method = "POST";
        spec.url = url;
        spec.body = body;
        spec.contentType = "application/x-www-form-urlencoded";
        spec.headers = {{"Accept", "application/json"}};
        HttpReplyHandlers handlers;
        handlers.finished = [done](HttpResponse&& response) { done(FormReply{response.status, std::move(response.body), {}}); };
        handlers.failed = [done](const HttpError& error) {
            FormReply reply;
            // Only an error of kind kStatus carries an HTTP status: a refusal with 401 is passed
            // on as 401, while a failed connection gives 0 and just the message.
            reply.status = error.kind == HttpErrorKind::kStatus ? error.status : 0;
            reply.error = error.message;
            done(reply);
        };
        http_.request(std::move(spec), std::move(handlers));
    }

private:
    HttpClient& http_;
};

// The sign-in's reports, passed on to the application's delegate.
class ReportsToDelegate final : public SignInReports {
public:
    explicit ReportsToDelegate(app::SharingAuthDelegate& delegate) : delegate_(delegate) {}
    void authorizationPagePrepared(const std::string& url) override { delegate_.authorizationPagePrepared(url); }
    void didAuthenticate() override { delegate_.didAuthenticate(); }
    void didResetAuthentication() override { delegate_.didResetAuthentication(); }
    void accessTokenRefused(const std::string& error) override { delegate_.accessTokenRefused(error); }

private:
    app::SharingAuthDelegate& delegate_;
};

}  // namespace

// What every copy of the application's client shares.
struct SoundCloudClient::Shared {
    // Members are built in the order of their declaration, so http exists before transport takes a
    // reference to it. Destruction runs backwards: signIn goes first, while the store, transport
    // and reports it was given still exist. The loop and the delegate are not owned and must
    // outlive every holder of this object, including callbacks still waiting in the loop.
    Shared(RunLoop& l, app::SharingAuthDelegate& d, HttpClientConfig httpConfig) : loop(l), delegate(d), reports(d),
                                                                                 http(l, std::move(httpConfig)),
                                                                                 transport(http) {}
    RunLoop& loop;
    app::SharingAuthDelegate& delegate;
    ReportsToDelegate reports;
    HttpClient http;
    HttpFormTransport transport;
    std::unique_ptr<TokenStore> store;
    std::unique_ptr<SharingSignIn> signIn;  // null without a configuration
};

// ---- downloads and streams

void SharingDownload::cancel() {
    // Calling it again, or after the transfer has ended, does nothing. running_ is cleared before
    // the hook runs, so a report made during the cancelling is already ignored.
    if (!running_) return;
    running_ = false;
    // The exchange empties cancel_ before the call, so the hook cannot run twice, and what it
    // holds is released once the call has returned.
    if (cancel_) std::exchange(cancel_, nullptr)();
}

SharingAudioStream::SharingAudioStream(std::unique_ptr<StreamPlayer> player) : player_(std::move(player)) {}

SharingAudioStream::~SharingAudioStream() {
    // The transfer's callbacks hold a plain pointer to this stream, so they must be silenced
    // before its members go.
    if (download_) download_->cancel();
    player_->stop();
}

bool SharingAudioStream::play() {
    // A stream plays once: started_ is not set back, and a second call returns false without a new
    // transfer.
    if (started_) return false;
    started_ = true;
    if (start_) download_ = start_();
    return player_->play();
}

// Hands over as much as the player accepts and keeps the rest in order. With 1,000 bytes waiting
// and 600 taken, 400 stay for the next call, which comes with the next chunk, at the transfer's
// end or from the player's own hook.
void SharingAudioStream::feedWaiting() {
    if (!waiting_.empty()) {
        const size_t taken = player_->feed(reinterpret_cast<const uint8_t*>(waiting_.data()), waiting_.size());
        waiting_.erase(0, taken);
    }
    // The end is announced only when the buffer is empty; announced earlier, it would come before
    // the last bytes held back here.
    if (ended_ && waiting_.empty()) player_->endOfStream();
}

// ---- the client

std::unique_ptr<SoundCloudClient> SoundCloudClient::make(RunLoop& loop, app::SharingAuthDelegate& reports,
                                                         std::optional<SharingServiceConfig> config,
                                                         std::unique_ptr<TokenStore> store, HttpClientConfig http) {
    // An origin set by the caller wins over the configuration's. This has to come before http is
    // moved into the shared part.
    if (config && http.apiOrigin.empty()) http.apiOrigin = config->apiBase;
    auto shared = std::make_shared<Shared>(loop, reports, std::move(http));
    if (config) {
        // The store must be in place first, since the sign-in is built on a reference to it.
        // Without a store from the caller, the system's is used.
        shared->store = store ? std::move(store) : std::make_unique<SystemTokenStore>(config->apiBase);
        shared->signIn = std::make_unique<SharingSignIn>(*config, shared->transport, *shared->store, shared->reports);
    } else {
        OrvoLog("SoundCloudClient: no configuration of the sharing service");
    }
    // The first client has no delegate, so its requests finish or fail unreported; panels that
    // want results take a copy with copyWithDelegate.
    return std::unique_ptr<SoundCloudClient>(new SoundCloudClient(std::move(shared), nullptr));
}

app::OrvoSynthAppDelegate::SharingFactory SoundCloudClient::factory(RunLoop& loop) {
    // The configuration is looked up at each call of the factory, not when the factory is made.
    // loop is held by reference and must outlive the factory.
    return [&loop](const app::SharingConfig& sharing, app::SharingAuthDelegate& reports) {
        std::optional<SharingServiceConfig> config = findSharingServiceConfig();
        if (config && !sharing.callbackUrl.empty()) config->callbackUrl = sharing.callbackUrl;
        std::unique_ptr<app::SharingClient> client = make(loop, reports, std::move(config));
        return client;
    };
}

SoundCloudClient::SoundCloudClient(std::shared_ptr<Shared> shared, SharingRequestDelegate* delegate)
    : shared_(std::move(shared)), delegate_(delegate) {}

SoundCloudClient::~SoundCloudClient() {
    *alive_ = false;
    // An entry of 0 still waits for its token and has no transfer to cancel. Its callback finds
    // alive_ false later and stops there.
    for (const auto& [id, request] : connections_)
        if (request != 0) shared_->http.cancel(request);
}

std::unique_ptr<SoundCloudClient> SoundCloudClient::copyWithDelegate(SharingRequestDelegate* delegate) const {
    return std::unique_ptr<SoundCloudClient>(new SoundCloudClient(shared_, delegate));
}

bool SoundCloudClient::isSignedIn() const { return shared_->signIn && shared_->signIn->isAuthenticated(); }

void SoundCloudClient::checkSignIn() {
    if (shared_->signIn) {
        shared_->signIn->checkAuthentication();
        return;
    }
    // Reported from the loop, as a sign-in's outcome always is.
    std::shared_ptr<Shared> shared = shared_;
    // Captures the shared part instead of this, so the report arrives even if this client is
    // destroyed before the loop runs it.
    shared_->loop.post([shared] { shared->delegate.accessTokenRefused(kNotConfigured); });
}

bool SoundCloudClient::handleRedirect(const std::string& url) {
    return shared_->signIn && shared_->signIn->handleRedirect(url);
}

void SoundCloudClient::resetAuthentication() {
    if (shared_->signIn) shared_->signIn->resetAuthentication();
}

// Joins base and path with exactly one slash between them: a base ending in "/" gives the same
// address for "tracks" and "/tracks". Without a configuration the result is empty, which does no
// harm because send then fails before the address is used.
std::string SoundCloudClient::apiUrl(const std::string& path) const {
    if (!shared_->signIn) return {};
    std::string base = shared_->signIn->config().apiBase;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + (path.empty() || path.front() != '/' ? "/" : "") + path;
}

void SoundCloudClient::reportFailed(ConnectionId id, const std::string& context, const std::string& error) {
    // Erasing first makes a failure reportable once only, and lets the delegate start or cancel
    // requests from within its callback.
    if (connections_.erase(id) == 0) return;
    if (delegate_ != nullptr) delegate_->requestFailed(context, error);
}

// Takes a request through token, transfer and report. connections_ holds its state: 0 while no
// transfer runs, the HTTP client's identifier while one does, no entry once it is finished, failed
// or cancelled. start may be called more than once, because a retry comes back with another token.
SoundCloudClient::ConnectionId SoundCloudClient::send(
    std::function<HttpClient::RequestId(const std::string& token, HttpReplyHandlers handlers)> start,
    const std::string& context) {
    const ConnectionId id = nextId_++;
    // Entered before the sign-in is asked, which may answer at once; without the entry, current()
    // would drop that answer.
    connections_[id] = 0;
    std::weak_ptr<bool> alive = alive_;
    // alive is tested before connections_, since this may no longer exist when a callback arrives.
    // The order of the conditions must stay.
    const auto current = [this, alive, id] { return !alive.expired() && *alive.lock() && connections_.count(id) != 0; };
    if (!shared_->signIn) {
        shared_->loop.post([this, current, id, context] {
            if (current()) reportFailed(id, context, kNotConfigured);
        });
        return id;
    }
    shared_->signIn->sendAuthorized(
        [this, current, id, context, start](const std::string& token, SharingSignIn::Retry retry) {
            // A request cancelled while it waited for its token ends here and is not sent.
            if (!current()) return;
            HttpReplyHandlers handlers;
            handlers.finished = [this, current, id, context](HttpResponse&& response) {
                if (!current()) return;
                // Removed before the delegate is told. Nothing of this client is touched after the
                // call, so the delegate may destroy it there.
                connections_.erase(id);
                if (delegate_ != nullptr) delegate_->requestFinished(context, response.body);
            };
            handlers.failed = [this, current, id, context, retry](const HttpError& error) {
                if (!current()) return;
                // The failed transfer is over, so its identifier must not be cancelled any more.
                // It is cleared before retry, which may start the next transfer at once and store
                // a new identifier.
                connections_[id] = 0;
                // When retry accepts the status, the connection stays open under the same id and
                // the delegate hears nothing of the first failure. Other kinds of error skip the
                // retry.
                if (error.kind == HttpErrorKind::kStatus && retry(error.status)) return;
                // retry can change the state even when it declines: the connection may be gone, or
                // a new transfer may be entered, and then this failure is no longer the one to
                // report.
                if (!current() || connections_[id] != 0) return;
                OrvoLog("SoundCloudClient: %s failed: %s", context.c_str(), error.message.c_str());
                reportFailed(id, context, error.message);
            };
            handlers.sent = [this, current, context](int64_t sent, int64_t total) {
                if (current() && delegate_ != nullptr) delegate_->requestSent(context, sent, total);
            };
            // Counts on the handlers running only after start has returned; otherwise this
            // assignment would enter an id they had already erased.
            connections_[id] = start(token, std::move(handlers));
        },
        [this, current, id, context](const std::string& error) {
            // May come inside sendAuthorized: the caller gets its identifier first.
            shared_->loop.post([this, current, id, context, error] {
                if (current()) reportFailed(id, context, error);
            });
        });
    return id;
}

SoundCloudClient::ConnectionId SoundCloudClient::performMethod(const std::string& method, const std::string& path,
                                                               const HttpFields& parameters,
                                                               const std::string& context) {
    HttpRequestSpec spec;
    spec.method = method;
    spec.url = apiUrl(path);
    spec.form = parameters;
    spec.headers = {{"Accept", "application/json"}};
    std::shared_ptr<Shared> shared = shared_;
    // The specification is built once and copied into each request, with only the token replaced,
    // so a retry sends the same method, address and parameters again.
    return send(
        [shared, spec](const std::string& token, HttpReplyHandlers handlers) mutable {
            spec.bearerToken = token;
            return shared->http.request(spec, std::move(handlers));
        },
        context);
}

SoundCloudClient::ConnectionId SoundCloudClient::uploadTrack(const std::string& title, const std::string& filePath,
                                                             bool isPublic, const std::string& license,
                                                             const std::string& context) {
    HttpUploadSpec spec;
    spec.url = apiUrl(kUploadPath);
    spec.headers = {{"Accept", "application/json"}};
    spec.fields = {{"track[title]", title},
                   {"track[sharing]", isPublic ? "public" : "private"},
                   {"track[license]", license}};
    spec.fileField = "track[asset_data]";
    // Only the path is kept, and a retry uploads from it again, so the file has to stay in place
    // until the outcome is reported.
    spec.filePath = filePath;
    std::shared_ptr<Shared> shared = shared_;
    return send(
        [shared, spec](const std::string& token, HttpReplyHandlers handlers) mutable {
            spec.bearerToken = token;
            return shared->http.upload(spec, std::move(handlers));
        },
        context);
}

// The delegate gets no report of a cancelled request. False means that the id is unknown, already
// finished or already cancelled.
bool SoundCloudClient::cancelConnection(ConnectionId id) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) return false;
    if (it->second != 0) shared_->http.cancel(it->second);
    connections_.erase(it);
    return true;
}

// The download belongs to the caller: the handlers hold only a weak reference, so letting go of it
// ends the reports. It is not in connections_ and uses the shared part, so it goes on when this
// client is destroyed. The delegate must outlive the download's reports.
std::shared_ptr<SharingDownload> SoundCloudClient::oauth2DownloadConnectionWithRequest(
    const std::string& url, SharingDownloadDelegate& delegate) {
    auto download = std::make_shared<SharingDownload>();
    // The transfer's identifier; 0 while the token is awaited. Shared with the cancel hook.
    auto request = std::make_shared<HttpClient::RequestId>(0);
    std::shared_ptr<Shared> shared = shared_;
    std::weak_ptr<SharingDownload> weak = download;
    SharingDownload* raw = download.get();
    // Everything runs on one thread, so a true result also proves that raw is still valid at that
    // moment; each handler asks before it uses raw or the delegate.
    const auto current = [weak] {
        const std::shared_ptr<SharingDownload> d = weak.lock();
        return d && d->running_;
    };
    // Reads the identifier when the cancelling happens, so it reaches the transfer of a retry too.
    // At 0 there is no transfer, and the cleared running_ alone stops the token's callback.
    download->cancel_ = [shared, request] {
        if (*request != 0) shared->http.cancel(*request);
    };
    // Posted, so the caller holds the download before the failure arrives; reported directly, it
    // could come before this function returns.
    const auto fail = [shared, raw, current, &delegate](const std::string& error) {
        shared->loop.post([raw, current, &delegate, error] {
            if (!current()) return;
            raw->running_ = false;
            delegate.downloadFailed(error);
        });
    };
    if (!shared->signIn) {
        fail(kNotConfigured);
        return download;
    }
    shared->signIn->sendAuthorized(
        [shared, url, request, raw, current, &delegate](const std::string& token, SharingSignIn::Retry retry) {
            if (!current()) return;
            HttpDownloadHandlers handlers;
            handlers.response = [current, &delegate](int, int64_t length) {
                if (current()) delegate.downloadResponse(length);
            };
            // A chunk counts as taken whole or not at all: 4,096 bytes give 4,096, or 0 when the
            // download is cancelled or the delegate refuses them.
            handlers.data = [current, &delegate](std::string_view chunk) -> size_t {
                if (!current()) return 0;
                return delegate.downloadData(chunk) ? chunk.size() : 0;
            };
            handlers.finished = [raw, current, request, &delegate] {
                if (!current()) return;
                // Cleared before the delegate is called, because the delegate may release the
                // download there and raw would then point to nothing.
                raw->running_ = false;
                *request = 0;
                delegate.downloadFinished();
            };
            handlers.failed = [raw, current, request, retry, &delegate](const HttpError& error) {
                if (!current()) return;
                *request = 0;
                // Works as in send: an accepted retry keeps the download running, and the
                // identifier is cleared beforehand so that a transfer begun inside retry can be
                // told from the failed one.
                if (error.kind == HttpErrorKind::kStatus && retry(error.status)) return;
                if (!current() || *request != 0) return;
                OrvoLog("SoundCloudClient: download failed: %s", error.message.c_str());
                raw->running_ = false;
                delegate.downloadFailed(error.message);
            };
            *request = shared->http.download(url, token, std::move(handlers));
        },
        fail);
    return download;
}

namespace {

// Feeds a stream's bytes to its player, holding back what the player cannot take yet.
class StreamFeeder final : public SharingDownloadDelegate {
public:
    StreamFeeder(std::function<void(std::string_view)> take, std::function<void()> end,
                 std::function<void(const std::string&)> failed)
        : take_(std::move(take)), end_(std::move(end)), failed_(std::move(failed)) {}
    void downloadResponse(int64_t) override {}
    // Accepts every chunk; the limit on held-back data is enforced in take_, which cancels the
    // transfer itself.
    bool downloadData(std::string_view chunk) override {
        take_(chunk);
        return true;
    }
    void downloadFinished() override { end_(); }
    void downloadFailed(const std::string& error) override { failed_(error); }

private:
    std::function<void(std::string_view)> take_;
    std::function<void()> end_;
    std::function<void(const std::string&)> failed_;
};

}  // namespace

// Only wires the parts together: the request goes out when play() calls start_. The callbacks use
// the plain pointer s, valid because the stream's destructor cancels the download first.
std::unique_ptr<SharingAudioStream> SoundCloudClient::audioStreamForUrl(const std::string& url, MainQueue& mainQueue) {
    auto stream = std::make_unique<SharingAudioStream>(std::make_unique<StreamPlayer>(mainQueue));
    SharingAudioStream* s = stream.get();
    // The feeder lives as long as the stream's transfer can report.
    auto feeder = std::make_shared<StreamFeeder>(
        [s](std::string_view chunk) {
            // Tested before appending, so the buffer cannot grow past the limit: with 10 bytes of
            // room left, a chunk of 10 is kept and one of 11 ends the preview.
            if (s->waiting_.size() + chunk.size() > SharingAudioStream::kMaxWaitingBytes) {
                OrvoLog("SoundCloudClient: the preview stream outran its player");
                if (s->download_) s->download_->cancel();
                s->player_->stop();
                return;
            }
            s->waiting_.append(chunk.data(), chunk.size());
            s->feedWaiting();
        },
        [s] {
            // The flag stays set, so if bytes are still waiting now, a later feedWaiting announces
            // the end.
            s->ended_ = true;
            s->feedWaiting();
        },
        [s](const std::string& error) {
            OrvoLog("SoundCloudClient: preview stream failed: %s", error.c_str());
            s->player_->stop();
        });
    // The first hook lets the player end the transfer, the second asks for the bytes held back.
    s->player_->setTransferHooks(
        [s] {
            if (s->download_) s->download_->cancel();
        },
        [s] { s->feedWaiting(); });
    std::weak_ptr<bool> alive = alive_;
    s->start_ = [this, alive, url, feeder]() -> std::shared_ptr<SharingDownload> {
        // The stream may outlive the client that made it. this is used only after the test, and
        // null leaves the stream without a transfer.
        if (alive.expired()) return nullptr;
        std::shared_ptr<SharingDownload> download = oauth2DownloadConnectionWithRequest(url, *feeder);
        // Keep the feeder with the download's hook.
        std::function<void()> cancel = download->cancel_;
        // The earlier hook is copied into the new one, so cancelling still reaches the transfer,
        // while the download now keeps alive the delegate it only refers to.
        download->cancel_ = [cancel, feeder] {
            if (cancel) cancel();
        };
        return download;
    };
    return stream;
}

}  // namespace orvo::library
