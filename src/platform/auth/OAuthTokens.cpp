// The stored form of the tokens, as JSON.
#include "platform/auth/OAuthTokens.h"

#include <nlohmann/json.hpp>

namespace orvo {

// Converts a token record to JSON text and back, for whatever store keeps it. Empty optional
// fields are left out on writing, and an absent field is read back as empty, so a record with an
// access token comes through the round trip unchanged.
std::string storedTokensText(const OAuthTokens& tokens) {
    nlohmann::json j = {{"access_token", tokens.accessToken}};
    if (!tokens.refreshToken.empty()) j["refresh_token"] = tokens.refreshToken;
    if (tokens.expiresAt) j["expires_at"] = *tokens.expiresAt;
    if (!tokens.scope.empty()) j["scope"] = tokens.scope;
    return j.dump();
}

std::optional<OAuthTokens> tokensFromStoredText(std::string_view text) {
    // With exceptions off, malformed text yields a discarded value, which is no object, so the
    // next test refuses bad syntax and other JSON types alike.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    OAuthTokens tokens;
    const auto access = j.find("access_token");
    if (access == j.end() || !access->is_string() || access->get_ref<const std::string&>().empty()) return std::nullopt;
    tokens.accessToken = access->get<std::string>();
    if (const auto it = j.find("refresh_token"); it != j.end()) {
        if (!it->is_string()) return std::nullopt;
        tokens.refreshToken = it->get<std::string>();
    }
    if (const auto it = j.find("expires_at"); it != j.end()) {
        if (!it->is_number_integer()) return std::nullopt;
        // An integer above the int64_t range is held as unsigned; 9223372036854775808 would turn
        // negative in the conversion below.
        if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t{INT64_MAX}) return std::nullopt;
        tokens.expiresAt = it->get<int64_t>();
    }
    if (const auto it = j.find("scope"); it != j.end()) {
        if (!it->is_string()) return std::nullopt;
        tokens.scope = it->get<std::string>();
    }
    return tokens;
}

}  // namespace orvo
