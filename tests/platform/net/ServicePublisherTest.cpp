// Tests of the Avahi publisher: without a daemon one log line and nothing else; with one (only
// where it runs) the service is established, renamed on a collision and withdrawn.
#include "platform/net/ServicePublisher.h"

#include "platform/base/Folders.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/RunLoop.h"
#include "support/PlatformTestSupport.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Runs an Avahi publisher on a RunLoop and looks at the name it reports as established. The
// presence of the daemon's socket decides which of the two tests runs; the other one is skipped.
// Results arrive while the loop turns, so the tests turn it by hand, for a fixed number of rounds
// or until a name appears.
bool avahiDaemonRuns() {
    struct stat info = {};
    return ::stat("/run/avahi-daemon/socket", &info) == 0 || ::stat("/var/run/avahi-daemon/socket", &info) == 0;
}

template <typename Done>
bool runUntil(orvo::RunLoop& loop, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        // The deadline is looked at only after done() said no, so a condition that already holds
        // succeeds without a turn.
        if (std::chrono::steady_clock::now() > deadline) return false;
        loop.runOnce(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(ServicePublisherTest, WithoutADaemonOneLogLineAndNothingPublished) {
    if (avahiDaemonRuns()) GTEST_SKIP() << "an Avahi daemon runs here";
    orvo::test::TempDir home;
    orvo::test::ScopedEnv env;
    // Set before the log is reset and the publisher made, so that logDir() below leads into the
    // temporary folder.
    env.set("ORVO_HOME", home.path());
    OrvoLogResetForTests();
    orvo::RunLoop loop;
    {
        auto publisher = orvo::makeAvahiPublisher(loop);
        publisher->publish("OrvoSynthWeb", "_http._tcp", 8080);
        for (int i = 0; i < 20; ++i) loop.runOnce(false);
        EXPECT_EQ(publisher->establishedName(), "");
        publisher->withdraw();
        publisher->withdraw();  // twice changes nothing
    }
    loop.runOnce(false);  // work posted for a freed publisher runs to nothing
    // Flushed before reading, or the line might not be in the file yet.
    OrvoLogFlush();
    const std::string log = orvo::test::readText(orvo::logDir() + "/log.txt");
    size_t lines = 0;
    // Counts each occurrence of the phrase, going on one character after the last hit.
    for (size_t at = log.find("Service publishing"); at != std::string::npos; at = log.find("Service publishing", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << log;
    OrvoLogResetForTests();
}

TEST(ServicePublisherTest, ADaemonEstablishesRenamesAndWithdraws) {
    if (!avahiDaemonRuns()) GTEST_SKIP() << "no Avahi daemon runs here";
    orvo::RunLoop loop;
    auto first = orvo::makeAvahiPublisher(loop);
    auto second = orvo::makeAvahiPublisher(loop);
    first->publish("OrvoSynthWebTest", "_http._tcp", 18080);
    ASSERT_TRUE(runUntil(loop, [&] { return !first->establishedName().empty(); }));
    EXPECT_EQ(first->establishedName(), "OrvoSynthWebTest");
    // The same name and type as the first publisher, on another port, which makes the collision.
    second->publish("OrvoSynthWebTest", "_http._tcp", 18081);
    ASSERT_TRUE(runUntil(loop, [&] { return !second->establishedName().empty(); }));
    EXPECT_NE(second->establishedName(), "OrvoSynthWebTest");
    first->withdraw();
    EXPECT_EQ(first->establishedName(), "");
}

}  // namespace
