// The parts of an http or https URL that decide where it goes: its origin, and the text a log
// may carry of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvo {

// Scheme and host lower-cased; the port explicit (80 or 443 when the URL gives none).
struct UrlOrigin {
    std::string scheme;
    std::string host;  // an IPv6 address in brackets, as in the URL
    int port = 0;

    bool operator==(const UrlOrigin&) const = default;
};

// The origin of an absolute http or https URL; none for anything else or a malformed URL.
std::optional<UrlOrigin> urlOrigin(std::string_view url);

// "localhost", 127.0.0.0/8 and [::1].
bool isLoopbackHost(std::string_view host);

}  // namespace orvo
