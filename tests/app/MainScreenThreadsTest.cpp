// The main screen's state shared with other threads: MIDI input reading the main keyboard while
// the screen swaps the keyboards, and a page reading parameter values while the render thread's
// hook applies MIDI controllers on a real JACK server (dummy driver). Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <jack/jack.h>

#include "MainScreenRig.h"
#include "app/KeyboardView.h"
#include "support/JackTestServer.h"
#include "support/JackTsanSuppressions.h"
#include "support/MidiHandlerTestSupport.h"

namespace orvo::app {
namespace {

using namespace std::chrono_literals;

// What MIDI input does with the main keyboard: under the keyboards' lock, find its performer and
// play on it.
void playLikeMidiInput(MainViewController& main, AudioRack& rack, uint16_t key, bool on) {
    std::lock_guard<std::mutex> guard(main.keyboardsLock());
    KeyboardView* keys = main.keysView();
    if (keys == nullptr) return;
    const int32_t performer = keys->getPerformerIdx();
    if (on)
        rack.keyOn(0, key, 0.7f, performer, KeySource::Midi);
    else
        rack.keyOff(0, key, performer, KeySource::Midi);
}

TEST(MainScreenThreads, MidiInputReadsTheMainKeyboardWhileTheScreenSwapsIt) {
    MainScreenRig rig(ui::Idiom::Phone);
    std::atomic<bool> stop{false};
    std::thread midi([&] {
        for (uint16_t n = 0; !stop.load(std::memory_order_acquire); ++n) {
            const auto key = static_cast<uint16_t>(48 + n % 24);
            playLikeMidiInput(*rig.main, rig.rack, key, true);
            playLikeMidiInput(*rig.main, rig.rack, key, false);
        }
    });
    for (int i = 0; i < 400; ++i) {
        rig.main->swapKeyViews();
        if (i % 4 == 0) rig.main->showDualKeyboard();
        if (i % 7 == 0) rig.main->updateKeyboards();
    }
    stop.store(true, std::memory_order_release);
    midi.join();
    // Both keyboards are still the two objects, one in each place.
    EXPECT_NE(rig.main->keysView(), rig.main->dualKeysView());
    EXPECT_TRUE(rig.main->keysView() == rig.main->perfKeysView() || rig.main->keysView() == rig.main->transKeysView());
}

void quietJack(const char*) {}

TEST(MainScreenThreads, PagesReadValuesWhileTheHookAppliesControllersOnJack) {
    TempDir dir;
    ScopedEnv env;
    const std::string server = "orvo-main-test-" + std::to_string(::getpid());
    env.set("JACK_DEFAULT_SERVER", server);
    env.set("JACK_NO_START_SERVER", "1");
    jack_set_error_function(&quietJack);
    jack_set_info_function(&quietJack);
    test::JackTestServer jackd;
    std::string why;
    if (!jackd.start(server, 44100, 128, dir / "jackd.log", why)) GTEST_SKIP() << why;

    MainScreenRig rig(ui::Idiom::Tablet, std::string("jack"));
    ASSERT_NE(rig.audio.getOutput(), nullptr);
    ASSERT_EQ(rig.audio.getOutput()->facts().api, AudioApi::Jack) << rig.audio.outputNote();

    MidiHandler midi(rig.rack, [&] { return rig.audio.currentSampleTime(); });
    ASSERT_TRUE(MidiHandler::addHandler(&midi));
    miditest::RecordingDelegate delegate;
    midi.setDelegate(&delegate);
    for (int32_t cc = 20; cc < 24; ++cc) MidiHandler::enableMapping(cc, 15 + cc - 20, 0);

    std::atomic<bool> stop{false};
    std::thread input([&] {
        for (int32_t v = 0; !stop.load(std::memory_order_acquire); v = (v + 1) % 128) {
            midi.inputMessage(miditest::TestMsg(miditest::TestMsg::cc, 1, 20 + v % 4, v));
            midi.inputMessage(miditest::TestMsg(miditest::TestMsg::pitch, 1, 0, v));
            std::this_thread::sleep_for(200us);
        }
    });
    // The main thread refreshes a page's worth of values again and again, and selects programs.
    const auto until = std::chrono::steady_clock::now() + 600ms;
    float sum = 0.0f;
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        for (int32_t p = 0; p < 142; ++p) sum += rig.rack.getParam({p, 0, 0});
        rig.main->updateController();
        if (i % 50 == 0) rig.main->selectProgram(i % 20, 0);
    }
    stop.store(true, std::memory_order_release);
    input.join();
    EXPECT_TRUE(std::isfinite(sum));
    rig.audio.stopAudio();
    MidiHandler::removeHandler(&midi);
}

}  // namespace
}  // namespace orvo::app
