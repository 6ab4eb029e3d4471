// Tests of the application folders from ORVO_HOME, XDG variables and user-dirs.dirs, and makeDirs.
#include "platform/base/Folders.h"

#include "support/PlatformTestSupport.h"

#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace orvo {
namespace {

class FoldersTest : public ::testing::Test {
protected:
    FoldersTest() {
        env_.set("HOME", home());
        // Cleared so that the settings of whoever runs the tests cannot reach the results; HOME
        // already points into the temporary folder.
        for (const char* name : {"ORVO_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_MUSIC_DIR"}) {
            env_.set(name, std::nullopt);
        }
    }

    std::string home() const { return tmp_ / "home"; }

    // Replaces "~" at the start of text with the test's home folder and "@" with its temp folder.
    std::string expand(const std::string& text) const {
        // "~/Music" becomes the home folder plus "/Music", while an absolute path such as "/srv/my
        // music/OrvoSynth" comes back as it is. Only the first character counts.
        if (text.starts_with('~')) return home() + text.substr(1);
        if (text.starts_with('@')) return tmp_.path() + text.substr(1);
        return text;
    }

    // configHome is the folder that holds user-dirs.dirs itself, not the application's folder
    // below it. It may exist already, since makeDirs accepts that.
    void writeUserDirs(const std::string& configHome, const std::string& content) {
        ASSERT_TRUE(makeDirs(configHome));
        std::ofstream(configHome + "/user-dirs.dirs") << content;
    }

    test::TempDir tmp_;
    test::ScopedEnv env_;
};

struct FolderCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;  // values go through expand()
    // Without a value no file is written, which differs from a file without a usable entry.
    std::optional<std::string> userDirs;                     // written to the effective config home
    // The three expected results, also passed through expand().
    std::string library;
    std::string documents;
    std::string config;
};

TEST_F(FoldersTest, FoldersFollowTheEnvironment) {
    // Each row starts from the cleared environment. The row with "@/conf/" also shows that a slash
    // at the end is not doubled: the result is "@/conf/orvosynth". In the row of ignored entries
    // the third line names XDG_MUSIC_DIRS, so a match on the beginning of the name alone would
    // wrongly give "/srv/x".
    const std::vector<FolderCase> cases = {
        {"defaults under the home folder", {}, std::nullopt,
         "~/.local/share/orvosynth", "~/Music/OrvoSynth", "~/.config/orvosynth"},
        {"XDG variables", {{"XDG_DATA_HOME", "@/data"}, {"XDG_CONFIG_HOME", "@/conf/"}, {"XDG_MUSIC_DIR", "@/tunes"}},
         std::nullopt, "@/data/orvosynth", "@/tunes/OrvoSynth", "@/conf/orvosynth"},
        {"ORVO_HOME puts everything in one folder",
         {{"ORVO_HOME", "@/orvo"}, {"XDG_DATA_HOME", "@/data"}, {"XDG_CONFIG_HOME", "@/conf"},
          {"XDG_MUSIC_DIR", "@/tunes"}},
         "XDG_MUSIC_DIR=\"/srv/music\"\n", "@/orvo/library", "@/orvo/documents", "@/orvo/config"},
        {"relative XDG paths are ignored", {{"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "conf"}, {"XDG_MUSIC_DIR", "m"}},
         std::nullopt, "~/.local/share/orvosynth", "~/Music/OrvoSynth", "~/.config/orvosynth"},
        {"user-dirs.dirs in the default config folder", {}, "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n",
         "~/.local/share/orvosynth", "~/Tunes/OrvoSynth", "~/.config/orvosynth"},
        {"user-dirs.dirs in XDG_CONFIG_HOME, among other lines", {{"XDG_CONFIG_HOME", "@/conf"}},
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "  XDG_MUSIC_DIR = \"/srv/my music\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n",
         "~/.local/share/orvosynth", "/srv/my music/OrvoSynth", "@/conf/orvosynth"},
        {"the music folder set to the home folder itself", {}, "XDG_MUSIC_DIR=\"$HOME/\"\n",
         "~/.local/share/orvosynth", "~/OrvoSynth", "~/.config/orvosynth"},
        {"the environment wins over user-dirs.dirs", {{"XDG_MUSIC_DIR", "@/tunes"}}, "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n",
         "~/.local/share/orvosynth", "@/tunes/OrvoSynth", "~/.config/orvosynth"},
        {"a relative or unquoted user-dirs entry is ignored", {},
         "XDG_MUSIC_DIR=\"Music\"\nXDG_MUSIC_DIR=$HOME/Tunes\nXDG_MUSIC_DIRS=\"/srv/x\"\n",
         "~/.local/share/orvosynth", "~/Music/OrvoSynth", "~/.config/orvosynth"},
        {"$HOME only counts as a whole word", {}, "XDG_MUSIC_DIR=\"$HOMEWORK/x\"\n",
         "~/.local/share/orvosynth", "~/Music/OrvoSynth", "~/.config/orvosynth"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop because each case expects its own variables only.
        test::ScopedEnv caseEnv;
        for (const auto& [name, value] : c.env) caseEnv.set(name, expand(value));
        if (c.userDirs) {
            const char* configHome = std::getenv("XDG_CONFIG_HOME");
            // Follows the rule under test, that a relative XDG path is ignored, so the file lands
            // where the lookup will search: "@/conf" is used, while an unset or relative value
            // leads to .config in the home folder.
            const bool usable = configHome != nullptr && configHome[0] == '/';
            writeUserDirs(usable ? configHome : home() + "/.config", *c.userDirs);
        }
        EXPECT_EQ(libraryDir(), expand(c.library));
        EXPECT_EQ(documentsDir(), expand(c.documents));
        EXPECT_EQ(configDir(), expand(c.config));
        std::error_code ignored;
        // Both places a case may have written to are emptied, or the next case would read this
        // one's entry. The error code keeps a failed removal from throwing.
        std::filesystem::remove(home() + "/.config/user-dirs.dirs", ignored);
        std::filesystem::remove(tmp_ / "conf/user-dirs.dirs", ignored);
    }
}

TEST_F(FoldersTest, PrivateAndLogFoldersAreInTheLibraryAndFollowOrvoHome) {
    env_.set("ORVO_HOME", tmp_ / "first");
    EXPECT_EQ(privateDir(), tmp_ / "first/library/OrvoPrivate");
    EXPECT_EQ(logDir(), tmp_ / "first/library/SoundLoomPrivate");
    // Changed within one process: a folder remembered from the first call would fail the next two
    // checks.
    env_.set("ORVO_HOME", tmp_ / "second");
    EXPECT_EQ(privateDir(), tmp_ / "second/library/OrvoPrivate");
    EXPECT_EQ(logDir(), tmp_ / "second/library/SoundLoomPrivate");
}

TEST_F(FoldersTest, MakeDirsCreatesMissingParentsWithMode0755) {
    // The mask decides the final mode: 0777 without the bits of 022 is 0755, while a caller's mask
    // of 077 would leave 0700. It belongs to the whole process, so the old one is put back right
    // after the call.
    const mode_t oldMask = ::umask(022);
    // The doubled slash and the one at the end must not count as folders with empty names.
    const std::string deep = tmp_ / "a/b//c/d/";
    EXPECT_TRUE(makeDirs(deep));
    ::umask(oldMask);
    for (const char* sub : {"a", "a/b", "a/b/c", "a/b/c/d"}) {
        struct stat st {};
        ASSERT_EQ(::stat((tmp_ / sub).c_str(), &st), 0) << sub;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << sub;
        EXPECT_EQ(st.st_mode & 0777, 0755u) << sub;
    }
    EXPECT_TRUE(makeDirs(deep)) << "an existing folder is fine";
}

TEST_F(FoldersTest, MakeDirsFailsWhereAFileIsInTheWay) {
    std::ofstream(tmp_ / "file") << "x";
    // The path exists, but existing is not enough: it has to be a folder.
    EXPECT_FALSE(makeDirs(tmp_ / "file"));
    // Here the file stands where a parent is needed, so nothing can be created below it.
    EXPECT_FALSE(makeDirs(tmp_ / "file/sub/deeper"));
    EXPECT_FALSE(makeDirs(""));
}

}  // namespace
}  // namespace orvo
