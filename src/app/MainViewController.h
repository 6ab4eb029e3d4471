// The main screen: the hub every screen asks for the instrument, the program, the device speed,
// the keyboards, the folders and the navigation.
//
// How it works: the view ("MainView", "MainView-iPad" at the tablet) holds the menu buttons,
// the two keyboards and, on the tablet, the permanent panels. prepare() runs once on the
// preparation thread: it probes the machine, chooses the device tier, sets up the audio host
// and the rack, loads the bank, selects the stored program and starts audio; the steps that
// touch views run on the main thread through the caller's onMain. Screens of the menu come from
// the screen table (kScreenRows): a row's class is made through the interface registry on
// first use and kept; a row whose class is not registered yet still lights its button and sets
// the keyboard's height and the back image. The render thread's hook (engineCycleCallback)
// reads only atomics of this object: the clock, the tablet flag and the page whose wheels it
// redraws. The editor (EditViewController) is made at preparation on a phone; the tablet's two
// editor frames come with its interface file and are placed like the panels. The keyboards'
// lock guards which keyboard is in the main place: MIDI input takes it around its use of
// keysView, the main thread around every change of it, before any key lock or the engine lock.
// Main thread only, except where noted.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/BaseViewController.h"
#include "app/KeyboardDelegate.h"
#include "app/MainSettings.h"
#include "app/OverviewButton.h"
#include "host/audio/DeviceTier.h"
#include "host/midi/OrvoMidiHandler.h"
#include "platform/base/SystemInfo.h"
#include "platform/ui/Image.h"

namespace orvo {
class AudioManager;
class AudioRack;
class AudioOutputUnit;
class RunLoop;
class UserDefaults;
}  // namespace orvo

namespace orvo::ui {
class Button;
class Control;
}  // namespace orvo::ui

namespace orvo::app {

class AboutViewController;
class KeyboardView;
class MainView;

// The menu buttons by role.
enum class MenuRole { Edit, Perform, Keys, XY, Sound, Settings, About, Tape, Compare, Save };

// The screens of the menu, in the order of the screen table.
enum class Screen { Perform, Keys, XY, Tape, Sound, Settings, Media, ITunes };

struct ScreenRow {
    Screen screen;
    const char* className;   // the controller class in the interface registry
    const char* phoneFile;   // its interface file
    const char* tabletFile;  // the tablet's file ("-iPad"), or the phone's name
    MenuRole button;         // the button lit while it shows
    float keysHeight;        // the main keyboard's height on a phone; 0 takes it off
    int backImageIdx;        // row of kBackImages
    bool showsSubview;       // the page opens its sub-panel (keys, tape)
    bool updatesGui;         // then updateGuiFromParams
    bool redraws;            // then its view redraws (the file lists)
};
extern const std::array<ScreenRow, 8> kScreenRows;

// The main view's back images by index: phone and tablet file names; null where a device kind
// has none.
struct BackImage {
    const char* phone;
    const char* tablet;
};
extern const std::array<BackImage, 7> kBackImages;
inline constexpr const char* kTabletStartBackImage = "back_main-iPad.png";

// The tablet's permanent panels and their places in the main view.
struct TabletPanel {
    Screen screen;
    ui::Rect frame;
};
inline constexpr std::array<TabletPanel, 3> kTabletPanels{{
    {Screen::Perform, {0.0f, 250.0f, 440.0f, 318.0f}},
    {Screen::Keys, {440.0f, 250.0f, 280.0f, 318.0f}},
    {Screen::XY, {720.0f, 250.0f, 304.0f, 318.0f}},
}};

// A menu button's title and action for a device kind.
struct MenuButtonRow {
    MenuRole phoneRole;
    const char* phoneTitle;
    std::optional<MenuRole> tabletRole;  // none: not set up on the tablet
    const char* tabletTitle;
};
extern const std::array<MenuButtonRow, 8> kMenuButtons;

// What preparation learns of the machine (the probe tests replace).
struct DeviceFacts {
    std::string model;                  // uname's machine name
    std::string release;                // the kernel release
    CpuSpeed cpu;                       // the clock and where it came from
    std::optional<int64_t> memoryBytes;
    bool tablet = false;                // the interface idiom
};
DeviceFacts probeDevice(std::optional<uint32_t> overrideMhz);

// Where preparation reports its progress: stored by the preparation thread, shown by the main
// thread's timer.
class PrepareProgress {
public:
    void set(float pct) { pct_.store(pct, std::memory_order_relaxed); }
    float get() const { return pct_.load(std::memory_order_relaxed); }

private:
    std::atomic<float> pct_{0.0f};
};

// What the main screen works with; all outlive it.
struct MainServices {
    AudioManager& audio;
    AudioRack& rack;
    UserDefaults& defaults;
    RunLoop& loop;
    std::string privateDir;    // banks and records
    std::string documentsDir;  // the media folder
    // The audio output unit; null: the device of the settings (createAudioOutput).
    std::function<std::unique_ptr<AudioOutputUnit>()> makeOutput;
};

class MainViewController : public BaseViewController,
                           public KeyboardDelegate,
                           public KeysViewOwner,
                           public MidiMappingSettings {
public:
    static constexpr int32_t kPerformerCount = 3;
    static constexpr int32_t kSequencerPerformer = 2;
    static constexpr int32_t kEngineVoices = 128;
    static constexpr float kRecordSeconds = 120.0f;
    static constexpr int32_t kExpressionParamIdx = 65;
    static constexpr float kSwitchOn = 0.01f;  // a switch parameter above this is on
    static constexpr float kPhoneScreenTop = 40.0f;
    static constexpr float kPhoneEditKeysHeight = 80.0f;
    static constexpr float kTabletEditKeysHeight = 375.0f;
    static constexpr ui::Rect kTabletScreenArea{528.0f, 50.0f, 0.0f, 200.0f};  // width: the screen's own
    // The tablet's two editor frames: the left one all left of the screens' place, the right
    // one in it (496 points wide, as the screens there).
    static constexpr ui::Rect kTabletEditorFrame{0.0f, kTabletScreenArea.origin.y, kTabletScreenArea.origin.x,
                                                 kTabletScreenArea.size.height};
    static constexpr ui::Rect kTabletEditorFrame2{kTabletScreenArea.origin, {496.0f, kTabletScreenArea.size.height}};
    static constexpr const char* kVersion = "3.4";
    static constexpr const char* kProductName = "OrvoSynth";

    explicit MainViewController(MainServices services);
    ~MainViewController() override;

    // The main screen of the process while one exists (the render hook and MIDI input ask).
    static MainViewController* shared() noexcept;

    void declareConnections(ui::InterfaceConnections& connections) override;
    void viewDidLoad() override;

    // ---- preparation (preparation thread; onMain runs a step on the main thread and answers
    // false when the application is ending, which stops preparation)
    using MainStep = std::function<bool(const std::function<void()>& step)>;
    bool prepare(PrepareProgress& progress, const MainStep& onMain, const DeviceFacts& device);
    void adjustEngineToHardwareAndParams();
    // The tier chosen by prepare.
    const DeviceTier* tier() const { return tier_; }

    // ---- accessors
    int32_t currentInstrument() const override { return currentInstrument_; }
    int32_t currentPrgIdx() const { return currentPrgIdx_; }
    uint32_t cpuSpeed() const noexcept { return cpuSpeed_.load(std::memory_order_relaxed); }
    bool isTabletDevice() const noexcept { return tablet_.load(std::memory_order_relaxed); }
    uint32_t memSize() const { return memSize_; }
    const std::string& mediaDir() const { return mediaDir_; }
    // The private folder: the bank files.
    const std::string& privateDir() const { return services_.privateDir; }
    const std::string& recordsDir() const { return recordsDir_; }
    KeyboardView* keysView() override { return keysView_.get(); }
    KeyboardView* dualKeysView() { return dualKeysView_.get(); }
    KeyboardView* perfKeysView() { return perfKeysView_.get(); }
    KeyboardView* transKeysView() { return transKeysView_.get(); }
    BaseViewController* lastViewController() const { return lastViewController_; }
    BaseViewController* screen(Screen s) const { return screens_[static_cast<size_t>(s)].get(); }
    AboutViewController* aboutViewController() override { return aboutViewController_.get(); }
    ui::Button* button(MenuRole role) const;
    ui::Button* menuButton(int n) const;  // button1..button8 by 1..8
    MainView* mainView() const;
    bool inCompare() const { return inCompare_[0]; }
    AudioRack& rack() const { return services_.rack; }
    AudioManager& audioManager() const { return services_.audio; }
    // The user settings the screens read and store.
    UserDefaults& defaults() const { return services_.defaults; }
    // The main loop the screens schedule their timers on.
    RunLoop& runLoop() const { return services_.loop; }
    // The lock of keysView: see above.
    std::mutex& keyboardsLock() { return keyboardsLock_; }

    // ---- delegates of the keyboards and the MIDI mapping
    int32_t getInstrument() override { return currentInstrument_; }
    bool isTransPerformer(KeyboardView* keyboard) override;
    int32_t getPerformerIdxForKeyboardView(KeyboardView* keyboard) override;
    int64_t integerForKey(const std::string& key) const override;

    int32_t getPerformerIdxForTimbre(int32_t timbre) const;
    int32_t getPerformerIdxForSequencer(bool sequencer);

    // ---- programs and instruments
    void setCurrentPrgIdx(int32_t program);
    void selectProgram(int32_t program, int32_t instrument);
    void setCurrentInstrument(int32_t instrument);
    void compare(ui::Control* sender);
    void loadKeyMapFromLastEdits();
    void updateKeyboards();
    // After the current instrument's program was replaced from outside (a patch link or file):
    // hold off on both keyboards, which releases their held keys, then the keyboards, the
    // stored key map and the engine follow the new program.
    void followReplacedProgram();

    // ---- navigation
    void showMainView();
    void showScreen(Screen s);
    void showPerformView(ui::Control* sender) { showScreen(Screen::Perform); }
    void showKeysView(ui::Control* sender) { showScreen(Screen::Keys); }
    void showXYView(ui::Control* sender) { showScreen(Screen::XY); }
    void showTapeView(ui::Control* sender) { showScreen(Screen::Tape); }
    void showSoundView(ui::Control* sender) { showScreen(Screen::Sound); }
    void showSettingsView(ui::Control* sender) { showScreen(Screen::Settings); }
    void showMediaView(ui::Control* sender) { showScreen(Screen::Media); }
    void showITunesView(ui::Control* sender) { showScreen(Screen::ITunes); }
    void showEditView(ui::Control* sender);
    void showSaveView(ui::Control* sender);
    void showAboutView(ui::Control* sender);
    void hideAboutView(ui::Control* sender);
    void removeLastView();
    void showDualKeyboard();
    void swapKeyViews();
    void prepareForViewController(BaseViewController* screen, ui::Button* button, float keysHeight, int backImageIdx);
    void updateController() override;
    void setTransformRight(bool right) {}  // no view turns on a desktop
    static ui::ImagePtr getImage(const std::string& name);

    // Makes a screen of a registered class for this main screen: its interface file, this
    // object as its main controller and, for a parameter page, the rack. Null when the class is
    // not registered (yet).
    std::shared_ptr<BaseViewController> makeScreen(std::string_view className, const std::string& interfaceFile);

    // The editor frames: the phone's editor, or the tablet's two frames of its interface file.
    // Tests hand in their own; null clears.
    void setEditViewController(std::shared_ptr<BaseViewController> editor) { editViewController_ = std::move(editor); }
    void setEditViewController2(std::shared_ptr<BaseViewController> editor) { editViewController2_ = std::move(editor); }
    BaseViewController* editViewController() const { return editViewController_.get(); }
    BaseViewController* editViewController2() const { return editViewController2_.get(); }
    BaseViewController* wheelsPage() const noexcept { return wheelsPage_.load(std::memory_order_acquire); }

    // Render thread: the pre-render hook handed to the audio host.
    static void engineCycleCallback();
    // Posts calls of updateWheels made so far (tests).
    uint64_t wheelPostsMade() const noexcept { return wheelPosts_.load(std::memory_order_relaxed); }

    // Both keyboards store their scroll positions; the settings are written.
    void saveKeyboardPositions();

private:
    bool arpOn() const;
    bool transposerOn() const;
    void pressStoredKeyMap(int32_t program, int32_t instrument, bool lastEdits);
    void holdOffBoth();
    void setUpMenuButtons();
    void placePanels();
    void placePanel(BaseViewController& panel, const ui::Rect& frame);
    void prepareEditors();
    void setBackImage(int backImageIdx);
    void setButtonsImage(std::initializer_list<MenuRole> roles, const ui::ImagePtr& image);
    void applyKeyboardMode();
    void refreshWheelsPage();
    void takeOffKeysView();
    static void runUpdateWheels(void* context, const void* payload);

    MainServices services_;
    std::atomic<uint32_t> cpuSpeed_{0};
    std::atomic<bool> tablet_{false};
    uint32_t memSize_ = 0;
    const DeviceTier* tier_ = nullptr;
    int32_t currentInstrument_ = 0;
    int32_t currentPrgIdx_ = 0;
    std::array<bool, 1> inCompare_{};
    std::string mediaDir_;
    std::string recordsDir_;

    std::shared_ptr<KeyboardView> keysView_;
    std::shared_ptr<KeyboardView> dualKeysView_;
    std::shared_ptr<KeyboardView> perfKeysView_;
    std::shared_ptr<KeyboardView> transKeysView_;
    std::mutex keyboardsLock_;
    std::array<uint8_t, 128> tempKeyMap_{};

    std::array<std::shared_ptr<ui::Button>, 8> buttons_;
    std::array<ui::Button*, 10> roles_{};
    ui::ImagePtr buttonImageOn_;
    ui::ImagePtr buttonImageOff_;
    std::shared_ptr<AboutViewController> aboutViewController_;
    std::array<std::shared_ptr<BaseViewController>, 8> screens_;
    std::shared_ptr<BaseViewController> editViewController_;
    std::shared_ptr<BaseViewController> editViewController2_;
    BaseViewController* lastViewController_ = nullptr;

    std::atomic<BaseViewController*> wheelsPage_{nullptr};
    std::atomic<bool> wheelsPending_{false};
    std::atomic<uint64_t> wheelPosts_{0};
};

}  // namespace orvo::app
