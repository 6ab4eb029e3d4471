// The file-backed pasteboard store: item files, the manifest, the swap of a board's items.
#include "platform/pasteboard/Pasteboard.h"

#include "platform/base/FileUtil.h"
#include "platform/base/Folders.h"
#include "platform/base/TempFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

namespace orvo {
namespace {

// Layout of a board's folder.
constexpr const char* kItemsFolder = "items";
// The mark is a file whose presence alone counts; nothing is written into it. It lies beside the
// items folder, so replacing the items does not touch it.
constexpr const char* kPersistentMark = "persistent";
constexpr const char* kManifest = "manifest";
constexpr std::string_view kNewFolderPrefix = ".new-";  // "<prefix><pid>-XXXXXX", never a valid board name

// Item file: "OPBI", version, entry count, then per entry the type's length (32 bits), the data's
// length (64 bits), the type and the data; all numbers little-endian.
constexpr std::string_view kItemMagic = "OPBI";
// Manifest: "OPBM", version, item count.
constexpr std::string_view kManifestMagic = "OPBM";
// Item files and manifests both carry this number, and a reader refuses any other value, so
// raising it makes existing boards unreadable unless the readers accept both.
constexpr uint32_t kFormatVersion = 1;
// Magic 4 + version 4 + entry count 4.
constexpr size_t kItemHeaderBytes = 12;
// Type length 4 + data length 8.
constexpr size_t kEntryHeaderBytes = 12;
// Magic 4 + version 4 + item count 4; a manifest of any other size is refused.
constexpr size_t kManifestBytes = 12;

// A reader that meets a replace starts again; a writer replacing without pause could otherwise
// keep it busy, so it gives up after this many tries, pausing a little longer each time.
constexpr int kReadAttempts = 200;

// Shifting writes the lowest byte first whatever the machine's own byte order: 258 becomes 02 01
// 00 00.
void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void putU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The caller makes sure that four bytes exist from at on. The cast to uint8_t comes before the
// widening, as a signed char of 0xFF would otherwise spread ones over the higher bytes.
uint32_t getU32(std::string_view in, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
    return v;
}

uint64_t getU64(std::string_view in, size_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
    return v;
}

// Writer and reader both derive the name from the index, so the index alone fixes the item order:
// 7 gives "item-000007". The buffer also holds the longest 64-bit index: 5 + 20 digits + the final
// zero make 26.
std::string itemFileName(size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "item-%06zu", index);
    return name;
}

std::string errnoText(int err) { return std::strerror(err); }

// lstat looks at the path itself, so a symbolic link to a folder does not count as one.
bool isRealDir(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes a private folder; true when path is a real folder (not a link) afterwards.
bool makePrivateDir(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0 || isRealDir(path); }

// Writes a new file in the folder dirfd; 0 or the errno.
int32_t writeNewFileAt(int dirfd, const std::string& name, std::string_view data) {
    // O_EXCL makes an existing name an error instead of overwriting it; mode 0600 keeps the data
    // to the owner.
    const int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    int32_t err = writeAll(fd, data);
    // close can report a write that failed late, so its result counts too, but an earlier error
    // from writeAll is kept.
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

// Outcome of reading one file of a board's items folder.
enum class FileRead { kOk, kGone, kFailed };

// Reads a regular file of at most maxBytes from dirfd. kGone when it is not there (ENOENT).
FileRead readFileAt(int dirfd, const std::string& name, int64_t maxBytes, std::string& out, std::string& error) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOCTTY keeps a terminal from
    // becoming the controlling one; what is not a regular file is then refused after fstat.
    const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // A missing file is told apart from a failure because a replace may have removed it, and
        // read() then tries again.
        if (errno == ENOENT) return FileRead::kGone;
        error = "cannot open " + name + ": " + errnoText(errno);
        return FileRead::kFailed;
    }
    struct stat st {};
    FileRead result = FileRead::kOk;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = name + " is not a file";
        result = FileRead::kFailed;
    } else if (st.st_size > maxBytes) {
        error = name + " holds " + std::to_string(st.st_size) + " bytes, more than the " + std::to_string(maxBytes) +
                " a pasteboard item may hold";
        result = FileRead::kFailed;
    } else {
        // Reads one byte more than stat said, so that a file that grew is noticed.
        out.resize(static_cast<size_t>(st.st_size) + 1);
        size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            // A signal interrupted the read before any byte arrived; the same read is repeated.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = "cannot read " + name + ": " + errnoText(errno);
                result = FileRead::kFailed;
                break;
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        // For a limit of 12, a file that stat saw with 12 bytes gets a buffer of 13; if it has
        // grown, got becomes 13 and the file is refused.
        if (result == FileRead::kOk && static_cast<int64_t>(got) > maxBytes) {
            error = name + " is larger than a pasteboard item may be";
            result = FileRead::kFailed;
        }
        // Drops the spare byte, and the tail too when the file turned out shorter than stat said.
        out.resize(got);
    }
    ::close(fd);
    return result;
}

// Must agree with encodeItem byte for byte: setItems holds this size against the limits, and the
// reader holds the file's size against the same ones. One entry of type "text/plain" with 5 bytes
// of data takes 12 + 12 + 10 + 5 = 39.
size_t encodedItemBytes(const PasteboardItem& item) {
    size_t size = kItemHeaderBytes;
    for (const PasteboardEntry& e : item) size += kEntryHeaderBytes + e.type.size() + e.data.size();
    return size;
}

std::string encodeItem(const PasteboardItem& item) {
    std::string out;
    out.reserve(encodedItemBytes(item));
    out += kItemMagic;
    putU32(out, kFormatVersion);
    putU32(out, static_cast<uint32_t>(item.size()));
    for (const PasteboardEntry& e : item) {
        // Both lengths precede the type and the data, so a reader can step over data it does not
        // want.
        putU32(out, static_cast<uint32_t>(e.type.size()));
        putU64(out, e.data.size());
        out += e.type;
        out += e.data;
    }
    return out;
}

// Each read names its own offset, so the parser can jump past data without seeking.
bool preadExact(int fd, void* out, size_t n, uint64_t offset) { return readAllAt(fd, out, n, offset) == 0; }

// Reads the item file name of dirfd, of at most maxBytes; only the entries of *type are read
// (the data of others are skipped, so finding one slice of many stays cheap) when type is
// given. fileBytes is the file's size. kFailed, with error, when the file is not a whole,
// well-formed item within the limits.
FileRead readItemAt(int dirfd, const std::string& name, int64_t maxBytes, const PasteboardLimits& limits,
                    const std::string* type, PasteboardItem& item, int64_t& fileBytes, std::string& error) {
    const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return FileRead::kGone;
        error = "cannot open " + name + ": " + errnoText(errno);
        return FileRead::kFailed;
    }
    // A lambda, so that each refusal can return at once while the descriptor is still closed in
    // one place below.
    const auto parse = [&]() -> bool {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            error = name + " is not a file";
            return false;
        }
        fileBytes = st.st_size;
        if (st.st_size > maxBytes) {
            error = name + " holds " + std::to_string(st.st_size) + " bytes, more than a pasteboard item may";
            return false;
        }
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        // Set in advance as the message for every plain return false below; cleared when the whole
        // item has been accepted.
        error = name + " cannot be read as an item";
        char head[kItemHeaderBytes];
        // The size is tested first, so a file too short for a header is not read at all.
        if (size < kItemHeaderBytes || !preadExact(fd, head, sizeof head, 0)) return false;
        const std::string_view header(head, sizeof head);
        if (header.substr(0, 4) != kItemMagic || getU32(header, 4) != kFormatVersion) return false;
        const uint32_t count = getU32(header, 8);
        if (count > static_cast<uint32_t>(limits.maxEntriesPerItem)) return false;
        // at is the offset of the next unread byte and never exceeds size; each check below
        // compares against size - at, which therefore cannot wrap. For the 39-byte item with one
        // "text/plain" entry it goes 12, 24, 34, 39.
        uint64_t at = kItemHeaderBytes;
        std::set<std::string> seen;
        for (uint32_t i = 0; i < count; ++i) {
            char entry[kEntryHeaderBytes];
            if (size - at < kEntryHeaderBytes || !preadExact(fd, entry, sizeof entry, at)) return false;
            const uint32_t typeBytes = getU32(std::string_view(entry, sizeof entry), 0);
            const uint64_t dataBytes = getU64(std::string_view(entry, sizeof entry), 4);
            at += kEntryHeaderBytes;
            // Checked before the string is allocated, so a damaged length cannot ask for a huge
            // buffer. An empty type is refused, as setItems refuses it.
            if (typeBytes == 0 || typeBytes > static_cast<uint32_t>(limits.maxTypeBytes) || size - at < typeBytes) {
                return false;
            }
            std::string entryType(typeBytes, '\0');
            if (!preadExact(fd, entryType.data(), typeBytes, at)) return false;
            at += typeBytes;
            // Written as a subtraction because dataBytes may be any 64-bit number, and at +
            // dataBytes could wrap around to a small value.
            if (dataBytes > size - at) return false;
            const bool keep = type == nullptr || entryType == *type;
            if (keep) {
                std::string data(static_cast<size_t>(dataBytes), '\0');
                if (!preadExact(fd, data.data(), data.size(), at)) return false;
                item.push_back(PasteboardEntry{entryType, std::move(data)});
            }
            // A type that occurs twice makes the item malformed, even when its data was skipped.
            // This comes after the comparison and the copy above because entryType is moved away
            // here.
            if (!seen.insert(std::move(entryType)).second) return false;
            // Advances over the data whether it was read or skipped.
            at += dataBytes;
        }
        // Bytes left over after the last entry make the item malformed.
        if (at != size) return false;
        error.clear();
        return true;
    };
    const bool ok = parse();
    ::close(fd);
    // kGone can only come from the open: once open, the file stays readable even if a writer
    // unlinks it.
    return ok ? FileRead::kOk : FileRead::kFailed;
}

// Whether the items folder at path is still the one open as dirfd (no replace happened).
bool sameFolder(int dirfd, const std::string& path) {
    // Device and inode together identify a folder. While dirfd is open its inode number is not
    // given to another folder, so equal numbers mean the same one. A missing path counts as
    // replaced.
    struct stat open {};
    struct stat now {};
    return ::fstat(dirfd, &open) == 0 && ::lstat(path.c_str(), &now) == 0 && open.st_dev == now.st_dev &&
           open.st_ino == now.st_ino;
}

// Removes the new-items folders of writers that ended before swapping them in.
void removeAbandonedNewFolders(const std::string& boardFolder) {
    DIR* dir = ::opendir(boardFolder.c_str());
    if (dir == nullptr) return;
    // Names are collected first and removed after closedir, so the folder is not changed while it
    // is being listed.
    std::vector<std::string> abandoned;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(kNewFolderPrefix)) continue;
        const std::string_view rest = name.substr(kNewFolderPrefix.size());
        // For ".new-4711-aB3xYz" the rest is "4711-aB3xYz" and dash is 4, leaving "4711" as the
        // writer's process id. Names without a dash, or with nothing before it, are left alone.
        const size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos) continue;
        int64_t pid = 0;
        bool digits = dash <= 10;
        for (char c : rest.substr(0, dash)) {
            digits = digits && c >= '0' && c <= '9';
            pid = pid * 10 + (c - '0');
        }
        if (!digits) continue;
        if (pid == ::getpid()) continue;  // this process's writers remove their own
        // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH proves it
        // gone; EPERM means it runs under another user, and its folder stays.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) abandoned.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : abandoned) {
        // The error_code overload does not throw on a file system error. What could not be removed
        // is met again at the next setItems.
        std::error_code ignored;
        std::filesystem::remove_all(boardFolder + "/" + name, ignored);
    }
}

// A filled items folder beside the board's current one, ready to be swapped in.
// Each item is encoded just before its file is written, so a large board is held once, by the
// caller, and not a second time encoded.
TempFolder writeItemsFolder(const std::string& boardFolder, const std::vector<PasteboardItem>& items, std::string& error) {
    // Made inside the board's folder because a rename works only within one file system. The
    // process id in the name is what removeAbandonedNewFolders looks for if this process dies
    // before the swap.
    TempFolder folder =
        TempFolder::create(boardFolder, std::string(kNewFolderPrefix) + std::to_string(::getpid()) + "-");
    if (!folder.isValid()) {
        error = "cannot make a folder in " + boardFolder + ": " + errnoText(folder.error());
        return folder;
    }
    const int dirfd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dirfd < 0) {
        error = "cannot open " + folder.path() + ": " + errnoText(errno);
        // The callers see the failure through isValid() and take the message from error, so each
        // failing path both fills error and removes the folder.
        folder.remove();
        return folder;
    }
    int32_t err = 0;
    // Stops at the first file that cannot be written and keeps its errno for the message.
    for (size_t i = 0; i < items.size() && err == 0; ++i) {
        err = writeNewFileAt(dirfd, itemFileName(i), encodeItem(items[i]));
    }
    // Written once all items are in place, so its count matches the files. No items at all still
    // give a manifest, with count 0: an empty board is a folder holding just that.
    if (err == 0) {
        std::string manifest(kManifestMagic);
        putU32(manifest, kFormatVersion);
        putU32(manifest, static_cast<uint32_t>(items.size()));
        err = writeNewFileAt(dirfd, kManifest, manifest);
    }
    ::close(dirfd);
    if (err != 0) {
        error = "cannot write the pasteboard's items in " + boardFolder + ": " + errnoText(err);
        folder.remove();
    }
    return folder;
}

}  // namespace

// Touches no file; the folders are made by open() when it is asked to create.
PasteboardStore::PasteboardStore(std::string root, PasteboardLimits limits)
    : root_(std::move(root)), limits_(limits) {}

std::string PasteboardStore::defaultRoot() { return pasteboardsDir(); }

// A valid name is one plain path component. The first character must be a letter or digit, which
// rules out "", ".", ".." and the ".new-" folders; "/" is not allowed anywhere. "mix.1" passes,
// ".mix" and "a/b" do not. The ranges are plain ASCII, independent of the locale.
bool PasteboardStore::isValidName(std::string_view name) {
    constexpr size_t kMaxNameBytes = 128;
    if (name.empty() || name.size() > kMaxNameBytes) return false;
    const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (!alnum(name.front())) return false;
    return std::all_of(name.begin(), name.end(), [&](char c) { return alnum(c) || c == '.' || c == '-' || c == '_'; });
}

// Without create, a board that does not exist gives nullopt with an empty error, while a real
// failure gives a text, so a caller can tell the two apart.
std::optional<Pasteboard> PasteboardStore::open(std::string_view name, bool create, std::string* error) const {
    std::string why;
    const auto fail = [&](std::string text) -> std::optional<Pasteboard> {
        if (error != nullptr) *error = std::move(text);
        return std::nullopt;
    };
    if (!isValidName(name)) return fail("\"" + std::string(name) + "\" is not a valid pasteboard name");
    const std::string folder = root_ + "/" + std::string(name);
    const std::string itemsPath = folder + "/" + kItemsFolder;
    // The items folder is tested, not the board's, so a board left without its items folder is
    // completed by the creating path.
    if (!isRealDir(itemsPath)) {
        if (!create) return fail("");
        // The folders above the root are made by makeDirs, the root itself as a private one below:
        // for "/a/b/c" that is "/a/b" first, then "c". A root directly under "/" or without a
        // slash has nothing above it to make.
        const size_t slash = root_.find_last_of('/');
        if (slash != std::string::npos && slash > 0 && !makeDirs(root_.substr(0, slash))) {
            return fail("cannot make the folder of " + root_);
        }
        if (!makePrivateDir(root_)) return fail("cannot make the pasteboard store " + root_ + ": " + errnoText(errno));
        if (!makePrivateDir(folder)) return fail("cannot make the pasteboard " + folder + ": " + errnoText(errno));
        // The empty items folder is filled under a temporary name and renamed whole, so no other
        // process finds it without its manifest.
        TempFolder empty = writeItemsFolder(folder, {}, why);
        if (!empty.isValid()) return fail(why);
        // Another opener may have made the board meanwhile; its items stay.
        if (::renameat2(AT_FDCWD, empty.path().c_str(), AT_FDCWD, itemsPath.c_str(), RENAME_NOREPLACE) == 0) {
            // The folder now belongs to the board, so the TempFolder must give it up. When another
            // opener was first (EEXIST), it keeps ownership and its destructor clears the unused
            // folder.
            empty.release();
        } else if (errno != EEXIST) {
            return fail("cannot make the pasteboard " + folder + ": " + errnoText(errno));
        }
    }
    if (error != nullptr) error->clear();
    return Pasteboard(std::string(name), folder, limits_);
}

bool Pasteboard::isPersistent() const {
    struct stat st {};
    // Only a regular file counts as the mark; a link or a folder of that name does not.
    return ::lstat((folder_ + "/" + kPersistentMark).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Pasteboard::setPersistent(bool persistent, std::string* error) const {
    const std::string mark = folder_ + "/" + kPersistentMark;
    int err = 0;
    if (persistent) {
        // No O_EXCL, so marking a board that is already marked succeeds. O_NOFOLLOW refuses a link
        // in the mark's place.
        const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            err = errno;
        } else {
            ::close(fd);
        }
    } else if (::unlink(mark.c_str()) != 0 && errno != ENOENT) {
        err = errno;
    }
    if (err != 0 && error != nullptr) *error = "cannot mark the pasteboard " + name_ + ": " + errnoText(err);
    return err == 0;
}

// Every limit is checked before the first write, so a refused call leaves the board as it was.
// Concurrent writers each fill a folder of their own; the one that swaps last determines the
// content.
bool Pasteboard::setItems(const std::vector<PasteboardItem>& items, std::string* error) const {
    std::string why;
    const auto fail = [&](std::string text) {
        if (error != nullptr) *error = std::move(text);
        return false;
    };
    if (items.size() > static_cast<size_t>(limits_.maxItems)) {
        return fail(std::to_string(items.size()) + " items are more than a pasteboard holds");
    }
    int64_t total = 0;
    for (const PasteboardItem& item : items) {
        if (item.size() > static_cast<size_t>(limits_.maxEntriesPerItem)) return fail("an item has too many types");
        // The views point into items, which outlives the set, so no type is copied.
        std::set<std::string_view> types;
        for (const PasteboardEntry& e : item) {
            if (e.type.empty() || e.type.size() > static_cast<size_t>(limits_.maxTypeBytes)) {
                return fail("an item type is empty or too long");
            }
            // Refused here because readItemAt rejects an item with a repeated type, and the board
            // would then read as damaged.
            if (!types.insert(e.type).second) return fail("an item holds the type " + e.type + " twice");
        }
        // Measured as encoded, headers included, because read() compares file sizes with the same
        // limits; counting the data alone would let through items that cannot be read back.
        const int64_t bytes = static_cast<int64_t>(encodedItemBytes(item));
        if (bytes > limits_.maxItemBytes) return fail("an item of " + std::to_string(bytes) + " bytes is too large");
        total += bytes;
        // Tested after each item, so total stops growing soon after the limit instead of adding up
        // the whole list.
        if (total > limits_.maxBoardBytes) return fail("the items are larger than a pasteboard holds");
    }
    removeAbandonedNewFolders(folder_);
    TempFolder fresh = writeItemsFolder(folder_, items, why);
    if (!fresh.isValid()) return fail(why);
    const std::string itemsPath = folder_ + "/" + kItemsFolder;
    // RENAME_EXCHANGE swaps the two names in one atomic step, so the path leads to either the
    // complete old folder or the complete new one. A plain rename cannot replace a folder that
    // still has files in it.
    if (::renameat2(AT_FDCWD, fresh.path().c_str(), AT_FDCWD, itemsPath.c_str(), RENAME_EXCHANGE) == 0) {
        return true;  // fresh now names the old items, which its destructor removes
    }
    // A board whose items folder went missing (removed by hand) gets the new one.
    if (errno == ENOENT && isRealDir(folder_) &&
        ::renameat2(AT_FDCWD, fresh.path().c_str(), AT_FDCWD, itemsPath.c_str(), RENAME_NOREPLACE) == 0) {
        fresh.release();
        return true;
    }
    return fail("cannot replace the items of the pasteboard " + name_ + ": " + errnoText(errno));
}

// The one reader behind items(), dataForType() and dataOfItemsWithType(). It opens the items
// folder once and reads every file relative to that descriptor, so files of two different contents
// are never mixed. If a writer removes the old folder midway, a file goes missing and the whole
// read starts again.
bool Pasteboard::read(const std::string* type, bool firstOnly, std::vector<PasteboardItem>& out,
                      std::string& error) const {
    const std::string itemsPath = folder_ + "/" + kItemsFolder;
    const std::string damaged = "the pasteboard " + name_ + " is damaged";
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        // The pause grows by 20 microseconds a try and stays at 2000 from try 100 on. All tries
        // together sleep about 0.3 seconds: 101 ms for the first hundred pauses, 198 ms for the
        // other 99.
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::microseconds(std::min(attempt * 20, 2000)));
        // Items gathered by an abandoned try must go, or they would appear twice or beside newer
        // ones.
        out.clear();
        const int dirfd = ::open(itemsPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (dirfd < 0) {
            if (errno == ENOENT) continue;  // between the swap's two names, or removed
            error = "cannot open the pasteboard " + name_ + ": " + errnoText(errno);
            return false;
        }
        // Gone: a replace removed the folder that is open, unless it is still the board's own.
        bool again = false;
        // Returns false in both cases, so the read stops either way; again tells the loop which it
        // was. A file missing from the folder that is still in place is damage, and trying again
        // would not help.
        const auto gone = [&] {
            if (sameFolder(dirfd, itemsPath)) {
                error = damaged;
                return false;
            }
            again = true;
            return false;
        };
        // As a lambda it can return from any depth while dirfd is closed once, after the call;
        // gone() needs dirfd still open.
        const auto readAll = [&]() -> bool {
            std::string bytes;
            switch (readFileAt(dirfd, kManifest, static_cast<int64_t>(kManifestBytes), bytes, error)) {
            case FileRead::kGone: return gone();
            case FileRead::kFailed: error = damaged + ": " + error; return false;
            case FileRead::kOk: break;
            }
            if (bytes.size() != kManifestBytes || std::string_view(bytes).substr(0, 4) != kManifestMagic ||
                getU32(bytes, 4) != kFormatVersion) {
                error = damaged + ": its manifest cannot be read";
                return false;
            }
            const uint32_t count = getU32(bytes, 8);
            // The count comes from a file, so it is bounded before it drives the loop.
            if (count > static_cast<uint32_t>(limits_.maxItems)) {
                error = damaged + ": it claims " + std::to_string(count) + " items";
                return false;
            }
            int64_t total = 0;
            for (uint32_t i = 0; i < count; ++i) {
                // What this item's file may hold: with 10 bytes allowed per item, 25 per board and
                // 20 already read, room is 5. A larger file is refused, so total never passes the
                // board's limit and room is never negative.
                const int64_t room = std::min(limits_.maxItemBytes, limits_.maxBoardBytes - total);
                PasteboardItem item;
                int64_t fileBytes = 0;
                switch (readItemAt(dirfd, itemFileName(i), room, limits_, type, item, fileBytes, error)) {
                case FileRead::kGone: return gone();
                case FileRead::kFailed: error = damaged + ": " + error; return false;
                case FileRead::kOk: break;
                }
                total += fileBytes;
                // With a type given, readItemAt keeps just the matching entry, so an empty item
                // means no match and is dropped. Without one, an item stored with no entries is
                // still returned, to keep the positions right.
                const bool match = !item.empty();
                if (type == nullptr || match) out.push_back(std::move(item));
                // Later items are not opened, so damage in them goes unnoticed by such a read.
                if (firstOnly && match) return true;
            }
            return true;
        };
        const bool ok = readAll();
        ::close(dirfd);
        if (ok) return true;
        // Only a replace leads to another try; any other failure ends the read with error already
        // set.
        if (!again) return false;
    }
    error = "the pasteboard " + name_ + " kept changing while it was read";
    out.clear();
    return false;
}

std::optional<std::vector<PasteboardItem>> Pasteboard::items(std::string* error) const {
    std::vector<PasteboardItem> out;
    std::string why;
    if (!read(nullptr, false, out, why)) {
        if (error != nullptr) *error = why;
        return std::nullopt;
    }
    if (error != nullptr) error->clear();
    return out;
}

// nullopt has two meanings, told apart by error: empty when no item holds the type, a text when
// the board could not be read. The first item holding the type wins.
std::optional<std::string> Pasteboard::dataForType(std::string_view type, std::string* error) const {
    const std::string wanted(type);
    std::vector<PasteboardItem> found;
    std::string why;
    const bool ok = read(&wanted, true, found, why);
    if (error != nullptr) *error = ok ? std::string() : why;
    if (!ok || found.empty()) return std::nullopt;
    // The double front() is valid: read() returns only items with a match here, and an item holds
    // a type at most once, so each has exactly one entry.
    return std::move(found.front().front().data);
}

// Items without the type are left out, so a position in the result is not the item's position on
// the board. No match gives an empty vector; nullopt means the read failed.
std::optional<std::vector<std::string>> Pasteboard::dataOfItemsWithType(std::string_view type,
                                                                        std::string* error) const {
    const std::string wanted(type);
    std::vector<PasteboardItem> found;
    std::string why;
    if (!read(&wanted, false, found, why)) {
        if (error != nullptr) *error = why;
        return std::nullopt;
    }
    if (error != nullptr) error->clear();
    std::vector<std::string> data;
    data.reserve(found.size());
    for (PasteboardItem& item : found) data.push_back(std::move(item.front().data));
    return data;
}

// Reads the first match's data in full to answer, and a board that cannot be read also gives
// false.
bool Pasteboard::containsType(std::string_view type) const { return dataForType(type).has_value(); }

}  // namespace orvo
