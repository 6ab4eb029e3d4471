// The application's life cycle, options, URLs, idle timer and termination signals.
#include "platform/ui/Application.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/base/OpenUrl.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/RunLoop.h"
#include "platform/base/RunLoopWaiter.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"

namespace orvo::ui {

namespace {

Application* gShared = nullptr;

// Set by the signal handler, read by the main loop; the fd wakes that loop.
std::atomic<bool> gTerminationRequested{false};
// Stays -1 until installTerminationSignalHandlers stores the loop's descriptor. A signal caught
// before then only sets the flag, which the first runPending finds.
std::atomic<int> gSignalWakeFd{-1};

// The flag is set before the descriptor is written, so a loop woken by the write has something to
// find in runPending.
extern "C" void onTerminationSignal(int) {
    gTerminationRequested.store(true, std::memory_order_relaxed);
    const int fd = gSignalWakeFd.load(std::memory_order_relaxed);
    if (fd >= 0) orvo::signalEventFd(fd);  // a plain write(2): async-signal-safe
}

}  // namespace

// ---- options ----

ApplicationOptions ApplicationOptions::parse(int argc, const char* const* argv,
                                             const std::optional<std::string>& idiomSetting) {
    ApplicationOptions o;
    std::optional<Idiom> fromOption;
    bool optionsEnded = false;
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        if (argv[i] == nullptr) continue;
        const std::string arg = argv[i];
        // After the first "--" each argument goes to urls, even one that starts with a dash. A
        // second "--" is taken as a URL too.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            o.showHelp = true;
        } else if (!optionsEnded && (arg == "--idiom" || arg.rfind("--idiom=", 0) == 0)) {
            std::string value;
            if (arg == "--idiom") {
                if (i + 1 >= argc || argv[i + 1] == nullptr) {
                    o.error = "--idiom needs a value: phone or tablet";
                    continue;
                }
                // The next argument is consumed whatever it looks like: "--idiom --help" reads
                // "--help" as the idiom and does not set showHelp.
                value = argv[++i];
            } else {
                value = arg.substr(8);
            }
            fromOption = parseIdiom(value);
            // Parsing goes on after an error and a later one overwrites it: "--idiom=desk --foo",
            // with desk unknown, ends with the text about --foo.
            if (!fromOption) o.error = "unknown idiom \"" + value + "\": use phone or tablet";
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            // A lone "-" has size 1, so it fails this test and is kept as a URL.
            o.error = "unknown option \"" + arg + "\"";
        } else {
            o.urls.push_back(arg);
        }
    }
    // A stored setting or environment value that does not parse is passed over without an error,
    // and the next source is tried. With none left, the idiom keeps its default, Tablet.
    if (fromOption) {
        o.idiom = *fromOption;
    } else if (idiomSetting && parseIdiom(*idiomSetting)) {
        o.idiom = *parseIdiom(*idiomSetting);
    } else if (const char* env = std::getenv("ORVO_IDIOM"); env != nullptr && parseIdiom(env)) {
        o.idiom = *parseIdiom(env);
    }
    return o;
}

const char* ApplicationOptions::usage() {
    return "usage: orvosynth [--idiom phone|tablet] [URL or file ...]\n"
           "  --idiom   the screen layout: phone (480 x 320) or tablet (1024 x 768, the default)\n";
}

// ---- application ----

Application::Application(ApplicationOptions options, std::unique_ptr<Backend> backend, RunLoop& loop)
    : options_(std::move(options)), backend_(std::move(backend)), loop_(loop) {
    gShared = this;
}

Application::~Application() {
    // A newer Application may have replaced the pointer in its constructor; that one must stay
    // registered.
    if (gShared == this) gShared = nullptr;
    // The comparison tells whether the handlers serve this loop; if another loop's descriptor was
    // stored since, they are left alone. The descriptor is cleared first, so a signal arriving
    // before the defaults are back does not write to it.
    if (gSignalWakeFd.load() == loop_.wakeFd()) {
        // The loop goes away: the signals get their default meaning back.
        gSignalWakeFd.store(-1);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
    }
    if (RunLoop::main() == &loop_) RunLoop::setMain(nullptr);
    // The window goes before the backend that shows it.
    window_.reset();
}

Application* Application::shared() { return gShared; }

Window& Application::window() {
    if (!window_) window_ = std::make_unique<Window>(options_.idiom);
    return *window_;
}

bool Application::launch(ApplicationDelegate& delegate) {
    // A second launch does nothing: it keeps the first delegate and only reports whether the
    // application is still alive.
    if (state_ != ApplicationState::NotLaunched) return state_ != ApplicationState::Terminated;
    delegate_ = &delegate;
    if (RunLoop::main() == nullptr) RunLoop::setMain(&loop_);
    setInterfaceIdiom(options_.idiom);
    Window& w = window();
    // Both handlers use backend_ through this, which is why the destructor resets the window while
    // the backend still exists.
    w.setTextInputHandler([this](bool active) { backend_->setTextInputActive(active); });
    w.setRedrawRequestHandler([this] { backend_->requestRedraw(); });
    if (!backend_->open(*this)) {
        OrvoLog("Application: the window cannot be opened");
        // The state is set directly, not through terminate(), so a delegate that never saw
        // didFinishLaunching gets no willTerminate.
        state_ = ApplicationState::Terminated;
        return false;
    }
    setPreferredImageScale(backend_->deviceScale());
    // Leaving NotLaunched before the delegate is called lets dispatch accept events during
    // didFinishLaunching, and lets a refusal below reach willTerminate.
    state_ = ApplicationState::Inactive;
    LaunchOptions launchOptions{options_.urls};
    if (!delegate.didFinishLaunching(*this, launchOptions)) {
        terminate();
        return false;
    }
    // focused_ starts true, so a backend that reports no focus events still gets an active
    // application. If the delegate terminated during launch, becomeActive does nothing and the
    // result is false.
    if (focused_) becomeActive();
    return state_ != ApplicationState::Terminated;
}

int Application::run(ApplicationDelegate& delegate) {
    installTerminationSignalHandlers();
    if (!launch(delegate)) return 1;
    const int status = backend_->run(*this);
    // A non-zero status from the backend wins over exitStatus_.
    return status != 0 ? status : exitStatus_;
}

void Application::terminate(int status) {
    // Stored before terminate() runs, so willTerminate can already read it through exitStatus().
    // After terminate(2), a later terminate(3) changes nothing.
    if (state_ != ApplicationState::Terminated && exitStatus_ == 0) exitStatus_ = status;
    terminate();
}

void Application::terminate() {
    if (state_ == ApplicationState::Terminated) return;
    if (state_ == ApplicationState::Active) resignActive();
    if (delegate_ != nullptr && state_ != ApplicationState::NotLaunched) delegate_->willTerminate(*this);
    state_ = ApplicationState::Terminated;
    if (window_) window_->cancelAllTouches(loop_.now());
    loop_.stop();
}

void Application::becomeActive() {
    if (state_ != ApplicationState::Inactive) return;
    state_ = ApplicationState::Active;
    if (delegate_ != nullptr) delegate_->didBecomeActive(*this);
}

void Application::resignActive() {
    if (state_ != ApplicationState::Active) return;
    // Fingers on the screen are lost to the application once it is not active.
    if (window_) window_->cancelAllTouches(loop_.now());
    if (delegate_ != nullptr) delegate_->willResignActive(*this);
    if (state_ == ApplicationState::Active) state_ = ApplicationState::Inactive;
}

void Application::enterBackground() {
    if (state_ == ApplicationState::Active) resignActive();
    if (state_ != ApplicationState::Inactive) return;
    state_ = ApplicationState::Background;
    if (delegate_ != nullptr) delegate_->didEnterBackground(*this);
}

void Application::enterForeground() {
    if (state_ != ApplicationState::Background) return;
    if (delegate_ != nullptr) delegate_->willEnterForeground(*this);
    // The delegate may have terminated the application in willEnterForeground; the check keeps
    // that state from being overwritten.
    if (state_ == ApplicationState::Background) state_ = ApplicationState::Inactive;
    // A window restored without focus stays Inactive until FocusGained arrives.
    if (focused_) becomeActive();
}

void Application::dispatch(const InputEvent& e) {
    if (state_ == ApplicationState::Terminated || state_ == ApplicationState::NotLaunched) return;
    Window& w = window();
    using K = InputEvent::Kind;
    switch (e.kind) {
        case K::TouchBegan:
            // A window in the background is not on the screen: nothing there can be touched.
            if (state_ != ApplicationState::Background) w.touchBegan(e.touchId, e.location, e.time);
            break;
        case K::TouchMoved: w.touchMoved(e.touchId, e.location, e.time); break;
        case K::TouchEnded: w.touchEnded(e.touchId, e.location, e.time); break;
        case K::TouchCancelled: w.touchCancelled(e.touchId, e.time); break;
        case K::TextInput: w.textInput(e.text); break;
        case K::KeyDown: w.keyDown(e.key); break;
        case K::FocusGained:
            // Recorded even when becomeActive does nothing. If focus comes back while in
            // Background, the state stays put, and the later Restored event finds focused_ true
            // and activates.
            focused_ = true;
            becomeActive();
            break;
        case K::FocusLost:
            focused_ = false;
            resignActive();
            break;
        case K::Minimized: enterBackground(); break;
        case K::Restored: enterForeground(); break;
        case K::Resized:
        case K::Exposed:
            // The scale is read again before the redraw is asked for, so that drawing uses the new
            // value.
            setPreferredImageScale(backend_->deviceScale());
            w.invalidateAll();
            break;
        case K::CloseRequested: terminate(); break;
    }
}

void Application::runPending() {
    // The exchange clears the flag as it reads it, so several signals since the last turn end the
    // application once. Returning here keeps due posts and timers from running after termination.
    if (gTerminationRequested.exchange(false, std::memory_order_relaxed)) {
        OrvoLog("Application: termination signal");
        terminate();
        return;
    }
    loop_.runDue();
}

bool Application::openURL(const std::string& url) {
    // A replaced opener receives every URL, without the scheme check below.
    if (urlOpener_) return urlOpener_(url);
    if (!orvo::isOpenableUrl(url)) {
        OrvoLog("Application: not opening a URL of scheme \"%s\"", orvo::urlScheme(url).c_str());
        return false;
    }
    return orvo::openUrl(url);
}

void Application::setUrlOpener(std::function<bool(const std::string&)> opener) { urlOpener_ = std::move(opener); }

bool Application::handleOpenURL(const std::string& url) {
    // delegate_ stays set after termination, so the state has to be checked as well.
    if (delegate_ == nullptr || state_ == ApplicationState::Terminated) return false;
    return delegate_->openURL(*this, url);
}

void Application::setIdleTimerDisabled(bool disabled) {
    if (disabled == idleTimerDisabled_) return;
    idleTimerDisabled_ = disabled;
    backend_->setIdleTimerDisabled(disabled);
}

void Application::installTerminationSignalHandlers() {
    // Stored before the handlers are installed, so the first signal they catch can already wake
    // the loop.
    gSignalWakeFd.store(loop_.wakeFd());
    catchTerminationSignals();
}

void Application::catchTerminationSignals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    // Restartable system calls interrupted by the signal resume instead of failing with EINTR; the
    // loop learns of it through the descriptor.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace orvo::ui
