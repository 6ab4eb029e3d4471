// Percent escapes of UTF-8 text, byte by byte, and their strict reversal.
#include "platform/base/PercentEscape.h"

namespace orvo {
namespace {

// Explicit ASCII ranges rather than isalnum, whose answer depends on the C locale: bytes of 0x80
// and above are escaped whatever the locale.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string percentEscape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    // Only a lower bound: each escaped byte takes three characters, so the string may still grow.
    escaped.reserve(text.size());
    for (const char c : text) {
        // char may be signed, and a negative value shifted right would index before kHex.
        // Unsigned, 0xC3 gives 12 and 3, hence "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0x0F];
        }
    }
    return escaped;
}

std::optional<std::string> percentUnescape(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // i stands on the '%', so three characters must remain: "%4" at the end leaves two and is
        // refused before the reads below.
        if (text.size() - i < 3) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        // The loop's own ++i takes the third step, past the second digit.
        i += 2;
    }
    // Checked on the whole result, since one character's bytes may come from several escapes:
    // neither half of "%C3%A9" is valid alone.
    if (!isStrictUtf8(bytes)) return std::nullopt;
    return bytes;
}

bool isStrictUtf8(std::string_view text) {
    // The well-formed byte sequences of Unicode's table 3-7: the second byte's range depends on
    // the first, which rules out overlong forms, surrogates and code points above U+10FFFF.
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead == 0) return false;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int trail = 0;
        unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
        // 0xC0 and 0xC1 could only begin overlong forms. They fall to the refusal below, as do
        // stray continuation bytes (0x80 to 0xBF) and leads above 0xF4.
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            // E0 80 80 would be an overlong NUL, and ED A0 80 the surrogate U+D800.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // The sequence needs trail + 1 bytes, so E2 82 at the end (two left, trail 2) is refused
        // here. This also keeps text[i + k] below within bounds.
        if (text.size() - i <= static_cast<size_t>(trail)) return false;
        for (int k = 1; k <= trail; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            const unsigned char min = k == 1 ? low : 0x80;
            const unsigned char max = k == 1 ? high : 0xBF;
            if (byte < min || byte > max) return false;
        }
        i += trail + 1;
    }
    return true;
}

}  // namespace orvo
