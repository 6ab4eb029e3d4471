// The token store: the Secret Service of a real gnome-keyring-daemon on a private session bus,
// and the private fallback file with its modes, owner and damage.
#include "platform/auth/TokenStore.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/base/FileUtil.h"
#include "platform/base/OrvoLog.h"
#include "support/ChildProcess.h"
#include "support/PlatformTestSupport.h"

namespace orvo {
namespace {

constexpr const char* kService = "https://api.service.test";
const OAuthTokens kTokens{"access-1", "refresh-1", 1234, "non-expiring"};

mode_t modeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

class TokenFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        OrvoLogResetForTests();
        env_.set("ORVO_HOME", home_.path());
    }
    void TearDown() override { OrvoLogResetForTests(); }

    std::string folder() const { return home_.path() + "/library/OrvoPrivate/SharingTokens"; }
    std::string file() const { return folder() + "/tokens.json"; }
    std::string logText() {
        OrvoLogFlush();
        return readWholeFile(home_.path() + "/library/SoundLoomPrivate/log.txt", 1 << 20).value_or("");
    }

    test::TempDir home_;
    test::ScopedEnv env_;
};

TEST_F(TokenFileTest, KeptInAPrivateFileAndOutlivesTheStore) {
    EXPECT_EQ(TokenFile::defaultFolder(), folder());
    {
        SystemTokenStore store(kService, false);
        EXPECT_FALSE(store.load());
        ASSERT_TRUE(store.save(kTokens));
    }
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);
    SystemTokenStore again(kService, false);
    EXPECT_EQ(again.load(), kTokens);

    // Another service's tokens live beside them; clearing takes only the own entry.
    SystemTokenStore other("https://other.test", false);
    ASSERT_TRUE(other.save(OAuthTokens{"b", "", std::nullopt, ""}));
    again.clear();
    EXPECT_FALSE(again.load());
    EXPECT_TRUE(other.load());
    other.clear();
    EXPECT_FALSE(std::filesystem::exists(file())) << "the last entry takes the file with it";
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(TokenFileTest, AFileOrFolderOpenToOthersIsNotUsed) {
    SystemTokenStore store(kService, false);
    ASSERT_TRUE(store.save(kTokens));
    for (const mode_t mode : {0640, 0604, 0660}) {
        ASSERT_EQ(::chmod(file().c_str(), mode), 0);
        EXPECT_FALSE(store.load()) << std::oct << mode;
    }
    EXPECT_NE(logText().find("tokens.json is not used"), std::string::npos) << logText();
    // The next save puts a private file in its place.
    ASSERT_TRUE(store.save(kTokens));
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(store.load(), kTokens);

    ASSERT_EQ(::chmod(folder().c_str(), 0750), 0);
    EXPECT_FALSE(store.load());
    EXPECT_FALSE(store.save(kTokens)) << "no file is written into a folder others can enter";
    ASSERT_EQ(::chmod(folder().c_str(), 0700), 0);

    // A reset removes even a file it would not read.
    ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
    store.clear();
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(TokenFileTest, LinksDamageAndOtherOwnersAreNotUsed) {
    SystemTokenStore store(kService, false);
    ASSERT_TRUE(store.save(kTokens));

    const std::string elsewhere = home_.path() + "/elsewhere.json";
    std::filesystem::rename(file(), elsewhere);
    std::filesystem::create_symlink(elsewhere, file());
    EXPECT_FALSE(store.load()) << "a symbolic link is not followed";
    std::filesystem::remove(file());

    ASSERT_TRUE(writeFileAtomically(file(), "{not json"));
    ASSERT_EQ(::chmod(file().c_str(), 0600), 0);
    EXPECT_FALSE(store.load());
    ASSERT_TRUE(store.save(kTokens)) << "a damaged file is replaced";
    EXPECT_EQ(store.load(), kTokens);

    if (::geteuid() == 0) {  // only root can give a file to someone else
        ASSERT_EQ(::chown(file().c_str(), 12345, 12345), 0);
        EXPECT_FALSE(store.load());
        ASSERT_EQ(::chown(file().c_str(), 0, 0), 0);
        ASSERT_EQ(::chown(folder().c_str(), 12345, 12345), 0);
        EXPECT_FALSE(store.load());
        EXPECT_FALSE(store.save(kTokens));
    }
}

TEST_F(TokenFileTest, WithoutASecretServiceTheFileIsUsed) {
    env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home_.path() + "/no-bus");
    SystemTokenStore store(kService);
    ASSERT_TRUE(store.save(kTokens));
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(SystemTokenStore(kService).load(), kTokens);
    store.clear();
    EXPECT_FALSE(SystemTokenStore(kService).load());
    const std::string log = logText();
    EXPECT_EQ(log.find("access-1"), std::string::npos) << log;
    EXPECT_EQ(log.find("refresh-1"), std::string::npos) << log;
}

// A session bus and a keyring daemon of the test's own, under a private home.
class PrivateKeyring {
public:
    // Starts both; false with why set when they cannot run here.
    bool start(std::string& why) {
        const std::string dbus = test::ChildProcess::findOnPath("dbus-daemon");
        const std::string keyring = test::ChildProcess::findOnPath("gnome-keyring-daemon");
        if (dbus.empty() || keyring.empty()) {
            why = "dbus-daemon or gnome-keyring-daemon is not installed";
            return false;
        }
        const std::string run = dir_ / "run";
        std::filesystem::create_directories(run);
        std::filesystem::create_directories(dir_ / "home");
        ::chmod(run.c_str(), 0700);
        address_ = "unix:path=" + run + "/bus";
        if (!bus_.start(dbus, {"--session", "--nofork", "--nopidfile", "--address=" + address_})) {
            why = "dbus-daemon did not start";
            return false;
        }
        if (!waitForName("org.freedesktop.DBus")) {
            why = "the private session bus did not answer within the deadline";
            return false;
        }
        const std::vector<std::string> environment = {"HOME=" + (dir_ / "home"), "XDG_RUNTIME_DIR=" + run,
                                                      "XDG_DATA_HOME=" + (dir_ / "data"),
                                                      "DBUS_SESSION_BUS_ADDRESS=" + address_};
        // The login keyring's password comes on standard input: an empty one (a bare line end).
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;  // the daemon must not hold the write end: it reads to EOF
        const bool started = keyring_.start(keyring, {"--foreground", "--unlock", "--components=secrets"},
                                            {{fds[0], STDIN_FILENO}}, environment);
        ::close(fds[0]);
        [[maybe_unused]] const ssize_t n = ::write(fds[1], "\n", 1);
        ::close(fds[1]);
        if (!started) {
            why = "gnome-keyring-daemon did not start";
            return false;
        }
        if (!waitForName("org.freedesktop.secrets")) {
            why = std::string("no Secret Service appeared on the private bus within the deadline") +
                  (keyring_.running() ? "" : " (gnome-keyring-daemon ended)");
            return false;
        }
        return true;
    }

    ~PrivateKeyring() { secret_service_disconnect(); }  // before the bus goes, with the children

    const std::string& address() const { return address_; }

private:
    // Waits until name has an owner on the private bus (the bus itself: until it answers).
    bool waitForName(const char* name) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (!bus_.running()) return false;
            GError* error = nullptr;
            GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
                address_.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            if (bus != nullptr) {
                GVariant* reply = g_dbus_connection_call_sync(
                    bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                    g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
                    1000, nullptr, nullptr);
                gboolean owned = FALSE;
                if (reply != nullptr) {
                    g_variant_get(reply, "(b)", &owned);
                    g_variant_unref(reply);
                }
                g_dbus_connection_close_sync(bus, nullptr, nullptr);
                g_object_unref(bus);
                if (owned) return true;
            } else {
                g_error_free(error);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    test::TempDir dir_;
    std::string address_;
    test::ChildProcess bus_;      // declared before the keyring: it ends after it
    test::ChildProcess keyring_;
};

TEST_F(TokenFileTest, KeptInTheSecretServiceAndClearedByReset) {
    // GLib keeps the first session bus a process connects to, also once it is closed, so a second
    // private bus in one process is never reached: ctest runs each test in a process of its own.
    static bool busUsed = false;
    if (busUsed) GTEST_SKIP() << "a second private session bus in one process (run the test on its own)";
    busUsed = true;
    PrivateKeyring keyring;
    std::string why;
    if (!keyring.start(why)) GTEST_SKIP() << why;
    env_.set("DBUS_SESSION_BUS_ADDRESS", keyring.address());

    // Tokens from a time without a Secret Service move into it: no plain copy stays.
    ASSERT_TRUE(SystemTokenStore(kService, false).save(OAuthTokens{"old", "", std::nullopt, ""}));
    {
        SystemTokenStore store(kService);
        ASSERT_TRUE(store.save(kTokens));
    }
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(SystemTokenStore(kService).load(), kTokens) << "the token outlives the store object";
    std::string text;
    ASSERT_EQ(SecretServiceTokens(kService).load(text), SecretServiceTokens::Result::kOk);
    EXPECT_EQ(tokensFromStoredText(text), kTokens);
    EXPECT_EQ(SecretServiceTokens("https://other.test").load(text), SecretServiceTokens::Result::kNotFound)
        << "keyed by the service";

    SystemTokenStore(kService).clear();
    EXPECT_FALSE(SystemTokenStore(kService).load());
    EXPECT_EQ(SecretServiceTokens(kService).load(text), SecretServiceTokens::Result::kNotFound);
    const std::string log = logText();
    EXPECT_EQ(log.find("access-1"), std::string::npos) << log;
}

}  // namespace
}  // namespace orvo
