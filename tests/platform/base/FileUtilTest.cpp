// Tests of the crash-safe save's temporary files: their names, and the removal of stale ones.
#include "platform/base/FileUtil.h"

#include "support/PlatformTestSupport.h"

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using orvo::test::TempDir;
namespace fs = std::filesystem;

// 256 MiB, well above the 64 MiB that the largest test file holds, so the read limit does not cut
// a file short.
constexpr int64_t kMaxTestFileBytes = int64_t{256} << 20;

// Builds a name in the form the sweep recognizes: base, marker, process id, a hyphen and six
// characters. The malformed names in the case table each break one part of this form.
std::string ourTempName(const std::string& base, int64_t pid) {
    return base + std::string(orvo::kTempFileMarker) + std::to_string(pid) + "-aB3xY9";
}

// The id of a process that has run and been reaped.
pid_t deadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The id is returned only after waitpid, because a child that has ended but was not reaped
    // still exists as a process and would pass for a running writer.
    return pid;
}

void makeFile(const std::string& path, const std::string& text, int64_t ageSeconds) {
    std::ofstream(path) << text;
    // The age is turned into a modification time counted back from now, so 0 means a file written
    // just now.
    const timespec when{::time(nullptr) - ageSeconds, 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::vector<std::string> ourTempFiles(const std::string& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename();
        // Uses the library's own name parser, so other files in the folder are left out.
        if (orvo::tempFileWriter(name)) names.push_back(name);
    }
    return names;
}

enum class Kind { kFile, kLink, kFolder };

struct StaleCase {
    const char* what;
    std::string name;
    Kind kind;
    // Applied to files only; links and folders are created with the current time.
    int64_t ageSeconds;
    bool removed;
};

// A temporary goes when its name has the exact form, it is a regular file, and its writer is gone
// or it is older than the limit. The table varies one of these at a time. Most entries to be kept
// are old, so age alone cannot be what saves them.
TEST(StaleTempFilesTest, RemovesOnlyOursWhoseWriterIsGone) {
    TempDir dir;
    TempDir outside;
    const int64_t dead = deadPid();
    const int64_t self = ::getpid();
    // One minute past the limit, so the time the test takes cannot matter.
    constexpr int64_t kOld = orvo::kStaleTempFileSeconds + 60;
    // Process 1 stands for a running process other than the test. The id 4294967296 is 2 to the
    // power of 32, which would turn into 0 if it were cut to 32 bits.
    const std::vector<StaleCase> cases = {
        {"a dead writer's", ourTempName("bank.txt", dead), Kind::kFile, 0, true},
        {"a dead writer's, no name before the marker", ourTempName("", dead), Kind::kFile, 0, true},
        {"an old one of a running process", ourTempName("take.wav", self), Kind::kFile, kOld, true},
        {"a running writer's", ourTempName("bank.txt", self), Kind::kFile, 0, false},
        {"another running process's", ourTempName("song.mid", 1), Kind::kFile, 0, false},
        {"a link named like a dead writer's", ourTempName("link.txt", dead), Kind::kLink, kOld, false},
        {"a folder named like a dead writer's", ourTempName("folder", dead), Kind::kFolder, kOld, false},
        {"the user's file", "bank.txt", Kind::kFile, kOld, false},
        {"another program's temporary", "bank.txt.tmp-aB3xY9", Kind::kFile, kOld, false},
        {"five random characters", ourTempName("a", dead).substr(0, ourTempName("a", dead).size() - 1),
         Kind::kFile, kOld, false},
        {"something after the random part", ourTempName("a", dead) + ".wav", Kind::kFile, kOld, false},
        {"no process id", "a.orvo-tmp--aB3xY9", Kind::kFile, kOld, false},
        {"a process id with a leading zero", "a.orvo-tmp-0" + std::to_string(dead) + "-aB3xY9", Kind::kFile,
         kOld, false},
        {"a process id past 32 bits", "a.orvo-tmp-4294967296-aB3xY9", Kind::kFile, kOld, false},
        {"a letter in the process id", "a.orvo-tmp-12x4-aB3xY9", Kind::kFile, kOld, false},
        {"a different marker", "a.orvo_tmp-" + std::to_string(dead) + "-aB3xY9", Kind::kFile, kOld, false},
    };
    const std::string target = outside / "kept.txt";
    makeFile(target, "the link's target", kOld);
    for (const StaleCase& c : cases) {
        const std::string path = dir / c.name;
        switch (c.kind) {
            case Kind::kFile: makeFile(path, c.what, c.ageSeconds); break;
            case Kind::kLink: ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0); break;
            case Kind::kFolder: ASSERT_TRUE(fs::create_directory(path)); break;
        }
    }
    int32_t expectedRemoved = 0;
    for (const StaleCase& c : cases) expectedRemoved += c.removed ? 1 : 0;

    EXPECT_EQ(orvo::removeStaleTempFiles(dir.path()), expectedRemoved);
    for (const StaleCase& c : cases) {
        // symlink_status looks at the entry itself; plain exists on the path would follow the link
        // and report on its target.
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.name)), !c.removed) << c.what << ": " << c.name;
    }
    EXPECT_EQ(orvo::readWholeFile(target, 100), "the link's target");
    EXPECT_EQ(orvo::removeStaleTempFiles(dir / "no such folder"), 0);
}

TEST(StaleTempFilesTest, TheFirstSaveIntoAFolderRemovesStaleOnes) {
    TempDir dir;
    const std::string stale = dir / ourTempName("bank.txt", deadPid());
    // With an age of 0 only the dead writer can be the reason for the removal.
    makeFile(stale, "left by a killed save", 0);
    ASSERT_TRUE(orvo::writeFileAtomically(dir / "bank.txt", "new bank"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(orvo::readWholeFile(dir / "bank.txt", 100), "new bank");
    EXPECT_TRUE(ourTempFiles(dir.path()).empty());
}

// A save killed midway leaves a temporary named with its process id, which the sweep removes;
// the file it was replacing is whole, old or new.
TEST(StaleTempFilesTest, ASaveKilledMidwayLeavesATemporaryTheSweepRemoves) {
    TempDir dir;
    const std::string path = dir / "take.wav";
    const std::string before(1000, 'o');
    const std::string after(size_t{64} << 20, 'n');  // long enough to kill the writer while it writes
    ASSERT_TRUE(orvo::writeFileAtomically(path, before));

    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch starts after the first save, so the events read below come from the forked writers
    // alone.
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
    bool leftBehind = false;
    for (int attempt = 0; attempt < 5 && !leftBehind; ++attempt) {
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        // The child leaves through _exit, so it runs no destructors: the TempDir it inherited must
        // not delete the parent's folder.
        if (writer == 0) ::_exit(orvo::writeFileAtomically(path, after) ? 0 : 1);
        alignas(inotify_event) char events[4096];
        // Blocks until the writer has created its temporary, so the kill that follows lands while
        // the 64 MiB are being written, or soon after.
        const ssize_t n = ::read(watch, events, sizeof events);
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        // Checked only after the child has been killed and reaped, so a failure here leaves no
        // process behind.
        ASSERT_GT(n, 0);
        const auto* created = reinterpret_cast<const inotify_event*>(events);
        // The event carries the bare file name without the folder. The buffer has room for the
        // event and the longest name.
        const std::string name = created->name;
        EXPECT_EQ(orvo::tempFileWriter(name), writer) << name;
        EXPECT_TRUE(name.starts_with("take.wav")) << name;
        const auto text = orvo::readWholeFile(path, kMaxTestFileBytes);
        EXPECT_TRUE(text == before || text == after) << "the file is whole";
        // If the save finished before the signal came, the temporary is gone and the next attempt
        // tries again, up to five times.
        leftBehind = fs::exists(dir / name);
        if (leftBehind) {
            // The writer was reaped above, so its id no longer belongs to a running process and
            // the fresh temporary counts as stale.
            EXPECT_EQ(orvo::removeStaleTempFiles(dir.path()), 1);
            EXPECT_TRUE(ourTempFiles(dir.path()).empty());
        }
    }
    ::close(watch);
    EXPECT_TRUE(leftBehind) << "no kill caught the writer midway";
}

TEST(StaleTempFilesTest, TheLongestFileNameStillSaves) {
    TempDir dir;
    // NAME_MAX is the longest name a folder entry may have, so appending the marker, id and random
    // part to the whole name would make the open fail.
    const std::string name(NAME_MAX, 'a');  // the temporary's name is cut to fit
    EXPECT_TRUE(orvo::writeFileAtomically(dir / name, "saved"));
    EXPECT_EQ(orvo::readWholeFile(dir / name, 100), "saved");
    EXPECT_TRUE(ourTempFiles(dir.path()).empty());
}

}  // namespace
