// Tests of URL opening: which URLs are handed on, and that the opener gets the URL as one
// argument without a shell.
#include "platform/base/OpenUrl.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "support/PlatformTestSupport.h"
#include "platform/base/FileUtil.h"

namespace orvo {
namespace {

// Checks which URLs isOpenableUrl lets through, and that openUrl hands an accepted one unchanged
// to the program it is given. The case table covers schemes, letter case, leading dashes, spaces
// and control bytes. The opener test puts a shell script in the opener's place, which writes its
// argument count and first argument to a file, and the test polls for that file.
TEST(OpenUrl, OnlyWebMailAndFileUrlsWithoutControlsOrSpaces) {
    struct Case {
        const char* url;
        bool openable;
    };
    const Case cases[] = {
        {"https://example.org/page?a=1&b=2", true},
        {"HTTP://EXAMPLE.ORG", true},
        {"mailto:support@example.org", true},
        {"file:///home/user/Music/OrvoSynth/take.wav", true},
        {"https:", false},
        {"ftp://example.org/", false},
        {"javascript:alert(1)", false},
        {"orvopro://name=x", false},
        {"-https://example.org", false},
        {"--help", false},
        {"example.org", false},
        {"", false},
        {"https://example.org/a b", false},
        {"https://example.org/\nrm", false},
        {"https://example.org/\x7f", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isOpenableUrl(c.url), c.openable) << c.url;
    // The prefix makes this URL 8 bytes longer than kMaxUrlBytes, so it is refused for its length
    // alone.
    EXPECT_FALSE(isOpenableUrl("https://" + std::string(kMaxUrlBytes, 'a')));
    // The scheme comes back in lower case; text without a colon, or starting with a digit, has
    // none.
    EXPECT_EQ(urlScheme("MailTo:x"), "mailto");
    EXPECT_EQ(urlScheme("no scheme"), "");
    EXPECT_EQ(urlScheme("1http:x"), "");
}

TEST(OpenUrl, TheOpenerGetsTheUrlAsItsOnlyArgument) {
    test::TempDir dir;
    const std::string script = dir / "fake-xdg-open";
    const std::string out = dir / "args.txt";
    {
        std::ofstream s(script);
        // The script writes under a .tmp name and then renames the file, so the polling loop below
        // cannot read it half written.
        s << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$ORVO_TEST_URL_OUT.tmp\"\nmv \"$ORVO_TEST_URL_OUT.tmp\" \"$ORVO_TEST_URL_OUT\"\n";
    }
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    test::ScopedEnv env;
    env.set("ORVO_TEST_URL_OUT", out);
    // A shell would run the command substitution and split at the semicolon.
    const std::string url = "https://example.org/$(touch${IFS}" + dir.path() + "/pwned);x=1&y='2'";
    ASSERT_TRUE(openUrl(url, script.c_str()));
    std::optional<std::string> args;
    for (int i = 0; i < 500 && !args; ++i) {  // the child runs on its own: up to 5 s
        args = readWholeFile(out, 1 << 16);
        if (!args) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(args.has_value()) << "the opener did not run";
    // A count of 1 and then the URL as it was: nothing was split off or expanded.
    EXPECT_EQ(*args, "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(OpenUrl, RefusedUrlsAndMissingOpenersReportFailure) {
    EXPECT_FALSE(openUrl("ftp://example.org", "/bin/true"));
    // A program that cannot be started must be reported to the caller, though it would run in a
    // child.
    EXPECT_FALSE(openUrl("https://example.org", "/nonexistent/opener"));
    EXPECT_FALSE(openUrl("https://example.org", nullptr));
}


}  // namespace
}  // namespace orvo
