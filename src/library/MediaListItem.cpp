// The file lists' row texts.
#include "library/MediaListItem.h"

#include <cstdio>

#include "platform/base/DateText.h"

namespace orvo::library {

namespace {

// Turns a file's date and length into the row's two info texts once, at construction, and keeps
// the raw values beside them for sorting. The largest float needs 39 digits before the point, so
// the 64 bytes suffice.
std::string lengthText(float secs) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f sec", static_cast<double>(secs));
    return text;
}

}  // namespace

MediaListItem::MediaListItem(std::string name, Date date, float secs, int type, const char* locale)
    : app::ListItem(std::move(name), mediumDateShortTime(date, locale), lengthText(secs)),
      date_(date),
      secs_(secs),
      type_(type) {}

MediaListItem::MediaListItem(std::string name, std::optional<Date> date, float secs, int type, const char* locale)
    : app::ListItem(std::move(name), date ? mediumDateShortTime(*date, locale) : std::string(), lengthText(secs)),
      date_(date.value_or(Date{})),
      secs_(secs),
      type_(type) {}

MediaListItem::MediaListItem(std::string name, Date date, const char* locale)
    : app::ListItem(std::move(name), mediumDateShortTime(date, locale), std::string()), date_(date) {}

}  // namespace orvo::library
