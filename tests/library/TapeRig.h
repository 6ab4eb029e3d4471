// The recorder screen on a prepared main screen: the real host, rack and sequencers, the tape
// panel shown, and helpers that play keys and run the panel's timers.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/KeyboardView.h"
#include "app/MainViewController.h"
#include "host/seq/AudioSequencer.h"
#include "library/TapeSubviewController.h"
#include "library/TapeViewController.h"
#include "platform/base/UserDefaults.h"
#include "support/MainScreenFixture.h"
#include "support/PlatformTestSupport.h"

namespace orvo::test {

class TapeRig {
public:
    static constexpr double kRate = 44100.0;

    // audioApi empty: the null device, pumped by hand (renders only when pump is called).
    explicit TapeRig(ui::Idiom idiom = ui::Idiom::Tablet, const std::function<void(UserDefaults&)>& settings = nullptr,
                     const std::string& audioApi = {}, float scale = 1.0f)
        : env_(home_), screen(home_.path(), idiom, scale, 1000, settings, audioApi) {
        if (!screen.error().empty()) return;
        screen.main->showScreen(app::Screen::Tape);
        tape = dynamic_cast<library::TapeViewController*>(screen.main->screen(app::Screen::Tape));
        if (tape != nullptr) panel = tape->tapeSubviewController();
    }
    ~TapeRig() {
        // Folders made unwritable by a test are given back, so that they can be removed.
        for (const std::string& d : {recordsDir(), mediaDir()}) ::chmod(d.c_str(), 0755);
        screen.audio.waitForFinishingSave();
    }

    bool ready() const { return panel != nullptr; }
    app::MainViewController& main() { return *screen.main; }
    AudioManager& audio() { return screen.audio; }
    AudioRack& rack() { return screen.rack; }
    AudioSequencer& seq(int32_t slot) { return *screen.rack.getSequencer(slot); }
    std::string recordsDir() const { return screen.main ? screen.main->recordsDir() : std::string(); }
    std::string mediaDir() const { return screen.main ? screen.main->mediaDir() : std::string(); }
    int32_t keysPerformer() { return main().keysView()->getPerformerIdx(); }

    // Renders seconds of audio (null device only).
    void pump(double seconds) {
        if (screen.output != nullptr) screen.output->pump(static_cast<uint64_t>(seconds * kRate + 0.5));
    }
    // A key pressed on the main keyboard's performer for seconds of sound, then released.
    void note(int32_t key, double seconds, float velocity = 0.8f) {
        rack().keyOn(audio().currentSampleTime(), static_cast<uint16_t>(key), velocity, keysPerformer(), KeySource::Screen);
        pump(seconds);
        rack().keyOff(audio().currentSampleTime(), static_cast<uint16_t>(key), keysPerformer(), KeySource::Screen);
    }
    // Runs the main loop's due timers and posts, pausing wait seconds before.
    void runLoopFor(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        do {
            screen.loop.runDue();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < end);
    }
    // Runs the loop until done() holds or seconds pass; whether it held.
    bool runLoopUntil(const std::function<bool()>& done, double seconds = 10.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            screen.loop.runDue();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // An audio take of key held for seconds, stopped, its background save finished.
    void audioTake(int32_t key, double seconds) {
        if (panel->inMidiMode()) panel->wave();
        panel->record();
        pump(0.05);
        note(key, seconds);
        pump(0.2);
        panel->record();
        audio().waitForFinishingSave();
        runLoopFor(0.15);  // the panel learns how the save ended
    }
    // A MIDI take: notes played one after another (key, seconds held, pause after), stopped.
    void midiTake(std::initializer_list<std::pair<int32_t, double>> notes, double pause = 0.1) {
        if (!panel->inMidiMode()) panel->midi();
        panel->record();
        pump(0.1);
        for (const auto& [key, held] : notes) {
            note(key, held);
            pump(pause);
        }
        panel->record();
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Regular files in folder (names), temporary files included.
    static std::vector<std::string> filesIn(const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Names the current program so that Save names its copy after it.
    void setProgramTitle(const std::string& title) {
        rack().saveEditsToBank(main().currentPrgIdx(), title, main().currentInstrument());
    }

private:
    struct HomeEnv {
        explicit HomeEnv(const TempDir& home) { env.set("ORVO_HOME", home.path()); }
        ScopedEnv env;
    };
    TempDir home_;
    HomeEnv env_;

public:
    PreparedMainScreen screen;
    library::TapeViewController* tape = nullptr;
    library::TapeSubviewController* panel = nullptr;
};

}  // namespace orvo::test
