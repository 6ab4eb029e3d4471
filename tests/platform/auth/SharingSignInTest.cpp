// The sign-in driven as the application drives it, over a fake transport and store: the whole
// sign-in, refused returns, failed trades, reset, the one refresh after 401, and the log.
#include "platform/auth/SharingSignIn.h"

#include <gtest/gtest.h>

#include <deque>

#include "AuthTestSupport.h"
#include "platform/base/FileUtil.h"
#include "platform/base/OrvoLog.h"
#include "support/PlatformTestSupport.h"

namespace orvo {
namespace {

using test::fieldsOf;
using test::queryOf;

constexpr int64_t kNow = 2'000'000'000;
// A distinctive value, so that a search of the log for it cannot match by chance.
constexpr const char* kSecret = "client-secret-value";

// Posts wait until the test answers them, as replies come later on the main thread.
class FakeTransport final : public FormTransport {
public:
    struct Post {
        std::string url, body;
        Done done;
    };
    // Keeps the callback without calling it, so a test can look at the request, reset the sign-in
    // or destroy it before the reply comes.
    void postForm(const std::string& url, const std::string& body, Done done) override {
        posts.push_back({url, body, std::move(done)});
    }
    // Answers the oldest waiting post.
    void reply(int status, const std::string& body) {
        ASSERT_FALSE(posts.empty());
        // The post leaves the queue before its callback runs, because the callback may post again,
        // and total() must then count the new post and not the answered one.
        Post post = std::move(posts.front());
        posts.pop_front();
        // Status 0 stands for a connection that failed, and it is the one status that comes with
        // an error text.
        post.done(FormReply{status, body, status == 0 ? "connection refused" : ""});
    }
    std::deque<Post> posts;
    // Counts the posts still waiting, not all that were ever made: after a reply, 0 means that
    // nothing further was sent.
    size_t total() const { return posts.size(); }
};

class MemoryStore final : public TokenStore {
public:
    std::optional<OAuthTokens> load() override { return held; }
    bool save(const OAuthTokens& tokens) override {
        ++saves;
        held = tokens;
        return true;
    }
    void clear() override {
        ++clears;
        held.reset();
    }
    std::optional<OAuthTokens> held;
    // Runs on through a whole test, so a check for 0 inside a loop also covers the rows before it.
    int saves = 0;
    int clears = 0;
};

class Reports final : public SignInReports {
public:
    void authorizationPagePrepared(const std::string& url) override { pages.push_back(url); }
    void didAuthenticate() override { ++authenticated; }
    void didResetAuthentication() override { ++resets; }
    void accessTokenRefused(const std::string& error) override { refusals.push_back(error); }
    std::vector<std::string> pages;
    std::vector<std::string> refusals;
    int authenticated = 0;
    int resets = 0;
};

class SharingSignInTest : public ::testing::Test {
protected:
    // The log is reset on both sides of a test, and ORVO_HOME points into the temporary folder,
    // where logText() reads the file.
    void SetUp() override {
        OrvoLogResetForTests();
        env_.set("ORVO_HOME", home_.path());
    }
    void TearDown() override { OrvoLogResetForTests(); }

    // The sign-in works on the fixture's own transport, store and reports, so tests can watch it
    // through them. The clock stands still at kNow, which makes expiry times exact. A test that
    // starts signed in fills store_ before it calls this.
    std::unique_ptr<SharingSignIn> make() {
        return std::make_unique<SharingSignIn>(test::testServiceConfig(kSecret), transport_, store_, reports_,
                                               [] { return kNow; });
    }
    // Starts a sign-in and gives the return for its state with code.
    std::string startSignIn(SharingSignIn& signIn, const std::string& code) {
        signIn.checkAuthentication();
        // Without a page there is no state to read, and back() on an empty vector is undefined.
        if (reports_.pages.empty()) return {};
        // Takes the newest page, as a test may start several sign-ins. The code goes in unescaped,
        // which lets a caller pass a broken escape on purpose.
        return "orvopro-oa2://oauth?code=" + code + "&state=" + fieldsOf(queryOf(reports_.pages.back()))["state"];
    }
    std::string logText() {
        // Lines may still be waiting to be written, so they are flushed before the file is read. A
        // file that cannot be read gives an empty text.
        OrvoLogFlush();
        return readWholeFile(home_.path() + "/library/SoundLoomPrivate/log.txt", 1 << 20).value_or("");
    }

    test::TempDir home_;
    test::ScopedEnv env_;
    FakeTransport transport_;
    MemoryStore store_;
    Reports reports_;
};

TEST_F(SharingSignInTest, SignsInThroughTheBrowserAndLogsNoSecret) {
    auto signIn = make();
    EXPECT_FALSE(signIn->isAuthenticated());
    const std::string ret = startSignIn(*signIn, "the-code-123");
    ASSERT_EQ(reports_.pages.size(), 1u);
    const std::string state = fieldsOf(queryOf(reports_.pages[0]))["state"];

    EXPECT_TRUE(signIn->handleRedirect(ret));
    ASSERT_EQ(transport_.total(), 1u);
    EXPECT_EQ(transport_.posts[0].url, "https://api.service.test/oauth2/token");
    // The body is read before the reply, because reply() takes the post out of the queue.
    auto body = fieldsOf(transport_.posts[0].body);
    EXPECT_EQ(body["code"], "the-code-123");
    const std::string verifier = body["code_verifier"];
    EXPECT_EQ(reports_.authenticated, 0) << "not before the tokens came";

    transport_.reply(200, R"({"access_token":"access-tok-456","refresh_token":"refresh-tok-789","expires_in":60})");
    EXPECT_EQ(reports_.authenticated, 1);
    EXPECT_TRUE(reports_.refusals.empty());
    EXPECT_TRUE(signIn->isAuthenticated());
    EXPECT_EQ(signIn->accessToken(), "access-tok-456");
    ASSERT_TRUE(store_.held);
    // The lifetime of 60 seconds is stored as the time 2'000'000'060.
    EXPECT_EQ(*store_.held, (OAuthTokens{"access-tok-456", "refresh-tok-789", kNow + 60, ""}));

    signIn->checkAuthentication();
    EXPECT_EQ(reports_.pages.size(), 1u) << "signed in: no new sign-in";
    // True means that the URL was a callback and has been dealt with, not that it succeeded; the
    // refusal is counted on the next line.
    EXPECT_TRUE(signIn->handleRedirect(ret)) << "the replayed return is still the sign-in's to answer";
    EXPECT_EQ(reports_.refusals.size(), 1u);
    EXPECT_EQ(transport_.total(), 0u);

    const std::string log = logText();
    // Looking for a line that must be there comes first: an empty log would pass all the searches
    // below.
    EXPECT_NE(log.find("SharingSignIn: signed in"), std::string::npos) << log;
    // The last two entries catch a logged URL or form body even if its values were cut or changed.
    for (const std::string& secret :
         {std::string("the-code-123"), state, verifier, std::string("access-tok-456"), std::string("refresh-tok-789"),
          std::string(kSecret), std::string("code="), std::string("state=")})
        EXPECT_EQ(log.find(secret), std::string::npos) << "the log shows " << secret << ":\n" << log;
}

TEST_F(SharingSignInTest, RefusedReturnsRequestAndStoreNothing) {
    struct Case {
        const char* name;
        // Gets the sign-in because most rows must begin one before a URL with its state exists.
        std::function<std::string(SharingSignIn&)> prepare;  // gives the URL handed over
    };
    const Case cases[] = {
        {"no sign-in pending", [](SharingSignIn&) { return std::string("orvopro-oa2://oauth?code=c&state=s"); }},
        {"wrong state",
         [this](SharingSignIn& s) { return startSignIn(s, "c").substr(0, 26) + "&state=not-the-state"; }},
        {"no state", [this](SharingSignIn& s) { return startSignIn(s, "c").substr(0, 26); }},
        {"bad escape", [this](SharingSignIn& s) { return startSignIn(s, "c%G1"); }},
    };
    for (const Case& c : cases) {
        // Clears the reports in place, so each row counts from zero and startSignIn cannot pick up
        // the page of an earlier row.
        reports_ = Reports();
        auto signIn = make();
        const std::string url = c.prepare(*signIn);
        EXPECT_TRUE(signIn->handleRedirect(url)) << c.name << ": " << url;
        EXPECT_EQ(reports_.refusals.size(), 1u) << c.name;
        EXPECT_EQ(reports_.authenticated, 0) << c.name;
        EXPECT_EQ(transport_.total(), 0u) << c.name;
        EXPECT_EQ(store_.saves, 0) << c.name;
        EXPECT_FALSE(signIn->isAuthenticated()) << c.name;
    }
    // Not a return at all: not taken, nothing reported.
    reports_ = Reports();
    auto signIn = make();
    const std::string url = startSignIn(*signIn, "c");
    EXPECT_FALSE(signIn->handleRedirect("orvopro-oa2://oauthx" + url.substr(19)));
    EXPECT_TRUE(reports_.refusals.empty());
    EXPECT_EQ(transport_.total(), 0u);
    EXPECT_TRUE(signIn->handleRedirect(url)) << "the real return still works";
    EXPECT_EQ(transport_.total(), 1u);
}

TEST_F(SharingSignInTest, FailedTradesKeepNothing) {
    // An error status, a token of the wrong type, a body that is not JSON and a lost connection
    // all have to end alike: one refusal and nothing stored.
    const std::pair<int, const char*> replies[] = {
        {400, R"({"error":"invalid_grant"})"},
        {200, R"({"access_token":7})"},
        {200, "not json"},
        {0, ""},
    };
    for (const auto& [status, body] : replies) {
        reports_ = Reports();
        auto signIn = make();
        ASSERT_TRUE(signIn->handleRedirect(startSignIn(*signIn, "c")));
        // Empties the queue again, so the next row's reply goes to its own post.
        transport_.reply(status, body);
        EXPECT_EQ(reports_.refusals.size(), 1u) << body;
        EXPECT_EQ(reports_.authenticated, 0) << body;
        EXPECT_FALSE(signIn->isAuthenticated()) << body;
        EXPECT_EQ(store_.saves, 0) << body;
    }
}

TEST_F(SharingSignInTest, ResetSignsOutAndDropsRepliesOnTheirWay) {
    store_.held = OAuthTokens{"a", "r", std::nullopt, ""};
    auto signIn = make();
    EXPECT_TRUE(signIn->isAuthenticated()) << "the stored sign-in holds";
    // Signing out empties the store as well as the object; otherwise the next start would find the
    // old tokens and be signed in again.
    signIn->resetAuthentication();
    EXPECT_FALSE(signIn->isAuthenticated());
    EXPECT_FALSE(store_.held);
    EXPECT_EQ(reports_.resets, 1);

    ASSERT_TRUE(signIn->handleRedirect(startSignIn(*signIn, "c")));
    // The trade is already posted and cannot be called back, so its callback still runs below and
    // has to notice that its sign-in was given up.
    signIn->resetAuthentication();
    transport_.reply(200, R"({"access_token":"late"})");
    EXPECT_FALSE(signIn->isAuthenticated());
    EXPECT_EQ(reports_.authenticated, 0);
    EXPECT_EQ(store_.saves, 0);

    // A reply that comes after the sign-in object is gone changes nothing (and reads no freed memory).
    ASSERT_TRUE(signIn->handleRedirect(startSignIn(*signIn, "c")));
    // This is the reset of the unique_ptr: it destroys the sign-in while the transport still holds
    // the callback of its post.
    signIn.reset();
    transport_.reply(200, R"({"access_token":"later"})");
    EXPECT_EQ(store_.saves, 0);
}

// A request through sendAuthorized whose replies the test gives.
struct Request {
    // Grows by one each time the request is sent, in step with retries: retries[1] answers for the
    // sending of tokensSent[1].
    std::vector<std::string> tokensSent;
    std::vector<SharingSignIn::Retry> retries;
    std::vector<std::string> failures;
    SharingSignIn::Send send() {
        // Captures this, so the Request must stay where it is and outlive every sending that can
        // still happen.
        return [this](const std::string& token, SharingSignIn::Retry retry) {
            tokensSent.push_back(token);
            retries.push_back(std::move(retry));
        };
    }
    SharingSignIn::Failed failed() {
        return [this](const std::string& error) { failures.push_back(error); };
    }
};

// Three requests go out with the old token. Two get their 401 before the refresh and share it; the
// third gets its 401 after the new token has come.
TEST_F(SharingSignInTest, RefreshesOnceAfter401) {
    store_.held = OAuthTokens{"old-access", "old-refresh", std::nullopt, ""};
    auto signIn = make();
    Request first, second, slow;
    signIn->sendAuthorized(first.send(), first.failed());
    signIn->sendAuthorized(second.send(), second.failed());
    signIn->sendAuthorized(slow.send(), slow.failed());
    ASSERT_EQ(first.tokensSent, std::vector<std::string>{"old-access"});
    // True means that the sign-in has taken the request over and will send it again or report its
    // failure. False leaves the 401 to the caller as the final answer.
    EXPECT_TRUE(first.retries[0](401));
    EXPECT_TRUE(second.retries[0](401));
    ASSERT_EQ(transport_.total(), 1u) << "one refresh for both";
    auto body = fieldsOf(transport_.posts[0].body);
    EXPECT_EQ(body["grant_type"], "refresh_token");
    EXPECT_EQ(body["refresh_token"], "old-refresh");
    EXPECT_EQ(body["client_secret"], kSecret);

    transport_.reply(200, R"({"access_token":"new-access"})");
    // One reply sends both waiting requests again, each once and with the new token.
    EXPECT_EQ(first.tokensSent, (std::vector<std::string>{"old-access", "new-access"}));
    EXPECT_EQ(second.tokensSent, (std::vector<std::string>{"old-access", "new-access"}));
    EXPECT_EQ(*store_.held, (OAuthTokens{"new-access", "old-refresh", std::nullopt, ""}))
        << "the refresh token is kept when none came";
    EXPECT_FALSE(first.retries[1](401)) << "a second 401 is final";
    EXPECT_EQ(transport_.total(), 0u);

    // A 401 for a token that was replaced meanwhile runs again with the new one, without a refresh.
    EXPECT_TRUE(slow.retries[0](401));
    EXPECT_EQ(slow.tokensSent, (std::vector<std::string>{"old-access", "new-access"}));
    EXPECT_FALSE(slow.retries[1](401));
    EXPECT_EQ(transport_.total(), 0u);
    // The failure callback stays silent even for the final 401s, because the false from retry has
    // already told the caller.
    EXPECT_TRUE(first.failures.empty() && second.failures.empty() && slow.failures.empty());
}

TEST_F(SharingSignInTest, RefreshThatFails) {
    struct Case {
        int status;
        const char* body;
        // The service turning the refresh token down (400 or 401) ends the sign-in. No connection
        // or a 503 says nothing about the token, so the sign-in is kept for a later try.
        bool signedOut;
    };
    const Case cases[] = {
        {400, R"({"error":"invalid_grant"})", true},
        {401, "", true},
        {0, "", false},
        {503, "", false},
    };
    for (const Case& c : cases) {
        reports_ = Reports();
        // Filled anew for each row, as a row that signs out empties the store.
        store_.held = OAuthTokens{"a", "r", std::nullopt, ""};
        auto signIn = make();
        Request request;
        signIn->sendAuthorized(request.send(), request.failed());
        ASSERT_TRUE(request.retries[0](401));
        transport_.reply(c.status, c.body);
        EXPECT_EQ(request.tokensSent.size(), 1u) << c.status;
        // The retry promised to take care of the request, so its failure has to arrive here,
        // exactly once.
        EXPECT_EQ(request.failures.size(), 1u) << c.status;
        EXPECT_EQ(signIn->isAuthenticated(), !c.signedOut) << c.status;
        EXPECT_EQ(store_.held.has_value(), !c.signedOut) << c.status;
        // Only the loss of the sign-in is reported to the application; a passing fault concerns
        // just the request that met it.
        EXPECT_EQ(reports_.refusals.size(), c.signedOut ? 1u : 0u) << c.status;
    }
}

TEST_F(SharingSignInTest, NoRefreshWithoutARefreshTokenOrASignIn) {
    auto signIn = make();
    Request none;
    signIn->sendAuthorized(none.send(), none.failed());
    EXPECT_TRUE(none.tokensSent.empty());
    // Without a token the request is not sent at all, so the failure callback is the sole answer
    // its caller gets.
    EXPECT_EQ(none.failures.size(), 1u);

    store_.held = OAuthTokens{"a", "", std::nullopt, ""};
    // Makes a new sign-in over the changed store; the access token is there, but nothing to renew
    // it with.
    signIn = make();
    Request request;
    signIn->sendAuthorized(request.send(), request.failed());
    // With no refresh token the 401 is final at once and nothing is posted.
    EXPECT_FALSE(request.retries[0](401));
    EXPECT_EQ(transport_.total(), 0u);
}

}  // namespace
}  // namespace orvo
