// Tests of new files written whole under a free name, never replacing and never left partial.
#include "platform/base/NewFile.h"

#include "platform/base/FileUtil.h"
#include "support/PlatformTestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using orvo::NewFileOutcome;
using orvo::test::TempDir;
namespace fs = std::filesystem;

// Checks that a new file appears whole under the first free name, or not at all. Where files are
// expected, folderContents is compared with a map of the entire folder, so a leftover temporary or
// a damaged old file fails the test just as a missing result does. Two tests take the steps one by
// one, beginNewFile, writeAll on the writer's descriptor, then finishNewFile or abandonNewFile, so
// they can act in between. Others provoke races, refused names and system errors, the size limit
// in a forked child.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every entry of dir by name, with the content of the regular files ("<folder>" or "<link>" else).
std::map<std::string, std::string> folderContents(const std::string& dir) {
    std::map<std::string, std::string> contents;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename();
        // Links are tested first because is_directory and readText follow them: a link to a folder
        // would be listed as a folder, and a dangling one would read as an empty file.
        if (e.is_symlink()) {
            contents[name] = "<link>";
        } else if (e.is_directory()) {
            contents[name] = "<folder>";
        } else {
            contents[name] = readText(e.path());
        }
    }
    return contents;
}

std::string patternData(size_t size) {
    std::string data(size, '\0');
    // i * 131 alone would repeat every 256 bytes; adding i / 977 shifts the pattern by one every
    // 977 bytes, so a block written in the wrong place shows up. Byte 1 is 131, and byte 977 is
    // (127987 + 1) & 0xFF = 244.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    return data;
}

TEST(NewFileTest, WritesTheWholeFileUnderTheNameWithNoTemporaryLeft) {
    TempDir dir;
    const std::string data = patternData(size_t{3} << 20);  // several writes' worth
    const NewFileOutcome outcome = orvo::writeNewFile(dir.path(), "X.orvopro", data);
    ASSERT_TRUE(outcome.ok()) << outcome.description();
    EXPECT_EQ(outcome.path, dir / "X.orvopro");
    EXPECT_EQ(outcome.description(), "");
    EXPECT_EQ(folderContents(dir.path()), (std::map<std::string, std::string>{{"X.orvopro", data}}));
    struct stat st {};
    ASSERT_EQ(::stat(outcome.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(NewFileTest, AnEmptyFileIsAFileToo) {
    TempDir dir;
    const NewFileOutcome outcome = orvo::writeNewFile(dir.path(), "empty", "");
    ASSERT_TRUE(outcome.ok()) << outcome.description();
    EXPECT_EQ(folderContents(dir.path()), (std::map<std::string, std::string>{{"empty", ""}}));
}

// One folder to prepare, the name to ask for and the name the new file must get. The entries of
// the three lists are made before the write and must be there unchanged after it.
struct TakenCase {
    const char* what;
    const char* name;
    std::vector<const char*> files;    // present before, each holding "old <name>"
    std::vector<const char*> folders;  // present before
    std::vector<const char*> danglingLinks;
    // The number goes before the extension and counts from 1: with X and X2 taken, the answer is
    // X1.
    const char* expected;
};

TEST(NewFileTest, TakesTheFirstFreeNameAndKeepsEverythingAlreadyThere) {
    const std::vector<TakenCase> cases = {
        {"free", "X.orvopro", {}, {}, {}, "X.orvopro"},
        {"second write", "X.orvopro", {"X.orvopro"}, {}, {}, "X1.orvopro"},
        {"gap is used", "X.orvopro", {"X.orvopro", "X2.orvopro"}, {}, {}, "X1.orvopro"},
        {"folder at the name", "d.orvopro", {}, {"d.orvopro"}, {}, "d1.orvopro"},
        {"dangling link is not written through", "X.orvopro", {"X.orvopro"}, {}, {"X1.orvopro"}, "X2.orvopro"},
        {"no extension", "take", {"take"}, {}, {}, "take1"},
    };
    for (const TakenCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The dangling links point into this folder, so a write that followed one would create a
        // file here; the check at the end of the case finds it empty.
        TempDir elsewhere;
        std::map<std::string, std::string> expected;
        for (const char* name : c.files) {
            std::ofstream(dir / name) << "old " << name;
            expected[name] = std::string("old ") + name;
        }
        for (const char* name : c.folders) {
            ASSERT_EQ(::mkdir((dir / name).c_str(), 0755), 0);
            expected[name] = "<folder>";
        }
        for (const char* name : c.danglingLinks) {
            ASSERT_EQ(::symlink((elsewhere / "target").c_str(), (dir / name).c_str()), 0);
            expected[name] = "<link>";
        }
        const NewFileOutcome outcome = orvo::writeNewFile(dir.path(), c.name, "new");
        ASSERT_TRUE(outcome.ok()) << outcome.description();
        EXPECT_EQ(outcome.path, dir / c.expected);
        expected[c.expected] = "new";
        EXPECT_EQ(folderContents(dir.path()), expected);
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    }
}

TEST(NewFileTest, AFileMadeAtTheNameWhileWritingSurvives) {
    TempDir dir;
    orvo::NewFileWriter writer;
    ASSERT_TRUE(orvo::beginNewFile(dir.path(), "X.orvopro", writer).ok());
    // The sweep of stale temporaries recognises the file as ours, of this process.
    EXPECT_EQ(orvo::tempFileWriter(fs::path(writer.tmpPath).filename().string()), ::getpid());
    ASSERT_EQ(orvo::writeAll(writer.fd, "part one, "), 0);
    std::ofstream(dir / "X.orvopro") << "theirs";  // another writer takes the free name meanwhile
    ASSERT_EQ(orvo::writeAll(writer.fd, "part two"), 0);
    // The name is settled on finishing, not on beginning: X.orvopro was free at the start, yet the
    // result is X1.orvopro.
    const NewFileOutcome outcome = orvo::finishNewFile(writer);
    ASSERT_TRUE(outcome.ok()) << outcome.description();
    EXPECT_EQ(outcome.path, dir / "X1.orvopro");
    EXPECT_EQ(folderContents(dir.path()),
              (std::map<std::string, std::string>{{"X.orvopro", "theirs"}, {"X1.orvopro", "part one, part two"}}));
    EXPECT_EQ(writer.fd, -1);
    EXPECT_EQ(orvo::finishNewFile(writer).error, EBADF);  // finished once only
}

TEST(NewFileTest, AnAbandonedFileLeavesNothing) {
    TempDir dir;
    orvo::NewFileWriter writer;
    ASSERT_TRUE(orvo::beginNewFile(dir.path(), "X.orvopro", writer).ok());
    ASSERT_EQ(orvo::writeAll(writer.fd, "half"), 0);
    orvo::abandonNewFile(writer);
    // Four bytes had been written by then, so an empty folder means that the temporary was removed
    // and not merely closed.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(writer.fd, -1);
    orvo::abandonNewFile(writer);  // twice is harmless
}

TEST(NewFileTest, WritersRacingForOneNameEachGetTheirOwnFile) {
    TempDir dir;
    constexpr int kWritesEach = 50;
    // One vector for each thread, so the writers share no container and need no lock; the main
    // thread reads them only after both joins.
    std::vector<std::string> paths[2];
    std::vector<int32_t> errors[2];
    auto writeAll = [&](int t) {
        for (int i = 0; i < kWritesEach; ++i) {
            const NewFileOutcome outcome =
                orvo::writeNewFile(dir.path(), "X.orvopro", "writer " + std::to_string(t) + " #" + std::to_string(i));
            paths[t].push_back(outcome.path);
            errors[t].push_back(outcome.error);
        }
    };
    std::thread first(writeAll, 0);
    std::thread second(writeAll, 1);
    first.join();
    second.join();

    std::map<std::string, std::string> expected;
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < kWritesEach; ++i) {
            ASSERT_EQ(errors[t][i], 0) << std::strerror(errors[t][i]);
            const std::string name = fs::path(paths[t][i]).filename();
            // emplace reports false when the name is already in the map, so one path handed to
            // both writers, or twice to one, is caught here. The 100 writes must give 100 names.
            EXPECT_TRUE(expected.emplace(name, "writer " + std::to_string(t) + " #" + std::to_string(i)).second)
                << name << " given twice";
        }
    }
    EXPECT_EQ(folderContents(dir.path()), expected);  // every file kept, no temporary left
}

TEST(NewFileTest, RefusesNamesThatAreNotPlainSafeFileNames) {
    TempDir dir;
    // The first three name no file, two hold a slash, and the last two contain control characters.
    for (const std::string name : {"", ".", "..", "sub/X.orvopro", "/X.orvopro", "a\nb.orvopro", "tab\t"}) {
        SCOPED_TRACE(name);
        const NewFileOutcome outcome = orvo::writeNewFile(dir.path(), name, "data");
        EXPECT_EQ(outcome.error, EINVAL);
        EXPECT_EQ(outcome.description(), std::strerror(EINVAL));
        EXPECT_TRUE(outcome.path.empty());
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(NewFileTest, AFullDiskLeavesNoPartialFileAndTheOldOnesIntact) {
    TempDir dir;
    std::ofstream(dir / "X.orvopro") << "old";
    // A file size limit makes writes past it fail with EFBIG, as a full disk fails with ENOSPC;
    // in a child, so the limit binds nothing else.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips exit handlers and destructors; TempDir's would
    // otherwise act on the folder the parent still has to read. Its verdict travels in the exit
    // code: 0 as expected, 1 for another outcome, 2 if the limit could not be set.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ is ignored first because by default it would kill the child before write could
        // return EFBIG. With 65536 bytes to write against 4096 allowed, the failure comes part way
        // through.
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        const NewFileOutcome outcome = orvo::writeNewFile(dir.path(), "X.orvopro", std::string(65536, 'n'));
        ::_exit(outcome.error == EFBIG && outcome.path.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False if a signal ended the child; WEXITSTATUS has a meaning only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with EFBIG";
    EXPECT_EQ(folderContents(dir.path()), (std::map<std::string, std::string>{{"X.orvopro", "old"}}));
}

TEST(NewFileTest, AReadOnlyFolderGivesItsErrorAndNoFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    std::ofstream(dir / "X.orvopro") << "old";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
    // No ASSERT stands between this call and the chmod back to 0700: leaving early would keep the
    // folder read-only, and its file could not be removed.
    const NewFileOutcome outcome = orvo::writeNewFile(dir.path(), "X.orvopro", "new");
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(outcome.error, EACCES);
    EXPECT_EQ(folderContents(dir.path()), (std::map<std::string, std::string>{{"X.orvopro", "old"}}));
}

TEST(NewFileTest, AMissingFolderGivesItsError) {
    TempDir dir;
    // The folder is not created on demand: the error comes back and the parent stays empty.
    EXPECT_EQ(orvo::writeNewFile(dir / "missing", "X.orvopro", "new").error, ENOENT);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
