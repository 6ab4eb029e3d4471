// The SDL backend under a real X server: a real pointer click on a button runs its action.
//
// Starts its own Xvfb on a free display (Xvfb picks it: -displayfd), shows an application
// window holding the button of an interface file, and clicks the button with xdotool. Skips
// when Xvfb or xdotool is not installed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/InterfaceFile.h"
#include "platform/ui/SdlBackend.h"
#include "platform/ui/Window.h"
#include "support/PlatformTestSupport.h"

extern char** environ;

namespace orvo::ui {
namespace {

// The program's path when it is on PATH, else empty.
std::string onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string all = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string candidate = all.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), actions, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// A private X server on a display number of its own choosing.
class Xvfb {
public:
    bool start(const std::string& binary) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The write end goes to the server as fd 3 (dup2 clears close-on-exec).
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        pid_ = spawn(binary, {"-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        constexpr int kStartTimeoutMs = 10000;
        pollfd pfd{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && ::poll(&pfd, 1, kStartTimeoutMs) > 0) {
            char buf[32];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
        if (pid_ <= 0 || number.empty()) return false;
        display_ = ":" + number;
        return true;
    }
    ~Xvfb() { stop(pid_); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct SmokeScreen : InterfaceOwner, ApplicationDelegate {
    std::shared_ptr<Button> button;
    std::shared_ptr<View> view;
    std::string loadError;
    int presses = 0;

    void declareConnections(InterfaceConnections& c) override {
        c.outlet("button", button);
        c.action("pressed", [this](Control&) {
            ++presses;
            if (Application* app = Application::shared()) app->terminate();
        });
    }
    bool didFinishLaunching(Application& app, const LaunchOptions&) override {
        InterfaceLoadResult r = loadInterface("SmokeButton", this, app.idiom());
        loadError = r.error;
        if (!r.ok()) return false;
        view = r.view;
        app.window().addSubview(view);
        return true;
    }
};

TEST(XvfbSmoke, RealPointerClickOnAButtonRunsItsAction) {
    const std::string xvfb = onPath("Xvfb");
    const std::string xdotool = onPath("xdotool");
    if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/install-deps)";

    Xvfb server;
    ASSERT_TRUE(server.start(xvfb)) << "Xvfb did not start";
    test::ScopedEnv env;
    env.set("DISPLAY", server.display());
    env.set("SDL_VIDEODRIVER", "x11");
    env.set("SDL_AUDIODRIVER", "dummy");
    // SDL's software renderer: no OpenGL driver is loaded into the test process (Mesa's JIT keeps
    // allocations that LeakSanitizer cannot attribute once the driver is unloaded).
    env.set("SDL_RENDER_DRIVER", "software");
    env.set("SDL_FRAMEBUFFER_ACCELERATION", "0");
    clearInterfaceFolders();
    addInterfaceFolder(std::string(ORVO_TEST_DATA) + "/ui");

    const char* argv[] = {"smoke", "--idiom", "phone"};
    ApplicationOptions options = ApplicationOptions::parse(3, argv);
    ASSERT_TRUE(options.error.empty()) << options.error;
    RunLoop loop;
    SdlWindowOptions window;
    window.title = "OrvoSmokeTest";
    window.width = 480;
    window.height = 320;
    Application app(options, std::make_unique<SdlBackend>(window), loop);

    SmokeScreen screen;
    pid_t clicker = -1;
    bool timedOut = false;
    // Once the window is up: find it, move the pointer into the button and click; again each
    // second while no click arrived (a window found before it was shown may miss the first).
    auto click = loop.scheduleTimer(0.5, true, [&](Timer&) {
        if (screen.presses > 0) return;
        if (clicker > 0) {
            int status = 0;
            if (::waitpid(clicker, &status, WNOHANG) == 0) return;  // still at work
        }
        clicker = spawn(xdotool, {"search", "--sync", "--name", "OrvoSmokeTest", "mousemove", "--window", "%1", "240", "160",
                                  "click", "1"},
                        nullptr);
    });
    constexpr double kWatchdogSeconds = 20.0;
    auto watchdog = loop.scheduleTimer(kWatchdogSeconds, false, [&](Timer&) {
        timedOut = true;
        app.terminate();
    });
    app.run(screen);
    click->invalidate();
    watchdog->invalidate();
    if (clicker > 0) {
        int status = 0;
        if (::waitpid(clicker, &status, WNOHANG) == 0) stop(clicker);
    }
    clearInterfaceFolders();

    EXPECT_TRUE(screen.loadError.empty()) << screen.loadError;
    EXPECT_FALSE(timedOut) << "no click arrived within " << kWatchdogSeconds << " s";
    EXPECT_EQ(screen.presses, 1);
}

}  // namespace
}  // namespace orvo::ui
