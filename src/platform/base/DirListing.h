// The regular files at the top level of a folder, with their dates and sizes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orvo {

struct FileEntry {
    std::string name;                                 // the entry's name in the folder
    std::chrono::system_clock::time_point modified;  // modification time
    int64_t size = 0;                                 // bytes
};

// Regular files only: no folders, FIFOs, sockets or devices; a symbolic link only when it
// leads to a regular file (its target's date and size). Never descends into sub-folders and
// never opens a file. Our own temporary files of saves in progress (FileUtil.h) are left out.
// In the folder's order; empty when the folder cannot be read.
std::vector<FileEntry> listRegularFiles(const std::string& folder);

}  // namespace orvo
