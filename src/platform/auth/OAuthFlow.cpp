// The sign-in's URLs, requests and replies.
#include "platform/auth/OAuthFlow.h"

#include <algorithm>
#include <climits>

#include <nlohmann/json.hpp>

#include "platform/base/PercentEscape.h"

namespace orvo {
namespace {

// The parts of an absolute URL "scheme://authority/path?query#fragment", as the text gives them.
struct UrlParts {
    // Views into the text given to splitUrl, valid only as long as that text lives.
    std::string_view scheme, authority, path, query;
};

std::optional<UrlParts> splitUrl(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || url.substr(colon + 1, 2) != "//") return std::nullopt;
    UrlParts parts;
    parts.scheme = url.substr(0, colon);
    std::string_view rest = url.substr(colon + 3);
    rest = rest.substr(0, rest.find('#'));
    const size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        parts.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    const size_t slash = rest.find('/');
    parts.authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) parts.path = rest.substr(slash);
    return parts;
}

// Compares without stopping at the first difference, so the time taken tells nothing of a state.
bool sameSecret(std::string_view a, std::string_view b) {
    // Unequal lengths set a bit that the later ORs cannot clear, so "ab" never equals "abc"
    // although the two bytes compared agree.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The match is exact and the pointer refers into fields, so it holds only while that vector is
// alive and unchanged.
const std::string* findField(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view name) {
    for (const auto& [key, value] : fields)
        if (key == name) return &value;
    return nullptr;
}

// An error code of the service as it may be shown: printable ASCII, cut short.
std::string printable(std::string_view text) {
    constexpr size_t kMaxShown = 200;
    std::string shown;
    for (const char c : text) {
        if (shown.size() >= kMaxShown) break;
        // Other bytes are dropped, not replaced, so control characters and line breaks cannot
        // reach the message; non-ASCII letters vanish too.
        if (c >= 0x20 && c < 0x7f) shown += c;
    }
    return shown;
}

ReturnOutcome refused(std::string reason) { return {ReturnOutcome::Kind::kRefused, std::move(reason), {}}; }

}  // namespace

// Serves both the query of the authorize URL and the bodies of the token requests. The fields {a,
// 1} and {b, 2} become "a=1&b=2"; escaping keeps a '&' or '=' inside a value from splitting it.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        body += percentEscape(name);
        body += '=';
        body += percentEscape(value);
    }
    return body;
}

// An empty query gives an empty list, while a malformed one gives none. Empty pairs as in
// "a=1&&b=2" are skipped, and "a=b=c" splits at its first '=' into "a" and "b=c".
std::optional<std::vector<std::pair<std::string, std::string>>> parseQuery(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> fields;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        auto name = percentUnescape(pair.substr(0, eq));
        auto value = percentUnescape(pair.substr(eq + 1));
        // Names are compared after unescaping. A repeated name makes the whole query invalid, so
        // findField never has to choose between two states or two codes.
        if (!name || !value || findField(fields, *name) != nullptr) return std::nullopt;
        fields.emplace_back(std::move(*name), std::move(*value));
    }
    return fields;
}

std::optional<OAuthTokens> parseTokenReply(std::string_view body, int64_t now, std::string& error) {
    // With exceptions turned off, bad JSON comes back as a discarded value, which is tested next.
    const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded()) {
        error = "The token reply is not JSON.";
        return std::nullopt;
    }
    if (!j.is_object()) {
        error = "The token reply is not a JSON object.";
        return std::nullopt;
    }
    OAuthTokens tokens;
    const auto access = j.find("access_token");
    // The type is tested before get_ref, which throws on a value that is not a string.
    if (access == j.end() || !access->is_string() || access->get_ref<const std::string&>().empty()) {
        error = "The token reply has no access token.";
        return std::nullopt;
    }
    tokens.accessToken = access->get<std::string>();
    // Both fields are optional: absent or null leaves the member as it was constructed, but
    // another type fails the whole reply.
    for (const auto& [name, field] : {std::pair<const char*, std::string*>{"refresh_token", &tokens.refreshToken},
                                      {"scope", &tokens.scope}}) {
        const auto it = j.find(name);
        if (it == j.end() || it->is_null()) continue;
        if (!it->is_string()) {
            error = std::string("The token reply's \"") + name + "\" is not a string.";
            return std::nullopt;
        }
        *field = it->get<std::string>();
    }
    if (const auto it = j.find("expires_in"); it != j.end() && !it->is_null()) {
        if (!it->is_number_unsigned()) {  // nlohmann reads a non-negative integer as unsigned
            error = "The token reply's \"expires_in\" is not a non-negative integer.";
            return std::nullopt;
        }
        const uint64_t seconds = it->get<uint64_t>();
        // The largest lifetime that can be added to now without overflow. With now 1000 and 3600
        // seconds, expiresAt is 4600; a lifetime of room or more is held at INT64_MAX. A negative
        // now gets its own branch because INT64_MAX - now would itself overflow.
        const uint64_t room = now >= 0 ? static_cast<uint64_t>(INT64_MAX - now) : uint64_t{INT64_MAX};
        tokens.expiresAt = seconds >= room ? INT64_MAX : now + static_cast<int64_t>(seconds);
    }
    return tokens;
}

// An error code in the body wins over the status, so {"error":"invalid_grant"} reads "The service
// refused the sign-in: invalid_grant." Status 0 is what FormReply holds when no reply came.
std::string tokenFailureText(int status, std::string_view body) {
    const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    // A discarded parse is not an object either, so a body that is not JSON falls through to the
    // status texts.
    if (j.is_object()) {
        const auto error = j.find("error");
        if (error != j.end() && error->is_string()) {
            std::string text = "The service refused the sign-in: " + printable(error->get<std::string>());
            const auto description = j.find("error_description");
            if (description != j.end() && description->is_string())
                text += " (" + printable(description->get<std::string>()) + ")";
            return text + ".";
        }
    }
    if (status == 0) return "The service could not be reached.";
    return "The service refused the sign-in (HTTP " + std::to_string(status) + ").";
}

OAuthFlow::OAuthFlow(SharingServiceConfig config) : config_(std::move(config)) {
    // Splits config_, since config has been moved from, and copies the parts because they are only
    // views. If the callback URL cannot be split both stay empty and isReturn accepts no URL.
    if (const auto parts = splitUrl(config_.callbackUrl)) {
        callbackScheme_ = std::string(parts->scheme);
        callbackHost_ = std::string(parts->authority);
    }
}

void OAuthFlow::addClientFields(std::vector<std::pair<std::string, std::string>>& fields) const {
    fields.emplace_back("client_id", config_.clientId);
    // A client configured without a secret sends no client_secret field at all, not an empty one.
    if (!config_.clientSecret.empty()) fields.emplace_back("client_secret", config_.clientSecret);
}

// Starts a sign-in by building the URL to visit. Only the challenge derived from the verifier goes
// into it; the verifier stays in pending_ until acceptReturn puts it in the token request.
std::optional<std::string> OAuthFlow::beginSignIn() {
    auto secrets = newSignInSecrets();
    if (!secrets) return std::nullopt;
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"response_type", "code"},
        {"client_id", config_.clientId},
        {"redirect_uri", config_.callbackUrl},
        {"state", secrets->state},
        {"code_challenge", codeChallengeS256(secrets->codeVerifier)},
        {"code_challenge_method", "S256"},
    };
    // Moved only after fields has read the secrets. This replaces a sign-in still waiting, whose
    // return will then fail the state comparison. If no secrets could be made, the earlier one
    // remains.
    pending_ = std::move(secrets);
    // The "?" is added unconditionally, so authorizeUrl must come without a query of its own.
    return config_.authorizeUrl + "?" + formEncode(fields);
}

bool OAuthFlow::isReturn(std::string_view url) const {
    const auto parts = splitUrl(url);
    // Scheme and authority must match exactly, including case. The query is not looked at here;
    // acceptReturn judges it.
    return parts && !callbackScheme_.empty() && parts->scheme == callbackScheme_ &&
           parts->authority == callbackHost_ && (parts->path.empty() || parts->path == "/");
}

ReturnOutcome OAuthFlow::acceptReturn(std::string_view url) {
    if (!isReturn(url)) return {};
    // Dereferencing is sound because isReturn has just split the same text, and the query view
    // points into url, not into the temporary.
    const auto fields = parseQuery(splitUrl(url)->query);
    if (!fields) return refused("The sign-in return is malformed.");
    const std::string* state = findField(*fields, "state");
    if (state == nullptr || state->empty()) return refused("The sign-in return carries no state.");
    // Checked before pending_, so a return delivered twice is reported as used even when no
    // sign-in is waiting. Refusals up to the state match leave pending_ untouched, so a stray URL
    // cannot end the sign-in in progress.
    for (const std::string& used : usedStates_)
        if (sameSecret(used, *state)) return refused("The sign-in return was used already.");
    if (!pending_) return refused("No sign-in is waiting for a return.");
    if (!sameSecret(pending_->state, *state)) return refused("The sign-in return belongs to another sign-in.");

    // The state matched: this sign-in ends here, whatever the return carries.
    const SignInSecrets secrets = std::move(*pending_);
    // Moving out of the optional's value leaves it engaged, so it must be reset or the same
    // sign-in would still seem to be waiting.
    pending_.reset();
    usedStates_.push_back(secrets.state);
    // Only the latest kUsedStatesKept states are remembered; the oldest leaves first.
    if (usedStates_.size() > kUsedStatesKept) usedStates_.pop_front();

    // Looked at only after the state matched, so an error return ends the sign-in only if it
    // belongs to it.
    if (findField(*fields, "error") != nullptr) return refused("The service refused the sign-in.");
    const std::string* code = findField(*fields, "code");
    if (code == nullptr || code->empty()) return refused("The sign-in return carries no code.");

    // The redirect_uri repeats the one sent by beginSignIn, because OAuth has the service compare
    // the two.
    std::vector<std::pair<std::string, std::string>> body = {
        {"grant_type", "authorization_code"},
        {"code", *code},
        {"redirect_uri", config_.callbackUrl},
    };
    addClientFields(body);
    // The service hashes this verifier and compares it with the earlier S256 challenge, which ties
    // the code to the client that began the sign-in.
    body.emplace_back("code_verifier", secrets.codeVerifier);
    return {ReturnOutcome::Kind::kAccepted, {}, FormRequest{config_.tokenUrl, formEncode(body)}};
}

// Only builds the request, as acceptReturn does; sending it is up to the caller. It neither needs
// nor changes a pending sign-in.
FormRequest OAuthFlow::refreshRequest(const std::string& refreshToken) const {
    std::vector<std::pair<std::string, std::string>> body = {
        {"grant_type", "refresh_token"},
        {"refresh_token", refreshToken},
    };
    addClientFields(body);
    return FormRequest{config_.tokenUrl, formEncode(body)};
}

}  // namespace orvo
