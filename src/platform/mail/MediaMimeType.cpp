// Media MIME types by file name extension.
#include "platform/mail/MediaMimeType.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace orvo {
namespace {

// Turns a path into a MIME type: mediaMimeType takes the last component, puts the text after its
// final dot in lower case and searches kTypes from the front, falling back to kUnknown.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes = {{
    {"wav", "audio/wav"},   {"wave", "audio/wav"},   {"aif", "audio/aiff"}, {"aiff", "audio/aiff"},
    {"aifc", "audio/aiff"}, {"flac", "audio/flac"},  {"ogg", "audio/ogg"},  {"oga", "audio/ogg"},
    {"opus", "audio/ogg"},  {"mp3", "audio/mpeg"},   {"m4a", "audio/mp4"},  {"aac", "audio/aac"},
    {"caf", "audio/x-caf"}, {"au", "audio/basic"},   {"snd", "audio/basic"}, {"mid", "audio/midi"},
    {"midi", "audio/midi"},
}};

constexpr std::string_view kUnknown = "application/octet-stream";

}  // namespace

std::string mediaMimeType(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // A dot at index 0 starts a hidden file's name, not an extension: ".wav" is unknown, while
    // "take.1.WAV" yields "WAV" and then "audio/wav".
    if (dot == std::string_view::npos || dot == 0) return std::string(kUnknown);
    std::string ext(name.substr(dot + 1));
    // tolower is undefined for negative values, so each byte goes in as unsigned char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [extension, type] : kTypes) {
        if (ext == extension) return std::string(type);
    }
    return std::string(kUnknown);
}

}  // namespace orvo
