// Tests of private temporary folders: made 0700 under the operations' place, removed with
// their contents, kept on release, moved without removing twice.
#include "platform/base/Folders.h"
#include "platform/base/TempFolder.h"

#include "support/PlatformTestSupport.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using orvo::TempFolder;
using orvo::test::ScopedEnv;
using orvo::test::TempDir;

TEST(TempFolderTest, AnOperationsFolderIsPrivateAndRemovedWithItsContents) {
    TempDir home;
    ScopedEnv env;
    env.set("ORVO_HOME", home.path());
    std::string path;
    {
        TempFolder folder = TempFolder::forOperation("paste-");
        ASSERT_TRUE(folder.isValid()) << folder.error();
        path = folder.path();
        EXPECT_EQ(fs::path(path).parent_path(), home.path() + "/tmp");
        EXPECT_TRUE(fs::path(path).filename().string().starts_with("paste-"));
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        fs::create_directory(folder / "sub");
        std::ofstream(folder / "sub/file") << "x";
        TempFolder second = TempFolder::forOperation("paste-");
        EXPECT_NE(second.path(), path) << "each operation has its own";
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(TempFolderTest, MovedReleasedAndFailedFolders) {
    TempDir dir;
    TempFolder a = TempFolder::create(dir.path(), "a-");
    const std::string path = a.path();
    TempFolder b = std::move(a);
    EXPECT_FALSE(a.isValid());
    EXPECT_EQ(b.path(), path);
    b = TempFolder();  // the assignment removes the folder b held
    EXPECT_FALSE(fs::exists(path));

    TempFolder kept = TempFolder::create(dir.path());
    const std::string keptPath = kept.release();
    EXPECT_FALSE(kept.isValid());
    kept.remove();
    EXPECT_TRUE(fs::is_directory(keptPath));

    EXPECT_FALSE(TempFolder::create(dir.path(), "a/b").isValid());
    std::ofstream(dir / "file") << "x";
    TempFolder underFile = TempFolder::create(dir / "file");
    EXPECT_FALSE(underFile.isValid());
    EXPECT_NE(underFile.error(), 0);
}

}  // namespace
