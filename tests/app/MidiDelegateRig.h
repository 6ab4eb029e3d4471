// The MIDI delegate's tests' rig: a prepared main screen of a clock speed with the application's
// MIDI delegate, fake recorder and sound screens that count what they are asked, and the MIDI
// output captured with the sample times of the notes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "MainScreenRig.h"
#include "app/ApplicationMidiDelegate.h"
#include "app/KeyboardView.h"
#include "host/midi/MidiHandler.h"
#include "host/seq/MidiOutProtocol.h"
#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo::app {

// A screen of the menu with a view of its own.
class CountingScreen : public BaseViewController {
public:
    void loadView() override { setView(std::make_shared<ui::View>(ui::Rect{0, 0, 480, 124})); }
};

// The recorder screen: how often the accessory asked it to record and to play.
class FakeTapeScreen : public CountingScreen {
public:
    void toggleRecording() override { ++records; }
    void togglePlayback() override { ++plays; }
    int records = 0, plays = 0;
};

// The sound page: the programs the main screen showed on it, in order.
class FakeSoundScreen : public CountingScreen {
public:
    void selectSound(int32_t program) override { selected.push_back(program); }
    std::vector<int32_t> selected;
};

// The notes that reached MIDI output, with their sample times. Thread-safe.
class TimedOut : public MidiOutProtocol {
public:
    struct Note {
        bool on;
        int64_t time;
        int32_t key;
    };
    void keyOn(int64_t time, uint16_t key, float) override { add({true, time, key}); }
    void keyOff(int64_t time, uint16_t key) override { add({false, time, key}); }
    void pitchBend(int64_t, float) override {}
    void controller(int64_t, int32_t, float) override {}
    std::vector<Note> notes() {
        std::lock_guard<std::mutex> g(mutex_);
        return notes_;
    }

private:
    void add(const Note& n) {
        std::lock_guard<std::mutex> g(mutex_);
        notes_.push_back(n);
    }
    std::mutex mutex_;
    std::vector<Note> notes_;
};

inline constexpr const char* kTapeClass = "TapeViewController";
inline constexpr const char* kSoundClass = "SoundViewController";

// The fake screens stand in for the application's classes while the rig lives.
struct FakeScreenClasses {
    static void add(ui::InterfaceRegistry& registry) {
        registry.registerController<FakeTapeScreen>(kTapeClass);
        registry.registerController<FakeSoundScreen>(kSoundClass);
    }
    ~FakeScreenClasses() {
        ui::InterfaceRegistry::shared().registerController(kTapeClass, nullptr);
        ui::InterfaceRegistry::shared().registerController(kSoundClass, nullptr);
    }
};

class MidiDelegateRig : public FakeScreenClasses, public MainScreenRig {
public:
    explicit MidiDelegateRig(ui::Idiom idiom = ui::Idiom::Phone, uint32_t cpuMhz = 1000)
        : MainScreenRig(idiom, cpuMhz, nullptr, 1.0f, &FakeScreenClasses::add),
          delegate(ApplicationMidiDelegate::make(*main, loop)) {
        rack.setParam({61, 0, 0}, 0.0f);  // no unison copies: every key sounds on its own
        rack.setMidiThrough(true);
        rack.midiOut().addOut(&out);
    }
    ~MidiDelegateRig() { rack.midiOut().removeOut(&out); }

    KeyboardView& keys() const { return *main->keysView(); }
    // The key is held by the main keyboard and its highlight shows.
    bool keyLit(int32_t note) const {
        const int32_t slot = keys().keyDownIdxForKey(note);
        if (slot < 0) return false;
        const auto layer = keys().keyDown(slot).layer;
        return layer && layer->superlayer() == &keys().layer();
    }
    MidiHandler::SampleClock clock() {
        return [this] { return audio.currentSampleTime(); };
    }
    FakeTapeScreen* tape() const { return dynamic_cast<FakeTapeScreen*>(main->screen(Screen::Tape)); }
    FakeSoundScreen* sound() const { return dynamic_cast<FakeSoundScreen*>(main->screen(Screen::Sound)); }

    std::shared_ptr<ApplicationMidiDelegate> delegate;
    TimedOut out;
};

}  // namespace orvo::app
