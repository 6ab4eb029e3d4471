// Tests of the two accessory MIDI handlers through fakes of their libraries, and of the
// backends of this system, which never attach.
#include <gtest/gtest.h>

#include <thread>

#include "support/AccessoryFakes.h"
#include "host/midi/AkaiMidiHandler.h"
#include "host/midi/Line6MidiHandler.h"
#include "support/MidiHandlerTestSupport.h"
#include "platform/base/MainQueue.h"

using namespace orvo;

namespace {

using miditest::FakeAkaiDevice;
using miditest::FakeAkaiRegistry;
using miditest::FakeLine6Controller;
using miditest::RackFixture;
using miditest::RecordingDelegate;
using orvo::Line6Message;
using orvo::Line6MessageKind;

// The handlers run on fakes that record what is asked of them and play the accessory's part. Input
// goes from the fake through the handler to the input step shared by all MidiHandlers, and shows
// up as notes in the recording delegate or as waiting bend and controller values, which are
// static. Output from Line6MidiHandler goes straight to its controller on the main thread; from
// another thread it waits in a ring until the main queue is drained. Both fixtures register a
// handler right after building it, and before any input is fed in.
TEST(AccessoryBackends, NeverAttach) {
    EXPECT_TRUE(orvo::akaiSharedDeviceRegistry().attachedDevices().empty());
    EXPECT_FALSE(orvo::line6SharedController().isHardwareConnected());
    orvo::line6SharedController().sendMessage(Line6Message::make(Line6MessageKind::noteOn));
}

class AkaiHandlerTest : public RackFixture {
protected:
    // The handler list gets a raw pointer while the caller keeps ownership through the returned
    // unique_ptr.
    std::unique_ptr<AkaiMidiHandler> make(MidiDelegate* d) {
        auto h = std::make_unique<AkaiMidiHandler>(d, registry, rack, clock());
        MidiHandler::addHandler(h.get());
        return h;
    }
    // The handler is a local of the test body and so is destroyed before these members. That order
    // matters, because its destruction still writes to the registry.
    FakeAkaiRegistry registry;
    RecordingDelegate delegate;
};

TEST_F(AkaiHandlerTest, ConnectsTheInputPortsOfItsDeviceType) {
    // The list holds one flag word for each port index. Index 1 has no input flag, so ports 0 and
    // 2 are the ones to connect.
    FakeAkaiDevice pad(1, {orvo::kAkaiPortMidiInput, 0, orvo::kAkaiPortMidiInput | 2});
    FakeAkaiDevice other(2, {orvo::kAkaiPortMidiInput});
    registry.devices = {&pad, &other};
    auto h = make(&delegate);
    EXPECT_NE(registry.delegate, nullptr);
    EXPECT_EQ(pad.connected, (std::vector<int32_t>{0, 2})) << "ports without input are ignored";
    EXPECT_TRUE(other.connected.empty()) << "devices of another type are ignored";
    // The delegate is asked once for each input port of the matching device, and not at all about
    // the ports that are ignored. The check is fatal because the entries are indexed next.
    ASSERT_EQ(delegate.askedSources.size(), 2u);
    EXPECT_EQ(delegate.askedSources[0].device, &pad);
    EXPECT_EQ(delegate.askedSources[1].port, 2);

    // Attached later: connected (with the application's consent), and the screen kept awake.
    bool idleDisabled = false;
    // The hook is set after the first connection, so it reports only the attach and detach that
    // follow.
    MidiHandler::setIdleTimerHook([&](bool disabled) { idleDisabled = disabled; });
    FakeAkaiDevice late(1, {orvo::kAkaiPortMidiInput});
    registry.attach(late);
    EXPECT_EQ(late.connected, std::vector<int32_t>{0});
    EXPECT_TRUE(idleDisabled);
    registry.detach(late);
    EXPECT_FALSE(idleDisabled);
    // Destruction has to withdraw the handler from the registry, which would otherwise keep a
    // pointer to a dead object.
    h.reset();
    EXPECT_EQ(registry.delegate, nullptr);
}

TEST_F(AkaiHandlerTest, MessagesTakeTheInputStep) {
    FakeAkaiDevice pad(1, {orvo::kAkaiPortMidiInput});
    registry.devices = {&pad};
    auto h = make(&delegate);
    // The callbacks are handed to the device when its port is connected, which happens inside
    // make, so the device has to be in the registry before that.
    ASSERT_NE(pad.callbacks, nullptr);
    orvo::AkaiPortCallbacks& port = *pad.callbacks;

    // The bend has 14 bits and its upper seven are what waits: 8,192 / 128 = 64.
    port.pitchBend(0, 0x00 + 128 * 0x40);  // 8,192: the centre
    EXPECT_EQ(MidiHandler::waitingPitchBend(), 64);

    port.noteOn(0, 60, 100);
    port.noteOn(0, 60, 0);  // a note on of velocity 0 releases
    port.noteOn(0, 62, 100);
    port.noteOff(0, 62, 64);
    EXPECT_EQ(delegate.noteText(), "on60 off60 on62 off62");

    // Controller 0 is bank select and has to come before the program change: bank 1 and program 5
    // give 1 x 128 + 5 = 133.
    port.controlChange(0, 0, 1);
    port.programChange(0, 5);
    EXPECT_EQ(delegate.programs, std::vector<int32_t>{133});

    // The callback's channel 0..15 is the message's 1..16.
    h->setIsOnmi(false);
    h->setActiveChannel(3);
    // Empties the record, so the text expected below starts from here.
    delegate.takeNotes();
    // Channel 3 becomes 4 and is filtered out; channel 2 becomes 3, the active channel, so only
    // key 65 is heard.
    port.noteOn(3, 64, 100);
    port.noteOn(2, 65, 100);
    EXPECT_EQ(delegate.noteText(), "on65");

    // Numbers no MIDI message carries are ignored.
    h->setIsOnmi(true);
    // Controller 7 is mapped first, so its value of 1000 is turned away for its range and not for
    // want of a mapping.
    MidiHandler::enableMapping(7, 3, 0);
    port.controlChange(0, 300, 10);
    port.controlChange(0, 7, 1000);
    // 70000 is above the 14-bit maximum of 16,383 and -5 is below 0; the earlier bend of 64 has to
    // survive both.
    port.pitchBend(0, 70000);
    port.pitchBend(0, -5);
    EXPECT_EQ(MidiHandler::queuedControllerCount(), 0);
    EXPECT_EQ(MidiHandler::waitingPitchBend(), 64);

    // Callbacks without meaning here do nothing.
    const uint8_t bytes[] = {0xF0, 0x7F, 0xF7};
    port.keyPressure(0, 60, 10);
    port.channelPressure(0, 10);
    port.systemExclusive(bytes, sizeof bytes);
    port.rawPacket(bytes, sizeof bytes);
    port.portConnected();
    port.portDisconnected();
    EXPECT_EQ(delegate.noteText(), "on65");
}

class Line6HandlerTest : public RackFixture {
protected:
    std::unique_ptr<Line6MidiHandler> make(MidiDelegate* d) {
        auto h = std::make_unique<Line6MidiHandler>(d, line6, mainQueue, rack, clock());
        MidiHandler::addHandler(h.get());
        return h;
    }
    // Fills the decoded fields and the raw bytes alike, so the message agrees with itself
    // whichever of the two is read.
    static Line6Message note(int32_t channel, int32_t key, int32_t velocity) {
        Line6Message m = Line6Message::make(Line6MessageKind::noteOn);
        m.channel = channel;
        m.note = key;
        m.velocity = velocity;
        // Channels count from 1 here: channel 1 gives 0x90 and 16 gives 0x9F. Channel 0 would give
        // 0x8F, which is a note off.
        m.raw[0] = static_cast<uint8_t>(0x90 + channel - 1);
        m.raw[1] = static_cast<uint8_t>(key);
        m.raw[2] = static_cast<uint8_t>(velocity);
        m.rawLength = 3;
        return m;
    }

    // Work queued here waits until the test drains it, so a test can look at the state before and
    // after delivery.
    orvo::ManualMainQueue mainQueue;
    FakeLine6Controller line6;
    RecordingDelegate delegate;
};

TEST_F(Line6HandlerTest, ConnectionEnablesInputAndOutput) {
    auto h = make(&delegate);
    EXPECT_EQ(line6.starts, 1);
    EXPECT_FALSE(h->isConnected());
    line6.receive(note(1, 60, 100));
    EXPECT_EQ(delegate.noteText(), "") << "dropped while not connected";

    bool idleDisabled = false;
    MidiHandler::setIdleTimerHook([&](bool disabled) { idleDisabled = disabled; });
    // plug changes the fake's connection state and the handler reacts within the call, so its log
    // lines are caught without draining the main queue.
    std::string log = miditest::logOf([&] { line6.plug(true); });
    EXPECT_NE(log.find("Midi Mobilizer Connected"), std::string::npos) << log;
    EXPECT_TRUE(h->isConnected());
    EXPECT_TRUE(h->isEnabled());
    EXPECT_TRUE(idleDisabled);
    EXPECT_TRUE(rack.midiOut().hasOut(h.get()));
    EXPECT_TRUE(rack.midiOut().hasOut(&out)) << "other outputs stay";
    line6.receive(note(1, 60, 100));
    EXPECT_EQ(delegate.noteText(), "on60");

    log = miditest::logOf([&] { line6.plug(false); });
    EXPECT_NE(log.find("Midi Mobilizer Not Connected"), std::string::npos) << log;
    EXPECT_FALSE(h->isEnabled());
    EXPECT_FALSE(idleDisabled);
    EXPECT_FALSE(rack.midiOut().hasOut(h.get()));
    EXPECT_TRUE(rack.midiOut().hasOut(&out)) << "a disconnect removes only this handler";
    // With input still on, this velocity of 0 would add "off60" to the text.
    line6.receive(note(1, 60, 0));
    EXPECT_EQ(delegate.noteText(), "on60") << "disconnect drops input";
}

TEST_F(Line6HandlerTest, TheApplicationMayRefuseInputAndOutput) {
    // Input is refused by overriding the question, output by the flag set below.
    struct Refusing : RecordingDelegate {
        bool mayConnectSource(const MidiConnectionSubject&, int32_t, MidiHandler&) override { return false; }
    } refusing;
    refusing.allowDestinations = false;
    auto h = make(&refusing);
    line6.plug(true);
    // Connected describes the hardware and stays true after a refusal; input and output also need
    // the application's consent.
    EXPECT_TRUE(h->isConnected());
    EXPECT_FALSE(h->isEnabled());
    EXPECT_FALSE(rack.midiOut().hasOut(h.get()));
}

TEST_F(Line6HandlerTest, IncomingMessagesAsTheInputStepSeesThem) {
    auto h = make(&delegate);
    line6.plug(true);
    Line6Message bend = Line6Message::make(Line6MessageKind::pitchWheel);
    bend.raw[0] = 0xE0;
    bend.raw[1] = 0x00;
    // The bend is taken from the raw bytes: the third one carries the upper seven bits, so 0x50 is
    // what waits.
    bend.raw[2] = 0x50;
    bend.rawLength = 3;
    line6.receive(bend);
    EXPECT_EQ(MidiHandler::waitingPitchBend(), 0x50);

    MidiHandler::enableMapping(7, 3, 0);
    Line6Message cc = Line6Message::make(Line6MessageKind::controller);
    cc.number = 7;
    // Controllers are taken from the decoded fields instead. 0.5 x 127 is 63.5 and 64 is expected,
    // so cutting off the fraction would fail.
    cc.value = 0.5f;
    line6.receive(cc);
    EXPECT_EQ(MidiHandler::waitingControllerValue(7), 64);

    Line6Message sysex = Line6Message::make(Line6MessageKind::other);
    line6.receive(sysex);
    // A bend without bytes still counts: its 0 replaces the waiting 0x50, and 0 is full bend down,
    // not the centre.
    Line6Message shortBend = Line6Message::make(Line6MessageKind::pitchWheel);  // no raw bytes: data 0
    line6.receive(shortBend);
    EXPECT_EQ(MidiHandler::waitingPitchBend(), 0);
}

TEST_F(Line6HandlerTest, SendsOnTheMainThreadGoAtOnce) {
    auto h = make(&delegate);
    struct Case {
        bool omni;
        int8_t active;
        int32_t channel;
    };
    // With omni on, sends use channel 1 whatever the active channel is. With it off, 5 is used as
    // it stands, while 0 and 20 lie outside 1..16 and fall back to 1.
    const Case cases[] = {{true, 5, 1}, {false, 5, 5}, {false, 0, 1}, {false, 20, 1}};
    for (const Case& c : cases) {
        // The cast to int prints the number; an int8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << "omni " << c.omni << " active " << int(c.active));
        h->setIsOnmi(c.omni);
        h->setActiveChannel(c.active);
        line6.sent.clear();
        h->keyOn(0, 60, 1.2f);
        h->keyOff(0, 60);
        h->pitchBend(0, -0.25f);
        h->controller(0, 7, 0.5f);
        h->keyOn(0, 300, 1.0f);      // no MIDI key: not sent
        h->controller(0, 200, 1.0f);  // no MIDI controller: not sent
        // Six calls were made and two are refused for their range, which leaves four.
        ASSERT_EQ(line6.sent.size(), 4u);
        for (const Line6Message& m : line6.sent) {
            EXPECT_EQ(m.channel, c.channel);
            EXPECT_EQ(m.timeStamp, 0u);
        }
        EXPECT_EQ(line6.sent[0].kind, Line6MessageKind::noteOn);
        EXPECT_EQ(line6.sent[0].note, 60);
        // 1.2 x 127 is beyond the range and is held at 127.
        EXPECT_EQ(line6.sent[0].velocity, 127);
        EXPECT_EQ(line6.sent[1].kind, Line6MessageKind::noteOff);
        EXPECT_EQ(line6.sent[2].kind, Line6MessageKind::pitchWheel);
        // Bend and controller values are passed on as floats, unlike the velocity, which becomes
        // 0..127.
        EXPECT_FLOAT_EQ(line6.sent[2].value, -0.25f);
        EXPECT_EQ(line6.sent[3].kind, Line6MessageKind::controller);
        EXPECT_EQ(line6.sent[3].number, 7);
        EXPECT_FLOAT_EQ(line6.sent[3].value, 0.5f);
    }
    // The thread running the test counts as the main thread, so these sends bypass the queue.
    EXPECT_EQ(mainQueue.pending(), 0u);
}

// Sends from a worker (the render or MIDI thread) reach the controller in order, on the main thread.
TEST_F(Line6HandlerTest, SendsFromAWorkerArriveInOrderOnTheMainThread) {
    auto h = make(&delegate);
    // Connecting puts the handler into the rack's fan-out, which is the way the worker reaches it.
    line6.plug(true);
    constexpr int kMessages = 200;  // fewer than the ring holds, drained or not
    std::thread worker([&] {
        for (int i = 0; i < kMessages; ++i) rack.midiOut().keyOn(0, static_cast<uint16_t>(i % 128), 0.5f);
    });
    worker.join();
    EXPECT_EQ(line6.sentCount(), 0u) << "nothing is sent off the main thread";
    // The time limit turns a lost message into a failed assertion below instead of an endless
    // loop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (line6.sentCount() < static_cast<size_t>(kMessages) && std::chrono::steady_clock::now() < until)
        mainQueue.waitAndDrain(std::chrono::milliseconds(20));
    ASSERT_EQ(line6.sentCount(), static_cast<size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) {
        // The key tells the position, which makes a change of order visible: message 130 has to
        // carry key 2.
        EXPECT_EQ(line6.sent[static_cast<size_t>(i)].note, i % 128);
        EXPECT_EQ(line6.threads[static_cast<size_t>(i)], std::this_thread::get_id());
    }
    EXPECT_EQ(h->droppedSends(), 0u);

    // A send on the main thread does not overtake what a worker sent before it.
    std::thread later([&] { rack.midiOut().keyOn(0, 1, 0.5f); });
    later.join();
    // No drain runs between the two sends, so the main-thread send has to empty the ring first.
    // Both messages are there at once, the note on ahead of the note off.
    rack.midiOut().keyOff(0, 1);
    ASSERT_EQ(line6.sentCount(), static_cast<size_t>(kMessages) + 2);
    EXPECT_EQ(line6.sent[kMessages].kind, Line6MessageKind::noteOn);
    EXPECT_EQ(line6.sent[kMessages + 1].kind, Line6MessageKind::noteOff);
    mainQueue.drain();
    EXPECT_EQ(line6.sentCount(), static_cast<size_t>(kMessages) + 2) << "nothing sent twice";
}

// A flood beyond the ring is dropped and counted, never blocks; a drain queued after the
// handler has gone does nothing.
TEST_F(Line6HandlerTest, AFullRingDropsAndADrainAfterTheHandlerIsHarmless) {
    auto h = make(&delegate);
    std::thread worker([&] {
        // Nothing drains the ring meanwhile: the first kSendSlots sends fill it and the other 50
        // are dropped. The handler is called directly because it is not connected and so not in
        // the fan-out.
        for (uint64_t i = 0; i < Line6MidiHandler::kSendSlots + 50; ++i) h->keyOff(0, 60);
    });
    worker.join();
    EXPECT_EQ(h->droppedSends(), 50u);
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Waits for a drain to be queued, so that it is still pending when the handler is
        // destroyed.
        while (mainQueue.pending() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    h.reset();
    // The queued work runs with its handler gone: it must not touch the handler, and the messages
    // left in the ring are discarded, not sent.
    mainQueue.drain();
    EXPECT_EQ(line6.sentCount(), 0u);
}

}  // namespace
