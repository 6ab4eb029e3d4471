// Private temporary folders made by mkdtemp and removed recursively.
#include "platform/base/TempFolder.h"

#include "platform/base/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace orvo {

// Owns at most one temporary folder, with an empty path_ meaning none. create() yields either an
// object with a path or one with an error code, moves hand the path over so that a single object
// deletes the folder, and remove() or release() ends the ownership.
TempFolder::~TempFolder() { remove(); }

TempFolder::TempFolder(TempFolder&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), error_(other.error_) {}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
    if (this != &other) {
        // The folder held so far goes first; overwriting path_ would leave it on disk with no
        // owner.
        remove();
        path_ = std::exchange(other.path_, std::string());
        error_ = other.error_;
    }
    return *this;
}

TempFolder TempFolder::create(const std::string& parent, std::string_view prefix) {
    TempFolder folder;
    if (prefix.find('/') != std::string_view::npos || parent.empty()) {
        folder.error_ = EINVAL;
        return folder;
    }
    if (!makeDirs(parent)) {
        folder.error_ = errno != 0 ? errno : EIO;
        return folder;
    }
    std::string pattern = parent + "/" + std::string(prefix) + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        folder.error_ = errno;
        return folder;
    }
    // mkdtemp has replaced the six X characters in place, so pattern now holds the real folder
    // name.
    folder.path_ = std::move(pattern);
    return folder;
}

TempFolder TempFolder::forOperation(std::string_view prefix) { return create(temporaryDir(), prefix); }

void TempFolder::remove() noexcept {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

std::string TempFolder::release() noexcept { return std::exchange(path_, std::string()); }

}  // namespace orvo
