// The desktop's registration of the installed application: `cmake --install` to a private
// prefix, the entry checked by desktop-file-validate, the patch type by update-mime-database,
// and, under a private Xvfb with private XDG folders, links and a WAVE file opened through
// xdg-open and gio reaching the running instance. Skips where the tools are not installed.
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Base64Coding.h"
#include "platform/base/PercentEscape.h"
#include "support/ChildProcess.h"
#include "support/MediaTestFiles.h"
#include "support/PlatformTestSupport.h"
#include "support/XvfbServer.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kCmake = ORVO_CMAKE_COMMAND;
constexpr const char* kBuildDir = ORVO_BUILD_DIR;

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Runs a program to its end; whether it exited 0.
bool run(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env = {},
         std::chrono::milliseconds limit = 60s) {
    const std::string path = program.front() == '/' ? program : test::ChildProcess::findOnPath(program);
    if (path.empty()) return false;
    test::ChildProcess child;
    if (!child.start(path, args, {}, env)) return false;
    const std::optional<int> status = child.waitForExit(limit);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// A patch link of the installed factory bank's first program: the bank's header for one
// program, then that program's lines, compressed as links carry them. Empty when the bank
// cannot be read.
std::string factoryPatchLink(const std::string& bankPath, const std::string& name) {
    const std::string bank = test::readText(bankPath);
    const size_t first = bank.find("ProgramName\t");
    const size_t second = first == std::string::npos ? first : bank.find("ProgramName\t", first + 1);
    if (second == std::string::npos) return {};
    std::string header = bank.substr(0, first);
    const size_t count = header.find("NumPrograms\t");
    if (count == std::string::npos) return {};
    header.replace(count, header.find('\n', count) - count, "NumPrograms\t1");
    const std::optional<std::string> coding = compressStrToBase64(header + bank.substr(first, second - first));
    return coding ? "orvopro://x?name=" + name + "___patch=" + percentEscape(*coding) : std::string();
}

// The build installed once into a private prefix for the whole suite.
class Desktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = new test::TempDir;
        installed_ = run(kCmake, {"--install", kBuildDir, "--prefix", prefix_->path()}, {}, 120s);
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install failed"; }

    static std::string share() { return prefix_->path() + "/share"; }

    static test::TempDir* prefix_;
    static bool installed_;
};
test::TempDir* Desktop::prefix_ = nullptr;
bool Desktop::installed_ = false;

TEST_F(Desktop, InstallPutsTheBinaryResourcesIconAndAValidEntryUnderThePrefix) {
    EXPECT_TRUE(fs::exists(prefix_->path() + "/bin/orvosynth"));
    EXPECT_TRUE(fs::exists(share() + "/orvosynth/wave_0.bin"));
    EXPECT_TRUE(fs::exists(share() + "/icons/hicolor/128x128/apps/orvosynth.png"));
    EXPECT_TRUE(fs::exists(share() + "/icons/hicolor/256x256/apps/orvosynth.png"));
    const std::string entry = share() + "/applications/orvosynth.desktop";
    ASSERT_TRUE(fs::exists(entry));
    if (test::ChildProcess::findOnPath("desktop-file-validate").empty()) GTEST_SKIP() << "desktop-file-utils missing";
    EXPECT_TRUE(run("desktop-file-validate", {entry}));
}

TEST_F(Desktop, TheMimeDatabaseTypesPatchFiles) {
    if (test::ChildProcess::findOnPath("update-mime-database").empty()) GTEST_SKIP() << "shared-mime-info missing";
    ASSERT_TRUE(run("update-mime-database", {share() + "/mime"}));
    const std::string globs = test::readText(share() + "/mime/globs2");
    EXPECT_NE(globs.find(":application/x-orvopro:*.orvopro"), std::string::npos) << globs;
}

// The installed application started with private XDG folders; links opened by xdg-open (its
// generic mode, XDG_CURRENT_DESKTOP unset) and a WAVE file opened by gio reach it through a
// second start that hands them over and ends.
TEST_F(Desktop, LinksAndFilesOpenedByTheDesktopReachTheRunningInstance) {
    const std::string xvfb = test::ChildProcess::findOnPath("Xvfb");
    for (const char* tool : {"xdg-open", "xdg-mime", "gio", "update-mime-database"})
        if (test::ChildProcess::findOnPath(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer x;
    ASSERT_TRUE(x.start(xvfb));
    test::TempDir xdg;
    const std::string runtime = xdg / "runtime";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    fs::create_directories(xdg / "data");
    fs::create_directories(xdg / "config");
    const std::string home = xdg / "orvo";
    fs::create_directories(home);
    ASSERT_TRUE(run("update-mime-database", {share() + "/mime"}));

    test::ScopedEnv env;
    x.useForSdl(env);
    env.set("XDG_DATA_HOME", xdg / "data");
    env.set("XDG_CONFIG_HOME", xdg / "config");
    env.set("XDG_RUNTIME_DIR", runtime);
    env.set("XDG_DATA_DIRS", share() + ":/usr/share");
    env.set("XDG_CURRENT_DESKTOP", std::nullopt);
    env.set("DESKTOP_SESSION", std::nullopt);
    env.set("ORVO_HOME", home);
    env.set("ORVO_RESOURCES", std::nullopt);
    const char* path = std::getenv("PATH");
    env.set("PATH", prefix_->path() + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin"));
    for (const char* type : {"x-scheme-handler/orvopro", "x-scheme-handler/orvopro-oa2", "application/x-orvopro",
                             "audio/x-wav", "audio/vnd.wave"})
        ASSERT_TRUE(run("xdg-mime", {"default", "orvosynth.desktop", type})) << type;

    test::ChildProcess first;
    ASSERT_TRUE(first.start(prefix_->path() + "/bin/orvosynth", {"--audio", "null", "--idiom", "phone", "--hold", "0"}));
    const std::string logPath = home + "/library/SoundLoomPrivate/log.txt";
    const auto waitForLog = [&](const std::string& text, size_t count) {
        const auto until = std::chrono::steady_clock::now() + 90s;
        while (countOf(test::readText(logPath), text) < count && first.running() &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        return countOf(test::readText(logPath), text) >= count;
    };
    ASSERT_TRUE(waitForLog("OrvoSynthAppDelegate: start-up done", 1)) << test::readText(logPath);

    const std::string wave = xdg / "Opened Take.wav";
    test::writeSineWave(wave, 44100, 4410, 440.0);
    // xdg-utils 1.1.3 reads a scheme with a digit ("orvopro-oa2") as a file name in its generic
    // mode, so the sign-in return goes through gio, which also opens the WAVE file by its
    // shared-mime-info type. A handler that fails falls back to no browser ($BROWSER).
    const std::string patchLink = factoryPatchLink(share() + "/orvosynth/DefaultBank0", "Linked");
    ASSERT_FALSE(patchLink.empty());
    const std::vector<std::string> noBrowser = {"BROWSER=/bin/false"};
    EXPECT_TRUE(run("gio", {"open", "orvopro-oa2://oauth?code=SECRET&state=x"}, noBrowser));
    EXPECT_TRUE(waitForLog("openURL orvopro-oa2://oauth", 1));
    EXPECT_TRUE(run("xdg-open", {patchLink}, noBrowser));
    EXPECT_TRUE(waitForLog("openURL orvopro://x", 1));
    EXPECT_TRUE(run("gio", {"open", wave}, noBrowser));
    EXPECT_TRUE(waitForLog("openURL file://", 1));
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(home + "/documents/Opened Take.wav") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(fs::exists(home + "/documents/Opened Take.wav"));

    const std::string log = test::readText(logPath);
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
    EXPECT_EQ(countOf(log, "didFinishLaunchingWithOptions"), 1u) << "a second instance started";
    EXPECT_TRUE(first.running());
    first.signal(SIGTERM);
    EXPECT_TRUE(first.waitForExit(30s));
}

}  // namespace
}  // namespace orvo
