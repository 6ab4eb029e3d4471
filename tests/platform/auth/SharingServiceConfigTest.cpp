// The sharing service's configuration file: keys, URLs, where it is found.
#include "platform/auth/SharingServiceConfig.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/PlatformTestSupport.h"
#include "platform/base/FileUtil.h"

namespace orvo {
namespace {

// Covers the layouts the parser has to accept: a comment, a blank line, "=" with and without
// spaces, a CRLF ending and spaces around a line. It ends with a line break so that the tests can
// append further lines.
constexpr const char* kGood =
    "# comment\n"
    "\n"
    "api_base = https://api.service.test\n"
    "authorize_url=https://service.test/connect\r\n"
    "  token_url = http://127.0.0.1:8123/oauth2/token  \n"
    "client_id = abc\n";

TEST(SharingServiceConfig, ReadsTheKeys) {
    std::string error;
    const auto config = parseSharingServiceConfig(kGood, error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->apiBase, "https://api.service.test");
    EXPECT_EQ(config->authorizeUrl, "https://service.test/connect");
    EXPECT_EQ(config->tokenUrl, "http://127.0.0.1:8123/oauth2/token");
    EXPECT_EQ(config->clientId, "abc");
    EXPECT_EQ(config->clientSecret, "");
    // The text has no key for the callback, so this value comes from the configuration's own
    // default.
    EXPECT_EQ(config->callbackUrl, "orvopro-oa2://oauth");

    const auto withSecret = parseSharingServiceConfig(std::string(kGood) + "client_secret = xyz\n", error);
    ASSERT_TRUE(withSecret) << error;
    EXPECT_EQ(withSecret->clientSecret, "xyz");
}

TEST(SharingServiceConfig, RefusesBadFilesWithoutShowingValues) {
    const std::string good = kGood;
    // The rows cover, in order: an empty file, a key given twice (even with the same value), an
    // unknown key, a line without "=", a value with a space, plain http to a host that is not
    // loopback, a query in the sign-in URL, a scheme other than http and https, and a missing
    // client id.
    const std::string cases[] = {
        "",
        good + "client_secret = very-secret\nclient_secret = very-secret\n",
        good + "clientsecret = very-secret\n",
        good + "very-secret\n",
        good + "client_secret = very secret\n",
        "api_base = http://api.service.test\nauthorize_url = https://a.test/c\ntoken_url = https://a.test/t\nclient_id = x\n",
        "api_base = https://a.test\nauthorize_url = https://a.test/c?very-secret=1\ntoken_url = https://a.test/t\nclient_id = x\n",
        "api_base = https://a.test\nauthorize_url = ftp://a.test/c\ntoken_url = https://a.test/t\nclient_id = x\n",
        "api_base = https://a.test\nauthorize_url = https://a.test/c\ntoken_url = https://a.test/t\n",
    };
    for (const std::string& text : cases) {
        std::string error;
        EXPECT_FALSE(parseSharingServiceConfig(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        // The parser may name what is wrong but not quote it, since the line at fault can be the
        // one that holds the secret.
        EXPECT_EQ(error.find("very-secret"), std::string::npos) << error;
    }
}

TEST(SharingServiceConfig, ServiceUrls) {
    // Plain http passes for loopback hosts alone, and the host is compared as a whole:
    // 127.0.0.1.evil.test begins like a loopback address but is another host. An empty host, a
    // user name, a fragment or a space refuses an https URL too.
    const std::pair<const char*, bool> cases[] = {
        {"https://api.service.test", true},     {"https://api.service.test/v1", true},
        {"http://localhost:99/t", true},        {"http://[::1]:99/t", true},
        {"http://127.0.0.1.evil.test/t", false}, {"http://localhost.evil.test", false},
        {"https://", false},                    {"https://user@host.test", false},
        {"https://host.test/#x", false},        {"https://host test", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(isAcceptableServiceUrl(url), ok) << url;
}

TEST(SharingServiceConfig, FoundInTheSettingsFolder) {
    test::TempDir home;
    test::ScopedEnv env;
    // Has to be set before the paths are asked for, because the expected first path lies below
    // this folder.
    env.set("ORVO_HOME", home.path());
    EXPECT_EQ(sharingConfigPaths().front(), home.path() + "/config/sharing.conf");
    ASSERT_TRUE(std::filesystem::create_directories(home.path() + "/config"));
    ASSERT_TRUE(writeFileAtomically(home.path() + "/config/sharing.conf", kGood));
    // Takes no path, so finding "abc" shows that the lookup went through the folder set above.
    const auto config = findSharingServiceConfig();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->clientId, "abc");
}

TEST(SharingServiceConfig, TheCommittedExampleParses) {
    // ORVO_SOURCE_DIR is a string literal that the build defines and the compiler joins to the
    // file name. The check below fails if someone fills in a secret in the example.
    const auto config = loadSharingServiceConfig(ORVO_SOURCE_DIR "/sharing.conf.example");
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->clientSecret.empty());
}

}  // namespace
}  // namespace orvo
