// Tests of the one running instance per user: claiming, stale sockets, forwarding from another
// process, hostile or broken clients, and two processes racing to claim.
#include "platform/base/SingleInstance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/RunLoop.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

// A fresh folder under /tmp (short, for sun_path), removed with the test.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvo-si-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        path_ = folder_ + "/orvosynth.sock";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Runs loop passes until done() or the deadline; a ticking timer keeps the wait bounded.
    bool runUntil(RunLoop& loop, const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        TimerPtr tick = loop.scheduleTimer(0.01, true, [](Timer&) {});
        while (!done() && std::chrono::steady_clock::now() < deadline) loop.runOnce(true);
        tick->invalidate();
        return done();
    }

    std::string folder_;
    std::string path_;
};

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A raw client socket connected to path, or -1.
int connectRaw(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string record(const std::string& bytes, uint32_t length) {
    std::string out;
    out += static_cast<char>(length >> 24);
    out += static_cast<char>(length >> 16);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length);
    return out + bytes;
}
std::string record(const std::string& bytes) { return record(bytes, static_cast<uint32_t>(bytes.size())); }

// Whether fd has input or end of input now.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

TEST_F(SingleInstanceTest, ClaimInFreshFolderOwnsUntilRelease) {
    RunLoop loop;
    SingleInstance instance(path_);
    EXPECT_EQ(instance.claim(loop, nullptr), SingleInstance::ClaimResult::kOwner);
    EXPECT_TRUE(instance.isOwner());
    struct stat info {};
    ASSERT_EQ(::lstat(path_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(instance.claim(loop, nullptr), SingleInstance::ClaimResult::kOwner);  // again: still ours
    instance.release();
    EXPECT_FALSE(instance.isOwner());
    EXPECT_FALSE(exists(path_));
    EXPECT_EQ(loop.watchCount(), 0u);
}

TEST_F(SingleInstanceTest, DestructionUnlinksTheSocket) {
    RunLoop loop;
    {
        SingleInstance instance(path_);
        ASSERT_EQ(instance.claim(loop, nullptr), SingleInstance::ClaimResult::kOwner);
    }
    EXPECT_FALSE(exists(path_));
    EXPECT_EQ(loop.watchCount(), 0u);
}

TEST_F(SingleInstanceTest, SecondClaimFailsWhileFirstHolds) {
    RunLoop loop;
    SingleInstance first(path_);
    SingleInstance second(path_);
    ASSERT_EQ(first.claim(loop, nullptr), SingleInstance::ClaimResult::kOwner);
    EXPECT_EQ(second.claim(loop, nullptr), SingleInstance::ClaimResult::kOtherRunning);
    EXPECT_FALSE(second.isOwner());
    EXPECT_TRUE(exists(path_));  // the loser leaves the owner's socket alone
    first.release();
    EXPECT_EQ(second.claim(loop, nullptr), SingleInstance::ClaimResult::kOwner);
}

TEST_F(SingleInstanceTest, StaleSocketIsTakenOver) {
    // A socket file nobody listens on, as a crashed owner leaves it.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(exists(path_));

    RunLoop loop;
    std::vector<std::string> received;
    SingleInstance instance(path_);
    ASSERT_EQ(instance.claim(loop, [&](const std::string& url) { received.push_back(url); }),
              SingleInstance::ClaimResult::kOwner);
    std::atomic<bool> done{false};
    std::atomic<bool> taken{false};
    std::thread client([&] {
        taken = SingleInstance::forward({"orvopro://after-stale"}, path_);
        done = true;
    });
    EXPECT_TRUE(runUntil(loop, [&] { return done.load() && received.size() == 1; }));
    client.join();
    EXPECT_TRUE(taken.load());
    EXPECT_EQ(received, std::vector<std::string>{"orvopro://after-stale"});
}

TEST_F(SingleInstanceTest, ForwardWithoutOwnerFails) {
    EXPECT_FALSE(SingleInstance::forward({"orvopro://nobody"}, path_, 500));
}

TEST_F(SingleInstanceTest, ForwardFromChildProcessReachesOwnerInOrderOnLoopThread) {
    const std::vector<std::string> urls = {
        "orvopro://bank/Warm Pads?token=secret",
        "/home/someone/Mes sons/Été à Köln.orvopro",
        "file:///tmp/%E2%99%AB/日本語 サウンド.wav",
        "orvopro-oa2://callback?code=1&state=2",
        std::string(SingleInstance::kMaxUrlBytes, 'x'),  // the longest taken
    };
    RunLoop loop;
    std::vector<std::string> received;
    bool onLoopThread = true;
    SingleInstance instance(path_);
    ASSERT_EQ(instance.claim(loop,
                             [&](const std::string& url) {
                                 onLoopThread = onLoopThread && loop.isMainThread();
                                 received.push_back(url);
                             }),
              SingleInstance::ClaimResult::kOwner);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(SingleInstance::forward(urls, path_) ? 0 : 1);

    int status = -1;
    EXPECT_TRUE(runUntil(loop, [&] {
        if (status == -1 && ::waitpid(child, &status, WNOHANG) == 0) status = -1;
        return status != -1 && received.size() == urls.size();
    }));
    if (status == -1) ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(received, urls);
    EXPECT_TRUE(onLoopThread);
}

TEST_F(SingleInstanceTest, ForwardRefusesWhatTheOwnerWouldDrop) {
    EXPECT_FALSE(SingleInstance::forward({std::string(SingleInstance::kMaxUrlBytes + 1, 'x')}, path_, 500));
    EXPECT_FALSE(SingleInstance::forward(std::vector<std::string>(SingleInstance::kMaxUrls + 1, "u"), path_, 500));
}

// Bytes a broken or hostile client sends, and what the owner must do with them.
struct RawClientCase {
    const char* name;
    std::string bytes;
    bool closeWrite;                     // end the input (else the client stays silent and open)
    bool expectAck;                      // the owner answers
    std::vector<std::string> delivered;  // what reaches the handler
};

std::vector<RawClientCase> rawClientCases() {
    std::string tooMany;
    for (size_t i = 0; i <= SingleInstance::kMaxUrls; ++i) tooMany += record("u" + std::to_string(i));
    return {
        {"garbage", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", true, false, {}},
        {"too long record", record(std::string(SingleInstance::kMaxUrlBytes + 1, 'y')), true, false, {}},
        {"huge length, no body", record("", 0xffffffffu), false, false, {}},
        {"cut off inside a record", record("orvopro://whole") + record("orvopro://cut", 100), true, false, {}},
        {"cut off inside a length", std::string("\0\0", 2), true, false, {}},
        {"too many records", tooMany, true, false, {}},
        {"empty and NUL records skipped", record("") + record(std::string("a\0b", 3)) + record("orvopro://kept"),
         true, true, {"orvopro://kept"}},
        {"connects and sends nothing", "", false, false, {}},
        {"sends nothing and ends", "", true, true, {}},
    };
}

TEST_F(SingleInstanceTest, BrokenClientsAreIgnoredAndTheNextOneGetsThrough) {
    for (const RawClientCase& c : rawClientCases()) {
        SCOPED_TRACE(c.name);
        RunLoop loop;
        std::vector<std::string> received;
        SingleInstance instance(path_);
        ASSERT_EQ(instance.claim(loop, [&](const std::string& url) { received.push_back(url); }),
                  SingleInstance::ClaimResult::kOwner);

        const int raw = connectRaw(path_);
        ASSERT_GE(raw, 0);
        // Sent from a thread: a large message does not fit the socket buffer before the loop reads.
        std::thread sender([&] {
            size_t sent = 0;
            while (sent < c.bytes.size()) {
                const ssize_t n = ::send(raw, c.bytes.data() + sent, c.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;  // the owner dropped us
                sent += static_cast<size_t>(n);
            }
            if (c.closeWrite) ::shutdown(raw, SHUT_WR);
        });
        if (c.closeWrite || !c.bytes.empty()) {
            // The owner answers or drops the connection: either way it becomes readable.
            EXPECT_TRUE(runUntil(loop, [&] { return readable(raw); }));
        }
        sender.join();

        // The next good client gets through, also while a silent one stays connected.
        std::atomic<bool> done{false};
        std::atomic<bool> taken{false};
        std::thread good([&] {
            taken = SingleInstance::forward({"orvopro://good"}, path_);
            done = true;
        });
        EXPECT_TRUE(runUntil(loop, [&] { return done.load(); }));
        good.join();
        EXPECT_TRUE(taken.load());

        // The broken client's connection ends, with the answer only when one was due.
        EXPECT_TRUE(runUntil(loop, [&] { return readable(raw); }));
        char answer = 0;
        const ssize_t n = ::recv(raw, &answer, 1, MSG_DONTWAIT);
        if (c.expectAck) {
            EXPECT_EQ(n, 1);
            EXPECT_EQ(answer, static_cast<char>(SingleInstance::kAck));
        } else {
            EXPECT_LE(n, 0);
        }
        ::close(raw);

        std::vector<std::string> expected = c.delivered;
        expected.push_back("orvopro://good");
        EXPECT_EQ(received, expected);
    }
}

// Each child claims when told to, reports whether it owns, and holds until told to finish.
pid_t startClaimingChild(const std::string& path, const int (&go)[2], const int (&result)[2], const int (&finish)[2]) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    // Only the parent may hold the write end of finish, or the read below never ends.
    ::close(go[1]);
    ::close(result[0]);
    ::close(finish[1]);
    const int goFd = go[0], resultFd = result[1], finishFd = finish[0];
    char byte = 0;
    if (::read(goFd, &byte, 1) != 1) _exit(2);
    RunLoop loop;
    SingleInstance instance(path);
    const char claimed = instance.claim(loop, nullptr) == SingleInstance::ClaimResult::kOwner ? 'O' : 'N';
    if (::write(resultFd, &claimed, 1) != 1) _exit(2);
    while (::read(finishFd, &byte, 1) > 0) {
    }
    instance.release();
    _exit(0);
}

TEST_F(SingleInstanceTest, RacingClaimsOfTwoProcessesGiveOneOwner) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        int go[2], result[2], finish[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(result), 0);
        ASSERT_EQ(::pipe(finish), 0);
        pid_t children[2];
        for (pid_t& child : children) {
            child = startClaimingChild(path_, go, result, finish);
            ASSERT_GE(child, 0);
        }
        ::close(go[0]);
        ::close(result[1]);
        ::close(finish[0]);
        const char start[2] = {'g', 'g'};
        ASSERT_EQ(::write(go[1], start, 2), 2);  // both start at once
        char answers[2] = {};
        size_t got = 0;
        while (got < 2) {
            const ssize_t n = ::read(result[0], answers + got, 2 - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ::close(finish[1]);  // let both finish
        for (pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        ::close(go[1]);
        ::close(result[0]);
        ASSERT_EQ(got, 2u);
        EXPECT_EQ((answers[0] == 'O') + (answers[1] == 'O'), 1) << answers[0] << answers[1];
        EXPECT_FALSE(exists(path_));
    }
}

TEST_F(SingleInstanceTest, DefaultPathFollowsOrvoHomeThenRuntimeDir) {
    const char* oldHome = std::getenv("ORVO_HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = oldRuntime ? oldRuntime : "";

    ::setenv("ORVO_HOME", (folder_ + "/").c_str(), 1);
    EXPECT_EQ(SingleInstance::defaultSocketPath(), folder_ + "/orvosynth.sock");
    ::unsetenv("ORVO_HOME");
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    EXPECT_EQ(SingleInstance::defaultSocketPath(), folder_ + "/orvosynth.sock");

    if (oldHome) ::setenv("ORVO_HOME", savedHome.c_str(), 1);
    if (oldRuntime) ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace orvo
