// The application delegate: start-up, life cycle, links and opened files, MIDI and sign-in callbacks.
#include "app/OrvoSynthAppDelegate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "app/ApplicationMidiDelegate.h"
#include "app/EditViewController.h"
#include "app/LegacyFiles.h"
#include "app/LoadView.h"
#include "app/MainSettings.h"
#include "app/MainView.h"
#include "app/PrepareView.h"
#include "app/ResourceCheck.h"
#include "engine/core/Base64Coding.h"
#include "engine/dsp/WavePaths.h"
#include "host/audio/AudioManager.h"
#include "host/midi/AkaiMidiHandler.h"
#include "host/midi/CoreMidiHandler.h"
#include "host/midi/Line6MidiHandler.h"
#include "host/midi/OrvoMidiHandler.h"
#include "host/rack/AudioRack.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioOutput.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Folders.h"
#include "platform/base/NewFile.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/PercentEscape.h"
#include "platform/base/Url.h"
#include "platform/base/UserDefaults.h"
#include "platform/midi/AlsaMidiService.h"
#include "platform/midi/JackMidiService.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/ui/controls/AlertView.h"
#include "platform/ui/controls/TextView.h"

namespace orvo::app {

namespace {

// Takes the application from launch to exit and routes incoming URLs and files. Start-up runs in
// stages: didFinishLaunching builds the screens and starts a thread, updatePrepare polls it and
// shows the main screen, and finishStartUp starts MIDI after the hold. The flags preparing_,
// prepared_, mainShown_, started_ and terminated_ record how far this got, and the life-cycle and
// URL methods consult them before touching objects that may not exist yet. URLs given at launch
// wait in launchUrls_ until the main screen is in place. Shutdown joins the thread before it takes
// anything apart.
constexpr float kLogViewOrigin = 40.0f;

// Looks up the shared settings on each call, so a store set later is picked up. Without one, the
// same static fallback serves every caller, and a save writes what earlier calls changed.
UserDefaults& appDefaults() {
    static UserDefaults fallback(UserDefaults::defaultPath());
    UserDefaults* shared = UserDefaults::shared();
    return shared != nullptr ? *shared : fallback;
}

}  // namespace

OrvoSynthAppDelegate::OrvoSynthAppDelegate(AppDelegateOptions options) : options_(std::move(options)) {}

// Destroying a std::thread that is still joinable ends the process, and the thread uses this
// object's members, so it is joined before they go.
OrvoSynthAppDelegate::~OrvoSynthAppDelegate() { stopPreparation(); }

// Binds the names used in the interface file to the members. An outlet that stays null is
// tolerated: the code tests these views before using them.
void OrvoSynthAppDelegate::declareConnections(ui::InterfaceConnections& c) {
    c.outlet("prepareView", prepareView_);
    c.outlet("loadView", loadView_);
    c.outlet("logView", logView_);
}

// alert_ holds only the latest alert, which shownAlert() hands out. Before launch there is no
// window, so the alert is logged and kept but not shown.
void OrvoSynthAppDelegate::showAlert(std::shared_ptr<ui::AlertView> alert) {
    OrvoLog("Alert \"%s\": %s", alert->title().c_str(), alert->message().c_str());
    alert_ = std::move(alert);
    if (app_ != nullptr) alert_->showIn(app_->window());
}

void OrvoSynthAppDelegate::failStartUp(const std::string& message) {
    OrvoLog("OrvoSynthAppDelegate: %s", message.c_str());
    if (app_ == nullptr) return;
    // Set at once, not only when the alert is dismissed.
    app_->setExitStatus(1);
    auto alert = ui::AlertView::make("OrvoSynth cannot start", message, "Quit");
    // The handler captures the application pointer rather than this, so it doesn't depend on the
    // delegate.
    ui::Application* app = app_;
    alert->setDismissedHandler([app](ui::AlertView&, int) { app->terminate(1); });
    showAlert(std::move(alert));
}

// A failed step returns true as well, since the alert needs the window. Such a return comes before
// the thread and its timer exist, and mainShown_ stays false, so later URLs are refused.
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
    // Only stored here: a patch can be applied once the main screen is prepared, so updatePrepare
    // opens them.
    launchUrls_ = launch.urls;
    app.setStatusBarHidden(true);

    // This object is passed as the owner, so the load can fill the outlets named in
    // declareConnections.
    ui::InterfaceLoadResult window = ui::loadInterface(kMainWindowFile, this, app.idiom());
    if (!window.ok()) {
        failStartUp("The interface file \"" + std::string(kMainWindowFile) + "\" is damaged: " + window.error);
        return true;
    }
    windowView_ = window.view;
    app.window().addSubview(windowView_);

    UserDefaults& defaults = appDefaults();
    // An audio host or rack given in the options replaces the shared one here, and MainServices
    // passes the choice on. Later code must therefore ask the main screen for them, not the shared
    // instances.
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
    // Called for its effect: the view is loaded now, so that loadError() can be checked before the
    // thread starts.
    mainViewController_->view();
    if (!mainViewController_->loadError().empty()) {
        failStartUp("The interface file of the main screen is damaged: " + mainViewController_->loadError());
        return true;
    }
    // A plain pointer to the main screen, which willTerminate sets back to null.
    OrvoMidiHandler::setSettings(mainViewController_.get());

    // Set before the thread starts: a fast thread clears it first.
    preparing_.store(true, std::memory_order_release);
    const DeviceFacts device = probeDevice(options_.cpuMhz);
    RunLoop& loop = app.runLoop();
    MainViewController* main = mainViewController_.get();
    // The thread holds plain references to this object, the main screen and the loop, so all three
    // must outlive it; stopPreparation ensures the join. The device facts are copied in.
    prepareThread_ = std::thread([this, main, device, &loop] {
        progress_.set(0.0f);
        const bool ok = main->prepare(
            progress_, [&loop](const std::function<void()>& step) { return loop.postAndWait(step); }, device);
        // The rest of the bar is kept for the main thread, which sets 1.0 once it has joined the
        // thread.
        progress_.set(0.9f);
        // Relaxed order is enough because the release store on the next line publishes it. With
        // the two swapped, updatePrepare could see the thread as done and still read false.
        prepared_.store(ok, std::memory_order_relaxed);
        preparing_.store(false, std::memory_order_release);
        loop.post([] {});  // wakes the loop for the next tick
    });
    prepareTimer_ = loop.scheduleTimer(kPrepareTick, true, [this](Timer&) { updatePrepare(); });
    return true;
}

// Runs on each timer tick, 20 times a second at 0.05 s. While the thread works it only refreshes
// the progress display; the first tick after that does the rest, once.
void OrvoSynthAppDelegate::updatePrepare() {
    if (prepareView_) {
        prepareView_->setProgress(progress_.get());
        prepareView_->setNeedsDisplay();
    }
    if (preparing_.load(std::memory_order_acquire)) return;
    // Stopped before the steps below, so that no further tick can show the main screen a second
    // time.
    if (prepareTimer_) prepareTimer_->invalidate();
    prepareTimer_.reset();
    if (prepareThread_.joinable()) prepareThread_.join();
    // After a close or an unsuccessful prepare() the main screen is not shown and no hold timer
    // starts.
    if (terminated_ || !prepared_.load(std::memory_order_relaxed)) return;
    if (prepareView_) prepareView_->setProgress(1.0f);

    MainViewController& main = *mainViewController_;
    // The main screen goes beneath the progress display so that the display stays visible during
    // the hold. This works only if the display is a direct child of the window's view; otherwise
    // the main screen is added on top.
    if (windowView_ && prepareView_ && prepareView_->superview() == windowView_.get())
        windowView_->insertSubviewBelow(main.view(), prepareView_.get());
    else if (windowView_)
        windowView_->addSubview(main.view());
    // The first URL given at launch takes the place of the stored program when it is taken; the
    // others follow in order.
    if (launchUrls_.empty() || !openURL(launchUrls_.front())) {
        main.selectProgram(main.currentPrgIdx(), main.currentInstrument());
        main.showMainView();
    }
    // Uses the one-argument openURL, because the application's entry point refuses URLs until
    // mainShown_ is set below.
    for (size_t i = 1; i < launchUrls_.size(); ++i) openURL(launchUrls_[i]);
    launchUrls_.clear();
    mainShown_ = true;
    // Only taken out of the window: the pointer is kept, and finishStartUp starts its monitoring.
    if (loadView_) loadView_->removeFromSuperview();
    if (logView_) {
        logView_->setFrame({{kLogViewOrigin, kLogViewOrigin}, logView_->frame().size});
        logView_->removeFromSuperview();
    }
    // The progress display stays on top a moment longer; the window keeps drawing meanwhile.
    holdTimer_ = app_->runLoop().scheduleTimer(std::max(options_.holdSeconds, 0.001), false,
                                               [this](Timer&) { finishStartUp(); });
}

// Called once by the one-shot hold timer, which waits at least 0.001 s even when holdSeconds is 0
// or negative.
void OrvoSynthAppDelegate::finishStartUp() {
    holdTimer_.reset();
    if (terminated_) return;
    if (prepareView_) prepareView_->removeFromSuperview();
    prepareView_.reset();
    if (loadView_) loadView_->startMonitoring(app_->runLoop(), 1.0);
    OrvoMidiHandler::initializeMappings();
    startMidi();
    // Set only after MIDI has started, as isStarted() promises both the main screen and MIDI.
    started_ = true;
    OrvoLog("OrvoSynthAppDelegate: start-up done");
    showOutputAlert();
}

// Creates the service, then the delegate, then the handlers, because the handlers receive plain
// pointers and references to the first two.
void OrvoSynthAppDelegate::startMidi() {
    RunLoop& loop = app_->runLoop();
    if (options_.makeMidiService) {
        midiService_ = options_.makeMidiService();
    } else {
        // Follows the output actually in use, not the requested API: if JACK was asked for but
        // another output is running, MIDI goes through ALSA. No output at all also means ALSA.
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

// Speaks up only when the output in use is the null device; a missing output gives no alert here.
// With no note from the audio host, the text ends "nothing is heard: the null audio device was
// chosen."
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
//
// Every URL is logged in its redacted form (scheme and host): a sign-in return carries its code
// and state in the query, and the log is mailed from the about screen. A URL that cannot be
// taken is answered false; one that names a file or patch that cannot be read also says so in
// an alert, so nothing fails silently.

namespace {

constexpr const char* kPatchExtension = "orvopro";
// A tablet takes every extension beginning so as a patch; the patch-file list shows them all.
constexpr const char* kPatchPrefix = "orvo";
constexpr const char* kSignInScheme = "orvopro-oa2";
constexpr const char* kSignInHost = "oauth";
// Compared with the part after the scheme's colon, hence the leading slashes.
constexpr std::string_view kAudioCopyPrefix = "//audiocopy?";
constexpr std::string_view kNameKey = "name=";
constexpr std::string_view kPatchKey = "___patch=";
constexpr int64_t kMaxPatchFileBytes = int64_t{kMaxUncompressedCoding};  // far above any patch's text
constexpr const char* kMidiMagic = "MThd";

// "/music/a.wav" gives "a.wav", a name without a slash comes back whole, and a path ending in a
// slash gives an empty string.
std::string lastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens path for reading as a regular file, never waiting on a FIFO; -1 with errno set.
int openRegularFile(const std::string& path) {
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
    // the descriptor out of programs started later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Chosen before close(), which may overwrite errno. The import alert prints it, so a
        // directory is reported as such and other special files as an invalid argument.
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Whether the open file fd begins as a Standard MIDI File does.
bool isMidiFile(int fd) {
    char head[4] = {};
    // Reads at offset 0 without moving the file position. A file shorter than four bytes gives a
    // short read and so false.
    return ::pread(fd, head, 4, 0) == 4 && std::memcmp(head, kMidiMagic, 4) == 0;
}

// Whether a and b name one file (the same device and inode).
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    // stat follows symbolic links, so a link to a library file counts as that file. If either path
    // is missing the answer is false.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

// The application's entry point for URLs that arrive while running. It refuses them until the main
// screen shows, then hands over to the one-argument form.
bool OrvoSynthAppDelegate::openURL(ui::Application&, const std::string& url) {
    OrvoLog("OrvoSynthAppDelegate:handleOpenURL");
    if (isPreparing() || !mainShown_) {
        OrvoLog("OrvoSynthAppDelegate: refused %s while preparing", redactedUrl(url).c_str());
        return false;
    }
    return openURL(url);
}

bool OrvoSynthAppDelegate::openURL(const std::string& url) {
    OrvoLog("openURL %s", redactedUrl(url).c_str());
    MainViewController* main = mainViewController_.get();
    if (main == nullptr) return false;
    // Checked before parsing, and the refusal logs no further part of the URL.
    if (!isAcceptableIncomingUrl(url)) {
        OrvoLog("OrvoSynthAppDelegate: refused a URL that is empty, too long or holds control characters");
        return false;
    }
    const std::optional<Url> parsed = parseUrl(url);
    if (!parsed) return false;
    if (parsed->isFile()) {
        if (parsed->path) return openFile(*parsed->path);
        alertOpenFailure("Cannot Open File", "The link " + redactedUrl(url) + " names no file on this computer.");
        return false;
    }
    // The sign-in scheme differs from kCallbackScheme, so after the client has seen the URL the
    // next test still answers false. At launch, updatePrepare then selects the stored program as
    // usual.
    if (parsed->scheme == kSignInScheme && parsed->host == kSignInHost) {
        if (SharingClient* client = soundCloudAPIMaster()) client->handleRedirect(url);
    }
    if (parsed->scheme != kCallbackScheme) return false;
    if (parsed->resourceSpecifier.rfind(kAudioCopyPrefix, 0) == 0) {
        // On a tablet the main view is brought up first and the media view opened after it; a
        // phone goes straight to the media view.
        if (ui::isTablet()) main->showMainView();
        main->showMediaView(nullptr);
        if (BaseViewController* media = main->screen(Screen::Media)) media->importSonomaPasteboard();
        return true;
    }
    return loadPatchFromURL(url);
}

bool OrvoSynthAppDelegate::openFile(const std::string& path) {
    MainViewController& main = *mainViewController_;
    const std::string extension = pathExtension(path);
    // A file ending in ".orvo7" is loaded as a patch on a tablet, while on a phone it goes to
    // importMediaFile, which accepts it by its name. Only ".orvopro" is a patch on both.
    if (extension == kPatchExtension || (ui::isTablet() && extension.rfind(kPatchPrefix, 0) == 0)) {
        loadPatchFromPath(path);
        main.showMainView();
        return true;
    }
    return importMediaFile(path);
}

// Puts a file in the media library and selects it there. Each refusal is logged, shown in an alert
// and answered false before any screen changes.
bool OrvoSynthAppDelegate::importMediaFile(const std::string& path) {
    MainViewController& main = *mainViewController_;
    const std::string name = lastComponent(path);
    std::string selected;
    if (sameFile(path, main.mediaDir() + "/" + name)) {
        selected = name;  // already in the library: a copy would only stand beside it
    } else {
        const int fd = openRegularFile(path);
        if (fd < 0) {
            const std::string message = std::string("Error importing media file: ") + std::strerror(errno);
            OrvoLog("%s", message.c_str());
            alertOpenFailure("Cannot Import File", "\"" + name + "\": " + message);
            return false;
        }
        // The descriptor serves only this look at the first bytes and is closed right after it.
        const bool midi = isMidiFile(fd);
        ::close(fd);
        // Only what a list shows is taken: anything else would be copied and never seen. A
        // name with a patch extension ("orvo...") shows in the patch-file list.
        std::string error;
        // Tested first in the condition below, so a patch name or a MIDI file skips the audio
        // probe, which would turn both away.
        const bool patchName = pathExtension(name).rfind(kPatchPrefix, 0) == 0;
        if (!patchName && !midi && !probeAudioFile(path, &error)) {
            OrvoLog("Error importing media file: %s is neither audio nor MIDI (%s)", name.c_str(), error.c_str());
            alertOpenFailure("Cannot Import File",
                             "The file \"" + name + "\" is neither an audio file nor a MIDI file.");
            return false;
        }
        const NewFileOutcome copied = copyToNewFile(path, main.mediaDir(), name);
        if (!copied.ok()) {
            const std::string message = "Error importing media file: " + copied.description();
            OrvoLog("%s", message.c_str());
            alertOpenFailure("Cannot Import File", "\"" + name + "\": " + message);
            return false;
        }
        // Taken from the copy's own path, not from name, so the selection fits whatever name the
        // copy was given.
        selected = lastComponent(copied.path);
    }
    if (ui::isTablet()) main.showMainView();
    main.showMediaView(nullptr);
    if (BaseViewController* media = main.screen(Screen::Media)) media->selectName(selected);
    return true;
}

bool OrvoSynthAppDelegate::loadPatchFromURL(const std::string& url) {
    MainViewController& main = *mainViewController_;
    AudioRack& rack = main.rack();
    const size_t patchAt = url.find(kPatchKey);
    const size_t nameAt = url.find(kNameKey);
    bool applied = false;
    // The order matters for the substr below: with the name key first, nameStart can't pass
    // patchAt, so the length never wraps around. When they are equal, the name is empty.
    if (patchAt != std::string::npos && nameAt != std::string::npos && nameAt < patchAt) {
        // The coding is percent-escaped UTF-8, in which "+" is a Base64 letter, never a space.
        if (const std::optional<std::string> coding = percentUnescape(std::string_view(url).substr(patchAt + kPatchKey.size())))
            if (const std::optional<std::string> text = uncompressStrFromBase64(*coding))
                applied = rack.setProgramCoding(*text, main.currentInstrument());
    }
    main.followReplacedProgram();
    if (!applied) {
        OrvoLog("OrvoSynthAppDelegate: the patch link %s holds no patch that can be read", redactedUrl(url).c_str());
        alertOpenFailure("Cannot Open Patch", "The link " + redactedUrl(url) + " holds no patch that can be read.");
        return false;
    }
    // The name as the link writes it, escapes and all.
    const size_t nameStart = nameAt + kNameKey.size();
    const std::string name = url.substr(nameStart, patchAt - nameStart);
    // Tablet and phone use different editor pages. The name is proposed only if the page really is
    // an EditViewController; otherwise the patch stays applied without it.
    BaseViewController* editor = nullptr;
    if (ui::isTablet()) {
        main.showMainView();
        main.showSaveView(nullptr);
        editor = main.editViewController2();
    } else {
        main.showEditView(nullptr);
        editor = main.editViewController();
    }
    if (auto* frame = dynamic_cast<EditViewController*>(editor)) frame->saveName(name);
    return true;
}

bool OrvoSynthAppDelegate::loadPatchFromPath(const std::string& path) {
    MainViewController& main = *mainViewController_;
    bool applied = false;
    // Unlike a link, the file's content is decoded as it stands, without percent-unescaping. A
    // failed read, decoding or setProgramCoding leaves applied false.
    if (const std::optional<std::string> content = readWholeFile(path, kMaxPatchFileBytes))
        if (const std::optional<std::string> text = uncompressStrFromBase64(*content))
            applied = main.rack().setProgramCoding(*text, main.currentInstrument());
    if (applied) {
        main.followReplacedProgram();
        return true;
    }
    OrvoLog("OrvoSynthAppDelegate: the file %s holds no patch that can be read", lastComponent(path).c_str());
    alertOpenFailure("Cannot Open Patch", "The file \"" + lastComponent(path) + "\" holds no patch that can be read.");
    return false;
}

void OrvoSynthAppDelegate::alertOpenFailure(const std::string& title, const std::string& message) {
    showAlert(ui::AlertView::make(title, message, "OK"));
}

// ---- life cycle

void OrvoSynthAppDelegate::didBecomeActive(ui::Application&) { OrvoLog("OrvoSynthAppDelegate:applicationDidBecomeActive"); }

void OrvoSynthAppDelegate::willResignActive(ui::Application&) {
    OrvoLog("OrvoSynthAppDelegate:applicationWillResignActive");
    // Differs from the -1 set at launch: both leave the orientation open, but only -2 makes the
    // next receivedRotate call setTransformRight.
    orientation_ = -2;
}

// Until start-up has ended, only the settings are saved and the main screen is not asked for its
// keyboard positions.
void OrvoSynthAppDelegate::didEnterBackground(ui::Application&) {
    // A minimised process runs on, so a recording being saved needs no wait here.
    if (started_) mainViewController_->saveKeyboardPositions();
    else appDefaults().save();
}

void OrvoSynthAppDelegate::stopPreparation() {
    // Covers a thread that was never started and one already joined, so willTerminate and the
    // destructor can both call this.
    if (!prepareThread_.joinable()) return;
    // The thread may wait for the main thread: release it, then wait for it to end.
    if (app_ != nullptr) app_->runLoop().releaseWaiters();
    prepareThread_.join();
}

void OrvoSynthAppDelegate::willTerminate(ui::Application&) {
    if (terminated_) return;
    // Set before anything is taken apart, so that updatePrepare and finishStartUp stop early if
    // they still run.
    terminated_ = true;
    OrvoLog("OrvoSynthAppDelegate:applicationWillTerminate");
    // Comes first because the thread works on the main screen and the audio objects used below.
    // After the join, prepared_ has its final value.
    stopPreparation();
    if (prepareTimer_) prepareTimer_->invalidate();
    if (holdTimer_) holdTimer_->invalidate();
    // Start-up failed before the main screen was made, so there is no audio or MIDI to shut down.
    if (!mainViewController_) return;
    if (BaseViewController* media = mainViewController_->screen(Screen::Media)) media->applicationWillTerminate();
    AudioManager& audio = mainViewController_->audioManager();
    // A recording still being saved is finished before the audio is stopped.
    audio.waitForFinishingSave();
    // Tests prepared_, not started_, so a close during the hold still saves the keyboard
    // positions.
    if (prepared_.load(std::memory_order_relaxed)) mainViewController_->saveKeyboardPositions();
    else appDefaults().save();
    // In order: MIDI input, then audio, then the rack's sound.
    for (MidiHandler* h : MidiHandler::getAllHandler()) MidiHandler::removeHandler(h);
    // Only after the handlers are removed, because CoreMidiHandler was given a reference to this
    // service.
    midiService_.reset();
    audio.stopAudio();
    // Closed, not only stopped: a JACK client that leaves with the process stays in its server's
    // graph until the server notices, and a synchronous server waits for it meanwhile.
    if (AudioOutputUnit* out = audio.getOutput()) out->close();
    // The handlers' settings pointer leads to the main screen, so it is cleared before that screen
    // is destroyed.
    OrvoMidiHandler::setSettings(nullptr);
}

void OrvoSynthAppDelegate::didReceiveMemoryWarning() { OrvoLog("applicationDidReceiveMemoryWarning!"); }

// Phones accept only 4. A tablet accepts 3 and 4 while the orientation is open (negative), then
// only the one that receivedRotate has fixed.
bool OrvoSynthAppDelegate::shouldAutorotateToInterfaceOrientation(int o) {
    if (!ui::isTablet()) return o == 4;
    if (orientation_ < 0) return o == 3 || o == 4;
    return o == orientation_;
}

// The first report of 3 or 4 fixes the orientation, and later ones change nothing until
// willResignActive opens it again. After launch, a report of 3 makes orientation_ 3 and a
// following 4 is ignored.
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
    // updatePrepare takes the log view out of the window, so the first text after that puts it
    // back.
    if (logView_->superview() == nullptr) app_->window().addSubview(logView_);
}

// ---- sharing service

SharingClient* OrvoSynthAppDelegate::soundCloudAPIMaster() {
    // Without a factory nothing is stored, so a later call can still make the client once a
    // factory is set. After that, a new factory has no effect.
    if (!soundCloudAPIMaster_ && sharingFactory_) {
        const SharingConfig config{std::string(kCallbackScheme) + "-oa2://oauth"};
        soundCloudAPIMaster_ = sharingFactory_(config, *this);
    }
    return soundCloudAPIMaster_.get();
}

void OrvoSynthAppDelegate::authorizationPagePrepared(const std::string& url) {
    OrvoLog("OrvoSynthAppDelegate:soundCloudAPIPreparedAuthorizationURL");
    // Kept in a member because the browser opens only when the alert is dismissed; the handler
    // reads the value of that moment.
    authURL_ = url;
    auto alert = ui::AlertView::make("SoundCloud Authentication",
                                     "The application will launch the SoundCloud website to allow you to authorize it.",
                                     "", {"Launch"});
    alert->setDismissedHandler([this](ui::AlertView&, int index) {
        // Closing the alert without a button opens nothing.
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
        // Told after a refusal too, so the listener can go on instead of waiting for a sign-in. It
        // gets no result with the call.
        loginListener_->continueAfterSoundCloudLogin();
        // The listener interface has no refresh of its own, so one that is also a screen is found
        // by the cast and updated.
        if (auto* screen = dynamic_cast<BaseViewController*>(loginListener_)) screen->updateController();
    }
}

}  // namespace orvo::app
