// The application: life cycle, the window, the main loop, URLs and the idle timer.
//
// How it works: main() builds an Application with its options (parsed from the command line),
// a backend (SDL window or offscreen) and the main RunLoop, and calls run(delegate). Launching
// sets the interface idiom, creates the window of that idiom, opens the backend, tells the
// delegate didFinishLaunching with the URLs given on the command line, and makes the application
// active. The backend's loop then turns window events into life-cycle calls: focus lost resigns
// active, focus gained becomes active, minimising enters the background (resigning first),
// restoring comes back to the foreground and active; closing the window, SIGTERM or SIGINT, or
// terminate() end the loop after willTerminate. Main thread only, except where noted.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Idiom.h"
#include "platform/ui/InputEvent.h"

namespace orvo {
class RunLoop;
}

namespace orvo::ui {

class Application;
class Backend;
class Window;

struct LaunchOptions {
    // URLs (or file paths) given on the command line, in order.
    std::vector<std::string> urls;
    // The first of them, or empty: the launch URL.
    std::string url() const { return urls.empty() ? std::string() : urls.front(); }
};

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // The window exists; false ends the application.
    virtual bool didFinishLaunching(Application& app, const LaunchOptions& options) { return true; }
    // A URL to open while running (also from the command line after launch); whether it was taken.
    virtual bool openURL(Application& app, const std::string& url) { return false; }
    virtual void didBecomeActive(Application& app) {}
    virtual void willResignActive(Application& app) {}
    virtual void didEnterBackground(Application& app) {}
    virtual void willEnterForeground(Application& app) {}
    virtual void willTerminate(Application& app) {}
};

struct ApplicationOptions {
    Idiom idiom = Idiom::Tablet;
    std::vector<std::string> urls;
    bool showHelp = false;
    // Not empty when the command line was wrong; the text says what was wrong.
    std::string error;

    // Reads "--idiom phone|tablet" (also "--idiom=..."), "--help"/"-h", and takes other
    // arguments as URLs. The idiom is, by priority: the option, idiomSetting (a stored setting),
    // $ORVO_IDIOM, the tablet. An unknown idiom or option is an error; "--" ends the options.
    static ApplicationOptions parse(int argc, const char* const* argv,
                                    const std::optional<std::string>& idiomSetting = std::nullopt);
    static const char* usage();
};

enum class ApplicationState { NotLaunched, Active, Inactive, Background, Terminated };

class Application {
public:
    Application(ApplicationOptions options, std::unique_ptr<Backend> backend, RunLoop& loop);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The application of the process while one exists, else null.
    static Application* shared();

    const ApplicationOptions& options() const { return options_; }
    Idiom idiom() const { return options_.idiom; }
    Window& window();
    RunLoop& runLoop() { return loop_; }
    Backend& backend() { return *backend_; }
    ApplicationState state() const { return state_; }

    // Launches (see above) without running the loop: for run() and for tests that drive the
    // offscreen backend. False when the backend cannot open or the delegate refuses.
    bool launch(ApplicationDelegate& delegate);
    // Installs the termination signal handlers, launches and runs the backend's loop until
    // termination; the process exit code.
    int run(ApplicationDelegate& delegate);
    // Ends the application: willTerminate once, then the loop stops. Safe to call repeatedly.
    void terminate();
    // The same, with the status run() returns (0 unless set; the first status given holds).
    void terminate(int status);
    int exitStatus() const { return exitStatus_; }
    // Sets the status run() returns when the loop ends (a failed start-up ends with 1).
    void setExitStatus(int status) { exitStatus_ = status; }
    bool isTerminated() const { return state_ == ApplicationState::Terminated; }

    // Input from the backend, on the main thread.
    void dispatch(const InputEvent& event);
    // Runs what is due: a termination signal, the run loop's posts and timers. Backends call it
    // each turn of their loop.
    void runPending();

    // Opens url in the user's browser (or mail program, for mailto); false when it cannot.
    bool openURL(const std::string& url);
    // Replaces the opener (tests); an empty function restores the system's.
    void setUrlOpener(std::function<bool(const std::string&)> opener);
    // Hands a URL to the delegate as the platform does for links opened while running.
    bool handleOpenURL(const std::string& url);

    // Whether the screen saver is kept off.
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled);

    // The status bar does not exist on a desktop; kept for the screens that set it.
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }

    // Makes SIGTERM and SIGINT end the application through terminate() on the main loop.
    // Async-signal-safe: the handler only sets a flag and wakes the loop.
    void installTerminationSignalHandlers();
    // Catches SIGTERM and SIGINT before an application exists: a signal from now on ends the
    // application once it runs, instead of killing a process that already holds files and
    // sockets of its own. For the first lines of main.
    static void catchTerminationSignals();

private:
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();

    ApplicationOptions options_;
    std::unique_ptr<Backend> backend_;
    RunLoop& loop_;
    std::unique_ptr<Window> window_;
    ApplicationDelegate* delegate_ = nullptr;
    ApplicationState state_ = ApplicationState::NotLaunched;
    std::function<bool(const std::string&)> urlOpener_;
    bool idleTimerDisabled_ = false;
    bool statusBarHidden_ = false;
    bool focused_ = true;
    int exitStatus_ = 0;
};

}  // namespace orvo::ui
