// A second start of the real orvosynth hands its arguments to the first instance, played here
// by a SingleInstance of the test on the same private folders: what arrives, in which order,
// what the second process answers, and how it fails when the first one cannot be reached.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/RunLoop.h"
#include "platform/base/SingleInstance.h"
#include "support/ChildProcess.h"
#include "support/PlatformTestSupport.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

constexpr const char* kApp = ORVO_APP_BINARY;

// A handler that takes every URL and keeps it in received.
SingleInstance::UrlHandler takeInto(std::vector<std::string>& received) {
    return [&received](const std::string& url) {
        received.push_back(url);
        return true;
    };
}

class Forwarding : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("ORVO_HOME", home_.path());
        socket_ = SingleInstance::defaultSocketPath().value_or("");
        ASSERT_FALSE(socket_.empty());
    }

    // Starts orvosynth with args (through sh when cwd is given) and runs the loop until it ends;
    // its wait status, and what it wrote to stderr in console.
    std::optional<int> runSecond(RunLoop& loop, const std::vector<std::string>& args, const std::string& cwd = {}) {
        const std::string consolePath = home_ / "console.txt";
        const int fd = ::open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        test::ChildProcess child;
        bool started = false;
        if (cwd.empty()) {
            started = child.start(kApp, args, {{fd, STDERR_FILENO}});
        } else {
            std::string script = "cd \"$1\" && shift && exec \"$@\"";
            std::vector<std::string> shArgs = {"-c", script, "sh", cwd, kApp};
            shArgs.insert(shArgs.end(), args.begin(), args.end());
            started = child.start("/bin/sh", shArgs, {{fd, STDERR_FILENO}});
        }
        ::close(fd);
        if (!started) return std::nullopt;
        const auto until = std::chrono::steady_clock::now() + 30s;
        TimerPtr tick = loop.scheduleTimer(0.005, true, [](Timer&) {});
        while (child.running() && std::chrono::steady_clock::now() < until) loop.runOnce(true);
        tick->invalidate();
        console = test::readText(consolePath);
        return child.waitForExit(0ms);
    }

    static bool exitedWith(const std::optional<int>& status, int code) {
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
    }

    test::TempDir home_;
    test::ScopedEnv env_;
    std::string socket_;
    std::string console;
};

TEST_F(Forwarding, EachUrlArrivesOnceInOrderAndTheSecondExitsZero) {
    RunLoop loop;
    std::vector<std::string> received;
    SingleInstance first(socket_);
    ASSERT_EQ(first.claim(loop, takeInto(received)), SingleInstance::ClaimResult::kOwner);
    const std::vector<std::string> urls = {"orvopro://x?name=A___patch=eJx+-", "orvopro-oa2://oauth?code=1&state=2",
                                           "/abs/Été 1.wav", "file:///abs/b%20c.orvopro"};
    const std::vector<std::string> args = {"--idiom", "phone", urls[0], urls[1], urls[2], urls[3]};
    EXPECT_TRUE(exitedWith(runSecond(loop, args), 0)) << console;
    EXPECT_EQ(received, urls);
}

TEST_F(Forwarding, ARelativePathNamesTheFileOfTheSecondsWorkingFolder) {
    const std::string folder = home_ / "elsewhere";
    std::filesystem::create_directories(folder + "/sub");
    std::ofstream(folder + "/sub/take.wav") << "RIFF";
    RunLoop loop;
    std::vector<std::string> received;
    SingleInstance first(socket_);
    ASSERT_EQ(first.claim(loop, takeInto(received)), SingleInstance::ClaimResult::kOwner);
    EXPECT_TRUE(exitedWith(runSecond(loop, {"sub/take.wav", "./sub/take.wav"}, folder), 0)) << console;
    ASSERT_EQ(received.size(), 2u);
    for (const std::string& path : received) {
        EXPECT_EQ(path.front(), '/') << path;
        EXPECT_TRUE(std::filesystem::equivalent(path, folder + "/sub/take.wav")) << path;
    }
}

TEST_F(Forwarding, ARefusedUrlEndsTheSecondWithOneAndAMessage) {
    RunLoop loop;
    SingleInstance first(socket_);
    ASSERT_EQ(first.claim(loop, [](const std::string& url) { return url != "http://x"; }),
              SingleInstance::ClaimResult::kOwner);
    EXPECT_TRUE(exitedWith(runSecond(loop, {"orvopro://audiocopy?x", "http://x"}), 1)) << console;
    EXPECT_NE(console.find("refused 1 of 2"), std::string::npos) << console;
}

// An instance that holds the lock and the socket but never answers: the second process gives
// up after its deadline with a message, and never starts as a second instance.
TEST_F(Forwarding, AnInstanceThatDoesNotAnswerEndsTheSecondWithAMessage) {
    const int lock = ::open((socket_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    RunLoop loop;
    EXPECT_TRUE(exitedWith(runSecond(loop, {"orvopro://audiocopy?x"}), 1)) << console;
    EXPECT_NE(console.find("did not answer within 5 s"), std::string::npos) << console;
    ::close(listener);
    ::close(lock);
}

TEST_F(Forwarding, ASocketPathLongerThanASocketAddressIsAClearError) {
    const std::string longHome = home_ / std::string(110, 'h');
    std::filesystem::create_directories(longHome);
    env_.set("ORVO_HOME", longHome);
    RunLoop loop;
    EXPECT_TRUE(exitedWith(runSecond(loop, {"orvopro://audiocopy?x"}), 1)) << console;
    EXPECT_NE(console.find("longer than a socket address takes"), std::string::npos) << console;
}

}  // namespace
}  // namespace orvo
