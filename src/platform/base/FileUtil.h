// Whole-file reading and crash-safe whole-file writing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvo {

// The file's bytes; none when it cannot be read or is larger than maxBytes.
std::optional<std::string> readWholeFile(const std::string& path, int64_t maxBytes);

// Writes data to a temporary file in the same folder, flushes and syncs it, and renames it
// over path. On failure the old file is left as it was and false is returned.
bool writeFileAtomically(const std::string& path, std::string_view data);

}  // namespace orvo
