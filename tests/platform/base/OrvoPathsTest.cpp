// Tests of safe file names, the unused-name search and exclusive unique file creation.
#include "platform/base/OrvoPaths.h"

#include "support/PlatformTestSupport.h"

#include <atomic>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using orvo::test::TempDir;

// Each test gets its own fixture object and so its own directory, which lets the tests rely on
// fixed names such as take.wav starting out free.
class OrvoPathsTest : public ::testing::Test {
protected:
    // The temporary stream closes at the end of the statement, so the file is on disk when this
    // returns. Its one byte tells it apart from the empty files that OrvoCreateUniqueFile makes.
    void touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }

    TempDir dir_;
};

// The names in present are created before the search for name runs; expected is a bare name in
// that same directory.
struct UniqueCase {
    const char* name;
    std::vector<const char*> present;
    const char* expected;
};

TEST_F(OrvoPathsTest, UniquePathPicksTheFirstFreeNumberedName) {
    const std::vector<UniqueCase> cases = {
        {"take.wav", {}, "take.wav"},
        {"take.wav", {"take.wav", "take1.wav"}, "take2.wav"},
        {"take.wav", {"take.wav", "take2.wav"}, "take1.wav"},
        {"take", {"take"}, "take1"},
        {"take", {"take.wav"}, "take"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar1.gz"},
        {"take.", {"take."}, "take1"},
        {".cfg", {".cfg"}, "1.cfg"},
        {"Grüße.flac", {"Grüße.flac"}, "Grüße1.flac"},
    };
    for (const UniqueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each row keeps one row's files from taking names in the next.
        TempDir dir;
        for (const char* name : c.present) std::ofstream(dir / name) << "x";
        EXPECT_EQ(OrvoUniquePath(dir.path(), c.name), dir / c.expected);
    }
}

// A directory and a dangling link each use up a name, so the search has to move on to take2.wav.
TEST_F(OrvoPathsTest, UniquePathTreatsAnyEntryAsTaken) {
    ASSERT_EQ(::mkdir((dir_ / "take.wav").c_str(), 0755), 0);
    // The target does not exist, so a check that follows links would report take1.wav as free
    // although the link occupies the name.
    ASSERT_EQ(::symlink("/nonexistent/target", (dir_ / "take1.wav").c_str()), 0);
    EXPECT_EQ(OrvoUniquePath(dir_.path(), "take.wav"), dir_ / "take2.wav");
}

struct SafeNameCase {
    // A std::string, not a C string, because one row holds a NUL inside its 8 bytes and would
    // otherwise end at "nul".
    std::string name;
    std::optional<std::string> expected;
};

// Only the last component is judged: "bad\n/fine.wav" passes because the newline is in the folder
// part, while "a/.." fails because its last component is "..". A backslash counts as an ordinary
// character, and non-ASCII letters are kept.
TEST(OrvoSafeFileNameTest, KeepsTheLastComponentAndRefusesUnsafeNames) {
    const std::vector<SafeNameCase> cases = {
        {"take.wav", "take.wav"},
        {"a/b/take.wav", "take.wav"},
        {"/etc/passwd", "passwd"},
        {"../../escape.wav", "escape.wav"},
        {"...", "..."},
        {"a b\\c.wav", "a b\\c.wav"},
        {"Grüße.wav", "Grüße.wav"},
        {"", std::nullopt},
        {"folder/", std::nullopt},
        {"/", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"a/..", std::nullopt},
        {"a/.", std::nullopt},
        {"line\nbreak.wav", std::nullopt},
        {"tab\t.wav", std::nullopt},
        {"bell\x07", std::nullopt},
        {"del\x7f.wav", std::nullopt},
        {std::string("nul\0.wav", 8), std::nullopt},
        {"bad\n/fine.wav", "fine.wav"},
    };
    for (const SafeNameCase& c : cases) {
        EXPECT_EQ(OrvoSafeFileName(c.name), c.expected) << "name: " << testing::PrintToString(c.name);
    }
}

TEST_F(OrvoPathsTest, CreateUniqueFileCreatesAnEmptyFileUnderAFreeName) {
    touch("take.wav");
    // Fixing the mask makes the mode check below independent of the caller's environment: 0666
    // with 022 masked out is 0644. The mask belongs to the whole process, so it is put back before
    // the first assertion that could leave the test early.
    const mode_t oldMask = ::umask(022);
    // The folder part is dropped, leaving take.wav, which is already taken, so the file created is
    // take1.wav.
    const auto path = OrvoCreateUniqueFile(dir_.path(), "incoming/../take.wav");
    ::umask(oldMask);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, dir_ / "take1.wav");
    struct stat st {};
    ASSERT_EQ(::stat(path->c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // The file made by the first call still holds take1.wav, so the second call moves on to
    // take2.wav.
    EXPECT_EQ(OrvoCreateUniqueFile(dir_.path(), "take.wav"), dir_ / "take2.wav");
}

TEST_F(OrvoPathsTest, CreateUniqueFileRefusesUnsafeNamesAndUnusableFolders) {
    EXPECT_EQ(OrvoCreateUniqueFile(dir_.path(), ".."), std::nullopt);
    EXPECT_EQ(OrvoCreateUniqueFile(dir_.path(), "evil\n.wav"), std::nullopt);
    EXPECT_EQ(OrvoCreateUniqueFile(dir_ / "missing", "take.wav"), std::nullopt);
    touch("plainfile");
    EXPECT_EQ(OrvoCreateUniqueFile(dir_ / "plainfile", "take.wav"), std::nullopt);
    // Directory iteration leaves out "." and "..", so the count is 1 only if none of the refused
    // calls left a file or made the missing folder.
    const auto entries = std::distance(std::filesystem::directory_iterator(dir_.path()),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1) << "nothing but plainfile was created";
}

TEST_F(OrvoPathsTest, ConcurrentCreatorsNeverGetTheSameName) {
    constexpr int kThreads = 16;
    constexpr int kFilesEach = 25;
    // Sized before the threads start and not resized afterwards; each thread appends only to its
    // own inner vector, so no lock is needed.
    std::vector<std::vector<std::optional<std::string>>> results(kThreads);
    // Holds the threads back until all of them exist, so that their calls overlap instead of
    // running one after another.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes it while threads are starting.
        // The rest is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kFilesEach; ++i) results[t].push_back(OrvoCreateUniqueFile(dir_.path(), "take.wav"));
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();

    std::set<std::string> distinct;
    for (const auto& perThread : results) {
        for (const auto& path : perThread) {
            ASSERT_TRUE(path.has_value());
            EXPECT_TRUE(distinct.insert(*path).second) << "handed out twice: " << *path;
        }
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kFilesEach));
    // The names are exactly take.wav, take1.wav ... with no gaps.
    EXPECT_EQ(distinct.count(dir_ / "take.wav"), 1u);
    // With 16 threads making 25 files each there are 400 names: take.wav plus take1.wav to
    // take399.wav.
    EXPECT_EQ(distinct.count(dir_ / ("take" + std::to_string(kThreads * kFilesEach - 1) + ".wav")), 1u);
}

}  // namespace
