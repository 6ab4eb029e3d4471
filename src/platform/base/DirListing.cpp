// Listing a folder's regular files with fstatat, opening none of them.
#include "platform/base/DirListing.h"

#include "platform/base/FileUtil.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo {

std::vector<FileEntry> listRegularFiles(const std::string& folder) {
    std::vector<FileEntry> files;
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return files;
    DIR* entries = ::fdopendir(dfd);
    if (entries == nullptr) {
        ::close(dfd);
        return files;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // A save in progress is not a file of the user's yet.
        if (tempFileWriter(name)) continue;
        // Follows a symbolic link to what it leads to: a link counts as the file it names.
        struct stat st {};
        if (::fstatat(dfd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) +
                              std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                  std::chrono::nanoseconds(st.st_mtim.tv_nsec));
        files.push_back(FileEntry{name, modified, static_cast<int64_t>(st.st_size)});
    }
    ::closedir(entries);  // closes dfd
    return files;
}

}  // namespace orvo
