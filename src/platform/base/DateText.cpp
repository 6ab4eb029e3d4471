// Dates as text through ICU's date formats.
#include "platform/base/DateText.h"

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <memory>

namespace orvo {
namespace {

struct DateFormatCloser {
    void operator()(UDateFormat* format) const { udat_close(format); }
};

// Enough for any medium date and short time; a longer text fails as an ICU error.
constexpr int32_t kMaxDateChars = 128;

}  // namespace

std::string mediumDateShortTime(std::chrono::system_clock::time_point when, const char* locale) {
    UErrorCode status = U_ZERO_ERROR;
    // A null locale is ICU's default locale, null zone the default time zone.
    const std::unique_ptr<UDateFormat, DateFormatCloser> format(
        udat_open(UDAT_SHORT, UDAT_MEDIUM, locale, nullptr, -1, nullptr, -1, &status));
    if (U_FAILURE(status) || !format) return {};
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    UChar utf16[kMaxDateChars];
    const int32_t length =
        udat_format(format.get(), static_cast<UDate>(millis), utf16, kMaxDateChars, nullptr, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return {};
    char utf8[kMaxDateChars * 3];
    int32_t utf8Length = 0;
    u_strToUTF8(utf8, sizeof utf8, &utf8Length, utf16, length, &status);
    if (U_FAILURE(status)) return {};
    return std::string(utf8, static_cast<size_t>(utf8Length));
}

}  // namespace orvo
