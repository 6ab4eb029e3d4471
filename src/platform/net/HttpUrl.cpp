// URL origins through libcurl's own URL parser, so that they agree with where libcurl connects.
#include "platform/net/HttpUrl.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace orvo {

namespace {

// Lets libcurl split a URL into scheme, host and port, and tells whether a host names the local
// machine. urlOrigin owns the parser handle through this deleter, so each early return frees it.
// It takes the components out as owned strings and lower-cases scheme and host, so that two
// origins compare with plain ==. isLoopbackHost compares exact text and therefore expects a host
// in the form urlOrigin gives.
struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    // libcurl allocates the text it returns, so it is copied and then released with curl_free.
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string copy(text);
    curl_free(text);
    return copy;
}

std::string lower(std::string text) {
    // The unsigned char parameter matters: tolower is undefined for the negative values a plain
    // char may hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

std::optional<UrlOrigin> urlOrigin(std::string_view url) {
    // curl_url_set needs a terminated string and stops at an embedded NUL: refuse those.
    if (url.find('\0') != std::string_view::npos) return std::nullopt;
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) return std::nullopt;
    const std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    const std::optional<std::string> scheme = part(handle.get(), CURLUPART_SCHEME);
    const std::optional<std::string> host = part(handle.get(), CURLUPART_HOST);
    const std::optional<std::string> port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port || host->empty()) return std::nullopt;
    UrlOrigin origin{lower(*scheme), lower(*host), std::atoi(port->c_str())};
    if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
    if (origin.port <= 0 || origin.port > 65535) return std::nullopt;
    return origin;
}

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    // 127.x.y.z in dotted decimal.
    if (host.substr(0, 4) != "127.") return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return dots == 3;
}

}  // namespace orvo
