// Tests of listing a folder's regular files.
#include "platform/base/DirListing.h"

#include "platform/base/FileUtil.h"
#include "support/PlatformTestSupport.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using orvo::test::TempDir;
using namespace std::chrono_literals;

// Sets the access and modification times alike. The flags of 0 make a link pass the dates on to
// its target. A failed assertion here leaves this helper only, and the calling test runs on.
void setModified(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Puts one entry of each kind into the folder: a file, a subfolder with a file inside, a pipe, a
// socket, a save's temporary, and links to a file, a folder, a pipe and nothing. The names that
// end in .orvopro show that the kind of entry decides, not the extension.
TEST(DirListingTest, ListsRegularFilesAndLinksToThemOnly) {
    TempDir dir;
    TempDir outside;
    std::ofstream(dir / "a.orvopro") << "12345";
    setModified(dir / "a.orvopro", 1'700'000'000);
    ASSERT_EQ(::mkdir((dir / "d.orvopro").c_str(), 0755), 0);
    std::ofstream(dir / "d.orvopro/inner.orvopro") << "inner";
    ASSERT_EQ(::mkfifo((dir / "pipe.orvopro").c_str(), 0644), 0);  // would block an open: never opened
    std::ofstream(outside / "target.orvopro") << "target text";
    setModified(outside / "target.orvopro", 1'600'000'000);
    ASSERT_EQ(::symlink((outside / "target.orvopro").c_str(), (dir / "link.orvopro").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "folderlink").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "missing").c_str(), (dir / "dangling.orvopro").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "pipe.orvopro").c_str(), (dir / "pipelink").c_str()), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = dir / "s";
    // The path must be shorter than sun_path: the copy below writes no terminator and relies on
    // the zeros that addr was initialized with.
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
    // Binding creates the socket's entry in the folder. It stays there after the descriptor is
    // closed.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    std::ofstream(dir / ("b.orvopro" + std::string(orvo::kTempFileMarker) + std::to_string(::getpid()) + "-aB3xY9"))
        << "a save in progress";

    // Keyed by name, so the checks do not depend on the order in which the folder is read.
    std::map<std::string, orvo::FileEntry> listed;
    for (const orvo::FileEntry& e : orvo::listRegularFiles(dir.path())) listed.emplace(e.name, e);
    ::close(sock);

    ASSERT_EQ(listed.size(), 2u);
    ASSERT_TRUE(listed.count("a.orvopro"));
    EXPECT_EQ(listed["a.orvopro"].size, 5);
    EXPECT_EQ(listed["a.orvopro"].modified, std::chrono::system_clock::from_time_t(1'700'000'000));
    ASSERT_TRUE(listed.count("link.orvopro"));  // the target's size and date
    // "target text" has 11 bytes. The link's own size would be the length of the path it holds.
    EXPECT_EQ(listed["link.orvopro"].size, 11);
    EXPECT_EQ(listed["link.orvopro"].modified, std::chrono::system_clock::from_time_t(1'600'000'000));
}

TEST(DirListingTest, KeepsSubSecondDates) {
    TempDir dir;
    std::ofstream(dir / "f") << "x";
    // 250'000'000 ns are the 250 ms expected below; a date cut to whole seconds would fail.
    const timespec times[2] = {{1'700'000'000, 250'000'000}, {1'700'000'000, 250'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
    const std::vector<orvo::FileEntry> listed = orvo::listRegularFiles(dir.path());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].modified, std::chrono::system_clock::from_time_t(1'700'000'000) + 250ms);
}

TEST(DirListingTest, AFolderThatCannotBeReadListsNothing) {
    TempDir dir;
    std::ofstream(dir / "file") << "x";
    EXPECT_TRUE(orvo::listRegularFiles(dir / "missing").empty());
    EXPECT_TRUE(orvo::listRegularFiles(dir / "file").empty());  // a file is no folder
    // A slash at the end of the folder's path is accepted and does not change the result.
    EXPECT_EQ(orvo::listRegularFiles(dir.path() + "/").size(), 1u);
}

}  // namespace
