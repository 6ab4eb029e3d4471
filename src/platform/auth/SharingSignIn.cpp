// The sign-in: browser return, code trade, token store, refresh after 401.
#include "platform/auth/SharingSignIn.h"

#include <chrono>
#include <utility>

#include "platform/base/OrvoLog.h"
#include "platform/base/Url.h"

namespace orvo {

// Runs the browser sign-in and keeps its tokens usable, with all that replies need held in one
// shared State. A sign-in goes from checkAuthentication's page through handleRedirect to a token
// request, whose reply fills the store and the held tokens. sendAuthorized lends out the access
// token with a retry function, through which requests answered 401 gather behind a single refresh.
// The replies hold State weakly and compare the session number, so those that arrive after a reset
// or the owner's end are dropped.
struct SharingSignIn::State {
    // flow is built from the member config, because c has been moved from by then; config must
    // therefore stay declared before flow.
    State(SharingServiceConfig c, FormTransport& t, TokenStore& s, SignInReports& r, std::function<int64_t()> k)
        : config(std::move(c)), flow(config), transport(t), store(s), reports(r), clock(std::move(k)) {}

    SharingServiceConfig config;
    OAuthFlow flow;
    FormTransport& transport;
    TokenStore& store;
    SignInReports& reports;
    std::function<int64_t()> clock;
    std::optional<OAuthTokens> tokens;
    // Counts resets: a reply started before one finds it changed and does nothing.
    uint64_t session = 0;
    // Set while a refresh request is out. Further refused requests then only join
    // waitingForRefresh, and its reply serves them all.
    bool refreshing = false;
    std::vector<std::pair<Send, Failed>> waitingForRefresh;
};

namespace {

// Expiry times are stored and read in later runs, so they need the system clock; a steady clock's
// zero point may differ from run to run.
std::function<int64_t()> wallClock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
}

bool succeeded(int status) { return status >= 200 && status < 300; }

// A request's last run: its reply is final whatever it is.
bool finalReply(int) { return false; }

}  // namespace

SharingSignIn::SharingSignIn(SharingServiceConfig config, FormTransport& transport, TokenStore& store,
                             SignInReports& reports, std::function<int64_t()> clock)
    : state_(std::make_shared<State>(std::move(config), transport, store, reports,
                                     clock ? std::move(clock) : wallClock())) {
    // Stored tokens count as signed in from the start; no report is made for them.
    state_->tokens = state_->store.load();
}

SharingSignIn::~SharingSignIn() = default;

bool SharingSignIn::isAuthenticated() const { return state_->tokens.has_value(); }

std::string SharingSignIn::accessToken() const { return state_->tokens ? state_->tokens->accessToken : std::string(); }

const SharingServiceConfig& SharingSignIn::config() const { return state_->config; }

void SharingSignIn::checkAuthentication() {
    State& st = *state_;
    if (st.tokens) return;
    // Calling this again while a sign-in is pending makes a new state, so a return from the
    // earlier page no longer matches.
    const auto url = st.flow.beginSignIn();
    if (!url) {
        OrvoLog("SharingSignIn: no random bytes for a sign-in");
        st.reports.accessTokenRefused("The sign-in could not be prepared.");
        return;
    }
    OrvoLog("SharingSignIn: sign-in page prepared at %s", redactedUrl(*url).c_str());
    st.reports.authorizationPagePrepared(*url);
}

// The result says only whether the URL was the sign-in's. With an accepted return the trade is
// still under way, and its outcome comes later through the reports.
bool SharingSignIn::handleRedirect(const std::string& url) {
    State& st = *state_;
    ReturnOutcome outcome = st.flow.acceptReturn(url);
    switch (outcome.kind) {
    case ReturnOutcome::Kind::kNotReturn:
        return false;
    case ReturnOutcome::Kind::kRefused:
        OrvoLog("SharingSignIn: sign-in return refused: %s", outcome.reason.c_str());
        st.reports.accessTokenRefused(outcome.reason);
        return true;
    case ReturnOutcome::Kind::kAccepted:
        break;
    }
    OrvoLog("SharingSignIn: trading the sign-in code at %s", redactedUrl(outcome.tokenRequest.url).c_str());
    // A strong pointer here would keep State alive past its owner, along with references to a
    // transport, store and reports that may be gone by the time the reply comes.
    std::weak_ptr<State> weak = state_;
    const uint64_t session = st.session;
    st.transport.postForm(outcome.tokenRequest.url, outcome.tokenRequest.body, [weak, session](const FormReply& reply) {
        const auto self = weak.lock();
        if (!self || self->session != session) return;  // reset or gone meanwhile
        std::string error;
        std::optional<OAuthTokens> tokens;
        if (succeeded(reply.status)) {
            tokens = parseTokenReply(reply.body, self->clock(), error);
            if (!tokens) OrvoLog("SharingSignIn: token reply refused: %s", error.c_str());
        } else {
            error = tokenFailureText(reply.status, reply.body);
            OrvoLog("SharingSignIn: token request failed (HTTP %d)%s%s", reply.status, reply.error.empty() ? "" : ": ",
                    reply.error.c_str());
        }
        if (!tokens) {
            self->reports.accessTokenRefused(error);
            return;
        }
        // A failed save does not fail the sign-in: the tokens are still held in memory.
        if (!self->store.save(*tokens)) OrvoLog("SharingSignIn: the sign-in holds for this run only: it cannot be stored");
        self->tokens = std::move(tokens);
        OrvoLog("SharingSignIn: signed in");
        // Reported last, so that an application calling straight back finds the tokens in place.
        self->reports.didAuthenticate();
    });
    return true;
}

void SharingSignIn::resetAuthentication() {
    State& st = *state_;
    st.tokens.reset();
    st.store.clear();
    // This cuts off trades and refreshes still on their way. As a dropped refresh reply will never
    // clear refreshing or the queue, both are cleared here.
    ++st.session;
    st.flow = OAuthFlow(st.config);
    st.refreshing = false;
    // The queue is moved to a local list before any callback runs, so a callback that enters this
    // object again cannot change the list being walked.
    auto waiting = std::move(st.waitingForRefresh);
    st.waitingForRefresh.clear();
    OrvoLog("SharingSignIn: signed out");
    for (auto& [send, failed] : waiting) failed("Signed out of the service.");
    st.reports.didResetAuthentication();
}

void SharingSignIn::sendAuthorized(Send send, Failed failed) {
    State& st = *state_;
    if (!st.tokens) {
        failed("Not signed in to the service.");
        return;
    }
    // A copy of the token this request goes out with; the retry compares it with the held one to
    // see whether a refresh has happened since.
    const std::string used = st.tokens->accessToken;
    std::weak_ptr<State> weak = state_;
    Retry retry = [weak, used, send, failed](int status) {
        const auto self = weak.lock();
        if (status != 401 || !self || !self->tokens) return false;
        // Say A and B both went out with token 1. A's 401 brings token 2; when B's 401 arrives
        // later, B is sent again with token 2 and no second refresh is made.
        if (self->tokens->accessToken != used) {
            // Refreshed meanwhile by another request: run again with the new token.
            send(self->tokens->accessToken, finalReply);
            return true;
        }
        // With nothing to refresh with, the 401 is the final reply and the tokens stay held.
        if (self->tokens->refreshToken.empty()) return false;
        self->waitingForRefresh.emplace_back(send, failed);
        if (self->refreshing) return true;
        // Set before posting: if the transport answered at once, setting it afterwards would leave
        // it true with no refresh running.
        self->refreshing = true;
        const FormRequest request = self->flow.refreshRequest(self->tokens->refreshToken);
        OrvoLog("SharingSignIn: access token refused; refreshing at %s", redactedUrl(request.url).c_str());
        const uint64_t session = self->session;
        self->transport.postForm(request.url, request.body, [weak, session](const FormReply& reply) {
            const auto me = weak.lock();
            if (!me || me->session != session) return;
            // The flag and the queue are cleared before any callback, so a request started from
            // one can begin a refresh of its own.
            me->refreshing = false;
            auto waiting = std::move(me->waitingForRefresh);
            me->waitingForRefresh.clear();
            std::string error;
            std::optional<OAuthTokens> tokens;
            if (succeeded(reply.status)) {
                tokens = parseTokenReply(reply.body, me->clock(), error);
            } else {
                error = tokenFailureText(reply.status, reply.body);
            }
            if (!tokens) {
                OrvoLog("SharingSignIn: refresh failed (HTTP %d)", reply.status);
                // The service turned the refresh token down: the sign-in is over. Without a reply
                // (status 0), on a server error or an unreadable reply the tokens are kept for a later try.
                const bool refused = reply.status == 400 || reply.status == 401;
                if (refused) {
                    me->tokens.reset();
                    me->store.clear();
                }
                for (auto& [send, failed] : waiting) failed(error);
                if (refused) me->reports.accessTokenRefused(error);
                return;
            }
            // A refresh reply may leave out the refresh token, meaning the old one stays good.
            // Without this copy the next 401 could not be refreshed.
            if (tokens->refreshToken.empty() && me->tokens) tokens->refreshToken = me->tokens->refreshToken;  // kept when not renewed
            if (!me->store.save(*tokens)) OrvoLog("SharingSignIn: the refreshed sign-in cannot be stored");
            me->tokens = std::move(tokens);
            OrvoLog("SharingSignIn: access token refreshed");
            // A copy, because a send may reset the tokens while the loop runs. finalReply makes a
            // second 401 final, so a request cannot go round in refreshes.
            const std::string fresh = me->tokens->accessToken;
            for (auto& [send, failed] : waiting) send(fresh, finalReply);
        });
        return true;
    };
    send(used, std::move(retry));
}

}  // namespace orvo
