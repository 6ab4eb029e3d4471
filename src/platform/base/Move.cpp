// Moves that never replace their target: renameat2, else a synced copy and removal of the source.
#include "platform/base/Move.h"

#include "platform/base/FileUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace orvo {
namespace {

constexpr unsigned kRenameNoReplace = 1;  // RENAME_NOREPLACE of <linux/fs.h>

// Each level of a folder copy holds three descriptors open; this bounds their number and the
// recursion well inside the usual limit of 1024 descriptors.
constexpr int32_t kMaxFolderDepth = 128;

constexpr size_t kCopyChunkBytes = size_t{1} << 16;

// 0 or the errno of the failing step, for the helpers below.
using Errno = int;

int renameNoReplace(const char* source, const char* target) {
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 28)
    return ::renameat2(AT_FDCWD, source, AT_FDCWD, target, kRenameNoReplace);
#else
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, source, AT_FDCWD, target, kRenameNoReplace));
#endif
}

// Closes a descriptor at the end of a scope.
class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int fd_;
};

// Mode and access and change times of st onto fd, after the content is in place.
Errno copyAttributes(int fd, const struct stat& st) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(fd, st.st_mode & 07777) != 0 || ::futimens(fd, times) != 0) return errno;
    return 0;
}

// The copy helpers below create their target exclusively and set created once they have: only
// then is anything at the target theirs to remove after a failure.

Errno copyFile(int sourceFd, const struct stat& st, int targetDir, const char* targetName, bool& created) {
    // Private until its mode is set at the end.
    const int out = ::openat(targetDir, targetName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) return errno;
    created = true;
    FdCloser closeOut(out);
    char buf[kCopyChunkBytes];
    for (;;) {
        const ssize_t n = ::read(sourceFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        if (const Errno e = writeAll(out, std::string_view(buf, static_cast<size_t>(n)))) return e;
    }
    if (const Errno e = copyAttributes(out, st)) return e;
    return ::fsync(out) == 0 ? 0 : errno;
}

Errno copyEntry(int sourceDir, const char* sourceName, int targetDir, const char* targetName, int32_t depth,
                bool& created);

Errno copyFolder(int sourceFd, const struct stat& st, int targetDir, const char* targetName, int32_t depth,
                 bool& created) {
    if (depth >= kMaxFolderDepth) return ELOOP;
    if (::mkdirat(targetDir, targetName, 0700) != 0) return errno;
    created = true;
    const int out = ::openat(targetDir, targetName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (out < 0) return errno;
    FdCloser closeOut(out);
    // fdopendir takes over its descriptor; sourceFd stays the caller's.
    const int listFd = ::dup(sourceFd);
    if (listFd < 0) return errno;
    DIR* const dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        const Errno e = errno;
        ::close(listFd);
        return e;
    }
    Errno result = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            result = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        bool childCreated = false;
        result = copyEntry(sourceFd, entry->d_name, out, entry->d_name, depth + 1, childCreated);
        if (result != 0) break;
    }
    ::closedir(dir);
    if (result != 0) return result;
    if (const Errno e = copyAttributes(out, st)) return e;
    return ::fsync(out) == 0 ? 0 : errno;
}

Errno copyLink(int sourceDir, const char* sourceName, const struct stat& st, int targetDir, const char* targetName,
               bool& created) {
    // The size lstat gives is the length of the link's text; a link changed meanwhile fails.
    std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlinkat(sourceDir, sourceName, text.data(), text.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= text.size()) return EAGAIN;
    text.resize(static_cast<size_t>(n));
    if (::symlinkat(text.c_str(), targetDir, targetName) != 0) return errno;
    created = true;
    return 0;
}

Errno copyEntry(int sourceDir, const char* sourceName, int targetDir, const char* targetName, int32_t depth,
                bool& created) {
    struct stat st {};
    if (::fstatat(sourceDir, sourceName, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISLNK(st.st_mode)) return copyLink(sourceDir, sourceName, st, targetDir, targetName, created);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return ENOTSUP;
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0);
    const int in = ::openat(sourceDir, sourceName, flags);
    if (in < 0) return errno;
    FdCloser closeIn(in);
    // Kind checked again on the open descriptor: the entry may have been replaced since.
    struct stat opened {};
    if (::fstat(in, &opened) != 0) return errno;
    if (opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) return EAGAIN;
    return S_ISDIR(st.st_mode) ? copyFolder(in, st, targetDir, targetName, depth, created)
                               : copyFile(in, st, targetDir, targetName, created);
}

// Removes name in dir and, for a folder, everything in it (links are removed, never followed).
Errno removeEntry(int dir, const char* name, int32_t depth) {
    if (::unlinkat(dir, name, 0) == 0) return 0;
    if (errno != EISDIR) return errno;
    if (depth >= kMaxFolderDepth) return ELOOP;
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* const list = ::fdopendir(fd);
    if (list == nullptr) {
        const Errno e = errno;
        ::close(fd);
        return e;
    }
    Errno result = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(list);
        if (entry == nullptr) {
            result = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        result = removeEntry(::dirfd(list), entry->d_name, depth + 1);
        if (result != 0) break;
    }
    ::closedir(list);
    if (result != 0) return result;
    return ::unlinkat(dir, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

// path's folder and last name, with trailing '/' dropped; the name is empty for "/" and "".
std::pair<std::string, std::string> splitPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    if (path == "/") return {"/", ""};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

MoveOutcome failed(Errno error) { return {MoveResult::Failed, static_cast<int32_t>(error)}; }

MoveOutcome copyThenRemove(const std::string& source, const std::string& target) {
    const auto [sourceFolder, sourceName] = splitPath(source);
    const auto [targetFolder, targetName] = splitPath(target);
    if (sourceName.empty() || targetName.empty() || sourceName == "." || sourceName == ".." || targetName == "." ||
        targetName == "..") {
        return failed(EINVAL);
    }
    const int sourceDir = ::open(sourceFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sourceDir < 0) return failed(errno);
    FdCloser closeSource(sourceDir);
    const int targetDir = ::open(targetFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (targetDir < 0) return failed(errno);
    FdCloser closeTarget(targetDir);

    bool created = false;
    if (const Errno e = copyEntry(sourceDir, sourceName.c_str(), targetDir, targetName.c_str(), 0, created)) {
        if (!created) return e == EEXIST ? MoveOutcome{MoveResult::TargetExists, 0} : failed(e);
        removeEntry(targetDir, targetName.c_str(), 0);  // our partial copy
        return failed(e);
    }
    // The new name itself is durable only once its folder is synced.
    if (::fsync(targetDir) != 0) {
        const Errno e = errno;
        removeEntry(targetDir, targetName.c_str(), 0);
        return failed(e);
    }
    if (const Errno e = removeEntry(sourceDir, sourceName.c_str(), 0)) return failed(e);
    return {MoveResult::Moved, 0};
}

}  // namespace

std::string MoveOutcome::description() const {
    switch (result) {
        case MoveResult::Moved: return "moved";
        case MoveResult::TargetExists: return "target exists";
        case MoveResult::Failed: break;
    }
    return std::strerror(error);
}

MoveOutcome moveWithoutReplacing(const std::string& source, const std::string& target) {
    if (renameNoReplace(source.c_str(), target.c_str()) == 0) return {MoveResult::Moved, 0};
    const Errno e = errno;
    if (e == EEXIST) return {MoveResult::TargetExists, 0};
    if (e == EXDEV) return copyThenRemove(source, target);
    // A file system without RENAME_NOREPLACE answers EINVAL (or an old kernel ENOSYS): the copy
    // creates its target exclusively, so it keeps the promise there too. Not for folders: EINVAL
    // also means a folder moved into itself, which a copy would never finish.
    if (e == EINVAL || e == ENOSYS) {
        struct stat st {};
        if (::lstat(source.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return copyThenRemove(source, target);
    }
    return failed(e);
}

}  // namespace orvo
