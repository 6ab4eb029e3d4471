// Named pasteboards in a file-backed store shared by the user's applications.
//
// How it works: the store is a folder (pasteboardsDir()); each board is a sub-folder named after
// the board, holding a "persistent" mark when the board is persistent and an "items" folder of
// item files with a manifest that gives their count. A replace writes a complete new items folder
// beside the old one and swaps the two in one step (renameat2 RENAME_EXCHANGE), then removes the
// old one, so no lock is taken and every reader, in any thread or process, sees one whole board.
// A reader that finds a file gone while it reads has met a replace: it starts again on the new
// folder (a bounded number of times). Every read is bounded by PasteboardLimits; a damaged or
// over-large file gives an error, never a crash or a partial board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvo {

// One representation of an item: its type (as "public.audio") and its bytes.
struct PasteboardEntry {
    std::string type;
    std::string data;

    bool operator==(const PasteboardEntry&) const = default;
};

// An item: its representations in order; a type appears at most once per item.
using PasteboardItem = std::vector<PasteboardEntry>;

// What a board may hold; a replace beyond these is refused and a read beyond them fails.
struct PasteboardLimits {
    int64_t maxItemBytes = int64_t{16} << 20;    // one item file (the largest item written is 5 MiB)
    int64_t maxBoardBytes = int64_t{512} << 20;  // all item files of a board together
    int32_t maxItems = 4096;
    int32_t maxEntriesPerItem = 64;
    int32_t maxTypeBytes = 256;
};

class Pasteboard;

class PasteboardStore {
public:
    // The board that stands for the general pasteboard where no display exists.
    static constexpr std::string_view kGeneralName = "general";

    // A store at root (the shared store by default); nothing is made until a board is opened.
    explicit PasteboardStore(std::string root = defaultRoot(), PasteboardLimits limits = {});

    static std::string defaultRoot();

    // A board name is 1 to 128 letters, digits, '.', '-' or '_', beginning with a letter or a
    // digit: it never names a path outside its own folder of the store.
    static bool isValidName(std::string_view name);

    // The board called name: made (empty, not persistent) when missing and create is true.
    // None when the name is not valid, the board is missing and create is false, or it cannot
    // be made (error, when given, says why; it stays empty for a board that is simply missing).
    std::optional<Pasteboard> open(std::string_view name, bool create, std::string* error = nullptr) const;

    const std::string& root() const noexcept { return root_; }
    const PasteboardLimits& limits() const noexcept { return limits_; }

private:
    std::string root_;
    PasteboardLimits limits_;
};

// A handle on one board of a store. It holds no open file: every call reads or writes the board
// as it is then, so handles in several threads or processes may use one board at once.
class Pasteboard {
public:
    const std::string& name() const noexcept { return name_; }

    // Whether the board is marked to outlive the applications that use it.
    bool isPersistent() const;
    bool setPersistent(bool persistent, std::string* error = nullptr) const;

    // Replaces every item of the board at once. Refused (false, the board unchanged) when the
    // items pass the limits, an item repeats a type or has an empty one, or writing fails.
    bool setItems(const std::vector<PasteboardItem>& items, std::string* error = nullptr) const;

    // Every item in order; none when the board cannot be read whole.
    std::optional<std::vector<PasteboardItem>> items(std::string* error = nullptr) const;

    // The data of type in the first item that has it. None when no item has it (error empty) or
    // the board cannot be read (error says why).
    std::optional<std::string> dataForType(std::string_view type, std::string* error = nullptr) const;

    // The data of type of every item that has it, in item order (empty when none has it). None
    // when the board cannot be read.
    std::optional<std::vector<std::string>> dataOfItemsWithType(std::string_view type,
                                                                std::string* error = nullptr) const;

    // Whether some item has type (false also when the board cannot be read).
    bool containsType(std::string_view type) const;

private:
    friend class PasteboardStore;
    Pasteboard(std::string name, std::string folder, PasteboardLimits limits)
        : name_(std::move(name)), folder_(std::move(folder)), limits_(limits) {}

    // Reads the items whole, keeping only the entries of type when type is given, and stopping
    // after the first item that has it when firstOnly. False with error on failure.
    bool read(const std::string* type, bool firstOnly, std::vector<PasteboardItem>& out, std::string& error) const;

    std::string name_;
    std::string folder_;  // the board's folder in the store
    PasteboardLimits limits_;
};

}  // namespace orvo
