// The SDL backend under a real X server: a real pointer click on a button runs its action.
//
// Starts its own Xvfb on a free display (Xvfb picks it: -displayfd), shows an application
// window holding the button of an interface file, and clicks the button with xdotool. Skips
// when Xvfb or xdotool is not installed.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/InterfaceFile.h"
#include "platform/ui/SdlBackend.h"
#include "platform/ui/Window.h"
#include "support/ChildProcess.h"
#include "support/PlatformTestSupport.h"
#include "support/XvfbServer.h"

namespace orvo::ui {
namespace {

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
    const std::string xvfb = test::ChildProcess::findOnPath("Xvfb");
    const std::string xdotool = test::ChildProcess::findOnPath("xdotool");
    if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/install-deps)";

    test::XvfbServer server;
    ASSERT_TRUE(server.start(xvfb)) << "Xvfb did not start";
    test::ScopedEnv env;
    server.useForSdl(env);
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
    test::ChildProcess clicker;
    bool timedOut = false;
    // Once the window is up: find it, move the pointer into the button and click; again each
    // second while no click arrived (a window found before it was shown may miss the first).
    auto click = loop.scheduleTimer(0.5, true, [&](Timer&) {
        if (screen.presses > 0) return;
        if (clicker.running()) return;  // still at work
        clicker.start(xdotool, {"search", "--sync", "--name", "OrvoSmokeTest", "mousemove", "--window", "%1", "240", "160",
                                "click", "1"});
    });
    constexpr double kWatchdogSeconds = 20.0;
    auto watchdog = loop.scheduleTimer(kWatchdogSeconds, false, [&](Timer&) {
        timedOut = true;
        app.terminate();
    });
    app.run(screen);
    click->invalidate();
    watchdog->invalidate();
    clicker.stop();
    clearInterfaceFolders();

    EXPECT_TRUE(screen.loadError.empty()) << screen.loadError;
    EXPECT_FALSE(timedOut) << "no click arrived within " << kWatchdogSeconds << " s";
    EXPECT_EQ(screen.presses, 1);
}

}  // namespace
}  // namespace orvo::ui
