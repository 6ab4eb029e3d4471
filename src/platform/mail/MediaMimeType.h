// The MIME type of a media file, for mail attachments.
#pragma once

#include <string>
#include <string_view>

namespace orvo {

// The MIME type for the extension of path's last component, compared ignoring case: "audio/wav"
// (wav, wave), "audio/aiff" (aif, aiff, aifc), "audio/flac", "audio/ogg" (ogg, oga, opus),
// "audio/mpeg" (mp3), "audio/mp4" (m4a), "audio/aac", "audio/x-caf" (caf), "audio/basic" (au,
// snd), "audio/midi" (mid, midi); "application/octet-stream" for anything else.
std::string mediaMimeType(std::string_view path);

}  // namespace orvo
