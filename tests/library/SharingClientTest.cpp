// Tests of the application's sharing client against the scripted mock service on loopback, the
// run loop driven here: the browser sign-in (the test plays the browser), refused returns, the
// refresh after a 401, failures, uploads with their fields and progress, cancelling, downloads.
#include "library/SoundCloudClient.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/auth/OAuthFlow.h"
#include "platform/base/Folders.h"
#include "platform/base/OrvoLog.h"
#include "support/MockSharingService.h"
#include "support/PlatformTestSupport.h"
#include "support/RunLoopUntil.h"
#include "support/SignInBrowser.h"

namespace orvo::library {
namespace {

using Json = nlohmann::json;

// Upper bound for a wait, not its usual length: a wait ends as soon as its condition holds, so
// only a failing test spends the whole time.
constexpr double kDeadlineSeconds = 20.0;
// The two access tokens differ so that a request's authorization header tells which one it
// carried. The odd spellings make them easy to search for in the log.
constexpr const char* kAccess = "acc-5ecret-1";
constexpr const char* kRefreshed = "acc-5ecret-2";
constexpr const char* kCode = "c0de-value-7";

bool runUntil(RunLoop& loop, const std::function<bool()>& done, double seconds = kDeadlineSeconds) {
    return test::runLoopUntil(loop, done, seconds);
}

// The condition never holds, so the loop runs for the full time. Tests use it after the expected
// report to catch a late or second one, and the result of runUntil is dropped on purpose.
void runFor(RunLoop& loop, double seconds) { runUntil(loop, [] { return false; }, seconds); }

// Counts and lists rather than flags, so a test can check that something was reported exactly
// once. The page added last belongs to the sign-in started last.
struct AuthReports : app::SharingAuthDelegate {
    void authorizationPagePrepared(const std::string& url) override { pages.push_back(url); }
    void didAuthenticate() override { ++authenticated; }
    void didResetAuthentication() override { ++resets; }
    void accessTokenRefused(const std::string& error) override { refused.push_back(error); }
    std::vector<std::string> pages;
    int authenticated = 0;
    int resets = 0;
    std::vector<std::string> refused;
};

// Keeps each end with its context, in order of arrival. Clients hold this object's address, so a
// test clears it by assigning a fresh value to it and must not replace the object while a client
// still reports to it.
struct RequestReports : SharingRequestDelegate {
    void requestFinished(const std::string& context, const std::string& data) override {
        finished.emplace_back(context, data);
    }
    void requestFailed(const std::string& context, const std::string& error) override {
        failed.emplace_back(context, error);
    }
    void requestSent(const std::string&, int64_t sent, int64_t total) override { progress.emplace_back(sent, total); }
    // Waits test this sum rather than one of the lists, so an unexpected outcome ends the wait at
    // once and the checks after it show the error.
    size_t ends() const { return finished.size() + failed.size(); }
    std::vector<std::pair<std::string, std::string>> finished;
    std::vector<std::pair<std::string, std::string>> failed;
    std::vector<std::pair<int64_t, int64_t>> progress;
};

struct DownloadReports : SharingDownloadDelegate {
    // The parameter hides the field of the same name, hence this->.
    void downloadResponse(int64_t length) override { this->length = length; }
    bool downloadData(std::string_view chunk) override {
        // A refused chunk is not kept: returning false before the append leaves data as it was,
        // and the download has to end as failed.
        if (refuse) return false;
        data.append(chunk);
        return true;
    }
    void downloadFinished() override { ++finished; }
    void downloadFailed(const std::string& error) override { failed.push_back(error); }
    // Starts at a value that is neither zero nor a real size, so a length that was never reported
    // cannot pass for one.
    int64_t length = -2;
    std::string data;
    bool refuse = false;
    int finished = 0;
    std::vector<std::string> failed;
};

// The body of a token endpoint's answer. The refresh token is the same in each reply, so only the
// access token shows whether a refresh took place.
std::string tokenReply(const std::string& access) {
    return Json{{"access_token", access}, {"refresh_token", "refresh-5ecret"}, {"expires_in", 3600}}.dump();
}

// Each test gets its own loop, mock service, folders and client. Members are destroyed in reverse
// order, so client_ goes first, while the loop, the configuration and the delegate it was made
// with still exist; keep it declared last.
class SharingClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the log is reset and before a client exists. env_ is a member, so the setting
        // lasts for the whole test.
        env_.set("ORVO_HOME", dir_ / "home");
        OrvoLogResetForTests();
        std::string error;
        // The origin and URLs below are read only after the start has succeeded. A fatal failure
        // in SetUp keeps the test body from running.
        ASSERT_TRUE(mock_.start(dir_ / "mock", error)) << error;
        config_.apiBase = mock_.origin();
        config_.authorizeUrl = mock_.url("/connect");
        config_.tokenUrl = mock_.url("/oauth2/token");
        config_.clientId = "orvo-test-client";
    }
    void TearDown() override { OrvoLogResetForTests(); }

    // Makes a new store on the same service and folder with each call. A test that loads through
    // it therefore sees what the client really wrote, not something the client holds in memory.
    std::unique_ptr<TokenStore> store() {
        return std::make_unique<SystemTokenStore>(config_.apiBase, false, dir_ / "tokens");
    }
    void makeClient() { client_ = SoundCloudClient::make(loop_, auth_, config_, store()); }
    // A client that starts signed in with kAccess.
    void makeSignedInClient() {
        // The tokens are saved before the client is made, so it finds them through its own store
        // and needs no browser. The check below confirms that before the test goes on.
        ASSERT_TRUE(store()->save(OAuthTokens{kAccess, "refresh-5ecret", std::nullopt, ""}));
        makeClient();
        ASSERT_TRUE(client_->isSignedIn());
    }

    // The query's fields of the sign-in page's URL.
    static std::map<std::string, std::string> queryOf(const std::string& url) {
        // Stays empty when the URL has no query or the query does not parse; of a repeated name
        // the last value wins. Callers look fields up with [], so a missing one reads as an empty
        // string and fails its comparison instead of crashing.
        std::map<std::string, std::string> fields;
        const size_t q = url.find('?');
        if (q == std::string::npos) return fields;
        if (auto pairs = parseQuery(url.substr(q + 1)))
            for (auto& [name, value] : *pairs) fields[name] = value;
        return fields;
    }

    // Reads the mock's log, one JSON object per line, and returns the requests to exactly that
    // path in the order logged, so index 0 is the first one.
    std::vector<Json> requests(const std::string& path) const {
        std::vector<Json> found;
        for (const std::string& line : mock_.logLines()) {
            // With false as the last argument a line that does not parse gives a discarded value
            // instead of an exception. The is_object() test then skips it, and must come before
            // value(), which throws on anything but an object.
            Json entry = Json::parse(line, nullptr, false);
            if (entry.is_object() && entry.value("path", "") == path) found.push_back(entry);
        }
        return found;
    }

    // Signs in through the browser; the return URL the service sent back.
    std::string signIn() {
        // The helper returns a string, and the ASSERT macros work only in functions returning
        // void. It therefore uses EXPECT and leaves by hand when no page arrived.
        client_->checkSignIn();
        EXPECT_TRUE(runUntil(loop_, [&] { return !auth_.pages.empty(); }));
        if (auth_.pages.empty()) return {};
        // The client makes the state for each sign-in, so the mock's redirect can be scripted only
        // after the page's URL is known.
        const std::string state = queryOf(auth_.pages.back())["state"];
        mock_.setRoutes(Json::array({
                            {{"path", "/connect"},
                             {"redirect", std::string("orvopro-oa2://oauth?code=") + kCode + "&state=" + state}},
                            {{"method", "POST"}, {"path", "/oauth2/token"}, {"body", tokenReply(kAccess)}},
                        })
                            .dump());
        const std::string back = test::followSignInPage(loop_, mock_, auth_.pages.back());
        EXPECT_TRUE(client_->handleRedirect(back)) << back;
        // Handing over the return only starts the token request. The outcome comes later through
        // the delegate, so this waits for either result.
        EXPECT_TRUE(runUntil(loop_, [&] { return auth_.authenticated > 0 || !auth_.refused.empty(); }));
        return back;
    }

    test::ScopedEnv env_;
    test::TempDir dir_;
    RunLoop loop_;
    test::MockSharingService mock_;
    SharingServiceConfig config_;
    AuthReports auth_;
    std::unique_ptr<SoundCloudClient> client_;
};

// ---- sign-in

TEST_F(SharingClientTest, TheBrowserSignInStoresTheTokenForEveryCopyAndLogsNoSecret) {
    makeClient();
    RequestReports reports;
    // Copied before the sign-in on purpose: when the copy is signed in later, the two must share
    // the state, since a snapshot taken here would still be signed out.
    std::unique_ptr<SoundCloudClient> panel = client_->copyWithDelegate(&reports);
    EXPECT_FALSE(panel->isSignedIn());
    const std::string back = signIn();
    ASSERT_EQ(auth_.pages.size(), 1u);
    std::map<std::string, std::string> page = queryOf(auth_.pages[0]);
    // rfind with position 0 looks at the start of the string only, so this checks that the page's
    // URL begins with the configured address.
    EXPECT_EQ(auth_.pages[0].rfind(config_.authorizeUrl + "?", 0), 0u) << auth_.pages[0];
    EXPECT_EQ(page["client_id"], "orvo-test-client");
    EXPECT_EQ(page["redirect_uri"], "orvopro-oa2://oauth");
    EXPECT_EQ(page["response_type"], "code");
    EXPECT_EQ(page["code_challenge_method"], "S256");
    EXPECT_EQ(page["code_challenge"].size(), 43u);  // base64url of a SHA-256 digest, unpadded
    EXPECT_GE(page["state"].size(), 16u);

    EXPECT_EQ(auth_.authenticated, 1);
    EXPECT_TRUE(auth_.refused.empty());
    EXPECT_TRUE(panel->isSignedIn()) << "the copies share one sign-in";
    // Loaded through a new store, so the token has reached the storage and not just the client.
    const std::optional<OAuthTokens> kept = store()->load();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->accessToken, kAccess);
    const std::vector<Json> trades = requests("/oauth2/token");
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_EQ(trades[0]["fields"]["code"], kCode);
    EXPECT_EQ(trades[0]["fields"]["redirect_uri"], "orvopro-oa2://oauth");
    // The page carried only the challenge; the verifier itself first appears in this request. 43
    // characters is what 32 bytes give in unpadded base64url, 256 bits at 6 bits each.
    EXPECT_EQ(trades[0]["fields"]["code_verifier"].get<std::string>().size(), 43u);

    // The requests carry the token.
    mock_.setRoutes(R"([{"path": "/me/tracks", "body": "[]"}])");
    panel->performMethod("GET", SoundCloudClient::kTracksPath, {}, "Get User Tracks");
    ASSERT_TRUE(runUntil(loop_, [&] { return reports.ends() > 0; }));
    ASSERT_EQ(reports.finished.size(), 1u);
    EXPECT_EQ(reports.finished[0], std::make_pair(std::string("Get User Tracks"), std::string("[]")));
    // The copy sends the token that was obtained through the original client.
    EXPECT_EQ(requests("/me/tracks").at(0)["authorization"], std::string("Bearer ") + kAccess);

    // Flushed first, so that lines still waiting to be written are part of the text searched
    // below.
    OrvoLogFlush();
    const std::string log = test::readText(logDir() + "/log.txt");
    // Besides the secrets themselves, "state=" must be absent, which also rules out a sign-in or
    // return URL logged whole.
    for (const char* secret : {kCode, kAccess, "refresh-5ecret", "state="}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;

    // Resetting through the copy signs out the original, removes the stored token and is reported
    // once.
    panel->resetAuthentication();
    EXPECT_FALSE(client_->isSignedIn());
    EXPECT_FALSE(store()->load());
    EXPECT_EQ(auth_.resets, 1);
}

TEST_F(SharingClientTest, WrongMissingOrReplayedStatesAreRefusedWithoutATokenRequest) {
    makeClient();
    // One complete sign-in supplies a genuine return URL, which the first row hands in again after
    // the reset.
    const std::string back = signIn();
    ASSERT_EQ(auth_.authenticated, 1);
    client_->resetAuthentication();
    // Drops the token request of the good sign-in, so the check after the loop sees only what the
    // refused returns caused.
    mock_.clearLog();
    struct Row {
        const char* name;
        // Receives the state of the sign-in now pending. Only the "state twice" row uses it: there
        // both values are right, so the repetition alone must cause the refusal.
        std::function<std::string(const std::string& state)> url;
    };
    const std::vector<Row> rows = {
        {"replayed", [&](const std::string&) { return back; }},
        {"wrong state", [](const std::string&) { return std::string("orvopro-oa2://oauth?code=x&state=forged"); }},
        {"no state", [](const std::string&) { return std::string("orvopro-oa2://oauth?code=x"); }},
        {"state twice", [](const std::string& s) { return "orvopro-oa2://oauth?code=x&state=" + s + "&state=" + s; }},
    };
    for (const Row& row : rows) {
        // Cleared for each row, or the waits below would be satisfied by the page and the refusal
        // of the row before.
        auth_.refused.clear();
        auth_.pages.clear();
        client_->checkSignIn();
        ASSERT_TRUE(runUntil(loop_, [&] { return !auth_.pages.empty(); })) << row.name;
        // True means only that the URL is the client's callback. That it was refused arrives
        // separately, through the delegate.
        EXPECT_TRUE(client_->handleRedirect(row.url(queryOf(auth_.pages.back())["state"]))) << row.name;
        ASSERT_TRUE(runUntil(loop_, [&] { return !auth_.refused.empty(); })) << row.name;
        EXPECT_FALSE(client_->isSignedIn()) << row.name;
    }
    // Still the one success from signIn(), so no row signed in.
    EXPECT_EQ(auth_.authenticated, 1);
    EXPECT_TRUE(requests("/oauth2/token").empty());
    EXPECT_FALSE(client_->handleRedirect("orvopro://oauth?code=x")) << "not the callback";
}

TEST_F(SharingClientTest, WithoutAConfigurationSignInAndRequestsFailSaying) {
    // No configuration at all, as opposed to one with empty fields. The client can still be made,
    // copied and called.
    client_ = SoundCloudClient::make(loop_, auth_, std::nullopt, store());
    RequestReports reports;
    std::unique_ptr<SoundCloudClient> panel = client_->copyWithDelegate(&reports);
    EXPECT_FALSE(panel->isSignedIn());
    panel->checkSignIn();
    ASSERT_TRUE(runUntil(loop_, [&] { return !auth_.refused.empty(); }));
    // The refusal must name the file to fill in, so the user learns what is absent.
    EXPECT_NE(auth_.refused[0].find("sharing.conf"), std::string::npos);
    EXPECT_TRUE(auth_.pages.empty());
    panel->performMethod("GET", SoundCloudClient::kTracksPath, {}, "Get User Tracks");
    EXPECT_EQ(reports.ends(), 0u) << "never inside the call";
    ASSERT_TRUE(runUntil(loop_, [&] { return reports.ends() > 0; }));
    EXPECT_EQ(reports.failed.size(), 1u);
    // The same form of URL is claimed by a configured client; without a configuration it is turned
    // down.
    EXPECT_FALSE(panel->handleRedirect("orvopro-oa2://oauth?code=x&state=y"));
}

// ---- requests

TEST_F(SharingClientTest, A401RefreshesOnceAndRetriesOnce) {
    makeSignedInClient();
    RequestReports reports;
    std::unique_ptr<SoundCloudClient> panel = client_->copyWithDelegate(&reports);
    // The track list answers 401 to the new token as well, so the retry fails too. That shows the
    // limit: a client that refreshed after each 401 would go on without end.
    mock_.setRoutes(Json::array({
                        {{"path", "/me/tracks"}, {"status", 401}},
                        {{"method", "POST"}, {"path", "/oauth2/token"}, {"body", tokenReply(kRefreshed)}},
                    })
                        .dump());
    const SoundCloudClient::ConnectionId id = panel->performMethod("GET", "/me/tracks", {}, "Get User Tracks");
    EXPECT_NE(id, 0u);
    ASSERT_TRUE(runUntil(loop_, [&] { return reports.ends() > 0; }));
    // Runs on after the first end, so that a second report or a third request would show up in the
    // counts below.
    runFor(loop_, 0.1);
    ASSERT_EQ(reports.failed.size(), 1u);
    EXPECT_EQ(reports.failed[0].first, "Get User Tracks");
    const std::vector<Json> gets = requests("/me/tracks");
    ASSERT_EQ(gets.size(), 2u);
    // The first request carries the stored token and the second the refreshed one, which proves
    // that the refresh came between them.
    EXPECT_EQ(gets[0]["authorization"], std::string("Bearer ") + kAccess);
    EXPECT_EQ(gets[1]["authorization"], std::string("Bearer ") + kRefreshed);
    const std::vector<Json> refreshes = requests("/oauth2/token");
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0]["fields"]["grant_type"], "refresh_token");
    EXPECT_FALSE(panel->isRunning(id));
}

TEST_F(SharingClientTest, RefusedAndBrokenRepliesTakeTheFailurePathWithoutTheirBody) {
    makeSignedInClient();
    RequestReports reports;
    std::unique_ptr<SoundCloudClient> panel = client_->copyWithDelegate(&reports);
    for (int status : {403, 404, 500}) {
        // Assigned in place, since the panel keeps reporting to this same object.
        reports = RequestReports();
        mock_.setRoutes(Json::array({{{"path", "/me/tracks"},
                                      {"status", status},
                                      {"headers", {{"Content-Type", "text/html"}}},
                                      {"body", "<html><body>Forbidden zone</body></html>"}}})
                            .dump());
        panel->performMethod("GET", "/me/tracks", {}, "Get User Tracks");
        ASSERT_TRUE(runUntil(loop_, [&] { return reports.ends() > 0; })) << status;
        ASSERT_EQ(reports.failed.size(), 1u) << status;
        EXPECT_TRUE(reports.finished.empty());
        EXPECT_EQ(reports.failed[0].first, "Get User Tracks");
        EXPECT_FALSE(reports.failed[0].second.empty());
        // The service's page must not leak into the text shown to the user; the check before this
        // one makes sure that there is a text.
        EXPECT_EQ(reports.failed[0].second.find("Forbidden zone"), std::string::npos);
    }
    EXPECT_TRUE(client_->isSignedIn()) << "only a 401 touches the tokens";
}

TEST_F(SharingClientTest, AnUploadSendsItsFourFieldsWithProgressAndCanBeCancelled) {
    makeSignedInClient();
    RequestReports reports;
    std::unique_ptr<SoundCloudClient> panel = client_->copyWithDelegate(&reports);
    const std::string file = dir_ / "My Take.wav";
    // The stream is a temporary, so it is closed at the end of this statement and the whole file
    // is on disk before the upload opens it.
    std::ofstream(file, std::ios::binary) << std::string(200000, 'x');
    mock_.setRoutes(R"([{"method": "POST", "path": "/tracks", "status": 201, "body": "{\"id\": 1}"}])");
    // The title and the file's path are separate arguments. The false makes the track private, and
    // the last argument comes back as the context.
    panel->uploadTrack("My Take.wav", file, false, "all-rights-reserved", "upload");
    ASSERT_TRUE(runUntil(loop_, [&] { return reports.ends() > 0; }));
    ASSERT_EQ(reports.finished.size(), 1u) << (reports.failed.empty() ? "" : reports.failed[0].second);
    EXPECT_EQ(reports.finished[0].first, "upload");
    ASSERT_FALSE(reports.progress.empty());
    // The last report has to reach the total: sent equals total once everything is out.
    EXPECT_EQ(reports.progress.back().first, reports.progress.back().second);
    const std::vector<Json> uploads = requests("/tracks");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["authorization"], std::string("Bearer ") + kAccess);
    // Compared as a whole object, so an extra field fails as well. The fourth field, the file, is
    // listed under "files".
    EXPECT_EQ(uploads[0]["fields"],
              (Json{{"track[title]", "My Take.wav"}, {"track[sharing]", "private"}, {"track[license]", "all-rights-reserved"}}));
    ASSERT_EQ(uploads[0]["files"].size(), 1u);
    EXPECT_EQ(uploads[0]["files"][0]["field"], "track[asset_data]");
    EXPECT_EQ(uploads[0]["files"][0]["length"], 200000);

    // A slow upload cancelled midway reports nothing more.
    reports = RequestReports();
    // The mock reads slowly here, so the upload is still under way when its first progress
    // arrives.
    mock_.setRoutes(R"([{"method": "POST", "path": "/tracks", "read_rate": 20000}])");
    const SoundCloudClient::ConnectionId id = panel->uploadTrack("Public.wav", file, true, "cc-by", "upload");
    ASSERT_TRUE(runUntil(loop_, [&] { return !reports.progress.empty(); }));
    EXPECT_TRUE(panel->cancelConnection(id));
    // The first cancel ended the connection, so its id is no longer known and the second returns
    // false.
    EXPECT_FALSE(panel->cancelConnection(id));
    runFor(loop_, 0.3);
    EXPECT_EQ(reports.ends(), 0u);
}

TEST_F(SharingClientTest, ADownloadHandsOnEveryChunkAndARefusedChunkFailsIt) {
    makeSignedInClient();
    // 100000 bytes in chunks of 8192 make 12 full chunks and a last one of 1696, so the uneven end
    // is covered too.
    mock_.setRoutes(R"([{"path": "/tracks/7/download", "body_size": 100000, "chunk_size": 8192}])");
    DownloadReports got;
    std::shared_ptr<SharingDownload> download =
        client_->oauth2DownloadConnectionWithRequest(mock_.url("/tracks/7/download"), got);
    ASSERT_TRUE(runUntil(loop_, [&] { return got.finished > 0 || !got.failed.empty(); }));
    EXPECT_EQ(got.finished, 1);
    EXPECT_EQ(got.length, 100000);
    ASSERT_EQ(got.data.size(), 100000u);
    // The mock's body repeats every 251 bytes, and 8192 is no multiple of that: byte 8192 has to
    // be 160. A lost, doubled or swapped chunk therefore breaks the pattern, which the size alone
    // would not show.
    for (size_t i = 0; i < got.data.size(); ++i)
        if (static_cast<unsigned char>(got.data[i]) != i % 251) FAIL() << "byte " << i;
    EXPECT_EQ(requests("/tracks/7/download").at(0)["authorization"], std::string("Bearer ") + kAccess);

    DownloadReports refusing;
    refusing.refuse = true;
    // The finished download is let go here, and the same route serves this second one.
    download = client_->oauth2DownloadConnectionWithRequest(mock_.url("/tracks/7/download"), refusing);
    ASSERT_TRUE(runUntil(loop_, [&] { return refusing.finished > 0 || !refusing.failed.empty(); }));
    // Exactly one failure: the refusal must not be followed by another report as the transfer
    // ends.
    EXPECT_EQ(refusing.failed.size(), 1u);
    EXPECT_FALSE(download->isRunning());

    // Cancelled before its reply: nothing is reported.
    DownloadReports cancelled;
    mock_.setRoutes(R"([{"path": "/tracks/7/download", "body_size": 1000, "delay": 0.2}])");
    download = client_->oauth2DownloadConnectionWithRequest(mock_.url("/tracks/7/download"), cancelled);
    download->cancel();
    // Longer than the reply's delay of 0.2, so a report that slipped past the cancel would have
    // arrived by now.
    runFor(loop_, 0.5);
    EXPECT_EQ(cancelled.finished, 0);
    EXPECT_TRUE(cancelled.failed.empty());
}

}  // namespace
}  // namespace orvo::library
