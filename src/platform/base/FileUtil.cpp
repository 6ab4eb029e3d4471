// Whole-file reading and crash-safe whole-file writing on POSIX files.
#include "platform/base/FileUtil.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace orvo {
namespace {

constexpr size_t kTempRandomChars = 6;  // mkostemp's XXXXXX

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The temporary file name for the file name base: base, cut to fit NAME_MAX at a UTF-8
// character boundary, then the marker, this process's id and mkostemp's template.
std::string tempFileName(std::string_view base) {
    const std::string suffix =
        std::string(kTempFileMarker) + std::to_string(::getpid()) + "-" + std::string(kTempRandomChars, 'X');
    size_t keep = base.size();
    if (keep + suffix.size() > NAME_MAX) {
        keep = NAME_MAX - suffix.size();
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    }
    return std::string(base.substr(0, keep)) + suffix;
}

// The folder of path: "." for a bare name, "/" for a file in the root.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Whether a process of this id runs (one of another user counts: kill refuses with EPERM).
bool processRuns(int32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// Sweeps each folder once per process, at its first save: a later crash of this process leaves
// its temporaries for the next process to find.
void removeStaleTempFilesOnce(const std::string& dir) {
    static std::mutex mutex;
    static std::unordered_set<std::string> swept;
    {
        std::lock_guard guard(mutex);
        try {
            if (!swept.insert(dir).second) return;
        } catch (...) {  // out of memory: sweep without remembering
        }
    }
    removeStaleTempFiles(dir);
}

}  // namespace

std::optional<std::string> readWholeFile(const std::string& path, int64_t maxBytes) {
    // Non-blocking, so that a FIFO or device under a file's name cannot hold the caller at the open;
    // the fstat then refuses everything but a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        if (static_cast<int64_t>(data.size()) + n > maxBytes) {  // the file grew while being read
            ::close(fd);
            return std::nullopt;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

int createTempFileFor(const std::string& path, std::string& tmpPath) {
    const size_t slash = path.rfind('/');
    removeStaleTempFilesOnce(folderOf(path));
    std::string tmp = path.substr(0, slash == std::string::npos ? 0 : slash + 1) +
                      tempFileName(slash == std::string::npos ? std::string_view(path)
                                                              : std::string_view(path).substr(slash + 1));
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd >= 0) tmpPath = std::move(tmp);
    return fd;
}

bool writeFileAtomically(const std::string& path, std::string_view data) {
    std::string tmp;
    const int fd = createTempFileFor(path, tmp);
    if (fd < 0) return false;

    bool ok = writeAll(fd, data) == 0;
    // Keep the permissions of the file being replaced; a new file gets the usual 0644.
    struct stat st {};
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    ok = ok && ::fchmod(fd, mode) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    syncFolder(folderOf(path));  // makes the rename itself durable
    return true;
}

int32_t writeAll(int fd, std::string_view data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

int32_t readAllAt(int fd, void* out, size_t n, uint64_t offset) {
    auto* p = static_cast<char*>(out);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return EIO;
        p += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<size_t>(got);
    }
    return 0;
}

int32_t writeAllAt(int fd, const void* data, size_t n, uint64_t offset) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t put = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        if (put == 0) return ENOSPC;
        p += put;
        offset += static_cast<uint64_t>(put);
        n -= static_cast<size_t>(put);
    }
    return 0;
}

int32_t syncFolder(const std::string& folder) {
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return errno;
    const int32_t error = ::fsync(dfd) == 0 ? 0 : errno;
    ::close(dfd);
    return error;
}

std::optional<int32_t> tempFileWriter(std::string_view name) {
    // From the end: the random characters, a dash, the process id, the marker.
    if (name.size() < kTempFileMarker.size() + 2 + kTempRandomChars) return std::nullopt;
    size_t end = name.size() - kTempRandomChars;
    for (size_t i = end; i < name.size(); ++i)
        if (!isAsciiAlnum(name[i])) return std::nullopt;
    if (name[--end] != '-') return std::nullopt;
    int64_t pid = 0;
    int64_t scale = 1;
    size_t digits = 0;
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') {
        if (++digits > 10) return std::nullopt;
        pid += (name[--end] - '0') * scale;
        scale *= 10;
    }
    if (digits == 0 || name[end] == '0' || pid > INT32_MAX) return std::nullopt;  // we write no leading zero
    if (name.substr(0, end).ends_with(kTempFileMarker)) return static_cast<int32_t>(pid);
    return std::nullopt;
}

int32_t removeStaleTempFiles(const std::string& dir) {
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return 0;
    DIR* entries = ::fdopendir(dfd);
    if (entries == nullptr) {
        ::close(dfd);
        return 0;
    }
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    const uid_t me = ::geteuid();
    int32_t removed = 0;
    while (const dirent* entry = ::readdir(entries)) {
        const std::optional<int32_t> writer = tempFileWriter(entry->d_name);
        if (!writer) continue;
        struct stat st {};
        if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
        const bool old = now - static_cast<int64_t>(st.st_mtime) > kStaleTempFileSeconds;
        if (!old && processRuns(*writer)) continue;
        // Removes the name itself: were it swapped for a link since, the link goes, not its target.
        if (::unlinkat(dfd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(entries);  // closes dfd
    return removed;
}

}  // namespace orvo
