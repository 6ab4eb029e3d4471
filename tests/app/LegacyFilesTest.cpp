// Tests of moving older versions' files: the end state of a whole documents folder, clashes that
// keep both copies, entries of the old names that are not the old files, and interrupted runs.
#include "app/LegacyFiles.h"

#include "support/PlatformTestSupport.h"
#include "platform/base/OrvoLog.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvo::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using Tree = std::map<std::string, std::string>;
// Stands in a Tree for a folder's contents. A file holding exactly this text would look the same,
// so no test may write one.
constexpr const char* kFolder = "(folder)";

// Makes missing parent folders first, so a path such as log.txt/inside.txt turns log.txt into a
// folder. An existing file is overwritten. The stream is a temporary, closed at the end of its
// statement, so the text is in the file before a migration runs.
void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// Everything under root by relative path: a file's text, kFolder, or "-> target" for a link.
Tree treeOf(const std::string& root) {
    Tree tree;
    std::error_code ec;
    // A missing root gives an empty tree; without this check the iterator below would throw.
    if (!fs::exists(fs::symlink_status(root, ec))) return tree;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        // Links are tested first because is_directory() follows them: a link to a folder would be
        // recorded as a folder, and a dangling link would be read as an empty file. The iterator
        // does not enter linked folders by default, so a link gives one entry.
        if (e.is_symlink()) {
            tree[name] = "-> " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            tree[name] = kFolder;
        } else {
            std::ifstream in(e.path());
            std::stringstream text;
            text << in.rdbuf();
            tree[name] = text.str();
        }
    }
    return tree;
}

// A documents folder as an older version left it, and the private folder the files go to (its
// parent missing, so that the migration creates both).
class LegacyFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        OrvoLogResetForTests();
        env.set("ORVO_HOME", root / "home");
    }
    void TearDown() override { OrvoLogResetForTests(); }

    void writeOldDocuments() {
        writeText(documents + "/log.txt", "old log");
        writeText(documents + "/DefaultBank0", "old bank");
        writeText(documents + "/Media/a.wav", "a");
        writeText(documents + "/Media/b.mid", "b");
        writeText(documents + "/Media/Songs/c.wav", "c");
        writeText(documents + "/Media/Songs/Deep/d.wav", "d");
        writeText(documents + "/Records/take1.wav", "take");
        writeText(documents + "/mine.wav", "the user's own");
    }

    // Runs the migration and keeps what it logged.
    MigrationReport migrate() {
        ::testing::internal::CaptureStderr();
        MigrationReport report = migrateOlderFiles(documents, privateFolder);
        // Flushed while stderr is still captured, so that buffered lines end up in the text taken
        // below.
        OrvoLogFlush();
        // Replaces the text of the previous run, so a test has to check it before it migrates
        // again.
        logged = ::testing::internal::GetCapturedStderr();
        return report;
    }

    // Declared before the two paths below, whose initializers use it.
    test::TempDir root;
    test::ScopedEnv env;
    const std::string documents = root / "documents";
    const std::string privateFolder = root / "library/OrvoPrivate";
    std::string logged;
};

// What the old folder above ends as; the moves in the order they run.
const Tree kMigratedDocuments = {
    {"a.wav", "a"},
    {"b.mid", "b"},
    {"Songs", kFolder},
    {"Songs/c.wav", "c"},
    {"Songs/Deep", kFolder},
    {"Songs/Deep/d.wav", "d"},
    {"mine.wav", "the user's own"},
};
const Tree kMigratedPrivate = {
    {"DefaultBank0", "old bank"}, {"Media", kFolder}, {"Records", kFolder}, {"Records/take1.wav", "take"}};
// Compared in order. Media first moves whole into the private folder, then its direct entries move
// out to documents, each named by its old place. Songs goes as one entry, so c.wav and Deep have
// none of their own. The entries are in byte order, where the capital S comes before a. The log is
// removed, not moved, and is not listed.
const std::vector<std::string> kAllMoves = {"DefaultBank0", "Media",       "Media/Songs",
                                            "Media/a.wav",  "Media/b.mid", "Records"};

TEST_F(LegacyFilesTest, AnOldDocumentsFolderEndsWithEverythingInPlace) {
    writeOldDocuments();
    const MigrationReport report = migrate();
    EXPECT_TRUE(report.removedLog);
    EXPECT_EQ(report.moved, kAllMoves);
    EXPECT_THAT(report.failed, IsEmpty());
    EXPECT_EQ(treeOf(documents), kMigratedDocuments);
    EXPECT_EQ(treeOf(privateFolder), kMigratedPrivate) << "the emptied Media folder stays";
    EXPECT_THAT(logged, Not(HasSubstr("Error")));

    // A second run finds the empty private Media and no old entries left: it must neither report a
    // clash nor move anything back.
    const MigrationReport again = migrate();
    EXPECT_FALSE(again.removedLog);
    EXPECT_THAT(again.moved, IsEmpty());
    EXPECT_THAT(again.failed, IsEmpty());
    EXPECT_EQ(treeOf(documents), kMigratedDocuments);
    EXPECT_EQ(treeOf(privateFolder), kMigratedPrivate);
}

// Each case blocks one move at its target. A blocked bank or Records stays in documents, while a
// blocked media file stays in the private Media folder, because that folder has already moved.
// Records clashes as a whole: take1.wav and take9.wav differ in name, yet the folders are not
// merged.
TEST_F(LegacyFilesTest, AClashKeepsBothCopiesLogsAndTheRestStillMoves) {
    struct Case {
        const char* label;
        std::string existing;  // relative to root, written before the migration
        std::string failedName;
        std::string message;
        Tree documentsAfter;  // the migrated documents folder with these changes
        Tree privateAfter;
    };
    const Case cases[] = {
        {"bank",
         "library/OrvoPrivate/DefaultBank0",
         "DefaultBank0",
         "Error moving defaults file: target exists",
         {{"DefaultBank0", "old bank"}},
         {{"DefaultBank0", "already here"}}},
        {"media file",
         "documents/b.mid",
         "Media/b.mid",
         "Error moving media file: target exists",
         {{"b.mid", "already here"}},
         {{"Media/b.mid", "b"}}},
        {"records",
         "library/OrvoPrivate/Records/take9.wav",
         "Records",
         "Error moving Records dir: target exists",
         {{"Records", kFolder}, {"Records/take1.wav", "take"}},
         {{"Records/take9.wav", "already here"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both sides are cleared, or the files migrated by one case would be clashes in the next.
        fs::remove_all(documents);
        fs::remove_all(root / "library");
        writeOldDocuments();
        writeText(root / c.existing, "already here");
        const MigrationReport report = migrate();

        std::vector<std::string> moves;
        // Only the exact name is left out: for Media/b.mid the moves of Media, Media/Songs and
        // Media/a.wav are still expected, in the same order.
        for (const std::string& m : kAllMoves)
            if (m != c.failedName) moves.push_back(m);
        EXPECT_EQ(report.moved, moves);
        ASSERT_EQ(report.failed.size(), 1u);
        EXPECT_EQ(report.failed[0].name, c.failedName);
        EXPECT_EQ(report.failed[0].reason, "target exists");
        EXPECT_THAT(logged, HasSubstr(c.message));

        Tree documentsAfter = kMigratedDocuments;
        Tree privateAfter = kMigratedPrivate;
        // The changes below can add or replace entries but not take one away, so the take that
        // never arrived is erased here. For the bank they replace "old bank" by "already here" in
        // the private tree and add "old bank" to documents.
        if (c.failedName == "Records") privateAfter.erase("Records/take1.wav");
        for (const auto& [name, text] : c.documentsAfter) documentsAfter[name] = text;
        for (const auto& [name, text] : c.privateAfter) privateAfter[name] = text;
        EXPECT_EQ(treeOf(documents), documentsAfter);
        EXPECT_EQ(treeOf(privateFolder), privateAfter);
    }
}

TEST_F(LegacyFilesTest, EntriesOfTheOldNamesThatAreNotTheOldFilesStay) {
    struct Case {
        const char* label;
        std::function<void(const std::string& documents)> make;
    };
    const Case cases[] = {
        {"log.txt a link to a file",
         [](const std::string& d) {
             writeText(d + "/notes.txt", "keep me");
             // The target is relative to the folder holding the link, so it resolves to the
             // notes.txt written above whatever the working directory is.
             fs::create_symlink("notes.txt", d + "/log.txt");
         }},
        {"log.txt a dangling link", [](const std::string& d) { fs::create_symlink("gone", d + "/log.txt"); }},
        {"log.txt a folder", [](const std::string& d) { writeText(d + "/log.txt/inside.txt", "keep me"); }},
        {"Media a link to a folder",
         [](const std::string& d) {
             writeText(d + "/Elsewhere/e.wav", "e");
             fs::create_symlink("Elsewhere", d + "/Media");
         }},
        {"Media a file", [](const std::string& d) { writeText(d + "/Media", "a file of the user's"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(documents);
        // The dangling link case writes no file first, and create_symlink does not make parent
        // folders.
        fs::create_directories(documents);
        c.make(documents);
        const Tree before = treeOf(documents);
        const MigrationReport report = migrate();
        EXPECT_FALSE(report.removedLog);
        EXPECT_THAT(report.moved, IsEmpty());
        EXPECT_THAT(report.failed, IsEmpty());
        EXPECT_EQ(treeOf(documents), before);
        EXPECT_FALSE(fs::exists(root / "library")) << "nothing to move, no private folder made";
    }
}

TEST_F(LegacyFilesTest, NothingToMigrateChangesNothing) {
    for (const bool documentsExist : {false, true}) {
        SCOPED_TRACE(documentsExist ? "documents with other files" : "no documents folder");
        if (documentsExist) {
            writeText(documents + "/mine.wav", "the user's own");
            // Songs is moved only out of Media; a folder of that name directly in documents is the
            // user's.
            writeText(documents + "/Songs/s.wav", "s");
        }
        // Taken from the root rather than from documents, so that an empty documents or library
        // folder made by the run would show up.
        const Tree before = treeOf(root.path());
        const MigrationReport report = migrate();
        EXPECT_FALSE(report.removedLog);
        EXPECT_THAT(report.moved, IsEmpty());
        EXPECT_THAT(report.failed, IsEmpty());
        EXPECT_EQ(treeOf(root.path()), before);
        EXPECT_EQ(logged, "");
    }
}

TEST_F(LegacyFilesTest, AnInterruptedEarlierRunIsCompleted) {
    // The earlier run moved the folder and a.wav out of it, then stopped. Since then the documents
    // folder may have got a Media folder again: it clashes and stays, the leftovers still move.
    for (const bool mediaAgain : {false, true}) {
        SCOPED_TRACE(mediaAgain ? "a new Media in documents" : "no Media in documents");
        fs::remove_all(root / "library");
        fs::remove_all(documents);
        writeText(documents + "/a.wav", "a");
        writeText(privateFolder + "/Media/b.mid", "b");
        writeText(privateFolder + "/Media/Songs/c.wav", "c");
        if (mediaAgain) writeText(documents + "/Media/new.wav", "new");
        const MigrationReport report = migrate();

        // Media itself is not among the moves in either round, since it is already in the private
        // folder; its leftovers keep their Media/ names.
        EXPECT_THAT(report.moved, ElementsAre("Media/Songs", "Media/b.mid"));
        Tree documentsAfter = {{"a.wav", "a"}, {"b.mid", "b"}, {"Songs", kFolder}, {"Songs/c.wav", "c"}};
        if (mediaAgain) {
            ASSERT_EQ(report.failed.size(), 1u);
            EXPECT_EQ(report.failed[0].name, "Media");
            EXPECT_THAT(logged, HasSubstr("Error moving Media dir: target exists"));
            documentsAfter.insert({{"Media", kFolder}, {"Media/new.wav", "new"}});
        } else {
            EXPECT_THAT(report.failed, IsEmpty());
        }
        EXPECT_EQ(treeOf(documents), documentsAfter);
        // The extra parentheses keep the macro from splitting its argument at the comma inside the
        // braces.
        EXPECT_EQ(treeOf(privateFolder), (Tree{{"Media", kFolder}}));
    }
}

// A regular file in the place of library makes every path below it fail with "Not a directory",
// which does not depend on the user's permissions.
TEST_F(LegacyFilesTest, APrivateFolderThatCannotBeMadeFailsTheMovesAndLosesNothing) {
    writeOldDocuments();
    writeText(root / "library", "a file where the folder's parent should be");
    const Tree before = treeOf(documents);
    const MigrationReport report = migrate();

    EXPECT_TRUE(report.removedLog) << "the old log needs no private folder";
    EXPECT_THAT(report.moved, IsEmpty());
    std::vector<std::string> failed;
    for (const MigrationFailure& f : report.failed) failed.push_back(f.name);
    // The private folder is reported first, by its full path. The three moves are still tried and
    // fail one by one; the entries of Media are not listed because the folder never left
    // documents.
    EXPECT_THAT(failed, ElementsAre(privateFolder, "DefaultBank0", "Media", "Records"));
    for (const char* message : {"Error creating private folder", "Error moving defaults file: Not a directory",
                                "Error moving Media dir: Not a directory", "Error moving Records dir: Not a directory"})
        EXPECT_THAT(logged, HasSubstr(message));
    Tree documentsAfter = before;
    documentsAfter.erase("log.txt");
    EXPECT_EQ(treeOf(documents), documentsAfter);
}

}  // namespace
}  // namespace orvo::app
