// Tests of the one running instance per user: claiming, stale sockets, forwarding from another
// process, hostile or broken clients, and two processes racing to claim.
#include "platform/base/SingleInstance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "support/PlatformTestSupport.h"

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
        path_ = folder_ + "/instance.sock";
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

// A handler that takes every URL and keeps it in received.
SingleInstance::UrlHandler takeInto(std::vector<std::string>& received) {
    return [&received](const std::string& url) {
        received.push_back(url);
        return true;
    };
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
    ASSERT_EQ(instance.claim(loop, takeInto(received)), SingleInstance::ClaimResult::kOwner);
    std::atomic<bool> done{false};
    std::atomic<bool> taken{false};
    std::thread client([&] {
        taken = SingleInstance::forward({"orvopro://after-stale"}, path_).allTaken();
        done = true;
    });
    EXPECT_TRUE(runUntil(loop, [&] { return done.load() && received.size() == 1; }));
    client.join();
    EXPECT_TRUE(taken.load());
    EXPECT_EQ(received, std::vector<std::string>{"orvopro://after-stale"});
}

TEST_F(SingleInstanceTest, ForwardWithoutOwnerFailsWithAReason) {
    const SingleInstance::ForwardResult r = SingleInstance::forward({"orvopro://nobody"}, path_, 300);
    EXPECT_FALSE(r.allTaken());
    EXPECT_NE(r.error.find("cannot reach"), std::string::npos) << r.error;
}

TEST_F(SingleInstanceTest, ForwardFromChildProcessReachesOwnerInOrderOnLoopThread) {
    const std::vector<std::string> urls = {
        "orvopro://bank/Warm Pads?token=secret",
        "/home/someone/Mes sons/Été à Köln.orvopro",
        "file:///tmp/%E2%99%AB/日本語 サウンド.wav",
        "orvopro-oa2://callback?code=1&state=2",
        std::string(SingleInstance::kMaxUrlBytes, 'x'),  // the longest taken
        "orvopro://refused-by-the-handler",
    };
    RunLoop loop;
    std::vector<std::string> received;
    bool onLoopThread = true;
    SingleInstance instance(path_);
    ASSERT_EQ(instance.claim(loop,
                             [&](const std::string& url) {
                                 onLoopThread = onLoopThread && loop.isMainThread();
                                 received.push_back(url);
                                 return url.find("refused") == std::string::npos;
                             }),
              SingleInstance::ClaimResult::kOwner);

    // The child's status tells what it learnt: taken * 10 + refused.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const SingleInstance::ForwardResult r = SingleInstance::forward(urls, path_);
        _exit(r.error.empty() ? static_cast<int>(r.taken * 10 + r.refused) : 255);
    }

    int status = -1;
    EXPECT_TRUE(runUntil(loop, [&] {
        if (status == -1 && ::waitpid(child, &status, WNOHANG) == 0) status = -1;
        return status != -1 && received.size() == urls.size();
    }));
    if (status == -1) ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>((urls.size() - 1) * 10 + 1));
    EXPECT_EQ(received, urls);
    EXPECT_TRUE(onLoopThread);
}

TEST_F(SingleInstanceTest, ForwardRefusesWhatTheOwnerWouldDrop) {
    for (const std::vector<std::string>& urls : {std::vector<std::string>{std::string(SingleInstance::kMaxUrlBytes + 1, 'x')},
                                                 std::vector<std::string>(SingleInstance::kMaxUrls + 1, "u"),
                                                 std::vector<std::string>{"orvopro://\xC3("}}) {
        const SingleInstance::ForwardResult r = SingleInstance::forward(urls, path_, 300);
        EXPECT_FALSE(r.allTaken());
        EXPECT_FALSE(r.error.empty());
    }
}

// An owner that takes the lock but never answers: the second process gives up at its deadline
// with a message, and never becomes an owner itself.
TEST_F(SingleInstanceTest, ASilentOwnerMakesForwardGiveUpAtItsDeadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const SingleInstance::ForwardResult r = SingleInstance::forward({"orvopro://x"}, path_, 300);
    EXPECT_EQ(r.taken + r.refused, 0u);
    EXPECT_NE(r.error.find("did not answer"), std::string::npos) << r.error;
    ::close(listener);
}

TEST_F(SingleInstanceTest, ASocketPathTooLongIsAClearErrorNeverCut) {
    const std::string longPath = folder_ + "/" + std::string(120, 'p') + "/instance.sock";
    RunLoop loop;
    SingleInstance instance(longPath);
    EXPECT_EQ(instance.claim(loop, nullptr), SingleInstance::ClaimResult::kError);
    EXPECT_NE(instance.error().find("longer than"), std::string::npos) << instance.error();
    const SingleInstance::ForwardResult r = SingleInstance::forward({"orvopro://x"}, longPath, 300);
    EXPECT_NE(r.error.find("longer than"), std::string::npos) << r.error;

    test::ScopedEnv env;
    const std::string longHome = folder_ + "/" + std::string(100, 'h');
    ASSERT_TRUE(std::filesystem::create_directory(longHome));
    env.set("ORVO_HOME", longHome);
    std::string why;
    EXPECT_FALSE(SingleInstance::defaultSocketPath(&why));
    EXPECT_NE(why.find("longer than"), std::string::npos) << why;
    SingleInstance byDefault;
    EXPECT_EQ(byDefault.claim(loop, nullptr), SingleInstance::ClaimResult::kError);
    EXPECT_FALSE(byDefault.error().empty());
}

// Bytes a broken or hostile client sends, and what the owner must do with them.
struct RawClientCase {
    const char* name;
    std::string bytes;
    bool closeWrite;                     // end the input (else the client stays silent and open)
    std::string answers;                 // the owner's answer bytes; empty: dropped unanswered
    std::vector<std::string> delivered;  // what reaches the handler
};

std::vector<RawClientCase> rawClientCases() {
    std::string tooMany;
    for (size_t i = 0; i <= SingleInstance::kMaxUrls; ++i) tooMany += record("u" + std::to_string(i));
    return {
        {"garbage", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", true, "", {}},
        {"too long record", record(std::string(SingleInstance::kMaxUrlBytes + 1, 'y')), true, "", {}},
        {"huge length, no body", record("", 0xffffffffu), false, "", {}},
        {"10 MB length, no body", record("", 10u << 20), false, "", {}},
        {"cut off inside a record", record("orvopro://whole") + record("orvopro://cut", 100), true, "", {}},
        {"cut off inside a length", std::string("\0\0", 2), true, "", {}},
        {"too many records", tooMany, true, "", {}},
        {"invalid UTF-8", record("orvopro://ok") + record("orvopro://\xC3("), true, "", {}},
        {"a NUL byte", record(std::string("orvopro://a\0b", 13)), true, "", {}},
        {"empty and control-character records refused", record("") + record("orvopro://a\nb") + record("orvopro://kept"),
         true, "NNK", {"orvopro://kept"}},
        {"connects and sends nothing", "", false, "", {}},
        {"sends nothing and ends", "", true, "", {}},
    };
}

TEST_F(SingleInstanceTest, BrokenClientsAreIgnoredAndTheNextOneGetsThrough) {
    for (const RawClientCase& c : rawClientCases()) {
        SCOPED_TRACE(c.name);
        RunLoop loop;
        std::vector<std::string> received;
        SingleInstance instance(path_);
        ASSERT_EQ(instance.claim(loop, takeInto(received)), SingleInstance::ClaimResult::kOwner);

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
            taken = SingleInstance::forward({"orvopro://good"}, path_).allTaken();
            done = true;
        });
        EXPECT_TRUE(runUntil(loop, [&] { return done.load(); }));
        good.join();
        EXPECT_TRUE(taken.load());

        // The broken client's connection ends, with the answer only when one was due.
        EXPECT_TRUE(runUntil(loop, [&] { return readable(raw); }));
        char answers[8] = {};
        const ssize_t n = ::recv(raw, answers, sizeof answers, MSG_DONTWAIT);
        EXPECT_EQ(std::string(answers, static_cast<size_t>(std::max<ssize_t>(n, 0))), c.answers);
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

TEST_F(SingleInstanceTest, DefaultPathIsAPrivateFolderOfOrvoHomeThenRuntimeDir) {
    test::ScopedEnv env;
    env.set("ORVO_HOME", folder_ + "/");
    EXPECT_EQ(SingleInstance::defaultSocketPath(), folder_ + "/orvosynth/instance.sock");
    struct stat info {};
    ASSERT_EQ(::lstat((folder_ + "/orvosynth").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    const std::string runtime = folder_ + "/run";
    ASSERT_TRUE(std::filesystem::create_directory(runtime));
    env.set("ORVO_HOME", std::nullopt);
    env.set("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(SingleInstance::defaultSocketPath(), runtime + "/orvosynth/instance.sock");

    // A folder others may enter, or a symlink in its place, is refused.
    ASSERT_EQ(::chmod((runtime + "/orvosynth").c_str(), 0755), 0);
    std::string why;
    EXPECT_FALSE(SingleInstance::defaultSocketPath(&why));
    EXPECT_NE(why.find("not a 0700 folder of ours"), std::string::npos) << why;
    std::filesystem::remove(runtime + "/orvosynth");
    std::filesystem::create_directory_symlink(folder_ + "/orvosynth", runtime + "/orvosynth");
    EXPECT_FALSE(SingleInstance::defaultSocketPath());
}

// A client that sends nothing is dropped at the read deadline while a timer of the main loop
// keeps its time: the owner never blocks the loop on a peer.
TEST_F(SingleInstanceTest, ASilentClientIsDroppedWhileTheLoopKeepsTime) {
    RunLoop loop;
    SingleInstance instance(path_);
    ASSERT_EQ(instance.claim(loop, [](const std::string&) { return true; }), SingleInstance::ClaimResult::kOwner);
    const int raw = connectRaw(path_);
    ASSERT_GE(raw, 0);
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    std::chrono::steady_clock::duration longestGap{};
    TimerPtr tick = loop.scheduleTimer(0.01, true, [&](Timer&) {
        const auto now = std::chrono::steady_clock::now();
        longestGap = std::max(longestGap, now - last);
        last = now;
    });
    EXPECT_TRUE(runUntil(loop, [&] { return readable(raw); }, 10s));
    const auto waited = std::chrono::steady_clock::now() - start;
    tick->invalidate();
    char byte = 0;
    EXPECT_EQ(::recv(raw, &byte, 1, MSG_DONTWAIT), 0) << "dropped without an answer";
    ::close(raw);
    EXPECT_GE(waited, std::chrono::milliseconds(static_cast<int>(SingleInstance::kConnectionTimeout * 1000) - 50));
    EXPECT_LT(longestGap, 500ms) << "the loop stalled while the client was silent";
}

// Another user (root's child dropped to nobody) can neither reach the socket nor hand it URLs.
TEST_F(SingleInstanceTest, AnotherUserCannotHandOverUrls) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a child as nobody";
    // Let others into the folder, so the socket itself and the peer check are what refuse.
    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
    RunLoop loop;
    std::vector<std::string> received;
    SingleInstance instance(path_);
    ASSERT_EQ(instance.claim(loop, takeInto(received)), SingleInstance::ClaimResult::kOwner);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
        const SingleInstance::ForwardResult r = SingleInstance::forward({"orvopro://from-nobody"}, path_, 1000);
        _exit(r.taken > 0 ? 1 : 0);
    }
    int status = -1;
    bool reaped = false;
    EXPECT_TRUE(runUntil(loop, [&] { return reaped = reaped || ::waitpid(child, &status, WNOHANG) == child; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace orvo
