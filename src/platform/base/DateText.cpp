// Dates as text through ICU's date formats.
#include "platform/base/DateText.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <memory>
#include <string>

namespace orvo {
namespace {

struct DateFormatCloser {
    void operator()(UDateFormat* format) const { udat_close(format); }
};

// Enough for any medium date and short time; a longer text fails as an ICU error.
constexpr int32_t kMaxDateChars = 128;

// The format of the last locale and zone asked for, kept per thread: opening one costs as much
// as a dozen dates, and a file list formats hundreds in one locale.
struct CachedFormat {
    bool open = false;
    std::string locale;   // the locale asked for, or ICU's default then
    std::u16string zone;  // the default zone it was opened in
    std::unique_ptr<UDateFormat, DateFormatCloser> format;
};

constexpr int32_t kMaxZoneChars = 128;

UDateFormat* formatFor(const char* locale) {
    thread_local CachedFormat cached;
    const std::string wanted = locale != nullptr ? locale : uloc_getDefault();
    UErrorCode status = U_ZERO_ERROR;
    UChar zoneId[kMaxZoneChars];
    const int32_t zoneLength = ucal_getDefaultTimeZone(zoneId, kMaxZoneChars, &status);
    if (U_FAILURE(status) || zoneLength >= kMaxZoneChars) return nullptr;
    const std::u16string zone(zoneId, zoneId + zoneLength);
    if (cached.open && cached.locale == wanted && cached.zone == zone) return cached.format.get();
    // A null locale is ICU's default locale, null zone the default time zone.
    std::unique_ptr<UDateFormat, DateFormatCloser> format(
        udat_open(UDAT_SHORT, UDAT_MEDIUM, locale, nullptr, -1, nullptr, -1, &status));
    if (U_FAILURE(status) || !format) return nullptr;
    cached.format = std::move(format);
    cached.open = true;
    cached.locale = wanted;
    cached.zone = zone;
    return cached.format.get();
}

}  // namespace

std::string mediumDateShortTime(std::chrono::system_clock::time_point when, const char* locale) {
    UDateFormat* format = formatFor(locale);
    if (format == nullptr) return {};
    UErrorCode status = U_ZERO_ERROR;
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    UChar utf16[kMaxDateChars];
    const int32_t length = udat_format(format, static_cast<UDate>(millis), utf16, kMaxDateChars, nullptr, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return {};
    char utf8[kMaxDateChars * 3];
    int32_t utf8Length = 0;
    u_strToUTF8(utf8, sizeof utf8, &utf8Length, utf16, length, &status);
    if (U_FAILURE(status)) return {};
    return std::string(utf8, static_cast<size_t>(utf8Length));
}

}  // namespace orvo
