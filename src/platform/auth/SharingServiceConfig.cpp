// Reading the sharing service's configuration file.
#include "platform/auth/SharingServiceConfig.h"

#include <sys/stat.h>

#include <map>

#include "platform/base/FileUtil.h"
#include "platform/base/Folders.h"
#include "platform/base/OrvoLog.h"

namespace orvo {
namespace {

// A configuration file is a few lines; anything larger is not one.
constexpr int64_t kMaxConfigBytes = 64 * 1024;

// The result is a view into s and lives no longer than its text. Dropping "\r" lets files with
// CRLF line ends read like any other.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool hasControlOrSpace(std::string_view s) {
    for (const char c : s) {
        // Without the cast, bytes of 0x80 and above would be negative where char is signed and
        // would count as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return true;
    }
    return false;
}

}  // namespace

// The scheme is matched in lower case only. Plain http goes through the extra loopback test, then
// both schemes share the host test at the end.
bool isAcceptableServiceUrl(std::string_view url) {
    if (url.empty() || hasControlOrSpace(url) || url.find_first_of("?#") != std::string_view::npos) return false;
    std::string_view rest;
    if (url.starts_with("https://")) {
        rest = url.substr(8);
    } else if (url.starts_with("http://")) {
        rest = url.substr(7);
        const std::string_view host = rest.substr(0, rest.find_first_of("/"));
        const std::string_view name = host.starts_with("[") ? host.substr(0, host.find(']') + 1)
                                                             : host.substr(0, host.find(':'));
        if (name != "127.0.0.1" && name != "localhost" && name != "[::1]") return false;
    } else {
        return false;
    }
    const std::string_view host = rest.substr(0, rest.find('/'));
    return !host.empty() && host.find('@') == std::string_view::npos;
}

// Lines are first gathered into a map, then copied to the fields and checked, so a fault in a
// line's form is reported before a missing key or a bad value.
std::optional<SharingServiceConfig> parseSharingServiceConfig(std::string_view text, std::string& error) {
    static const char* const kKeys[] = {"api_base", "authorize_url", "token_url", "client_id", "client_secret"};
    std::map<std::string, std::string, std::less<>> values;
    size_t lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        // The last line may lack a newline; text must then become empty by hand, as npos + 1 wraps
        // to 0 and the loop would read the same text for ever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        // Only the first "=" splits the line, so a value may hold more of them: "client_id = a=b"
        // gives "a=b".
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            error = "line " + std::to_string(lineNumber) + " has no \"=\"";
            return std::nullopt;
        }
        const std::string key(trim(line.substr(0, eq)));
        const std::string value(trim(line.substr(eq + 1)));
        bool known = false;
        for (const char* k : kKeys) known = known || key == k;
        if (!known) {
            // The message gives the line's number and not its text, which could be a misplaced
            // secret.
            error = "unknown key on line " + std::to_string(lineNumber);
            return std::nullopt;
        }
        // emplace leaves an existing entry as it is and returns false, which is how a repeated key
        // shows.
        if (!values.emplace(key, value).second) {
            error = "\"" + key + "\" is given twice";
            return std::nullopt;
        }
    }
    SharingServiceConfig config;
    const std::pair<const char*, std::string*> fields[] = {{"api_base", &config.apiBase},
                                                           {"authorize_url", &config.authorizeUrl},
                                                           {"token_url", &config.tokenUrl},
                                                           {"client_id", &config.clientId},
                                                           {"client_secret", &config.clientSecret}};
    for (const auto& [key, field] : fields) {
        const auto it = values.find(key);
        if (it != values.end()) *field = it->second;
        const bool optional = std::string_view(key) == "client_secret";
        // A key with nothing after "=" counts as missing, except client_secret, which may be
        // absent or empty.
        if (!optional && field->empty()) {
            error = "\"" + std::string(key) + "\" is missing";
            return std::nullopt;
        }
        // The ends were trimmed already, so this catches blanks inside a value.
        if (hasControlOrSpace(*field)) {
            error = "\"" + std::string(key) + "\" holds a space or a control character";
            return std::nullopt;
        }
    }
    for (const auto& [key, url] : {std::pair<const char*, const std::string*>{"api_base", &config.apiBase},
                                   {"authorize_url", &config.authorizeUrl},
                                   {"token_url", &config.tokenUrl}}) {
        if (!isAcceptableServiceUrl(*url)) {
            error = "\"" + std::string(key) + "\" is not an https URL (or http to a loopback host) without query";
            return std::nullopt;
        }
    }
    return config;
}

// A file that cannot be read and one that does not parse both give none; only the log tells them
// apart.
std::optional<SharingServiceConfig> loadSharingServiceConfig(const std::string& path) {
    const auto text = readWholeFile(path, kMaxConfigBytes);
    if (!text) {
        OrvoLog("SharingServiceConfig: cannot read %s", path.c_str());
        return std::nullopt;
    }
    std::string error;
    auto config = parseSharingServiceConfig(*text, error);
    if (!config) OrvoLog("SharingServiceConfig: %s: %s", path.c_str(), error.c_str());
    return config;
}

std::vector<std::string> sharingConfigPaths() {
    std::vector<std::string> paths{configDir() + "/" + std::string(kSharingConfigFileName)};
#ifdef ORVO_BUILD_DIR
    paths.push_back(std::string(ORVO_BUILD_DIR) + "/" + std::string(kSharingConfigFileName));
#endif
    return paths;
}

std::optional<SharingServiceConfig> findSharingServiceConfig() {
    for (const std::string& path : sharingConfigPaths()) {
        struct stat st {};
        // The first file that exists decides, even when it turns out to be bad: the search does
        // not go on, so a broken settings file is not hidden by the one in the build folder.
        if (::stat(path.c_str(), &st) == 0) return loadSharingServiceConfig(path);
    }
    OrvoLog("SharingServiceConfig: no %s found", std::string(kSharingConfigFileName).c_str());
    return std::nullopt;
}

}  // namespace orvo
