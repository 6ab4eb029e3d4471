// The tokens of a sign-in, and their stored form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvo {

struct OAuthTokens {
    std::string accessToken;             // never empty in a held record
    std::string refreshToken;            // empty when the service gave none
    std::optional<int64_t> expiresAt;    // seconds since the epoch, when the service gave a lifetime
    std::string scope;                   // as granted; empty when not given

    bool operator==(const OAuthTokens&) const = default;
};

// The stored form: a JSON object {"access_token", "refresh_token", "expires_at", "scope"}.
std::string storedTokensText(const OAuthTokens& tokens);

// The record from its stored form; none when the text is not one (no access token, wrong types).
std::optional<OAuthTokens> tokensFromStoredText(std::string_view text);

}  // namespace orvo
