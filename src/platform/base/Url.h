// URLs handed to the application from outside: their parts, their checks and their log form.
//
// A URL is read as the platform reads the ones it hands over: the scheme (lower case) before the
// first ':', the resource specifier after it, the host of a "//" authority, and for the scheme
// "file" the path (percent-decoded, strictly) with its extension. A bare absolute path counts as
// a file URL whose path is taken as it stands.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvo {

// The longest URL taken from outside (a link, a forwarded argument).
inline constexpr size_t kMaxIncomingUrlBytes = 64 * 1024;
// The longest log form of a URL.
inline constexpr size_t kMaxRedactedUrlBytes = 100;

struct Url {
    std::string text;                // the URL as given
    std::string scheme;              // lower case: "orvopro", "file"
    std::string resourceSpecifier;   // the text after the scheme's ':' ("//audiocopy?...")
    std::string host;                // of a "//" authority, without user and port; may be empty
    std::optional<std::string> path; // file URLs only: the decoded path; none when it does not decode
                                     // or names a file on another host

    bool isFile() const { return scheme == "file"; }
};

// The parts of text; none when it has no scheme and is no absolute path.
std::optional<Url> parseUrl(std::string_view text);

// What follows the last '.' of the path's last component ("orvopro" of "/a/b.orvopro"); empty
// when there is none or the component begins with its only '.'.
std::string pathExtension(std::string_view path);

// Whether text may be taken from outside at all: not empty, at most kMaxIncomingUrlBytes, valid
// UTF-8, no control characters (a URL carries none; a file name with one is refused too).
bool isAcceptableIncomingUrl(std::string_view text);

// A command-line argument as another process must see it: a URL (a scheme and ':') stays as it
// is; a path is made absolute against cwd. Empty when a relative path meets an empty cwd.
std::string absoluteArgument(std::string_view argument, std::string_view cwd);

// The URL for the log: its scheme and host, never its path, query or fragment (a sign-in
// return carries its code there), cut to kMaxRedactedUrlBytes and free of control characters.
std::string redactedUrl(std::string_view url);

}  // namespace orvo
