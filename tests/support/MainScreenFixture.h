// A prepared main screen for the main screen's tests and benchmarks: a window of an idiom on the
// offscreen backend, the audio host on a null device pumped by hand, preparation run on the
// calling thread (its main-thread steps in place), the stored program selected and the start
// layout shown. The named images are those of the window's scale while it lives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/MainViewController.h"
#include "host/audio/AudioManager.h"
#include "host/rack/AudioRack.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/Image.h"
#include "platform/ui/controls/InterfaceRegistry.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::test {

class PreparedMainScreen {
public:
    // home: an empty folder of the caller's for the settings and the private and media folders.
    // settings runs on the registered defaults before preparation reads them.
    // classes, when given, registers (or replaces) screen classes after the application's own,
    // before the main screen is made (fake pages of tests).
    // window, when given, takes the main screen instead of the offscreen one (a real window's).
    // audioApi: empty for the null device pumped by hand (output), else the API whose device
    // preparation starts ("jack").
    PreparedMainScreen(const std::string& home, ui::Idiom idiom, float scale = 1.0f, uint32_t cpuMhz = 1000,
                       const std::function<void(UserDefaults&)>& settings = nullptr, const std::string& audioApi = {},
                       const std::function<void(ui::InterfaceRegistry&)>& classes = nullptr,
                       ui::Window* window = nullptr);
    ~PreparedMainScreen();
    PreparedMainScreen(const PreparedMainScreen&) = delete;
    PreparedMainScreen& operator=(const PreparedMainScreen&) = delete;

    // Why the main screen is not ready (its interface file, preparation); empty when it is.
    const std::string& error() const { return error_; }

    UiHarness ui;
    RunLoop loop;
    UserDefaults defaults;
    AudioManager audio;
    AudioRack rack;
    NullAudioOutput* output = nullptr;  // the device preparation started (the pumped null device)
    app::PrepareProgress progress;
    std::shared_ptr<app::MainViewController> main;

private:
    float imageScaleBefore_ = ui::preferredImageScale();
    std::string error_;
};

}  // namespace orvo::test
