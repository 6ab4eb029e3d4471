// A private folder for one operation's temporary files, removed with everything in it at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvo {

class TempFolder {
public:
    TempFolder() = default;  // holds no folder
    ~TempFolder();
    TempFolder(TempFolder&& other) noexcept;
    TempFolder& operator=(TempFolder&& other) noexcept;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Makes a new folder parent/<prefix>XXXXXX by mkdtemp (mode 0700, so only this user reaches
    // it); parent is made when missing. On failure the result holds no folder and error() is
    // the errno. prefix must not contain '/'.
    static TempFolder create(const std::string& parent, std::string_view prefix = "orvo-");

    // A new folder under temporaryDir(): the place of an operation's work files.
    static TempFolder forOperation(std::string_view prefix = "orvo-");

    const std::string& path() const noexcept { return path_; }
    bool isValid() const noexcept { return !path_.empty(); }
    int32_t error() const noexcept { return error_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

    // Removes the folder and its contents now (whatever is at the path by then); the object
    // then holds no folder.
    void remove() noexcept;

    // Keeps the folder: the object forgets it and removes nothing. Returns its path.
    std::string release() noexcept;

private:
    std::string path_;
    int32_t error_ = 0;
};

}  // namespace orvo
