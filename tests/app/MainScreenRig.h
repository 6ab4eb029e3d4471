// A main screen prepared on one thread (the steps "on the main thread" run in place) on a real
// rack and audio host: the null device pumped by hand, or the device a test chooses.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app/KeyboardSettings.h"
#include "app/MainSettings.h"
#include "app/MainViewController.h"
#include "app/ViewRegistration.h"
#include "engine/dsp/WavePaths.h"
#include "engine/synth/ProgramLayout.h"
#include "host/audio/AudioManager.h"
#include "host/midi/MidiHandler.h"
#include "host/rack/AudioRack.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/InterfaceRegistry.h"
#include "support/PlatformTestSupport.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::app {

using test::ScopedEnv;
using test::TempDir;

using OutputMaker = std::function<std::unique_ptr<AudioOutputUnit>()>;

struct RigOptions {
    uint32_t cpuMhz = 1000;
    std::function<void(UserDefaults&)> settings;
    float scale = 1.0f;
    bool realDevice = false;  // the device of audioApi instead of the pumped null device
    std::string audioApi;
};

// The main screen prepared on one thread (steps "on the main thread" run in place), the audio
// host on a manually pumped null device.
class MainScreenRig {
public:
    explicit MainScreenRig(ui::Idiom idiom, uint32_t cpuMhz = 1000, std::function<void(UserDefaults&)> settings = nullptr,
                           float scale = 1.0f)
        : MainScreenRig(idiom, RigOptions{cpuMhz, std::move(settings), scale, false, {}}) {}
    MainScreenRig(ui::Idiom idiom, RigOptions options)
        : ui(idiom, options.scale), defaults((home / "settings.plist")), rack(AudioManager::getLock()) {
        env.set("ORVO_HOME", home.path());
        std::filesystem::create_directories(home / "private");
        KeyboardSettings(defaults).registerDefaults();
        registerMainDefaults(defaults);
        if (options.settings) options.settings(defaults);
        ui::InterfaceRegistry& registry = ui::InterfaceRegistry::shared();
        registerAppBaseClasses(registry);
        registerAppControlsClasses(registry);
        registerKeyboardClasses(registry, rack, [this] { return audio.currentSampleTime(); });
        audio.setResourceDir(waveResourceDir());
        AudioOutputOptions outputOptions;
        outputOptions.api = options.audioApi;
        audio.setOutputOptions(outputOptions);
        rack.setResourceDir(waveResourceDir());
        main = std::make_shared<MainViewController>(MainServices{
            audio, rack, defaults, loop, (home / "private"), (home / "documents"),
            options.realDevice ? OutputMaker() : OutputMaker([this] {
                auto unit = std::make_unique<NullAudioOutput>(256, NullPacing::Manual);
                output = unit.get();
                return unit;
            })});
        ui.window.addSubview(main->view());
        EXPECT_TRUE(main->loadError().empty()) << main->loadError();
        DeviceFacts device{"x86_64", "6.1", CpuSpeed{options.cpuMhz, CpuSpeedSource::Override}, int64_t{8'000'000'000}, false};
        EXPECT_TRUE(main->prepare(progress, [](const std::function<void()>& step) { step(); return true; }, device));
        main->selectProgram(main->currentPrgIdx(), main->currentInstrument());
        main->showMainView();
    }
    ~MainScreenRig() {
        audio.stopAudio();
        MidiHandler::resetSharedStateForTests();
    }

    bool lit(MenuRole role) const {
        ui::Button* b = main->button(role);
        return b != nullptr && b->backgroundImage() != nullptr && b->backgroundImage() == onImage();
    }
    ui::ImagePtr onImage() const { return litImage; }
    bool onScreen(const ui::View* v) const { return v != nullptr && v->superview() == main->view().get(); }
    void setSwitch(int32_t param, float value) { rack.setParam({param, kAutoPlayGroup, 0}, value); }
    int keysOn(int32_t performer) const {
        int n = 0;
        for (uint16_t k = 0; k < 128; ++k) n += rack.isKeyOn(k, performer) ? 1 : 0;
        return n;
    }

    TempDir home;
    ScopedEnv env;
    test::UiHarness ui;
    RunLoop loop;
    UserDefaults defaults;
    AudioManager audio;
    AudioRack rack;
    NullAudioOutput* output = nullptr;
    PrepareProgress progress;
    std::shared_ptr<MainViewController> main;
    ui::ImagePtr litImage = MainViewController::getImage("menu_button_on.png");
};

}  // namespace orvo::app
