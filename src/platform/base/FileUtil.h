// Whole-file reading and crash-safe whole-file writing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvo {

// The file's bytes; none when it cannot be read, is not a regular file (a symbolic link to one
// counts) or is larger than maxBytes. Opening never waits on a FIFO or a device.
std::optional<std::string> readWholeFile(const std::string& path, int64_t maxBytes);

// Writes data to a temporary file in the same folder, flushes and syncs it, and renames it
// over path. On failure the old file is left as it was and false is returned. The first save
// into a folder in this process removes the folder's stale temporary files first.
bool writeFileAtomically(const std::string& path, std::string_view data);

// The temporary file that a save of path writes before renaming it over path, for writers that
// stream: created (O_CLOEXEC) in path's folder under the name pattern above, after the folder's
// stale temporaries are swept once per process. Returns its descriptor and sets tmpPath, or -1.
int createTempFileFor(const std::string& path, std::string& tmpPath);

// Writes all of data to fd, going on after EINTR and short writes. 0, or the errno of the write
// that failed (ENOSPC for a write that took nothing).
int32_t writeAll(int fd, std::string_view data);

// Reads exactly n bytes at offset of fd (pread; goes on after EINTR and short reads). 0, or the
// errno of the read that failed (EIO when the file ends first).
int32_t readAllAt(int fd, void* out, size_t n, uint64_t offset);

// Writes all n bytes at offset of fd (pwrite). 0, or the errno (ENOSPC for a write that took
// nothing).
int32_t writeAllAt(int fd, const void* data, size_t n, uint64_t offset);

// Syncs folder so that the names just created or renamed in it survive a crash. 0 or the errno.
int32_t syncFolder(const std::string& folder);

// Our temporary files are named "<name>.orvo-tmp-<pid>-<6 letters or digits>", where name is
// the file being replaced (cut to fit the longest file name) and pid the writer's process id.
inline constexpr std::string_view kTempFileMarker = ".orvo-tmp-";

// A temporary file untouched for this long is stale even when a process of its id runs: the id
// may have been reused, and no save takes hours.
inline constexpr int64_t kStaleTempFileSeconds = int64_t{6} * 3600;

// Whether name is one of our temporary file names; its writer's process id when it is.
std::optional<int32_t> tempFileWriter(std::string_view name);

// Removes the stale temporary files of ours in dir: regular files (never symbolic links) of
// this user, named like ours, whose writer process is gone or which are older than
// kStaleTempFileSeconds. Everything else is left alone. Returns how many were removed.
int32_t removeStaleTempFiles(const std::string& dir);

}  // namespace orvo
