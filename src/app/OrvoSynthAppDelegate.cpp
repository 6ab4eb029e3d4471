// The application delegate: start-up, life cycle, MIDI and sign-in callbacks.
#include "app/OrvoSynthAppDelegate.h"

#include <chrono>

#include "app/ApplicationMidiDelegate.h"
#include "app/LegacyFiles.h"
#include "app/LoadView.h"
#include "app/MainSettings.h"
#include "app/MainView.h"
#include "app/PrepareView.h"
#include "app/ResourceCheck.h"
#include "engine/dsp/WavePaths.h"
#include "host/audio/AudioManager.h"
#include "host/midi/AkaiMidiHandler.h"
#include "host/midi/CoreMidiHandler.h"
#include "host/midi/Line6MidiHandler.h"
#include "host/midi/OrvoMidiHandler.h"
#include "host/rack/AudioRack.h"
#include "platform/audio/AudioOutput.h"
#include "platform/base/Folders.h"
#include "platform/base/OpenUrl.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/UserDefaults.h"
#include "platform/midi/AlsaMidiService.h"
#include "platform/midi/JackMidiService.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/ui/controls/AlertView.h"
#include "platform/ui/controls/TextView.h"

namespace orvo::app {

namespace {

constexpr float kLogViewOrigin = 40.0f;

UserDefaults& appDefaults() {
    static UserDefaults fallback(UserDefaults::defaultPath());
    UserDefaults* shared = UserDefaults::shared();
    return shared != nullptr ? *shared : fallback;
}

}  // namespace

OrvoSynthAppDelegate::OrvoSynthAppDelegate(AppDelegateOptions options) : options_(std::move(options)) {}

OrvoSynthAppDelegate::~OrvoSynthAppDelegate() { stopPreparation(); }

void OrvoSynthAppDelegate::declareConnections(ui::InterfaceConnections& c) {
    c.outlet("prepareView", prepareView_);
    c.outlet("loadView", loadView_);
    c.outlet("logView", logView_);
}

void OrvoSynthAppDelegate::showAlert(std::shared_ptr<ui::AlertView> alert) {
    OrvoLog("Alert \"%s\": %s", alert->title().c_str(), alert->message().c_str());
    alert_ = std::move(alert);
    if (app_ != nullptr) alert_->showIn(app_->window());
}

void OrvoSynthAppDelegate::failStartUp(const std::string& message) {
    OrvoLog("OrvoSynthAppDelegate: %s", message.c_str());
    if (app_ == nullptr) return;
    app_->setExitStatus(1);
    auto alert = ui::AlertView::make("OrvoSynth cannot start", message, "Quit");
    ui::Application* app = app_;
    alert->setDismissedHandler([app](ui::AlertView&, int) { app->terminate(1); });
    showAlert(std::move(alert));
}

bool OrvoSynthAppDelegate::didFinishLaunching(ui::Application& app, const ui::LaunchOptions& launch) {
    app_ = &app;
    if (std::optional<ResourceProblem> problem = checkResources(waveResourceDir(), {kMainWindowFile, "MainView"})) {
        failStartUp(resourceProblemMessage(*problem));
        return true;  // the window stays for the alert
    }

    orvoPrivatePath_ = privateDir();
    if (!makeDirs(orvoPrivatePath_)) OrvoLog("OrvoSynthAppDelegate: cannot create %s", orvoPrivatePath_.c_str());
    documentsPath_ = documentsDir();
    migrateOlderFiles(documentsPath_, orvoPrivatePath_);
    OrvoLog("OrvoSynthAppDelegate:didFinishLaunchingWithOptions");
    orientation_ = -1;
    openUrl_ = launch.url();
    app.setStatusBarHidden(true);

    ui::InterfaceLoadResult window = ui::loadInterface(kMainWindowFile, this, app.idiom());
    if (!window.ok()) {
        failStartUp("The interface file \"" + std::string(kMainWindowFile) + "\" is damaged: " + window.error);
        return true;
    }
    windowView_ = window.view;
    app.window().addSubview(windowView_);

    UserDefaults& defaults = appDefaults();
    AudioManager& audio = options_.audio != nullptr ? *options_.audio : AudioManager::sharedManager();
    AudioOutputOptions outputOptions;
    outputOptions.api = options_.audioApi;
    outputOptions.device = options_.audioDevice;
    audio.setOutputOptions(outputOptions);
    audio.setResourceDir(waveResourceDir());
    AudioRack& rack = options_.rack != nullptr ? *options_.rack : AudioRack::sharedRack();
    rack.setResourceDir(waveResourceDir());
    mainViewController_ = std::make_shared<MainViewController>(
        MainServices{audio, rack, defaults, app.runLoop(), orvoPrivatePath_, documentsPath_, options_.makeOutput});
    mainViewController_->view();
    if (!mainViewController_->loadError().empty()) {
        failStartUp("The interface file of the main screen is damaged: " + mainViewController_->loadError());
        return true;
    }
    OrvoMidiHandler::setSettings(mainViewController_.get());

    // Set before the thread starts: a fast thread clears it first.
    preparing_.store(true, std::memory_order_release);
    const DeviceFacts device = probeDevice(options_.cpuMhz);
    RunLoop& loop = app.runLoop();
    MainViewController* main = mainViewController_.get();
    prepareThread_ = std::thread([this, main, device, &loop] {
        progress_.set(0.0f);
        const bool ok = main->prepare(
            progress_, [&loop](const std::function<void()>& step) { return loop.postAndWait(step); }, device);
        progress_.set(0.9f);
        prepared_.store(ok, std::memory_order_relaxed);
        preparing_.store(false, std::memory_order_release);
        loop.post([] {});  // wakes the loop for the next tick
    });
    prepareTimer_ = loop.scheduleTimer(kPrepareTick, true, [this](Timer&) { updatePrepare(); });
    return true;
}

void OrvoSynthAppDelegate::updatePrepare() {
    if (prepareView_) {
        prepareView_->setProgress(progress_.get());
        prepareView_->setNeedsDisplay();
    }
    if (preparing_.load(std::memory_order_acquire)) return;
    if (prepareTimer_) prepareTimer_->invalidate();
    prepareTimer_.reset();
    if (prepareThread_.joinable()) prepareThread_.join();
    if (terminated_ || !prepared_.load(std::memory_order_relaxed)) return;
    if (prepareView_) prepareView_->setProgress(1.0f);

    MainViewController& main = *mainViewController_;
    if (windowView_ && prepareView_ && prepareView_->superview() == windowView_.get())
        windowView_->insertSubviewBelow(main.view(), prepareView_.get());
    else if (windowView_)
        windowView_->addSubview(main.view());
    if (openUrl_.empty() || !openURL(openUrl_)) {
        main.selectProgram(main.currentPrgIdx(), main.currentInstrument());
        main.showMainView();
    }
    openUrl_.clear();
    if (loadView_) loadView_->removeFromSuperview();
    if (logView_) {
        logView_->setFrame({{kLogViewOrigin, kLogViewOrigin}, logView_->frame().size});
        logView_->removeFromSuperview();
    }
    // The progress display stays on top a moment longer; the window keeps drawing meanwhile.
    holdTimer_ = app_->runLoop().scheduleTimer(std::max(options_.holdSeconds, 0.001), false,
                                               [this](Timer&) { finishStartUp(); });
}

void OrvoSynthAppDelegate::finishStartUp() {
    holdTimer_.reset();
    if (terminated_) return;
    if (prepareView_) prepareView_->removeFromSuperview();
    prepareView_.reset();
    if (loadView_) loadView_->startMonitoring(app_->runLoop(), 1.0);
    OrvoMidiHandler::initializeMappings();
    startMidi();
    started_ = true;
    OrvoLog("OrvoSynthAppDelegate: start-up done");
    showOutputAlert();
}

void OrvoSynthAppDelegate::startMidi() {
    RunLoop& loop = app_->runLoop();
    if (options_.makeMidiService) {
        midiService_ = options_.makeMidiService();
    } else {
        const AudioOutputUnit* out = mainViewController_->audioManager().getOutput();
        if (out != nullptr && out->facts().api == AudioApi::Jack)
            midiService_ = std::make_unique<JackMidiService>(loop);
        else
            midiService_ = std::make_unique<AlsaMidiService>(loop);
    }
    midiDelegate_ = ApplicationMidiDelegate::make(*mainViewController_, loop);
    CoreMidiHandler::sharedHandlerWithDelegate(midiDelegate_.get(), *midiService_);
    Line6MidiHandler::sharedHandlerWithDelegate(midiDelegate_.get(), loop);
    AkaiMidiHandler::sharedHandlerWithDelegate(midiDelegate_.get());
    applyMidiChannel(readMidiChannel(appDefaults()));
}

void OrvoSynthAppDelegate::showOutputAlert() {
    const AudioManager& audio = mainViewController_->audioManager();
    const AudioOutputUnit* out = audio.getOutput();
    if (out == nullptr || out->facts().api != AudioApi::Null) return;
    std::string why = audio.outputNote();
    if (why.empty()) why = "the null audio device was chosen";
    showAlert(ui::AlertView::make("Sound is off",
                                  "OrvoSynth plays on the null audio device, so nothing is heard: " + why + ".", "OK"));
}

// ---- URLs

bool OrvoSynthAppDelegate::openURL(ui::Application&, const std::string& url) {
    OrvoLog("OrvoSynthAppDelegate:handleOpenURL");
    if (isPreparing() || !started_) return false;
    return openURL(url);
}

bool OrvoSynthAppDelegate::openURL(const std::string& url) {
    OrvoLog("OrvoSynthAppDelegate: no handler takes the URL %s", urlForLog(url).c_str());
    return false;
}

// ---- life cycle

void OrvoSynthAppDelegate::didBecomeActive(ui::Application&) { OrvoLog("OrvoSynthAppDelegate:applicationDidBecomeActive"); }

void OrvoSynthAppDelegate::willResignActive(ui::Application&) {
    OrvoLog("OrvoSynthAppDelegate:applicationWillResignActive");
    orientation_ = -2;
}

void OrvoSynthAppDelegate::didEnterBackground(ui::Application&) {
    // A minimised process runs on, so a recording being saved needs no wait here.
    if (started_) mainViewController_->saveKeyboardPositions();
    else appDefaults().save();
}

void OrvoSynthAppDelegate::stopPreparation() {
    if (!prepareThread_.joinable()) return;
    // The thread may wait for the main thread: release it, then wait for it to end.
    if (app_ != nullptr) app_->runLoop().releaseWaiters();
    prepareThread_.join();
}

void OrvoSynthAppDelegate::willTerminate(ui::Application&) {
    if (terminated_) return;
    terminated_ = true;
    OrvoLog("OrvoSynthAppDelegate:applicationWillTerminate");
    stopPreparation();
    if (prepareTimer_) prepareTimer_->invalidate();
    if (holdTimer_) holdTimer_->invalidate();
    if (!mainViewController_) return;
    if (BaseViewController* media = mainViewController_->screen(Screen::Media)) media->applicationWillTerminate();
    AudioManager& audio = mainViewController_->audioManager();
    audio.waitForFinishingSave();
    if (prepared_.load(std::memory_order_relaxed)) mainViewController_->saveKeyboardPositions();
    else appDefaults().save();
    // In order: MIDI input, then audio, then the rack's sound.
    for (MidiHandler* h : MidiHandler::getAllHandler()) MidiHandler::removeHandler(h);
    midiService_.reset();
    audio.stopAudio();
    // Closed, not only stopped: a JACK client that leaves with the process stays in its server's
    // graph until the server notices, and a synchronous server waits for it meanwhile.
    if (AudioOutputUnit* out = audio.getOutput()) out->close();
    OrvoMidiHandler::setSettings(nullptr);
}

void OrvoSynthAppDelegate::didReceiveMemoryWarning() { OrvoLog("applicationDidReceiveMemoryWarning!"); }

bool OrvoSynthAppDelegate::shouldAutorotateToInterfaceOrientation(int o) {
    if (!ui::isTablet()) return o == 4;
    if (orientation_ < 0) return o == 3 || o == 4;
    return o == orientation_;
}

void OrvoSynthAppDelegate::receivedRotate(int deviceOrientation) {
    if (!ui::isTablet()) return;
    OrvoLog("OrvoSynthAppDelegate::receivedRotate: %d", deviceOrientation);
    if (deviceOrientation != 3 && deviceOrientation != 4) return;
    if (orientation_ == -2 && mainViewController_) mainViewController_->setTransformRight(deviceOrientation == 4);
    if (orientation_ < 0) orientation_ = deviceOrientation;
}

void OrvoSynthAppDelegate::guiLog(const std::string& text) {
    if (!logView_ || app_ == nullptr) return;
    logView_->appendText(text);
    if (logView_->superview() == nullptr) app_->window().addSubview(logView_);
}

// ---- sharing service

SharingClient* OrvoSynthAppDelegate::soundCloudAPIMaster() {
    if (!soundCloudAPIMaster_ && sharingFactory_) {
        UserDefaults& d = appDefaults();
        SharingConfig config{d.getString(kSharingClientIdKey).value_or(""), d.getString(kSharingClientSecretKey).value_or(""),
                             std::string(kCallbackScheme) + "-oa2://oauth"};
        soundCloudAPIMaster_ = sharingFactory_(config, *this);
    }
    return soundCloudAPIMaster_.get();
}

void OrvoSynthAppDelegate::authorizationPagePrepared(const std::string& url) {
    OrvoLog("OrvoSynthAppDelegate:soundCloudAPIPreparedAuthorizationURL");
    authURL_ = url;
    auto alert = ui::AlertView::make("SoundCloud Authentication",
                                     "The application will launch the SoundCloud website to allow you to authorize it.",
                                     "", {"Launch"});
    alert->setDismissedHandler([this](ui::AlertView&, int index) {
        if (index != ui::ChoicePanel::kNoButton && !authURL_.empty() && app_ != nullptr) app_->openURL(authURL_);
    });
    showAlert(std::move(alert));
}

void OrvoSynthAppDelegate::didAuthenticate() {
    OrvoLog("OrvoSynthAppDelegate:soundCloudAPIDidAuthenticate");
    if (loginListener_ != nullptr) loginListener_->continueAfterSoundCloudLogin();
}

void OrvoSynthAppDelegate::didResetAuthentication() { OrvoLog("OrvoSynthAppDelegate:soundCloudAPIDidResetAuthentication"); }

void OrvoSynthAppDelegate::accessTokenRefused(const std::string& error) {
    OrvoLog("OrvoSynthAppDelegate:soundCloudAPIDidFailToGetAccessTokenWithError %s", error.c_str());
    showAlert(ui::AlertView::make("SoundCloud Failure", error, "Continue"));
    if (loginListener_ != nullptr) {
        loginListener_->continueAfterSoundCloudLogin();
        if (auto* screen = dynamic_cast<BaseViewController*>(loginListener_)) screen->updateController();
    }
}

}  // namespace orvo::app
