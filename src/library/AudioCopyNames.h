// The names of the AudioCopy interchange: its named boards, their item types and the keys of
// the dictionaries they carry. Every application that takes part uses the same names.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvo::library::audiocopy {

// The version-1 board; followed by 0..11 in decimal digits it names the history boards.
inline constexpr std::string_view kVersion1Board = "org.orvosynth.audiocopy.pasteboard";
// The board of the ring index.
inline constexpr std::string_view kIndexBoard = "org.orvosynth.audiocopy.pasteboardindex";
// The name a paste's caller gives the general pasteboard (compared ignoring case).
inline constexpr std::string_view kGeneralPasteboardName = "generalpasteboard";

// Item types.
inline constexpr std::string_view kInfoType = "org.orvosynth.audiocopy.info";
// Sample slices; on the version-1 board followed by the slice number (0, 1, ...).
inline constexpr std::string_view kRawAudioType = "org.orvosynth.audiocopy.rawaudio";
inline constexpr std::string_view kIndexType = "org.orvosynth.audiocopy.index";
inline constexpr std::string_view kClearType = "org.orvosynth.audiocopy.clear";

// Keys of the info dictionary.
inline constexpr const char* kCopyNameKey = "copyname";
inline constexpr const char* kSenderKey = "sender";
inline constexpr const char* kTempoKey = "tempo";
inline constexpr const char* kDurationKey = "duration";
inline constexpr const char* kChannelsKey = "channels";
inline constexpr const char* kPastedCountKey = "pastedcount";
// The index board's dictionary and the version-1 board's cleared mark.
inline constexpr const char* kCurrentIndexKey = "currentindex";
inline constexpr const char* kClearedKey = "cleared";

inline constexpr int32_t kHistoryBoards = 12;
inline constexpr uint64_t kSliceBytes = 2'097'152;  // 2 MiB of 16-bit samples per raw-audio item
inline constexpr int32_t kSampleRate = 44100;

}  // namespace orvo::library::audiocopy
