// The application delegate launched on the headless backend with a real rack and audio host (the
// null device, pumped by hand) and a fake MIDI service, in a home folder of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/OrvoSynthAppDelegate.h"
#include "app/ViewRegistration.h"
#include "host/audio/AudioManager.h"
#include "host/midi/MidiHandler.h"
#include "host/rack/AudioRack.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/midi/FakeMidiService.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/controls/InterfaceRegistry.h"
#include "support/PlatformTestSupport.h"

namespace orvo::app {

struct LaunchedApp {
    // classes: more classes for the interface registry (the library's screens).
    explicit LaunchedApp(ui::Idiom idiom, std::vector<std::string> urls = {}, AppDelegateOptions options = {},
                         const std::function<void(ui::InterfaceRegistry&)>& classes = nullptr) {
        env.set("ORVO_HOME", home.path());
        UserDefaults::setShared(&defaults);
        ui::InterfaceRegistry& registry = ui::InterfaceRegistry::shared();
        registerAppBaseClasses(registry);
        registerAppControlsClasses(registry);
        registerKeyboardClasses(registry, rack, [this] { return audio.currentSampleTime(); });
        if (classes) classes(registry);
        options.audio = &audio;
        options.rack = &rack;
        options.holdSeconds = 0.0;
        options.makeOutput = [] { return std::make_unique<NullAudioOutput>(256, NullPacing::Manual); };
        options.makeMidiService = [this] { return std::make_unique<FakeMidiService>(loop); };
        delegate = std::make_unique<OrvoSynthAppDelegate>(std::move(options));
        ui::ApplicationOptions appOptions;
        appOptions.idiom = idiom;
        appOptions.urls = std::move(urls);
        auto backend = std::make_unique<ui::HeadlessBackend>(1.0f);
        app = std::make_unique<ui::Application>(appOptions, std::move(backend), loop);
    }
    ~LaunchedApp() {
        app->terminate();
        delegate.reset();
        MidiHandler::resetSharedStateForTests();
        UserDefaults::setShared(nullptr);
    }
    // Runs the loop until start-up has ended (or a few seconds passed).
    bool runUntilStarted() {
        for (int i = 0; i < 4000 && !delegate->isStarted(); ++i) loop.runOnce(true);
        return delegate->isStarted();
    }

    test::TempDir home;
    test::ScopedEnv env;
    UserDefaults defaults{(home / "settings.plist")};
    RunLoop loop;
    AudioManager audio;
    AudioRack rack{AudioManager::getLock()};
    std::unique_ptr<OrvoSynthAppDelegate> delegate;
    std::unique_ptr<ui::Application> app;
};

}  // namespace orvo::app
