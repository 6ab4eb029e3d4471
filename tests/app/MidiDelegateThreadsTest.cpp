// The MIDI delegate with a real MIDI thread: notes injected into the fake MIDI service on a thread
// of their own play through the main keyboard while fingers play it on the main thread, and a
// main thread that does not run delays no note. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "MidiDelegateRig.h"
#include "host/midi/CoreMidiHandler.h"
#include "platform/midi/FakeMidiService.h"

namespace orvo::app {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Platform MIDI on the fake service, connected to the rig's delegate.
struct PlatformMidi {
    explicit PlatformMidi(MidiDelegateRig& rig)
        : service(rig.loop), source(service.addSource("USB Keyboard")),
          core(rig.delegate.get(), service, rig.rack, rig.clock()) {}
    FakeMidiService service;
    MidiEndpoint source;
    CoreMidiHandler core;
};

TEST(MidiDelegateThreads, MidiNotesPlayTheKeyboardWhileFingersPlayIt) {
    MidiDelegateRig rig(ui::Idiom::Phone, 1000);
    PlatformMidi midi(rig);
    // A finger's key on the phone's keyboard, kept apart from the MIDI notes.
    const ui::Point finger{100.0f, 300.0f};
    rig.ui.down(finger, 7);
    const int32_t fingerNote = rig.keys().getLowestKeyDownNumber();
    rig.ui.up(finger, 7);
    ASSERT_GE(fingerNote, 0) << "the finger hits the keyboard";

    std::atomic<bool> stop{false};
    std::thread input([&] {
        for (int i = 0; !stop.load(std::memory_order_acquire); ++i) {
            auto note = static_cast<uint8_t>(48 + i % 30);
            if (note == fingerNote) ++note;
            midi.service.inject(midi.source, Bytes{0x90, note, 90});
            midi.service.inject(midi.source, Bytes{0x80, note, 0});
        }
    });
    for (int i = 0; i < 300; ++i) {
        rig.ui.down(finger, 7);
        rig.loop.runDue();
        rig.ui.up(finger, 7);
        rig.loop.runDue();
    }
    stop.store(true, std::memory_order_release);
    input.join();
    rig.loop.runDue();

    EXPECT_EQ(rig.keys().countKeysDown(), 0);
    EXPECT_EQ(rig.keysOn(0), 0) << "every key-on had its key-off";
    for (int32_t slot = 0; slot < KeyboardView::kSlots; ++slot)
        EXPECT_FALSE(rig.keys().keyDown(slot).layer) << "a highlight stays on slot " << slot;
}

TEST(MidiDelegateThreads, ABlockedMainThreadDelaysNoKeyOn) {
    MidiDelegateRig rig(ui::Idiom::Phone, 1000);
    PlatformMidi midi(rig);
    std::thread input([&] { midi.service.inject(midi.source, Bytes{0x90, 60, 100}); });
    // The main thread runs nothing for up to 200 ms; the key sounds meanwhile.
    const auto until = std::chrono::steady_clock::now() + 200ms;
    while (!rig.rack.isKeyOn(60, 0) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    input.join();
    EXPECT_TRUE(rig.rack.isKeyOn(60, 0));
    EXPECT_TRUE(rig.keys().isKeyDown(60)) << "through the main keyboard";
    EXPECT_FALSE(rig.keyLit(60)) << "only the highlight waits for the main thread";
    rig.loop.runDue();
    EXPECT_TRUE(rig.keyLit(60));
    ASSERT_TRUE(midi.service.inject(midi.source, Bytes{0x80, 60, 0}));
    rig.loop.runDue();
    EXPECT_FALSE(rig.rack.isKeyOn(60, 0));
}

}  // namespace
}  // namespace orvo::app
