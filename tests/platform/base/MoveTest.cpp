// Tests of moves that never replace their target, within and across file systems.
#include "platform/base/Move.h"

#include "support/PlatformTestSupport.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using orvo::MoveResult;
using orvo::moveWithoutReplacing;
using orvo::test::TempDir;
namespace fs = std::filesystem;

// Exercises moveWithoutReplacing on real files and checks both what it reports and what is on disk
// afterwards. makeTree builds a source tree and expectTree, using the same literals, checks it at
// the target after a move or at the source after a clash or failure, so the two must be changed
// together. The plain tests stay inside one temporary folder. The fixture looks for a second file
// system and runs its tests across the two, skipping them when there is none.
void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Uses lstat, so a link would report its own mode and not its target's. The mask keeps the
// permission, setuid, setgid and sticky bits and drops the file type. A failed lstat records a
// test failure and gives 0, since st starts zeroed.
uint32_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A small tree of the kind the old folders hold: files at two levels, an empty folder, a link
// and modes that must survive.
void makeTree(const std::string& root) {
    writeText(root + "/a.wav", "first");
    writeText(root + "/sub/b.mid", std::string(200'000, 'x'));  // more than one copy chunk
    fs::create_directories(root + "/empty");
    // The link text is relative, so the link resolves inside whichever folder the tree is moved
    // to; expectTree compares that raw text.
    fs::create_symlink("a.wav", root + "/link");
    ::chmod((root + "/a.wav").c_str(), 0640);
    ::chmod((root + "/sub").c_str(), 0750);
}

void expectTree(const std::string& root) {
    EXPECT_EQ(readText(root + "/a.wav"), "first");
    EXPECT_EQ(readText(root + "/sub/b.mid"), std::string(200'000, 'x'));
    EXPECT_TRUE(fs::is_directory(root + "/empty"));
    EXPECT_TRUE(fs::is_symlink(root + "/link"));
    EXPECT_EQ(fs::read_symlink(root + "/link"), "a.wav");
    EXPECT_EQ(modeOf(root + "/a.wav"), 0640u);
    EXPECT_EQ(modeOf(root + "/sub"), 0750u);
}

// A folder on another file system than dir, or none.
std::optional<std::string> otherFileSystemThan(const std::string& dir) {
    struct stat here {};
    if (::stat(dir.c_str(), &here) != 0) return std::nullopt;
    for (const char* candidate : {"/dev/shm", "/tmp", "/var/tmp"}) {
        struct stat there {};
        // st_dev differs when the candidate lies on another file system, which is what makes a
        // rename between the two fail with EXDEV. A candidate that is absent or not writable is
        // passed over.
        if (::stat(candidate, &there) == 0 && there.st_dev != here.st_dev && ::access(candidate, W_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// A fresh folder under base, removed at the end.
class ScopedFolder {
public:
    explicit ScopedFolder(const std::string& base) {
        std::string pattern = base + "/orvo-move-test-XXXXXX";
        // mkdtemp fills in the six X in place, so it needs a writable buffer, and pattern holds
        // the real name afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed for " << pattern;
        path_ = pattern;
    }
    ~ScopedFolder() {
        // The error_code overload keeps this destructor from throwing when the folder cannot be
        // removed.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time.
    ScopedFolder(const ScopedFolder&) = delete;
    ScopedFolder& operator=(const ScopedFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(MoveTest, MovesAFileAndAFolder) {
    TempDir dir;
    writeText(dir / "DefaultBank0", "bank");
    EXPECT_EQ(moveWithoutReplacing(dir / "DefaultBank0", dir / "private").result, MoveResult::Moved);
    EXPECT_FALSE(fs::exists(dir / "DefaultBank0"));
    EXPECT_EQ(readText(dir / "private"), "bank");

    makeTree(dir / "Records");
    const orvo::MoveOutcome outcome = moveWithoutReplacing(dir / "Records", dir / "moved");
    EXPECT_EQ(outcome.result, MoveResult::Moved) << outcome.description();
    EXPECT_FALSE(fs::exists(dir / "Records"));
    expectTree(dir / "moved");
}

TEST(MoveTest, AClashKeepsBothAndSaysSo) {
    TempDir dir;
    writeText(dir / "file", "new");
    writeText(dir / "taken", "old");
    makeTree(dir / "folder");
    writeText(dir / "takenFolder/keep", "kept");
    const std::pair<std::string, std::string> clashes[] = {
        {"file", "taken"},          // a file onto a file
        {"folder", "takenFolder"},  // a folder onto a folder that is not empty
        {"file", "takenFolder"},    // a file onto a folder
        {"folder", "taken"},        // a folder onto a file
        {"file", "file"},           // onto itself
    };
    // The pairs run against the same files, so the contents are read again after each one: a clash
    // that damaged either side shows up under its own trace.
    for (const auto& [from, to] : clashes) {
        SCOPED_TRACE(from + " -> " + to);
        const orvo::MoveOutcome outcome = moveWithoutReplacing(dir / from, dir / to);
        EXPECT_EQ(outcome.result, MoveResult::TargetExists);
        EXPECT_EQ(outcome.description(), "target exists");
        EXPECT_EQ(readText(dir / "file"), "new");
        EXPECT_EQ(readText(dir / "taken"), "old");
        EXPECT_EQ(readText(dir / "takenFolder/keep"), "kept");
        expectTree(dir / "folder");
    }
}

TEST(MoveTest, AMissingSourceFailsWithItsError) {
    TempDir dir;
    const orvo::MoveOutcome outcome = moveWithoutReplacing(dir / "absent", dir / "target");
    EXPECT_EQ(outcome.result, MoveResult::Failed);
    EXPECT_EQ(outcome.error, ENOENT);
    EXPECT_FALSE(outcome.description().empty());
    EXPECT_FALSE(fs::exists(dir / "target"));
}

// renameat2 answers EXDEV here, so the move copies, syncs and then removes the source.
class MoveAcrossFileSystemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::string> base = otherFileSystemThan(local_.path());
        // GTEST_SKIP returns from SetUp and the test body is then not run, so the bodies may use
        // other_ without checking it.
        if (!base) GTEST_SKIP() << "no writable folder on another file system than " << local_.path();
        other_.emplace(*base);
    }

    TempDir local_;
    // Optional because its base folder is known only once SetUp has found a second file system.
    std::optional<ScopedFolder> other_;
};

TEST_F(MoveAcrossFileSystemsTest, MovesAFileAndAFolderWithModes) {
    writeText(local_ / "bank", "bank");
    ::chmod((local_ / "bank").c_str(), 0604);
    const std::string fileTarget = other_->path() + "/bank";
    EXPECT_EQ(moveWithoutReplacing(local_ / "bank", fileTarget).result, MoveResult::Moved);
    EXPECT_FALSE(fs::exists(local_ / "bank"));
    EXPECT_EQ(readText(fileTarget), "bank");
    // 0604 is not what a new file gets under a usual umask, so finding it here shows that the mode
    // was carried over.
    EXPECT_EQ(modeOf(fileTarget), 0604u);

    makeTree(local_ / "Media");
    const std::string folderTarget = other_->path() + "/Media";
    // The trailing slash checks that a folder target is accepted in that form; the tree is then
    // looked up without it.
    const orvo::MoveOutcome outcome = moveWithoutReplacing(local_ / "Media", folderTarget + "/");
    EXPECT_EQ(outcome.result, MoveResult::Moved) << outcome.description();
    EXPECT_FALSE(fs::exists(local_ / "Media"));
    expectTree(folderTarget);

    // And back, onto the file system of the build.
    EXPECT_EQ(moveWithoutReplacing(folderTarget, local_ / "back").result, MoveResult::Moved);
    expectTree(local_ / "back");
}

TEST_F(MoveAcrossFileSystemsTest, AClashKeepsBoth) {
    makeTree(local_ / "Media");
    writeText(other_->path() + "/Media/mine", "mine");
    EXPECT_EQ(moveWithoutReplacing(local_ / "Media", other_->path() + "/Media").result, MoveResult::TargetExists);
    expectTree(local_ / "Media");
    EXPECT_EQ(readText(other_->path() + "/Media/mine"), "mine");
    // The folder already there gained nothing: the source was not merged into it.
    EXPECT_FALSE(fs::exists(other_->path() + "/Media/a.wav"));
}

TEST_F(MoveAcrossFileSystemsTest, AFailedCopyLeavesTheSourceAndNoTarget) {
    makeTree(local_ / "Media");
    // A named pipe cannot be copied: the move must fail part way and undo its copy.
    ASSERT_EQ(::mkfifo((local_ / "Media/sub/pipe").c_str(), 0600), 0);
    const orvo::MoveOutcome outcome = moveWithoutReplacing(local_ / "Media", other_->path() + "/Media");
    EXPECT_EQ(outcome.result, MoveResult::Failed);
    EXPECT_EQ(outcome.error, ENOTSUP);
    expectTree(local_ / "Media");
    // The whole target folder must be gone, not just the entry that could not be copied.
    EXPECT_FALSE(fs::exists(other_->path() + "/Media"));
}

TEST_F(MoveAcrossFileSystemsTest, AMissingSourceFails) {
    const orvo::MoveOutcome outcome = moveWithoutReplacing(local_ / "absent", other_->path() + "/absent");
    EXPECT_EQ(outcome.result, MoveResult::Failed);
    // The same error as for a move within one file system, so a caller need not know which kind it
    // asked for.
    EXPECT_EQ(outcome.error, ENOENT);
}

}  // namespace
