// Where the sharing service lives and how this application is registered with it: read from a
// configuration file kept out of the source tree, never constants of the code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

struct SharingServiceConfig {
    std::string apiBase;       // the service's interface, "https://api.example.com"; also the tokens' key
    std::string authorizeUrl;  // the sign-in page's endpoint
    std::string tokenUrl;      // the token endpoint
    std::string clientId;
    std::string clientSecret;  // empty for a public client (PKCE only)
    std::string callbackUrl = "orvopro-oa2://oauth";  // where the browser returns to
};

// The file's name in the settings folder and in the build folder.
inline constexpr std::string_view kSharingConfigFileName = "sharing.conf";

// Reads "key = value" lines (blank lines and lines starting with "#" are skipped) with the keys
// "api_base", "authorize_url", "token_url", "client_id" and the optional "client_secret". The
// three URLs must be https, or http to a loopback host (a local test service), without query or
// fragment. None, with error set to a reason that names no value, when a key is missing, unknown
// or repeated, a line has no "=", or a value is not acceptable.
std::optional<SharingServiceConfig> parseSharingServiceConfig(std::string_view text, std::string& error);

// Reads and parses the file at path; logs why when it cannot (the path, never a value).
std::optional<SharingServiceConfig> loadSharingServiceConfig(const std::string& path);

// Where the configuration is looked for, in order: configDir()/sharing.conf, then the
// sharing.conf of the build folder the program was built in.
std::vector<std::string> sharingConfigPaths();

// The first of sharingConfigPaths() that exists, parsed; none when none exists or it is bad.
std::optional<SharingServiceConfig> findSharingServiceConfig();

// Whether url is https, or http to 127.0.0.1, [::1] or localhost; without query, fragment,
// spaces or control characters.
bool isAcceptableServiceUrl(std::string_view url);

}  // namespace orvo
