// The OAuth 2 authorization-code flow with PKCE of a public client (RFC 6749, RFC 7636): the
// sign-in page's URL, the browser's return, the token and refresh requests and their replies.
//
// How it works: beginSignIn makes a fresh random state and code verifier and builds the page's
// URL with the S256 challenge; only the latest sign-in is pending. The browser comes back on the
// callback URL; acceptReturn takes only a URL whose scheme and host are exactly the callback's,
// parses its query strictly (every name and value percent-unescaped, "+" is no space, no name
// twice) and checks the state against the pending sign-in. A state is used once: a matching
// return ends the sign-in whatever it carries, and a second return with it is refused. No
// transport and no storage here; SharingSignIn drives the requests.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/auth/OAuthTokens.h"
#include "platform/auth/Pkce.h"
#include "platform/auth/SharingServiceConfig.h"

namespace orvo {

// A POST of an application/x-www-form-urlencoded body.
struct FormRequest {
    std::string url;
    std::string body;
};

// name=value pairs joined by "&", each name and value percent-escaped.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);

// The name/value pairs of a URL query (the text after "?", without the fragment), each strictly
// percent-unescaped; none when an escape is bad, a pair has no "=", or a name comes twice.
std::optional<std::vector<std::pair<std::string, std::string>>> parseQuery(std::string_view query);

// The tokens of a token endpoint's JSON reply: "access_token" (a non-empty string) is needed;
// "refresh_token" and "scope" (strings) and "expires_in" (a non-negative integer, in seconds,
// counted from now, seconds since the epoch) are taken when present. None, with error set, for
// malformed JSON, a reply that is no object, a missing access token or a field of a wrong type.
std::optional<OAuthTokens> parseTokenReply(std::string_view body, int64_t now, std::string& error);

// The text shown for a failed token request: the service's "error" and "error_description"
// when its reply has them (printable ASCII, cut to 200 characters), else the status.
std::string tokenFailureText(int status, std::string_view body);

// What became of a URL handed to acceptReturn.
struct ReturnOutcome {
    enum class Kind {
        kNotReturn,  // not the callback URL: not the sign-in's to answer
        kRefused,    // a return that is bad, stale or forged: nothing is requested or stored
        kAccepted,   // the state matched and a code came: tokenRequest is to be sent
    };
    Kind kind = Kind::kNotReturn;
    std::string reason;        // kRefused: why, for the user and the log (holds no value of the URL)
    FormRequest tokenRequest;  // kAccepted
};

class OAuthFlow {
public:
    explicit OAuthFlow(SharingServiceConfig config);

    // Starts a sign-in, replacing one that is pending: the sign-in page's URL with
    // response_type=code, client_id, redirect_uri, state, code_challenge and
    // code_challenge_method=S256. None when no random bytes can be had.
    std::optional<std::string> beginSignIn();

    bool signInPending() const { return pending_.has_value(); }

    // Whether url has exactly the callback's scheme and host ("orvopro-oa2" and "oauth", compared
    // byte for byte, as a redirect URI is) and an empty path or "/".
    bool isReturn(std::string_view url) const;

    // Checks a return (see the note at the top). An accepted one gives the token request:
    // grant_type=authorization_code, code, redirect_uri, client_id, code_verifier, and the
    // client secret only when the configuration has one.
    ReturnOutcome acceptReturn(std::string_view url);

    // The request that trades refreshToken for new tokens (grant_type=refresh_token).
    FormRequest refreshRequest(const std::string& refreshToken) const;

    const SharingServiceConfig& config() const { return config_; }

private:
    // Returned states remembered to tell a replay from a forgery; a few suffice, as each sign-in
    // replaces the one before.
    static constexpr size_t kUsedStatesKept = 8;

    void addClientFields(std::vector<std::pair<std::string, std::string>>& fields) const;

    SharingServiceConfig config_;
    std::string callbackScheme_;
    std::string callbackHost_;
    std::optional<SignInSecrets> pending_;
    std::deque<std::string> usedStates_;
};

}  // namespace orvo
