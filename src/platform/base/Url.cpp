// URLs from outside: parsing, checks, absolute arguments and the redacted log form.
#include "platform/base/Url.h"

#include "platform/base/OpenUrl.h"
#include "platform/base/PercentEscape.h"

namespace orvo {

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The authority of a specifier that begins "//": up to the first '/', '?' or '#'.
std::string_view authorityOf(std::string_view specifier) {
    if (specifier.substr(0, 2) != "//") return {};
    const std::string_view rest = specifier.substr(2);
    return rest.substr(0, rest.find_first_of("/?#"));
}

// The host of an authority: without "user@" and without ":port" (an IPv6 literal keeps its
// brackets and colons).
std::string_view hostOf(std::string_view authority) {
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

// The decoded path of a file URL's specifier: "///p", "//localhost/p" or "/p"; none for
// another host or a bad escape.
std::optional<std::string> filePath(std::string_view specifier) {
    std::string_view path = specifier;
    if (specifier.substr(0, 2) == "//") {
        const std::string_view authority = authorityOf(specifier);
        if (!authority.empty() && authority != "localhost") return std::nullopt;
        path = specifier.substr(2 + authority.size());
    }
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty() || path.front() != '/') return std::nullopt;
    return percentUnescape(path);
}

}  // namespace

std::optional<Url> parseUrl(std::string_view text) {
    Url url;
    url.text = std::string(text);
    if (!text.empty() && text.front() == '/') {
        url.scheme = "file";
        url.path = std::string(text);
        return url;
    }
    url.scheme = urlScheme(text);
    if (url.scheme.empty()) return std::nullopt;
    url.resourceSpecifier = std::string(text.substr(url.scheme.size() + 1));
    url.host = std::string(hostOf(authorityOf(url.resourceSpecifier)));
    if (url.isFile()) url.path = filePath(url.resourceSpecifier);
    return url;
}

std::string pathExtension(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

bool isAcceptableIncomingUrl(std::string_view text) {
    if (text.empty() || text.size() > kMaxIncomingUrlBytes || !isStrictUtf8(text)) return false;
    for (const char c : text)
        if (isControl(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string absoluteArgument(std::string_view argument, std::string_view cwd) {
    if (!urlScheme(argument).empty() || (!argument.empty() && argument.front() == '/')) return std::string(argument);
    if (cwd.empty()) return {};
    std::string out(cwd);
    if (out.back() != '/') out += '/';
    std::string_view rest = argument;
    while (rest.substr(0, 2) == "./") rest.remove_prefix(2);
    return out + std::string(rest);
}

std::string redactedUrl(std::string_view url) {
    std::string scheme = urlScheme(url);
    if (scheme.empty()) return (!url.empty() && url.front() == '/') ? "file://" : "";
    const std::string_view specifier = url.substr(scheme.size() + 1);
    std::string out = scheme + ":";
    if (specifier.substr(0, 2) == "//") out += "//" + std::string(hostOf(authorityOf(specifier)));
    // Keep no control character the host may hold, and cut at a character boundary.
    std::string clean;
    for (const char c : out)
        if (!isControl(static_cast<unsigned char>(c))) clean += c;
    if (clean.size() > kMaxRedactedUrlBytes) {
        size_t end = kMaxRedactedUrlBytes;
        while (end > 0 && (static_cast<unsigned char>(clean[end]) & 0xc0) == 0x80) --end;
        clean.resize(end);
    }
    return clean;
}

}  // namespace orvo
