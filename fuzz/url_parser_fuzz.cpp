// Fuzzes the reading of URLs from outside (forwarded arguments, links, opened files): the parser,
// the file path's strict percent-unescape, the checks and the redacted log form.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/PercentEscape.h"
#include "platform/base/Url.h"

using namespace orvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool acceptable = isAcceptableIncomingUrl(text);
    if (const auto url = parseUrl(text)) {
        if (url->text != text || url->scheme.empty()) __builtin_trap();
        if (url->path) {
            if (!isStrictUtf8(*url->path) && url->text.front() != '/') __builtin_trap();
            (void)pathExtension(*url->path);
        }
    }
    if (const auto unescaped = percentUnescape(text))
        if (!isStrictUtf8(*unescaped) || unescaped->size() > text.size()) __builtin_trap();
    const std::string redacted = redactedUrl(text);
    if (redacted.size() > kMaxRedactedUrlBytes || redacted.find_first_of("?#") != std::string::npos) __builtin_trap();
    if (acceptable && !isStrictUtf8(redacted)) __builtin_trap();
    return 0;
}
