// The prepared main screen of the tests and benchmarks.
#include "support/MainScreenFixture.h"

#include <filesystem>

#include "app/KeyboardSettings.h"
#include "app/MainSettings.h"
#include "app/ViewRegistration.h"
#include "engine/dsp/WavePaths.h"
#include "host/midi/MidiHandler.h"
#include "library/LibraryRegistration.h"
#include "platform/audio/AudioOutput.h"
#include "platform/ui/Image.h"
#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo::test {

// Builds the screen in stages: defaults, screen classes, choice of audio output, controller,
// preparation, then program and layout. A view that does not load or a preparation that fails
// throws nothing here; it fills error_ and returns early, so callers check error() before they use
// the screen. The destructor stops the audio while the members still exist, then resets the state
// shared across the process.
PreparedMainScreen::PreparedMainScreen(const std::string& home, ui::Idiom idiom, float scale, uint32_t cpuMhz,
                                       const std::function<void(UserDefaults&)>& settings, const std::string& audioApi,
                                       const std::function<void(ui::InterfaceRegistry&)>& classes,
                                       ui::Window* window)
    : ui(idiom, scale), defaults(home + "/settings.plist"), rack(AudioManager::getLock()) {
    // The images of the window's scale, as the application chooses them.
    ui::setPreferredImageScale(scale);
    std::filesystem::create_directories(home + "/private");
    app::KeyboardSettings(defaults).registerDefaults();
    app::registerMainDefaults(defaults);
    if (settings) settings(defaults);
    ui::InterfaceRegistry& registry = ui::InterfaceRegistry::shared();
    app::registerAppBaseClasses(registry);
    app::registerAppControlsClasses(registry);
    library::registerLibraryClasses(registry);
    app::registerKeyboardClasses(registry, rack, [this] { return audio.currentSampleTime(); });
    if (classes) classes(registry);
    audio.setResourceDir(waveResourceDir());
    rack.setResourceDir(waveResourceDir());
    std::function<std::unique_ptr<AudioOutputUnit>()> makeOutput;
    if (audioApi.empty()) {
        // The unit belongs to whoever calls this factory. output is a raw pointer to the latest
        // unit made, null until the first call and valid only while that unit lives.
        makeOutput = [this] {
            auto unit = std::make_unique<NullAudioOutput>(256, NullPacing::Manual);
            output = unit.get();
            return unit;
        };
    } else {
        // makeOutput stays empty on this path, so output stays null and there is no device to pump
        // by hand.
        AudioOutputOptions options;
        options.api = audioApi;
        audio.setOutputOptions(options);
    }
    main = std::make_shared<app::MainViewController>(
        app::MainServices{audio, rack, defaults, loop, home + "/private", home + "/documents", makeOutput});
    (window != nullptr ? *window : ui.window).addSubview(main->view());
    if (!main->loadError().empty()) {
        error_ = "the main view does not load: " + main->loadError();
        return;
    }
    const app::DeviceFacts device{"x86_64", "6.1", CpuSpeed{cpuMhz, CpuSpeedSource::Override}, int64_t{8'000'000'000},
                                  false};
    // Runs each step at once on the calling thread and reports it as done, since this constructor
    // does not run loop to serve posted steps.
    const auto inPlace = [](const std::function<void()>& step) {
        step();
        return true;
    };
    if (!main->prepare(progress, inPlace, device)) {
        error_ = "preparation fails";
        return;
    }
    main->selectProgram(main->currentPrgIdx(), main->currentInstrument());
    main->showMainView();
}

PreparedMainScreen::~PreparedMainScreen() {
    audio.stopAudio();
    MidiHandler::resetSharedStateForTests();
    // imageScaleBefore_ was read during member initialization, before the constructor body changed
    // the scale, so fixtures that nest restore in reverse order.
    ui::setPreferredImageScale(imageScaleBefore_);
}

}  // namespace orvo::test
