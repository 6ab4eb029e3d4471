// The sign-in flow: the sign-in page's URL, the browser's return, the token and refresh
// requests, the token replies.
#include "platform/auth/OAuthFlow.h"

#include <gtest/gtest.h>

#include <climits>

#include "AuthTestSupport.h"
#include "platform/auth/Pkce.h"

namespace orvo {
namespace {

using test::fieldsOf;
using test::queryOf;
using test::testServiceConfig;
using Kind = ReturnOutcome::Kind;

// The state of the sign-in page's URL.
std::string stateOf(const std::string& pageUrl) { return fieldsOf(queryOf(pageUrl))["state"]; }

// Fills the "{state}" placeholder of a table URL; 7 is the length of that placeholder. Just the
// first one is replaced, and a URL without it comes back unchanged, which is how the rows with a
// wrong, empty or missing state keep their text.
std::string withState(std::string url, const std::string& state) {
    const size_t at = url.find("{state}");
    if (at != std::string::npos) url.replace(at, 7, state);
    return url;
}

TEST(OAuthFlow, SignInPageCarriesEveryParameterEscaped) {
    OAuthFlow flow(testServiceConfig());
    const auto url = flow.beginSignIn();
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->starts_with("https://service.test/connect?"));
    // The raw URL is searched because fieldsOf decodes the values, so a slash left unescaped could
    // look the same in the map. "client id/1" has to appear as client%20id%2F1.
    EXPECT_NE(url->find("client_id=client%20id%2F1"), std::string::npos) << "values are percent-escaped";
    EXPECT_NE(url->find("redirect_uri=orvopro-oa2%3A%2F%2Foauth"), std::string::npos);
    auto fields = fieldsOf(queryOf(*url));
    // The size is taken before the lookups below: operator[] on a missing name inserts it and
    // would raise the count.
    EXPECT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields["response_type"], "code");
    EXPECT_EQ(fields["client_id"], "client id/1");
    EXPECT_EQ(fields["redirect_uri"], "orvopro-oa2://oauth");
    EXPECT_EQ(fields["code_challenge_method"], "S256");
    // 32 bytes give 43 characters in unpadded base64url: 256 bits make 42 groups of 6 and a last
    // one of 4 bits. The SHA-256 digest behind the challenge has the same size.
    EXPECT_EQ(fields["state"].size(), 43u);
    EXPECT_EQ(fields["code_challenge"].size(), 43u);
    EXPECT_TRUE(flow.signInPending());

    // The verifier sent with the code is the one the challenge was made from.
    const auto outcome = flow.acceptReturn("orvopro-oa2://oauth?code=c&state=" + fields["state"]);
    ASSERT_EQ(outcome.kind, Kind::kAccepted);
    auto body = fieldsOf(outcome.tokenRequest.body);
    EXPECT_TRUE(isValidCodeVerifier(body["code_verifier"]));
    // The page carries the challenge and not the verifier, so hashing the verifier of the token
    // request is what ties the two requests to one sign-in.
    EXPECT_EQ(codeChallengeS256(body["code_verifier"]), fields["code_challenge"]);
}

TEST(OAuthFlow, ReturnTable) {
    struct Case {
        const char* url;
        Kind kind;
        // True means that the refused URL cost nothing: a later return with the right state can
        // still complete the sign-in.
        bool stillPending;  // after the return
    };
    // A query that cannot be read leaves the sign-in pending even when the right state stands in
    // it: code=%ZZ is refused and the flow goes on waiting, while error=access_denied with the
    // same state ends it. A state given twice counts as no match, although the first of the two is
    // right.
    const Case cases[] = {
        {"orvopro-oa2://oauth?code=c&state={state}", Kind::kAccepted, false},
        {"orvopro-oa2://oauth/?state={state}&code=c#top", Kind::kAccepted, false},
        {"orvopro-oa2://oauth?code=c&state=wrong", Kind::kRefused, true},
        {"orvopro-oa2://oauth?code=c", Kind::kRefused, true},
        {"orvopro-oa2://oauth?code=c&state=", Kind::kRefused, true},
        {"orvopro-oa2://oauth", Kind::kRefused, true},
        {"orvopro-oa2://oauth?code=%ZZ&state={state}", Kind::kRefused, true},
        {"orvopro-oa2://oauth?code=%C3&state={state}", Kind::kRefused, true},   // cut UTF-8
        {"orvopro-oa2://oauth?code=%00&state={state}", Kind::kRefused, true},   // NUL
        {"orvopro-oa2://oauth?code=c&state={state}&state=x", Kind::kRefused, true},
        {"orvopro-oa2://oauth?code&state={state}", Kind::kRefused, true},
        // A matching state ends the sign-in even when the return is no success.
        {"orvopro-oa2://oauth?error=access_denied&state={state}", Kind::kRefused, false},
        {"orvopro-oa2://oauth?state={state}", Kind::kRefused, false},
        // Not the callback: scheme and host must be exactly the registered ones.
        {"orvopro-oa2://oauthx?code=c&state={state}", Kind::kNotReturn, true},
        {"orvopro-oa2://OAUTH?code=c&state={state}", Kind::kNotReturn, true},
        {"ORVOPRO-OA2://oauth?code=c&state={state}", Kind::kNotReturn, true},
        {"orvopro-oa2://evil@oauth?code=c&state={state}", Kind::kNotReturn, true},
        {"orvopro-oa2://oauth:80?code=c&state={state}", Kind::kNotReturn, true},
        {"orvopro-oa2://oauth/other?code=c&state={state}", Kind::kNotReturn, true},
        {"orvopro-oa2:oauth?code=c&state={state}", Kind::kNotReturn, true},
        {"orvopro://oauth?code=c&state={state}", Kind::kNotReturn, true},
    };
    for (const Case& c : cases) {
        // Each row needs its own flow, because a row that ends the sign-in would change the result
        // of the next one.
        OAuthFlow flow(testServiceConfig());
        const std::string state = stateOf(flow.beginSignIn().value());
        const ReturnOutcome outcome = flow.acceptReturn(withState(c.url, state));
        EXPECT_EQ(outcome.kind, c.kind) << c.url << ": " << outcome.reason;
        EXPECT_EQ(flow.signInPending(), c.stillPending) << c.url;
        if (c.kind == Kind::kRefused) {
            EXPECT_FALSE(outcome.reason.empty()) << c.url;
            EXPECT_EQ(outcome.reason.find(state), std::string::npos) << "a reason holds no value of the URL";
            // A refusal leaves the token request empty, so a caller that overlooks the kind has
            // nothing to post.
            EXPECT_TRUE(outcome.tokenRequest.url.empty() && outcome.tokenRequest.body.empty()) << c.url;
        }
    }
}

// The flow waits for one state at a time. Beginning the second sign-in makes the first state
// worthless, and accepting the second state uses it up, so the same URL fails when it comes again.
TEST(OAuthFlow, AReturnIsAcceptedOnceAndOnlyForTheLatestSignIn) {
    OAuthFlow flow(testServiceConfig());
    EXPECT_EQ(flow.acceptReturn("orvopro-oa2://oauth?code=c&state=s").kind, Kind::kRefused) << "no sign-in pending";

    const std::string first = stateOf(flow.beginSignIn().value());
    const std::string second = stateOf(flow.beginSignIn().value());
    ASSERT_NE(first, second);
    EXPECT_EQ(flow.acceptReturn("orvopro-oa2://oauth?code=c&state=" + first).kind, Kind::kRefused)
        << "a new sign-in replaces the one before";
    const std::string url = "orvopro-oa2://oauth?code=c&state=" + second;
    EXPECT_EQ(flow.acceptReturn(url).kind, Kind::kAccepted);
    const ReturnOutcome replay = flow.acceptReturn(url);
    EXPECT_EQ(replay.kind, Kind::kRefused);
    // Nothing is pending at this point, yet the reason has to say that the return was used, so the
    // flow must remember something of a finished sign-in.
    EXPECT_NE(replay.reason.find("used already"), std::string::npos) << replay.reason;
    // Used also when a new sign-in is pending.
    flow.beginSignIn();
    EXPECT_EQ(flow.acceptReturn(url).kind, Kind::kRefused);
    // The old URL carries a state other than the new one, and refusing it must not cost the user
    // the sign-in that has just begun.
    EXPECT_TRUE(flow.signInPending());
}

TEST(OAuthFlow, TokenRequestOfAPublicClientAndWithASecret) {
    // The list holds C strings, and each becomes a std::string for its round. The "&" in the
    // second secret would split the form field in two if the body did not escape it.
    for (const std::string secret : {"", "s3cr&t"}) {
        OAuthFlow flow(testServiceConfig(secret));
        const std::string state = stateOf(flow.beginSignIn().value());
        // Decoding turns %2B into "+", leaves the bare "+" alone and turns %20 into a space,
        // giving "a+b+c d". The code then has to survive being escaped again for the token
        // request.
        const auto outcome = flow.acceptReturn("orvopro-oa2://oauth?code=a%2Bb+c%20d&state=" + state);
        ASSERT_EQ(outcome.kind, Kind::kAccepted);
        EXPECT_EQ(outcome.tokenRequest.url, "https://api.service.test/oauth2/token");
        auto body = fieldsOf(outcome.tokenRequest.body);
        EXPECT_EQ(body["grant_type"], "authorization_code");
        EXPECT_EQ(body["code"], "a+b+c d") << "\"+\" is no space in the return";
        EXPECT_EQ(body["redirect_uri"], "orvopro-oa2://oauth");
        EXPECT_EQ(body["client_id"], "client id/1");
        EXPECT_TRUE(isValidCodeVerifier(body["code_verifier"]));
        // count() is used because operator[] would insert the missing field and make the size
        // check below see six fields instead of five.
        EXPECT_EQ(body.count("client_secret"), secret.empty() ? 0u : 1u);
        if (!secret.empty()) {
            EXPECT_EQ(body["client_secret"], secret);
        }
        EXPECT_EQ(body.size(), secret.empty() ? 5u : 6u);
    }
}

// The whole body is compared, so the order of the fields and their escaping are fixed too. No
// sign-in has to be begun first: the request is built from the configuration and the given refresh
// token.
TEST(OAuthFlow, RefreshRequest) {
    OAuthFlow flow(testServiceConfig());
    const FormRequest request = flow.refreshRequest("r/1");
    EXPECT_EQ(request.url, "https://api.service.test/oauth2/token");
    EXPECT_EQ(request.body, "grant_type=refresh_token&refresh_token=r%2F1&client_id=client%20id%2F1");
}

TEST(OAuthFlow, TokenReplies) {
    constexpr int64_t kNow = 1'000'000;
    struct Case {
        const char* body;
        bool ok;
        OAuthTokens tokens;
    };
    // A lifetime becomes a point in time: 3600 gives 1'003'600, 0 gives kNow itself, and a missing
    // one gives no expiry. The largest unsigned 64-bit number is held at INT64_MAX instead of
    // wrapping round. A null refresh token counts as absent, but any other wrong type refuses the
    // whole reply, even when the access token is good.
    const Case cases[] = {
        {R"({"access_token":"a","refresh_token":"r","expires_in":3600,"scope":"non-expiring","token_type":"bearer"})",
         true, {"a", "r", kNow + 3600, "non-expiring"}},
        {R"({"access_token":"a"})", true, {"a", "", std::nullopt, ""}},
        {R"({"access_token":"a","expires_in":0,"refresh_token":null})", true, {"a", "", kNow, ""}},
        {R"({"access_token":"a","expires_in":18446744073709551615})", true, {"a", "", INT64_MAX, ""}},
        {R"({"access_token":"a","expires_in":"3600"})", false, {}},
        {R"({"access_token":"a","expires_in":-1})", false, {}},
        {R"({"access_token":"a","expires_in":1.5})", false, {}},
        {R"({"access_token":"a","scope":7})", false, {}},
        {R"({"access_token":"a","refresh_token":["r"]})", false, {}},
        {R"({"access_token":42})", false, {}},
        {R"({"access_token":""})", false, {}},
        {R"({"refresh_token":"r"})", false, {}},
        {R"([{"access_token":"a"}])", false, {}},
        {R"({"access_token":"a")", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto tokens = parseTokenReply(c.body, kNow, error);
        EXPECT_EQ(tokens.has_value(), c.ok) << c.body;
        // Both are checked because the expectation above does not stop the test, and an empty
        // optional must not be dereferenced.
        if (c.ok && tokens) {
            EXPECT_EQ(*tokens, c.tokens) << c.body;
        }
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.body;
        }
    }
}

// The JSON escape \n in the description decodes to a line break, which is dropped, so the text
// reads "Codeexpired". A body that is not JSON falls back to the status, and status 0 stands for
// no reply at all.
TEST(OAuthFlow, FailureTextsNameTheServicesErrorOrTheStatus) {
    EXPECT_EQ(tokenFailureText(400, R"({"error":"invalid_grant","error_description":"Code\nexpired"})"),
              "The service refused the sign-in: invalid_grant (Codeexpired).");
    EXPECT_EQ(tokenFailureText(500, "<html>"), "The service refused the sign-in (HTTP 500).");
    EXPECT_EQ(tokenFailureText(0, ""), "The service could not be reached.");
}

}  // namespace
}  // namespace orvo
