// One row of the file lists: a file's name, its date and, for media files, its length and kind.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/ListItem.h"

namespace orvo::library {

class MediaListItem : public app::ListItem {
public:
    using Date = std::chrono::system_clock::time_point;

    enum Type : int { kAudio = 0, kMidi = 1 };

    // info1 is the date in medium date style and short time style, info2 the length as
    // "%.1f sec". locale: the date's locale ("de_DE"); null for the user's.
    MediaListItem(std::string name, Date date, float secs, int type, const char* locale = nullptr);
    // A row whose date is not known: info1 empty; it sorts as the earliest date.
    MediaListItem(std::string name, std::optional<Date> date, float secs, int type, const char* locale = nullptr);
    // A patch file's row: name and date; info2 empty, no length, audio kind.
    MediaListItem(std::string name, Date date, const char* locale = nullptr);

    Date date() const { return date_; }
    float secs() const { return secs_; }
    int type() const { return type_; }

private:
    Date date_;
    float secs_ = 0.0f;
    int type_ = kAudio;
};

using MediaListItemPtr = std::shared_ptr<MediaListItem>;

}  // namespace orvo::library
