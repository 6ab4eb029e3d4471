// The sign-in of the sharing service's client: the browser sign-in, the tokens it gives, their
// store, and the one refresh after a refused request.
//
// How it works: checkAuthentication starts a sign-in when no token is held and hands the sign-in
// page's URL to the reports (the application opens it in the browser). The browser returns on
// the callback URL; handleRedirect checks the return (OAuthFlow) and, when it is accepted,
// trades the code for tokens at the token endpoint through the transport, keeps them in the
// store and reports didAuthenticate; a refused return or a failed trade reports
// accessTokenRefused and keeps nothing. sendAuthorized runs a request with the access token and,
// when the service answers 401, refreshes the tokens once (one refresh shared by every request
// waiting) and runs the request once more. A reset, or the object's end, makes every reply
// still on its way change nothing. Nothing of a code, a token, a secret or a query is logged.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/auth/FormTransport.h"
#include "platform/auth/OAuthFlow.h"
#include "platform/auth/OAuthTokens.h"
#include "platform/auth/SharingServiceConfig.h"
#include "platform/auth/TokenStore.h"

namespace orvo {

// The sign-in's reports to the application, on the main thread.
class SignInReports {
public:
    virtual ~SignInReports() = default;
    virtual void authorizationPagePrepared(const std::string& url) = 0;
    virtual void didAuthenticate() = 0;
    virtual void didResetAuthentication() = 0;
    virtual void accessTokenRefused(const std::string& error) = 0;
};

class SharingSignIn {
public:
    // A request made with an access token. When its reply comes, the sender calls retry with the
    // reply's status before using the reply: true means the token was refused and send will run
    // once more with a fresh token (this reply is to be dropped; when the token was already
    // renewed meanwhile, send runs before retry returns); false means the reply is final.
    using Retry = std::function<bool(int status)>;
    using Send = std::function<void(const std::string& accessToken, Retry retry)>;
    // A request that could not be sent: not signed in, or the refresh failed (why, for the user).
    using Failed = std::function<void(const std::string& error)>;

    // The clock gives seconds since the epoch (the tokens' expiry); the wall clock by default.
    SharingSignIn(SharingServiceConfig config, FormTransport& transport, TokenStore& store, SignInReports& reports,
                  std::function<int64_t()> clock = nullptr);
    ~SharingSignIn();
    SharingSignIn(const SharingSignIn&) = delete;
    SharingSignIn& operator=(const SharingSignIn&) = delete;

    // Whether a token is held (read from the store at construction, or got since).
    bool isAuthenticated() const;

    // When no token is held, starts a sign-in (a new one replaces one that is pending) and
    // reports authorizationPagePrepared with the page's URL; when one is held, does nothing.
    void checkAuthentication();

    // Takes a URL the application was opened with: false when it is not the callback URL (see
    // OAuthFlow::isReturn), true when it was the sign-in's to answer, accepted or refused.
    bool handleRedirect(const std::string& url);

    // Signs out: forgets the tokens here and in the store, drops a pending sign-in and every
    // reply on its way, and reports didResetAuthentication.
    void resetAuthentication();

    // The held access token; empty when signed out.
    std::string accessToken() const;

    // Runs send with the access token, refreshing once after a 401 as described at Send; failed
    // when no token is held or the refresh fails (a refused refresh also signs out).
    void sendAuthorized(Send send, Failed failed);

    const SharingServiceConfig& config() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace orvo
