// Tests of the named pasteboard store: opening and making boards, the persistent mark, items
// and data by type, names that try to leave the store, damaged and over-large files, and
// readers that meet replaces in another thread.
#include "platform/pasteboard/Pasteboard.h"

#include "platform/base/Folders.h"

#include "support/PlatformTestSupport.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using orvo::Pasteboard;
using orvo::PasteboardEntry;
using orvo::PasteboardItem;
using orvo::PasteboardLimits;
using orvo::PasteboardStore;
using orvo::test::ScopedEnv;
using orvo::test::TempDir;

namespace fs = std::filesystem;

// ORVO_HOME in a fresh folder for the life of the object.
struct TempHome {
    // The body runs after dir and env are built, so both can be used here. They are destroyed in
    // reverse, so env ends while the folder is still there.
    TempHome() { env.set("ORVO_HOME", dir.path()); }
    const std::string& path() const { return dir.path(); }
    std::string operator/(const std::string& name) const { return dir / name; }

    TempDir dir;
    ScopedEnv env;
};

// A store in the shared place, under a fresh ORVO_HOME.
class PasteboardTest : public ::testing::Test {
protected:

    // Makes the board if it is missing; tests about opening itself call store_.open instead.
    Pasteboard openBoard(const std::string& name) {
        auto board = store_.open(name, true);
        EXPECT_TRUE(board.has_value()) << name;
        return *board;
    }

    // Repeats the store's layout on disk, so that tests can damage or swap files behind the
    // board's back. It has to follow any change of that layout.
    std::string itemsFolder(const std::string& name) const { return store_.root() + "/" + name + "/items"; }

    TempHome home_;
    PasteboardStore store_;  // made after ORVO_HOME is set: members are built in order
};

// Truncates first, so a shorter text leaves no tail of the old file. The stream closes on return,
// so the next read sees all the bytes.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST_F(PasteboardTest, TheStoreLivesUnderOrvoHome) {
    EXPECT_EQ(store_.root(), home_.path() + "/pasteboards");
    EXPECT_EQ(orvo::pasteboardsDir(), home_.path() + "/pasteboards");
    // pasteboardsDir() looks at the environment on each call, so it follows the change made here,
    // while store_ was built under the old setting.
    ScopedEnv unset;
    unset.set("ORVO_HOME", std::nullopt);
    // The slash at the end must not be doubled in the result.
    unset.set("XDG_DATA_HOME", "/srv/data/");
    EXPECT_EQ(orvo::pasteboardsDir(), "/srv/data/pasteboards");
}

TEST_F(PasteboardTest, BoardsAreMadeOnlyWhenAsked) {
    // Starts with a text so that the check below proves open() clears it. Callers tell a missing
    // board (no value, empty error) from a failure (no value, some error).
    std::string error = "unchanged";
    EXPECT_FALSE(store_.open("com.example.board", false, &error).has_value());
    EXPECT_EQ(error, "") << "a missing board is not an error";
    EXPECT_FALSE(fs::exists(store_.root() + "/com.example.board"));

    auto made = store_.open("com.example.board", true, &error);
    ASSERT_TRUE(made.has_value()) << error;
    EXPECT_EQ(made->name(), "com.example.board");
    EXPECT_FALSE(made->isPersistent());
    EXPECT_EQ(made->items(), std::vector<PasteboardItem>{});

    // Opening again, with or without create, finds the same board and keeps its items.
    ASSERT_TRUE(made->setItems({{{"t", "x"}}}));
    for (bool create : {false, true}) {
        auto again = store_.open("com.example.board", create);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->dataForType("t"), "x");
    }
    // Masked to the permission bits: only the owner may read, write or enter the store.
    EXPECT_EQ(fs::status(store_.root()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(PasteboardTest, ThePersistentMarkIsKeptAcrossReplacesAndHandles) {
    Pasteboard board = openBoard("index");
    ASSERT_TRUE(board.setPersistent(true));
    EXPECT_TRUE(board.isPersistent());
    // The replace comes between setting the mark and reading it through a new handle, so the mark
    // must be kept apart from the items and on disk, not in the handle.
    ASSERT_TRUE(board.setItems({{{"t", "1"}}}));
    EXPECT_TRUE(store_.open("index", false)->isPersistent());
    ASSERT_TRUE(board.setPersistent(true)) << "marking twice is fine";
    ASSERT_TRUE(board.setPersistent(false));
    EXPECT_FALSE(store_.open("index", false)->isPersistent());
    // Taking away a mark that is not there succeeds too.
    ASSERT_TRUE(board.setPersistent(false));
}

TEST_F(PasteboardTest, ItemsAndDataByTypeRoundTrip) {
    Pasteboard board = openBoard("history3");
    std::string binary(300000, '\0');
    // i * 7 runs through all 256 byte values, zero included, so data cut at a null or changed as
    // text would not compare equal.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
    // Two items have the type raw and two have public.audio, which lets the checks below tell the
    // first match from all matches.
    const std::vector<PasteboardItem> items = {
        {{"info", "<plist/>"}},
        {{"raw", binary}, {"public.audio", "A"}},
        {},  // an item without representations stays in its place
        {{"raw", ""}},
        {{"public.audio", "B"}},
    };
    ASSERT_TRUE(board.setItems(items));
    EXPECT_EQ(board.items(), items);
    EXPECT_EQ(board.dataForType("raw"), binary) << "the first item that has the type";
    EXPECT_EQ(board.dataForType("public.audio"), "A");
    // Empty data counts as present: the fourth item adds an empty string to the result and is not
    // left out.
    EXPECT_EQ(board.dataOfItemsWithType("raw"), (std::vector<std::string>{binary, ""}));
    EXPECT_EQ(board.dataOfItemsWithType("public.audio"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(board.dataOfItemsWithType("none"), std::vector<std::string>{});
    // A type that no item has is a normal answer, so the error is cleared as it is for a missing
    // board.
    std::string error = "unchanged";
    EXPECT_EQ(board.dataForType("none", &error), std::nullopt);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(board.containsType("info"));
    // A prefix of a type that is there; types must match whole.
    EXPECT_FALSE(board.containsType("inf"));

    // A replace takes every old item away; nothing of the old folder is left beside it.
    ASSERT_TRUE(board.setItems({{{"clear", "1"}}}));
    EXPECT_EQ(board.items(), (std::vector<PasteboardItem>{{{"clear", "1"}}}));
    std::vector<std::string> left;
    // Lists the board's own folder, where a replace could leave its working folder or the old
    // items.
    for (const auto& entry : fs::directory_iterator(store_.root() + "/history3")) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"items"});
    // An empty list is a valid content: reading it back gives a list without items, not the
    // nullopt of a failed read.
    ASSERT_TRUE(board.setItems({}));
    EXPECT_EQ(board.items(), std::vector<PasteboardItem>{});
}

TEST_F(PasteboardTest, NamesThatCouldLeaveTheStoreAreRefused) {
    // The limit is 128 characters, so 129 is refused here and 128 accepted below. The last name is
    // built with its length, because the literal alone would end at the null and be the valid name
    // "a".
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "../escape", "a/b", "/abs", ".hidden", ".new-1-abc", "-dash",
                                   "a\nb", "a b", "a\\b", std::string(129, 'a'), std::string("a\0b", 3)}) {
        std::string error;
        EXPECT_FALSE(PasteboardStore::isValidName(name)) << name;
        // Asks with create set, so a name that slipped through would leave a folder for the checks
        // at the end to find.
        EXPECT_FALSE(store_.open(name, true, &error).has_value()) << name;
        EXPECT_NE(error, "") << name;
    }
    for (const std::string& name : std::vector<std::string>{"general", "com.example.audio11", "A_b-9", std::string(128, 'z')}) {
        EXPECT_TRUE(PasteboardStore::isValidName(name)) << name;
    }
    // "../escape" starts from the pasteboards folder and would land here, directly under
    // ORVO_HOME.
    EXPECT_FALSE(fs::exists(home_.path() + "/escape"));
    // Would exist if "a/b" had been made as nested folders, or if the name with a null had been
    // cut to "a".
    EXPECT_FALSE(fs::exists(home_.path() + "/pasteboards/a"));
}

TEST_F(PasteboardTest, ItemsBeyondTheLimitsAreRefusedAndTheBoardKept) {
    // Each limit is small enough for one case below to pass it. The item limit covers the whole
    // encoded file: 1000 bytes of data with the type "t" take 12 + 12 + 1 + 1000 = 1025 bytes.
    // Three items of 900 bytes each stay under the item limit but come to at least 2700, above the
    // 2500 for the board.
    const PasteboardLimits limits{.maxItemBytes = 1000, .maxBoardBytes = 2500, .maxItems = 4, .maxEntriesPerItem = 2,
                                  .maxTypeBytes = 8};
    // A second store over the same root: limits belong to the store object, not to the folder.
    PasteboardStore small(store_.root(), limits);
    auto board = small.open("small", true);
    ASSERT_TRUE(board.has_value());
    ASSERT_TRUE(board->setItems({{{"t", "kept"}}}));
    const std::vector<std::vector<PasteboardItem>> refused = {
        {{{"t", std::string(1000, 'x')}}},                                         // one item too large
        {{{"t", std::string(900, 'x')}}, {{"t", std::string(900, 'x')}}, {{"t", std::string(900, 'x')}}},  // board
        {{}, {}, {}, {}, {}},                                                      // too many items
        {{{"a", ""}, {"b", ""}, {"c", ""}}},                                       // too many types
        {{{"ninechars", ""}}},                                                     // type too long
        {{{"", "x"}}},                                                             // empty type
        {{{"t", "1"}, {"t", "2"}}},                                                // a type twice
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        std::string error;
        EXPECT_FALSE(board->setItems(refused[i], &error)) << "case " << i;
        EXPECT_NE(error, "") << "case " << i;
        // A refused replace must leave the earlier content readable, so nothing may be taken away
        // before all checks have passed.
        EXPECT_EQ(board->dataForType("t"), "kept") << "case " << i;
    }
}

// Item files and manifests damaged on disk: each read fails with an error, none crashes.
TEST_F(PasteboardTest, DamagedAndOverLargeFilesGiveErrors) {
    // Leaves the other limits at their defaults. 4096 is what makes the file of 5000 bytes below
    // too large.
    const PasteboardLimits limits{.maxItemBytes = 4096, .maxBoardBytes = 1 << 20};
    PasteboardStore store(store_.root(), limits);
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;  // what the file is overwritten with
    };
    // The bytes an item file must have for one entry of type "t" with the data "AB", 27 in all.
    // The cases below cut and patch it by offset.
    const std::string good = [] {
        // Magic, version 1 and entry count 1, each of four bytes with the low byte first. The
        // length is given because the literal contains nulls.
        std::string s("OPBI\x01\x00\x00\x00\x01\x00\x00\x00", 12);
        // The type's length, 1, in four bytes, then the data's length, 2, in eight. The type and
        // the data follow without a separator.
        s += std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00", 12);
        return s + "tAB";
    }();
    // The patches follow the offsets in good: version at 4, entry count at 8, type length at 12,
    // data length at 16. The data length case sets the low four of its eight bytes, so two bytes
    // of data claim to be 4294967295. A reader has to check such numbers against the file's size
    // before it reserves memory or moves on.
    const std::vector<Case> cases = {
        {"empty item file", "item-000000", ""},
        {"wrong magic", "item-000000", "XXXX" + good.substr(4)},
        {"wrong version", "item-000000", good.substr(0, 4) + std::string("\x02\0\0\0", 4) + good.substr(8)},
        {"truncated data", "item-000000", good.substr(0, good.size() - 1)},
        {"trailing bytes", "item-000000", good + "!"},
        {"data length past the end", "item-000000", good.substr(0, 16) + std::string("\xff\xff\xff\xff", 4) + good.substr(20)},
        {"huge type length", "item-000000", good.substr(0, 12) + std::string("\xff\xff\xff\x7f", 4) + good.substr(16)},
        {"huge entry count", "item-000000", good.substr(0, 8) + std::string("\xff\xff\xff\xff", 4) + good.substr(12)},
        {"over-large item file", "item-000000", std::string(5000, 'x')},
        {"manifest cut", "manifest", "OPBM"},
        {"manifest claims more items than there are", "manifest", std::string("OPBM\x01\0\0\0\x05\0\0\0", 12)},
        {"manifest claims a huge count", "manifest", std::string("OPBM\x01\0\0\0\xff\xff\xff\xff", 12)},
        {"manifest too long", "manifest", std::string(1 << 16, 'M')},
    };
    for (const Case& c : cases) {
        auto board = store.open("damaged", true);
        ASSERT_TRUE(board.has_value());
        // Writes the board anew for each case, which also shows that a replace works over the
        // damage left by the case before.
        ASSERT_TRUE(board->setItems({{{"t", "AB"}}}));
        ASSERT_EQ(board->dataForType("t"), "AB") << "the hand-made item matches the writer's";
        // Ties the hand-made bytes to the real format. If the format changes, this fails first,
        // and the cases do not go on to fail for the wrong reason.
        ASSERT_EQ(orvo::test::readText(itemsFolder("damaged") + "/item-000000"), good);
        writeBytes(itemsFolder("damaged") + "/" + c.file, c.bytes);
        std::string error;
        // The time covers both reads below.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(board->items(&error), std::nullopt) << c.what;
        EXPECT_NE(error.find("damaged"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(board->dataOfItemsWithType("t"), std::nullopt) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.what << ": no retrying";
    }
}

TEST_F(PasteboardTest, ALinkOrAFolderInPlaceOfAnItemFileIsRefused) {
    Pasteboard board = openBoard("linked");
    ASSERT_TRUE(board.setItems({{{"t", "AB"}}}));
    const std::string item = itemsFolder("linked") + "/item-000000";
    // The file outside is a copy of a valid item, so a read that followed the link would succeed;
    // only the link itself can be the reason for refusal.
    writeBytes(home_ / "outside", orvo::test::readText(item));
    fs::remove(item);
    fs::create_symlink(home_ / "outside", item);
    EXPECT_EQ(board.items(), std::nullopt);
    fs::remove(item);
    fs::create_directory(item);
    EXPECT_EQ(board.items(), std::nullopt);
}

TEST_F(PasteboardTest, AnAbandonedNewFolderIsRemovedByTheNextReplace) {
    Pasteboard board = openBoard("abandoned");
    // A writer of a process that no longer runs (pid numbers stop well below this one).
    const std::string stale = store_.root() + "/abandoned/.new-2147483646-abcdef";
    fs::create_directory(stale);
    // Puts a file in the folder, so removing it has to take its content along.
    writeBytes(stale + "/item-000000", "half");
    ASSERT_TRUE(board.setItems({{{"t", "x"}}}));
    EXPECT_FALSE(fs::exists(stale));
}

// A board replaced over and over in one thread while another reads it: every read sees all the
// items of one replace and nothing of another.
TEST_F(PasteboardTest, AReaderSeesWholeBoardsOnlyWhileAWriterReplacesIt) {
    constexpr int kReplaces = 1000;
    Pasteboard writer = openBoard("busy");
    // Builds the same items for the same generation each time, so a reader can work out what it
    // should have seen. The count changes with the generation, 1 item for 0, 4 for 3 and 1 again
    // for 4, so items missing or left over show up as well as mixed ones.
    const auto itemsOf = [](int generation) {
        std::vector<PasteboardItem> items;
        const int count = 1 + generation % 4;
        for (int i = 0; i < count; ++i) {
            items.push_back({{"gen", std::to_string(generation)}, {"index", std::to_string(i)},
                             {"count", std::to_string(count)}});
        }
        return items;
    };
    // Generation 0 is in place before the reader starts, so the reader may count an empty board as
    // a fault.
    ASSERT_TRUE(writer.setItems(itemsOf(0)));

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    // Needs no lock: only the reader adds to it, and the main thread looks at it after the join.
    std::vector<std::string> faults;
    std::thread reader([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The reader has its own handle, so the two threads meet only in the files.
        Pasteboard board = *store_.open("busy", false);
        while (!done.load() && std::chrono::steady_clock::now() < deadline) {
            std::string error;
            const auto items = board.items(&error);
            if (!items) {
                faults.push_back(error);
                continue;
            }
            if (items->empty()) {
                faults.push_back("no items");
                continue;
            }
            // The first entry of each item is "gen". Its number says which replace this read
            // should show, and the whole board is then compared with that generation.
            const int generation = std::stoi(items->front().front().data);
            if (*items != itemsOf(generation)) faults.push_back("a mixed board near generation " + std::to_string(generation));
            reads.fetch_add(1);
        }
    });
    for (int g = 1; g <= kReplaces; ++g) {
        std::string error;
        ASSERT_TRUE(writer.setItems(itemsOf(g), &error)) << error;
    }
    // Set after the last replace, so the reader has been running against the whole series unless
    // its deadline came first.
    done.store(true);
    reader.join();
    EXPECT_EQ(faults, std::vector<std::string>{});
    // Without a successful read the empty list of faults would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(writer.items(), itemsOf(kReplaces));
}

}  // namespace
