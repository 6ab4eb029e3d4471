// Locale-independent number text (std::to_chars / std::from_chars never consult the locale).
#include "engine/core/NumberText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace orvo {

// Converts numbers to and from text with the charconv functions. The fixed and integer writers go
// through a local buffer and cut the result to the caller's size; the parsers accept a text only
// as a whole and write their result last, so a failure leaves it untouched.
std::string formatGeneral(float x, int precision) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, precision);
    return std::string(buf, r.ptr);
}

int formatFixed(char* buf, size_t size, double x, int decimals) {
    if (size == 0) return 0;
    char tmp[400];  // the widest double in fixed form has 309 integer digits
    auto r = std::to_chars(tmp, tmp + sizeof tmp, x, std::chars_format::fixed, decimals);
    // A failed conversion gives an empty text.
    size_t n = r.ec == std::errc() ? static_cast<size_t>(r.ptr - tmp) : 0;
    // Leaves room for the terminator: 12.5 with 2 decimals and size 4 becomes "12." and returns 3.
    if (n >= size) n = size - 1;
    for (size_t i = 0; i < n; ++i) buf[i] = tmp[i];
    buf[n] = '\0';
    return static_cast<int>(n);
}

int formatInt(char* buf, size_t size, int64_t v) {
    if (size == 0) return 0;
    char tmp[32];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    size_t n = static_cast<size_t>(r.ptr - tmp);
    if (n >= size) n = size - 1;
    for (size_t i = 0; i < n; ++i) buf[i] = tmp[i];
    buf[n] = '\0';
    return static_cast<int>(n);
}

bool parseFloat(std::string_view text, float& out) noexcept {
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+') {  // from_chars refuses a leading plus; C's strtof accepts it
        ++b;
        // from_chars takes a minus itself, so without this "+-3" would read as -3.
        if (b != e && *b == '-') return false;
    }
    float v = 0.0f;
    auto r = std::from_chars(b, e, v, std::chars_format::general);
    // r.ptr short of the end means trailing text, as in "1.5x".
    if (r.ec != std::errc() || r.ptr != e || b == e) return false;
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
}

bool parseInt(std::string_view text, int32_t& out) noexcept {
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+') {
        ++b;
        if (b != e && *b == '-') return false;
    }
    int32_t v = 0;
    auto r = std::from_chars(b, e, v, 10);
    if (r.ec != std::errc() || r.ptr != e || b == e) return false;
    out = v;
    return true;
}

}  // namespace orvo
