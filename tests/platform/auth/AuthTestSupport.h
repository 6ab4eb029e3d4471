// Shared pieces of the sign-in suites: a configuration and the fields of a form or query.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/auth/OAuthFlow.h"
#include "platform/auth/SharingServiceConfig.h"

namespace orvo::test {

inline SharingServiceConfig testServiceConfig(std::string secret = "") {
    SharingServiceConfig config;
    config.apiBase = "https://api.service.test";
    config.authorizeUrl = "https://service.test/connect";
    config.tokenUrl = "https://api.service.test/oauth2/token";
    config.clientId = "client id/1";
    config.clientSecret = std::move(secret);
    return config;
}

// The fields of a form body or query as a map; empty (and a failure) when it does not parse.
inline std::map<std::string, std::string> fieldsOf(std::string_view text) {
    const auto fields = parseQuery(text);
    if (!fields) {
        ADD_FAILURE() << "not a form: " << text;
        return {};
    }
    return {fields->begin(), fields->end()};
}

// The query of a URL, without the fragment.
inline std::string queryOf(std::string_view url) {
    const size_t q = url.find('?');
    if (q == std::string_view::npos) return {};
    const std::string_view query = url.substr(q + 1);
    return std::string(query.substr(0, query.find('#')));
}

}  // namespace orvo::test
