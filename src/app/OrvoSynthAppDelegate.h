// The application delegate: start-up with its progress display, the life cycle, links and
// opened files, the MIDI handlers' delegate and the sharing service's sign-in.
//
// How it works: didFinishLaunching checks the resources, prepares the folders (moving what older
// versions left), loads the main window's file ("MainWindow": progress display, load meter, log
// view) and the main screen, and starts the preparation thread with a 0.05 s timer that shows
// its progress. The thread runs the main screen's prepare(); its view steps run on the main
// thread through the loop's postAndWait, which a close releases (false), so a close while
// preparing never waits on a thread that waits on it. The first tick that finds the thread done
// shows the main screen, opens the launch URL or the stored program, and after a one-shot hold
// (one second) takes the progress display away and starts MIDI. The flag that preparation runs
// is set before the thread starts and cleared by it last, with release/acquire order, so the
// main thread sees all of its work once it sees the flag cleared. The MIDI handlers' delegate
// is its own object (ApplicationMidiDelegate), made when MIDI starts. Main thread only.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/KVTViewController.h"
#include "app/MainViewController.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/controls/InterfaceFile.h"

namespace orvo {
class AudioManager;
class AudioRack;
class MidiService;
class AudioOutputUnit;
}  // namespace orvo

namespace orvo::ui {
class AlertView;
class TextView;
}  // namespace orvo::ui

namespace orvo::app {

class ApplicationMidiDelegate;
class LoadView;
class PrepareView;

// The sharing service's sign-in reports, which its client sends to the application.
class SharingAuthDelegate {
public:
    virtual ~SharingAuthDelegate() = default;
    virtual void authorizationPagePrepared(const std::string& url) = 0;
    virtual void didAuthenticate() = 0;
    virtual void didResetAuthentication() = 0;
    virtual void accessTokenRefused(const std::string& error) = 0;
};

// The client of the sharing service; its own part of the application makes it.
class SharingClient {
public:
    virtual ~SharingClient() = default;
    virtual bool isSignedIn() const { return false; }
    // Checks the sign-in and starts one when there is none; the outcome reaches the login listener.
    virtual void checkSignIn() {}
    // The browser's return to the callback URL after a sign-in; true when it was the client's.
    virtual bool handleRedirect(const std::string& url) { return false; }
};

// What the application tells its client; the registration itself comes from the client's own
// configuration file (sharing.conf), never from the code or the plain settings.
struct SharingConfig {
    std::string callbackUrl;  // "orvopro-oa2://oauth"
};

// What the media screen does after a sign-in (its own part of the application sets it).
class SharingLoginListener {
public:
    virtual ~SharingLoginListener() = default;
    virtual void continueAfterSoundCloudLogin() = 0;
};

struct AppDelegateOptions {
    std::optional<uint32_t> cpuMhz;  // --cpu-mhz; else ORVO_CPU_MHZ; else the system's
    double holdSeconds = 1.0;        // the progress display stays this long after preparation
    // The audio output and the MIDI service; null: the devices of the settings.
    std::function<std::unique_ptr<AudioOutputUnit>()> makeOutput;
    std::function<std::unique_ptr<MidiService>()> makeMidiService;
    std::string audioApi;  // as parseAudioApi reads it
    std::string audioDevice;
    // The audio host and the rack; null: the process's shared ones (tests give their own).
    AudioManager* audio = nullptr;
    AudioRack* rack = nullptr;
};

class OrvoSynthAppDelegate : public KVTApplicationDelegate,
                             public SharingAuthDelegate,
                             public ui::InterfaceOwner {
public:
    using SharingFactory = std::function<std::unique_ptr<SharingClient>(const SharingConfig&, SharingAuthDelegate&)>;
    static constexpr double kPrepareTick = 0.05;
    static constexpr const char* kMainWindowFile = "MainWindow";
    static constexpr const char* kCallbackScheme = "orvopro";

    explicit OrvoSynthAppDelegate(AppDelegateOptions options = {});
    ~OrvoSynthAppDelegate() override;

    // ---- the application's life cycle
    bool didFinishLaunching(ui::Application& app, const ui::LaunchOptions& options) override;
    bool openURL(ui::Application& app, const std::string& url) override;
    void didBecomeActive(ui::Application& app) override;
    void willResignActive(ui::Application& app) override;
    void didEnterBackground(ui::Application& app) override;
    void willTerminate(ui::Application& app) override;
    void didReceiveMemoryWarning();
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void receivedRotate(int deviceOrientation);

    void declareConnections(ui::InterfaceConnections& connections) override;

    // ---- links and opened files (see OrvoSynthAppDelegate.cpp, "URLs")
    // Sorts a URL or an absolute path: a patch file becomes the current sound, another file
    // joins the media library and is selected, "orvopro://audiocopy?..." opens the paste import,
    // the sign-in return goes to the sharing client, any other "orvopro" link is a patch link.
    // Whether the URL was taken.
    virtual bool openURL(const std::string& url);
    // Applies a patch link and proposes its name on the save page; false when it holds none.
    bool loadPatchFromURL(const std::string& url);
    // Applies the patch file at path; an unreadable or damaged one changes nothing and is named
    // in an alert. Whether the patch was applied.
    bool loadPatchFromPath(const std::string& path);

    // ---- accessors
    MainViewController* mainViewController() const { return mainViewController_.get(); }
    const std::string& orvoPrivatePath() const { return orvoPrivatePath_; }
    const std::string& documentsPath() const { return documentsPath_; }
    int orientation() const { return orientation_; }
    ui::TextView* logView() const { return logView_.get(); }
    PrepareView* prepareView() const { return prepareView_.get(); }
    LoadView* loadView() const { return loadView_.get(); }
    bool isPreparing() const noexcept { return preparing_.load(std::memory_order_acquire); }
    // Start-up has ended: the main screen shows, MIDI runs.
    bool isStarted() const { return started_; }
    const std::shared_ptr<ui::AlertView>& shownAlert() const { return alert_; }
    // Appends text to the log view and shows it.
    void guiLog(const std::string& text);

    // ---- sharing service
    void setSharingFactory(SharingFactory factory) { sharingFactory_ = std::move(factory); }
    void setSharingLoginListener(SharingLoginListener* listener) { loginListener_ = listener; }
    // The client, made on the first call; null without a factory.
    SharingClient* soundCloudAPIMaster();
    void authorizationPagePrepared(const std::string& url) override;
    void didAuthenticate() override;
    void didResetAuthentication() override;
    void accessTokenRefused(const std::string& error) override;

    // ---- MIDI: the delegate of every handler, once MIDI has started (else null)
    ApplicationMidiDelegate* midiDelegate() const { return midiDelegate_.get(); }

private:
    void failStartUp(const std::string& message);
    void updatePrepare();
    void finishStartUp();
    void startMidi();
    void showAlert(std::shared_ptr<ui::AlertView> alert);
    void stopPreparation();
    void showOutputAlert();
    bool openFile(const std::string& path);
    bool importMediaFile(const std::string& path);
    void alertOpenFailure(const std::string& title, const std::string& message);

    AppDelegateOptions options_;
    ui::Application* app_ = nullptr;
    std::shared_ptr<MainViewController> mainViewController_;
    std::shared_ptr<ui::View> windowView_;
    std::shared_ptr<PrepareView> prepareView_;
    std::shared_ptr<LoadView> loadView_;
    std::shared_ptr<ui::TextView> logView_;
    int orientation_ = -1;
    std::thread prepareThread_;
    std::atomic<bool> preparing_{false};
    std::atomic<bool> prepared_{false};
    PrepareProgress progress_;
    TimerPtr prepareTimer_;
    TimerPtr holdTimer_;
    std::vector<std::string> launchUrls_;  // opened once preparation has ended
    bool mainShown_ = false;               // the main screen shows: URLs are taken from here on
    bool started_ = false;
    bool terminated_ = false;
    std::string orvoPrivatePath_;
    std::string documentsPath_;
    std::unique_ptr<MidiService> midiService_;
    std::shared_ptr<ApplicationMidiDelegate> midiDelegate_;
    std::shared_ptr<ui::AlertView> alert_;
    SharingFactory sharingFactory_;
    std::unique_ptr<SharingClient> soundCloudAPIMaster_;
    SharingLoginListener* loginListener_ = nullptr;
    std::string authURL_;
};

}  // namespace orvo::app
