// Safe file names and the unused-name search, on POSIX files.
#include "platform/base/OrvoPaths.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every candidate path comes from one generator, which splits the name at its last dot and puts
// the number k between the two parts. The looking search probes candidates with lstat, while the
// creating one first reduces the name to a safe last component and then lets an exclusive open
// decide. Nothing is remembered between calls, so each search starts again at k = 0.
struct NameParts {
    std::string base;
    std::string ext;  // without the '.', possibly empty
};

NameParts splitName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The k-th candidate: k = 0 is the name itself.
std::string candidate(const std::string& folder, const std::string& name, const NameParts& parts, uint64_t k) {
    if (k == 0) return joinPath(folder, name);
    // "a.tar.gz" with k = 2 gives "a.tar2.gz"; "notes." gives "notes2", as an empty extension
    // loses its dot.
    std::string numbered = parts.base + std::to_string(k);
    if (!parts.ext.empty()) numbered += "." + parts.ext;
    return joinPath(folder, numbered);
}

bool entryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;  // a dangling link counts: writing through it is not wanted
}

}  // namespace

std::string OrvoUniquePath(const std::string& folder, const std::string& name) {
    const NameParts parts = splitName(name);
    for (uint64_t k = 0;; ++k) {
        std::string path = candidate(folder, name, parts, k);
        if (!entryExists(path)) return path;
    }
}

std::string OrvoNumberedPath(const std::string& folder, const std::string& name, uint64_t k) {
    return candidate(folder, name, splitName(name), k);
}

std::optional<std::string> OrvoSafeFileName(std::string_view name) {
    const size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    for (const char c : name) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and refused as control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return std::nullopt;
    }
    return std::string(name);
}

std::optional<std::string> OrvoCreateUniqueFile(const std::string& folder, std::string_view wantedName) {
    const auto name = OrvoSafeFileName(wantedName);
    if (!name) return std::nullopt;
    const NameParts parts = splitName(*name);
    for (uint32_t k = 0; k < kOrvoMaxUniqueNameTries; ++k) {
        std::string path = candidate(folder, *name, parts, k);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth another number; a missing folder or denied permission would
        // fail for the next one too.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}
