// The whole application process: orvosynth run as a musician runs it, under a private Xvfb and,
// where sound is heard, a private JACK server on the dummy driver, each with its own ORVO_HOME.
// The tests click its window with xdotool, send it signals and a window manager's close, and
// watch its log file, its settings file, its exit status and its JACK output. Skips when Xvfb,
// xdotool or jackd is not installed.
//
// Every wait polls for what the process shows (a log line, a file, a level in the captured
// audio) up to a generous limit: a loaded machine or a sanitizer build may be many times slower.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "WindowClose.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/Window.h"
#include "support/AudioTestSupport.h"
#include "support/ChildProcess.h"
#include "support/JackAudioCapture.h"
#include "support/JackTestServer.h"
#include "support/PlatformTestSupport.h"
#include "support/XvfbServer.h"

namespace orvo::app {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr const char* kApp = ORVO_APP_BINARY;
constexpr const char* kResources = ORVO_TEST_RESOURCE_DIR;
constexpr const char* kScreen = "1280x800x24";  // the phone's 480 x 320 points fit twice into nine tenths
constexpr milliseconds kStartLimit = 90s;       // to "start-up done" on a busy machine, sanitized
constexpr milliseconds kExitLimit = 30s;        // from a close to the end of the process
constexpr milliseconds kToolLimit = 30s;        // one xdotool run
constexpr milliseconds kSoundLimit = 10s;       // from a click to its sound
constexpr double kCaptureSeconds = 60.0;        // room for every phase of a test
constexpr double kHoldSeconds = 1.0;            // how long a key is held before it is let go
constexpr double kReleaseSeconds = 4.0;         // the stored program's release (2 s), with room to spare
constexpr double kQuietSeconds = 0.5;           // the stretch that must be silent at the end
constexpr float kSilence = 1e-4f;               // 16-bit output: one step is 3e-5
constexpr float kSound = 0.01f;                 // clearly heard
constexpr ui::Point kPhoneKey{100.0f, 300.0f};  // a key of the phone's main keyboard, in points

const char* const kStartUpDone = "OrvoSynthAppDelegate: start-up done";
const char* const kResignActive = "OrvoSynthAppDelegate:applicationWillResignActive";
const char* const kWillTerminate = "OrvoSynthAppDelegate:applicationWillTerminate";

// Binds a Unix socket at path and closes it without listening, as a crashed owner leaves it.
bool bindStaleSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return bound;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Whether line starts "YYYY-MM-DD hh:mm:ss +hhmm: " as every line of the log file does.
bool isDatedLine(const std::string& line) {
    static const std::string shape = "0000-00-00 00:00:00 +0000: ";  // 0: a digit, +: the sign
    if (line.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = line[i];
        const bool fits = shape[i] == '0'   ? std::isdigit(static_cast<unsigned char>(c)) != 0
                          : shape[i] == '+' ? c == '+' || c == '-'
                                            : c == shape[i];
        if (!fits) return false;
    }
    return true;
}

// The value of key in an XML property list when it is a <real>.
std::optional<double> plistReal(const std::string& plist, const std::string& key) {
    const std::string tag = "<key>" + key + "</key>";
    const size_t at = plist.find(tag);
    if (at == std::string::npos) return std::nullopt;
    const size_t value = plist.find_first_not_of(" \t\r\n", at + tag.size());
    if (value == std::string::npos || plist.compare(value, 6, "<real>") != 0) return std::nullopt;
    return std::strtod(plist.c_str() + value + 6, nullptr);
}

std::string describeStatus(const std::optional<int>& status) {
    if (!status) return "still running";
    if (WIFEXITED(*status)) return "exit status " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) return std::string("killed by signal ") + strsignal(WTERMSIG(*status));
    return "wait status " + std::to_string(*status);
}

// One orvosynth process with its home folder: its log file (H/library/SoundLoomPrivate/log.txt),
// what it writes to its console (a file in H), and its status once it ends.
class AppProcess {
public:
    AppProcess(std::string home, std::string consoleName = "console.txt")
        : home_(std::move(home)), console_(home_ + "/" + consoleName) {}

    bool start(const std::vector<std::string>& args, std::vector<std::string> environment = {}) {
        std::filesystem::create_directories(home_);
        const int fd = ::open(console_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        environment.push_back("ORVO_HOME=" + home_);
        const bool started = process_.start(kApp, args, {{fd, STDOUT_FILENO}, {fd, STDERR_FILENO}}, environment);
        ::close(fd);
        return started;
    }

    std::string log() const { return readFile(home_ + "/library/SoundLoomPrivate/log.txt"); }
    std::string console() const { return readFile(console_); }
    std::string settingsPath() const { return home_ + "/config/UserDefaults.plist"; }
    std::string settings() const { return readFile(settingsPath()); }
    std::string socketPath() const { return home_ + "/orvosynth/instance.sock"; }
    // The first file the process makes: the lock it claims the instance socket with.
    std::string instanceLockPath() const { return socketPath() + ".lock"; }
    bool running() { return process_.running(); }
    bool signal(int sig) { return process_.signal(sig); }
    std::optional<int> waitForExit(milliseconds limit = kExitLimit) { return process_.waitForExit(limit); }

    // Waits until the log holds text at least count times; false when it does not within
    // limit or the process ends without it.
    bool waitForLog(const std::string& text, milliseconds limit = kStartLimit, size_t count = 1) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const bool ended = !process_.running();
            if (countOf(log(), text) >= count) return true;
            if (ended || std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(10ms);
        }
    }

    // What a failed expectation shows of the process.
    std::string report() {
        std::optional<int> status = process_.waitForExit(0ms);
        return describeStatus(status) + "; console:\n" + console();
    }

private:
    std::string home_;
    std::string console_;
    test::ChildProcess process_;
};

// A private X server and home folder for each test; a JACK server on request. The process
// reaches no JACK server but the test's own, and none at all unless one was started.
class AppProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string xvfb = test::ChildProcess::findOnPath("Xvfb");
        xdotool_ = test::ChildProcess::findOnPath("xdotool");
        if (xvfb.empty() || xdotool_.empty()) GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/install-deps)";
        ASSERT_TRUE(x_.start(xvfb, kScreen)) << "Xvfb did not start";
        x_.useForSdl(env_);
        static int serial = 0;
        jackName_ = "orvo-app-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        env_.set("JACK_DEFAULT_SERVER", jackName_);
        env_.set("JACK_NO_START_SERVER", "1");
        for (const char* name : {"ORVO_RESOURCES", "ORVO_IDIOM", "ORVO_CPU_MHZ"}) env_.set(name, std::nullopt);
        jack_set_error_function(&quiet);
        jack_set_info_function(&quiet);
    }

    void TearDown() override {
        apps_.clear();  // the processes first (ended if still there), then what they played into
        capture_.reset();
        jackd_.stop();
    }

    static void quiet(const char*) {}

    // Starts the test's JACK server; false (why says why) when it does not run.
    bool startJack(std::string& why) {
        if (test::ChildProcess::findOnPath("jackd").empty()) {
            why = "jackd is not installed (scripts/install-deps)";
            return false;
        }
        return jackd_.start(jackName_, 44100, 128, home_ / "jackd.log", why);
    }

    // A process of home folder H/name (the same name: the same home).
    AppProcess& makeApp(const std::string& name = "home", const std::string& consoleName = "console.txt") {
        apps_.push_back(std::make_unique<AppProcess>(home_ / name, consoleName));
        return *apps_.back();
    }

    std::optional<std::string> xdotool(const std::vector<std::string>& args) {
        return test::ChildProcess::output(xdotool_, args, kToolLimit);
    }

    // The application's window, once it shows; 0 when it does not within kToolLimit.
    unsigned long findWindow() {
        const std::optional<std::string> id = xdotool({"search", "--sync", "--onlyvisible", "--name", "^OrvoSynth$"});
        return id ? std::strtoul(id->c_str(), nullptr, 10) : 0;
    }

    // Where point p of the window's logical screen is in the window, in pixels: the window shows
    // the logical screen letterboxed, as the window's own mapping does.
    std::optional<std::pair<int, int>> pixelOf(unsigned long window, ui::Idiom idiom, ui::Point p) {
        const std::optional<std::string> shell = xdotool({"getwindowgeometry", "--shell", std::to_string(window)});
        if (!shell) return std::nullopt;
        int width = 0, height = 0;
        std::istringstream lines(*shell);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("WIDTH=", 0) == 0) width = std::atoi(line.c_str() + 6);
            if (line.rfind("HEIGHT=", 0) == 0) height = std::atoi(line.c_str() + 7);
        }
        if (width <= 0 || height <= 0) return std::nullopt;
        const ui::Point pixel = ui::Viewport::fit(ui::logicalSize(idiom), width, height).toPixel(p);
        return std::make_pair(static_cast<int>(pixel.x), static_cast<int>(pixel.y));
    }

    // The pointer to point p of the window, then the button down.
    bool pressAt(unsigned long window, ui::Idiom idiom, ui::Point p) {
        const auto at = pixelOf(window, idiom, p);
        if (!at) return false;
        const std::string id = std::to_string(window);
        return xdotool({"mousemove", "--window", id, std::to_string(at->first), std::to_string(at->second), "mousedown",
                        "1"})
            .has_value();
    }

    bool closeWindow(unsigned long window) { return window != 0 && test::sendWindowClose(x_.display(), window); }

    // Opens the capture of the process's two output ports, recording from now on.
    bool captureApp() {
        capture_ = std::make_unique<test::JackCapture>();
        if (!capture_->open(jackName_, kCaptureSeconds)) return false;
        if (!test::waitFor([&] { return capture_->connectFrom("^OrvoSynth[^:]*:outport [01]$"); }, kSoundLimit))
            return false;
        capture_->record();
        return true;
    }
    size_t framesOf(double seconds) const { return static_cast<size_t>(seconds * capture_->rate()); }
    size_t now() const { return capture_->recordedFrames(); }
    bool waitUntilFrame(size_t frame) {
        return test::waitFor([&] { return now() >= frame; },
                             milliseconds(static_cast<int64_t>(kCaptureSeconds * 1000)));
    }
    // The louder channel's peak over frames [from, to) of the recording.
    float peak(size_t from, size_t to) const {
        float p = 0.0f;
        for (int c = 0; c < 2; ++c) {
            std::vector<float> x = capture_->channel(c, from);
            x.resize(std::min(x.size(), to - std::min(to, from)));
            p = std::max(p, test::peakLevel(x));
        }
        return p;
    }
    // Waits until the recording from frame from on is clearly heard; the frame where it was.
    std::optional<size_t> waitForSound(size_t from) {
        std::optional<size_t> heard;
        test::waitFor(
            [&] {
                const size_t to = now();
                if (peak(from, to) > kSound) heard = to;
                return heard.has_value();
            },
            kSoundLimit);
        return heard;
    }

    test::ScopedEnv env_;
    test::TempDir home_;
    test::XvfbServer x_;
    test::JackTestServer jackd_;
    std::string jackName_;
    std::string xdotool_;
    std::unique_ptr<test::JackCapture> capture_;
    std::vector<std::unique_ptr<AppProcess>> apps_;
};

TEST_F(AppProcessTest, AClickOnAKeySoundsWhileHeldAndStopsAfterRelease) {
    std::string why;
    if (!startJack(why)) GTEST_SKIP() << why;
    AppProcess& app = makeApp();
    ASSERT_TRUE(app.start({"--idiom", "phone", "--audio", "jack", "--hold", "0"}));
    ASSERT_TRUE(app.waitForLog(kStartUpDone)) << app.report();
    if (!captureApp()) {
        // A JACK server that did not take the client in time leaves the application on the null
        // device, which it says in its alert: the machine's doing, not the application's.
        if (app.log().find("Alert \"Sound is off\"") != std::string::npos)
            GTEST_SKIP() << "the JACK server did not take the application's client:\n" << app.report();
        FAIL() << "the process's JACK ports cannot be captured\n" << app.report();
    }
    const unsigned long window = findWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(waitUntilFrame(framesOf(0.5)));

    const size_t pressed = now();
    ASSERT_TRUE(pressAt(window, ui::Idiom::Phone, kPhoneKey));
    const std::optional<size_t> heard = waitForSound(pressed);
    ASSERT_TRUE(heard) << "the held key is not heard; " << app.report();
    EXPECT_LT(peak(0, pressed), kSilence) << "sound before the click";
    ASSERT_TRUE(waitUntilFrame(*heard + framesOf(kHoldSeconds)));
    EXPECT_GT(peak(*heard + framesOf(kHoldSeconds - kQuietSeconds), *heard + framesOf(kHoldSeconds)), kSound)
        << "the key stopped sounding while held";

    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    const size_t released = now();
    const size_t end = released + framesOf(kReleaseSeconds + kQuietSeconds);
    ASSERT_TRUE(waitUntilFrame(end));
    EXPECT_LT(peak(end - framesOf(kQuietSeconds), end), kSilence) << "the key still sounds after its release";
    EXPECT_TRUE(app.running()) << app.report();
}

TEST_F(AppProcessTest, LosingTheFocusEndsAHeldKey) {
    std::string why;
    if (!startJack(why)) GTEST_SKIP() << why;
    AppProcess& app = makeApp();
    ASSERT_TRUE(app.start({"--idiom", "phone", "--audio", "jack", "--hold", "0"}));
    ASSERT_TRUE(app.waitForLog(kStartUpDone)) << app.report();
    if (!captureApp()) {
        // A JACK server that did not take the client in time leaves the application on the null
        // device, which it says in its alert: the machine's doing, not the application's.
        if (app.log().find("Alert \"Sound is off\"") != std::string::npos)
            GTEST_SKIP() << "the JACK server did not take the application's client:\n" << app.report();
        FAIL() << "the process's JACK ports cannot be captured\n" << app.report();
    }
    const unsigned long window = findWindow();
    ASSERT_NE(window, 0u);
    // No window manager runs: the test hands the focus to the window and takes it away again
    // (to the root window, which has no other window to give it to).
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(window)}));
    const std::optional<std::string> root = xdotool({"search", "--maxdepth", "0", "--name", ""});
    ASSERT_TRUE(root);

    const size_t pressed = now();
    ASSERT_TRUE(pressAt(window, ui::Idiom::Phone, kPhoneKey));
    const std::optional<size_t> heard = waitForSound(pressed);
    ASSERT_TRUE(heard) << "the held key is not heard; " << app.report();
    const size_t resigned = countOf(app.log(), kResignActive);

    ASSERT_TRUE(xdotool({"windowfocus", root->substr(0, root->find('\n'))}));
    ASSERT_TRUE(app.waitForLog(kResignActive, kStartLimit, resigned + 1)) << app.report();
    const size_t lost = now();
    const size_t end = lost + framesOf(kReleaseSeconds + kQuietSeconds);
    ASSERT_TRUE(waitUntilFrame(end));
    EXPECT_LT(peak(end - framesOf(kQuietSeconds), end), kSilence) << "the key still sounds with the focus gone";
    EXPECT_TRUE(xdotool({"mouseup", "1"}));
    EXPECT_TRUE(app.running()) << app.report();
}

// The keyboard starts where the settings put it and is stored back there at the end; the
// settings the process does not know stay; every log line carries its date.
TEST_F(AppProcessTest, TerminationAfterStartUpExitsZeroAndKeepsTheSettings) {
    std::string why;
    if (!startJack(why)) GTEST_SKIP() << why;
    AppProcess& app = makeApp();
    std::filesystem::create_directories(std::filesystem::path(app.settingsPath()).parent_path());
    std::ofstream(app.settingsPath()) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>Keyboard Scroll Position</key>
    <real>3.5</real>
    <key>A Setting Of Another Version</key>
    <string>kept</string>
</dict>
</plist>
)";
    ASSERT_TRUE(app.start({"--idiom", "phone", "--audio", "jack", "--hold", "0"}));
    ASSERT_TRUE(app.waitForLog(kStartUpDone)) << app.report();
    ASSERT_TRUE(app.signal(SIGTERM));
    const std::optional<int> status = app.waitForExit();
    ASSERT_TRUE(status) << "no end within the limit";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describeStatus(status) << "\n" << app.console();
    // A JACK client left open by the process holds a synchronous server up for its timeout.
    EXPECT_TRUE(jackd_.stop()) << "the JACK server hangs on the client the process left";

    const std::string settings = app.settings();
    const std::optional<double> position = plistReal(settings, "Keyboard Scroll Position");
    ASSERT_TRUE(position) << settings;
    EXPECT_NEAR(*position, 3.5, 1e-3);
    EXPECT_NE(settings.find("<key>A Setting Of Another Version</key>"), std::string::npos) << settings;

    const std::string log = app.log();
    EXPECT_NE(log.find(kWillTerminate), std::string::npos);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(isDatedLine(line)) << line;
}

// A termination signal at any moment of start-up ends the process with status 0: never a hang,
// never a death by signal. The moments count from the first file the process makes (the
// instance's lock, early in its main function), looked for without a pause, or from a log line.
TEST_F(AppProcessTest, ACloseAtAnyMomentOfStartUpExitsZero) {
    std::string why;
    if (!startJack(why)) GTEST_SKIP() << why;
    struct Moment {
        const char* name;
        milliseconds after;   // from the lock file or the log line
        const char* logLine;  // none: from the lock file
        const char* hold = "1";
        int sig = SIGTERM;
    };
    const Moment moments[] = {
        {"as the instance is claimed", 0ms, nullptr},
        {"20 ms after the claim", 20ms, nullptr},
        {"50 ms after the claim", 50ms, nullptr},
        {"100 ms after the claim", 100ms, nullptr},
        {"200 ms after the claim", 200ms, nullptr},
        {"as preparation starts", 0ms, "MainViewController::prepare START"},
        {"as the audio host starts", 0ms, "START Init Audio Manager:"},
        {"as preparation ends", 0ms, "MainViewController::prepare END"},
        {"during the hold", 0ms, "MainViewController::prepare END", "5"},
        {"an interrupt after start-up", 0ms, kStartUpDone, "0", SIGINT},
    };
    int n = 0;
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.name);
        AppProcess& app = makeApp("home-" + std::to_string(++n));
        ASSERT_TRUE(app.start({"--idiom", "phone", "--audio", "jack", "--hold", m.hold}));
        if (m.logLine != nullptr) {
            ASSERT_TRUE(app.waitForLog(m.logLine)) << app.report();
        } else {
            const auto until = std::chrono::steady_clock::now() + kStartLimit;
            while (!std::filesystem::exists(app.instanceLockPath()) && app.running() &&
                   std::chrono::steady_clock::now() < until) {}
        }
        std::this_thread::sleep_for(m.after);
        ASSERT_TRUE(app.signal(m.sig)) << app.report();
        const std::optional<int> status = app.waitForExit();
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describeStatus(status) << "\n"
                                                                               << app.console();
    }
}

TEST_F(AppProcessTest, AWindowCloseAfterStartUpExitsZero) {
    AppProcess& app = makeApp();
    ASSERT_TRUE(app.start({"--idiom", "phone", "--audio", "null", "--hold", "0"}));
    ASSERT_TRUE(app.waitForLog(kStartUpDone)) << app.report();
    const unsigned long window = findWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(closeWindow(window));
    const std::optional<int> status = app.waitForExit();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describeStatus(status) << "\n"
                                                                           << app.console();
    EXPECT_NE(app.log().find(kWillTerminate), std::string::npos);
}

TEST_F(AppProcessTest, ASecondStartHandsItsUrlToTheFirst) {
    AppProcess& first = makeApp();
    ASSERT_TRUE(first.start({"--idiom", "phone", "--audio", "null", "--hold", "0"}));
    ASSERT_TRUE(first.waitForLog(kStartUpDone)) << first.report();

    // Taken: the second exits 0; refused (no patch in the link): 1, with a word on stderr.
    struct Case {
        const char* url;
        int status;
        const char* logged;
    };
    const Case cases[] = {
        {"orvopro://audiocopy?x", 0, "openURL orvopro://audiocopy"},
        {"orvopro://bank/Warm%20Pads?token=secret", 1, "openURL orvopro://bank"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        AppProcess& second = makeApp("home", "second-console-" + std::to_string(++n) + ".txt");
        ASSERT_TRUE(second.start({c.url}));
        const std::optional<int> status = second.waitForExit();
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << describeStatus(status) << "\n"
                                                                                       << second.console();
        EXPECT_TRUE(first.waitForLog(c.logged, kExitLimit)) << first.report();
        if (c.status != 0) {
            EXPECT_NE(second.console().find("refused 1 of 1"), std::string::npos) << second.console();
        }
    }
    EXPECT_EQ(first.log().find("secret"), std::string::npos) << "the log carries no query";
    EXPECT_TRUE(first.running()) << first.report();
}

// A socket left by a crash (nobody listens there) is taken over by the next start.
TEST_F(AppProcessTest, AStaleSocketIsTakenOver) {
    AppProcess& app = makeApp();
    const std::string socket = app.socketPath();
    std::filesystem::create_directories(std::filesystem::path(socket).parent_path());
    ::chmod(std::filesystem::path(socket).parent_path().c_str(), 0700);
    ASSERT_TRUE(bindStaleSocket(socket));
    ASSERT_TRUE(app.start({"--idiom", "phone", "--audio", "null", "--hold", "0"}));
    ASSERT_TRUE(app.waitForLog(kStartUpDone)) << app.report();
    EXPECT_TRUE(app.waitForLog("SingleInstance: removing stale socket", kExitLimit)) << app.report();
}

TEST_F(AppProcessTest, TheNullDeviceShowsItsAlert) {
    AppProcess& app = makeApp();
    ASSERT_TRUE(app.start({"--idiom", "phone", "--audio", "null", "--hold", "0"}));
    EXPECT_TRUE(app.waitForLog("Alert \"Sound is off\": OrvoSynth plays on the null audio device")) << app.report();
    EXPECT_TRUE(app.running()) << app.report();
}

// A resource missing from the installation: the alert names it, the window stays until the
// alert or the window is closed, and the process then ends with status 1.
TEST_F(AppProcessTest, AMissingResourceIsNamedAndEndsWithStatusOne) {
    const std::string missing = "wave_3.bin";
    const std::string resources = home_ / "resources";
    std::filesystem::create_directories(resources);
    for (const auto& e : std::filesystem::directory_iterator(kResources)) {
        if (e.path().filename() != missing)
            std::filesystem::create_symlink(e.path(), resources + "/" + e.path().filename().string());
    }
    const std::string alert = "Alert \"OrvoSynth cannot start\": OrvoSynth cannot start: the resource \"" + missing +
                              "\" is missing. Reinstall OrvoSynth.";
    struct Close {
        const char* name;
        std::function<bool(AppProcess&)> close;
    };
    const Close closes[] = {
        {"a termination signal", [](AppProcess& app) { return app.signal(SIGTERM); }},
        {"the window's close", [this](AppProcess&) { return closeWindow(findWindow()); }},
    };
    int n = 0;
    for (const Close& c : closes) {
        SCOPED_TRACE(c.name);
        AppProcess& app = makeApp("home-" + std::to_string(++n));
        ASSERT_TRUE(app.start({"--idiom", "phone", "--audio", "null", "--hold", "0"}, {"ORVO_RESOURCES=" + resources}));
        ASSERT_TRUE(app.waitForLog(alert)) << app.report();
        EXPECT_NE(app.console().find(alert.substr(alert.find('"'))), std::string::npos) << app.console();
        EXPECT_TRUE(app.running()) << "the window went before the alert could be read; " << app.report();
        ASSERT_TRUE(c.close(app));
        const std::optional<int> status = app.waitForExit();
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << describeStatus(status) << "\n"
                                                                               << app.console();
    }
}

// Options the process does not take end it at once with status 2 and a word on stderr; --help
// prints the usage and ends with 0; none of them claims the instance socket.
TEST_F(AppProcessTest, BadOptionsEndWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{"--idiom", "desk"}, 2, "unknown idiom"},     {{"--idiom"}, 2, "--idiom needs a value"},
        {{"--audio"}, 2, "--audio needs a value"},     {{"--hold", "11"}, 2, "--hold takes seconds"},
        {{"--hold", "-1"}, 2, "--hold takes seconds"}, {{"--hold", "1s"}, 2, "--hold takes seconds"},
        {{"--cpu-mhz", "fast"}, 2, "--cpu-mhz takes"}, {{"--loud"}, 2, "unknown option"},
        {{"--help"}, 0, "Usage: orvosynth"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        AppProcess& app = makeApp("home-" + std::to_string(++n));
        ASSERT_TRUE(app.start(c.args));
        const std::optional<int> status = app.waitForExit();
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << describeStatus(status);
        EXPECT_NE(app.console().find(c.says), std::string::npos) << app.console();
        EXPECT_FALSE(std::filesystem::exists(app.socketPath()));
    }
}

}  // namespace
}  // namespace orvo::app
