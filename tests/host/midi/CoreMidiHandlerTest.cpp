// Tests of the platform MIDI handler on the fake MIDI service: set-up, packets, sends and setup
// changes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/midi/CoreMidiHandler.h"
#include "support/MidiHandlerTestSupport.h"
#include "platform/base/MainQueue.h"
#include "platform/midi/AlsaMidiService.h"
#include "platform/midi/FakeMidiService.h"

using namespace orvo;

namespace {

using miditest::RackFixture;
using miditest::RecordingDelegate;
using orvo::FakeMidiService;
using Bytes = std::vector<uint8_t>;

// CoreMidiHandler sits between the rack and a fake MIDI service that starts with one source and
// one destination. Injected packets are scanned for whole messages and arrive as notes in the
// delegate or as waiting controller values; sends become short byte messages that the service
// records for each destination. A setup change is only announced by the service and takes effect
// when the test drains the main queue. Endpoints added before make are connected by it, and later
// ones need such an announcement. Absent and failing services, a full destination list and two
// sending threads are covered as well.
class CoreMidiHandlerTest : public RackFixture {
protected:
    void SetUp() override {
        RackFixture::SetUp();
        keyboard = service.addSource("USB Keyboard");
        synth = service.addDestination("Hardware Synth");
    }
    std::unique_ptr<CoreMidiHandler> make(MidiDelegate* d) {
        auto h = std::make_unique<CoreMidiHandler>(d, service, rack, clock());
        MidiHandler::addHandler(h.get());
        return h;
    }

    // The queue has to be declared before the service, which is built on it: members are
    // constructed in this order and destroyed in reverse.
    orvo::ManualMainQueue mainQueue;
    FakeMidiService service{mainQueue};
    orvo::MidiEndpoint keyboard = 0, synth = 0;
    RecordingDelegate delegate;
};

TEST_F(CoreMidiHandlerTest, SetUpNamesItselfAndConnectsEverything) {
    std::string log;
    std::unique_ptr<CoreMidiHandler> h;
    // The connections are logged while the handler is being built, so make itself has to run
    // inside logOf. The pointer is declared outside to outlive the lambda.
    log = miditest::logOf([&] { h = make(&delegate); });
    EXPECT_EQ(service.clientName(), "OrvoSynth MIDI Client");
    EXPECT_EQ(service.inPortName(), "OrvoSynth MIDI InPort");
    EXPECT_EQ(service.outPortName(), "OrvoSynth MIDI OutPort");
    EXPECT_TRUE(service.isConnected(keyboard));
    EXPECT_EQ(h->destinationCount(), 1);
    EXPECT_TRUE(rack.midiOut().hasOut(h.get()));
    EXPECT_NE(log.find("Connect Source 0: USB Keyboard"), std::string::npos) << log;
    EXPECT_NE(log.find("Connect Destination 0: Hardware Synth"), std::string::npos) << log;
    // One source exists, so the delegate is asked once. The check is fatal because the entry is
    // read next.
    ASSERT_EQ(delegate.askedSources.size(), 1u);
    EXPECT_EQ(delegate.askedSources[0].name, "USB Keyboard");
}

// What the input step hears of each packet list.
TEST_F(CoreMidiHandlerTest, PacketsAreScannedForWholeMessages) {
    // Nothing below calls h, but the handler has to stay alive for the injected packets to be
    // heard.
    auto h = make(&delegate);
    struct Case {
        const char* name;
        // Each inner list is one packet; all packets of a case are injected as one list.
        std::vector<Bytes> packets;
        const char* heard;
    };
    // A status byte drops an unfinished message and begins its own. In 90 3C 80 3D 00 the 80 ends
    // the note on early, and 3D 00 completes a note off for key 61. Real-time bytes are the
    // exception: F8 between 3C and 64 is skipped and the note on still completes. Data without a
    // status byte in the same packet is ignored, which is why a message split over two packets is
    // lost.
    const Case cases[] = {
        {"running status is not read", {{0x90, 0x3C, 0x64, 0x3C, 0x00}}, "on60"},
        {"an on and an off", {{0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00}}, "on60 off60"},
        {"truncated at the end", {{0x90, 0x3C}}, ""},
        {"a status byte as data", {{0xB0, 0x90, 0x40}}, ""},
        {"a status byte cuts a message and starts the next", {{0x90, 0x3C, 0x80, 0x3D, 0x00}}, "off61"},
        {"real time between data bytes", {{0x90, 0x3C, 0xF8, 0x64, 0xFE}}, "on60"},
        {"system exclusive before", {{0xF0, 0x01, 0x02, 0xF7, 0x90, 0x3C, 0x64}}, "on60"},
        {"several packets", {{0x90, 0x3C, 0x64}, {0x90, 0x40, 0x64}, {}, {0x80, 0x3C, 0x00, 0x80, 0x40, 0x00}},
         "on60 on64 off60 off64"},
        {"a message does not run over into the next packet", {{0x90, 0x3C}, {0x64, 0x00}}, ""},
        {"only data", {{0x3C, 0x64, 0x00}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.takeNotes();
        // inject returns whether the source is connected, so a failure here means that the case
        // was never heard at all.
        ASSERT_TRUE(service.inject(keyboard, c.packets));
        EXPECT_EQ(delegate.noteText(), c.heard);
        // Releases the keys the cases use, so that none stays down into the next case. The note
        // offs this records are cleared by takeNotes at the top of the loop.
        for (uint8_t k : {60, 61, 64}) service.inject(keyboard, Bytes{0x80, k, 0x00});
    }
}

// A malformed controller cannot reach the tables: "B0 90 40" maps nothing, writes nothing.
TEST_F(CoreMidiHandlerTest, MalformedControllerReachesNoTable) {
    auto h = make(&delegate);
    MidiHandler::enableMapping(7, 3, 0);
    // 90 cuts off the first controller and starts a note on, which has only 40 when the next B0
    // cuts it off too. Then 07 and 55 complete a controller message, with the real-time F8 between
    // them skipped, so exactly one value is queued.
    service.inject(keyboard, Bytes{0xB0, 0x90, 0x40, 0xB0, 0x07, 0xF8, 0x55});
    EXPECT_EQ(MidiHandler::queuedControllerCount(), 1);
    EXPECT_EQ(MidiHandler::waitingControllerValue(7), 0x55);
}

TEST(CoreMidiBytes, SendTable) {
    struct Case {
        const char* name;
        Bytes bytes;
        Bytes expected;
    };
    // The bytes one of the handler's byte makers writes.
    auto bytesOf = [](auto&& make) {
        // A byte maker returns how many bytes it wrote. The buffer of three is cut to that count,
        // so a message that is not sent compares equal to an empty list.
        Bytes b(3);
        b.resize(make(b.data()));
        return b;
    };
    auto noteOn = [&](int32_t ch, uint16_t key, float v) {
        return bytesOf([&](uint8_t* out) { return CoreMidiHandler::noteOnBytes(ch, key, v, out); });
    };
    auto noteOff = [&](int32_t ch, uint16_t key) {
        return bytesOf([&](uint8_t* out) { return CoreMidiHandler::noteOffBytes(ch, key, out); });
    };
    auto cc = [&](int32_t ch, int32_t n, float v) {
        return bytesOf([&](uint8_t* out) { return CoreMidiHandler::controllerBytes(ch, n, v, out); });
    };
    auto bend = [&](int32_t ch, float v) {
        return bytesOf([&](uint8_t* out) { return CoreMidiHandler::pitchBendBytes(ch, v, out); });
    };
    // Channel 10 gives nibble 9, hence B9, and 0.5 x 127 = 63.5 is cut to 63, or 3F. The bend maps
    // -1..1 to 0..16,383 with the low seven bits first: 0 gives 8,192, sent as 00 40. Values
    // beyond their range are held at its end and channels outside 1..16 fall back to nibble 0, but
    // a key or controller number above 127 drops the message.
    const Case cases[] = {
        {"channel 10 controller 7 at 0.5", cc(10, 7, 0.5f), {0xB9, 0x07, 0x3F}},
        {"bend -1", bend(1, -1.0f), {0xE0, 0x00, 0x00}},
        {"bend 0", bend(1, 0.0f), {0xE0, 0x00, 0x40}},
        {"bend +1", bend(1, 1.0f), {0xE0, 0x7F, 0x7F}},
        {"bend beyond -1", bend(1, -3.0f), {0xE0, 0x00, 0x00}},
        {"velocity 1.2", noteOn(1, 60, 1.2f), {0x90, 0x3C, 0x7F}},
        {"velocity below 0", noteOn(1, 60, -0.5f), {0x90, 0x3C, 0x00}},
        {"channel 0 gives nibble 0", noteOn(0, 60, 1.0f), {0x90, 0x3C, 0x7F}},
        {"channel 16", noteOff(16, 60), {0x8F, 0x3C, 0x00}},
        {"channel 17 gives nibble 0", noteOff(17, 60), {0x80, 0x3C, 0x00}},
        {"key 200 is not sent", noteOn(1, 200, 1.0f), {}},
        {"controller 128 is not sent", cc(1, 128, 1.0f), {}},
        {"controller value 2", cc(1, 1, 2.0f), {0xB0, 0x01, 0x7F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bytes, c.expected);
    }
}

TEST_F(CoreMidiHandlerTest, SendsGoToEveryDestinationOnTheActiveChannel) {
    const orvo::MidiEndpoint second = service.addDestination("Second Synth");
    // Without a delegate there is nobody to refuse, and both destinations are connected.
    auto h = make(nullptr);
    h->setActiveChannel(10);
    // The MIDI channel comes from setActiveChannel and not from the first argument: 10 gives B9.
    rack.midiOut().controller(0, 7, 0.5f);
    const auto sent = service.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].destination, synth);
    EXPECT_EQ(sent[1].destination, second);
    for (const auto& s : sent) EXPECT_EQ(s.bytes, (Bytes{0xB9, 0x07, 0x3F}));

    // A failing destination is logged; the others still get the message.
    service.clearSent();
    // The failing destination is the first in the list, so the test shows that the loop goes on
    // past an error.
    service.setSendStatus(synth, orvo::MidiStatus::failed);
    const std::string log = miditest::logOf([&] { h->keyOn(0, 60, 1.0f); });
    EXPECT_NE(log.find("MIDISend"), std::string::npos) << log;
    ASSERT_EQ(service.sent().size(), 1u);
    EXPECT_EQ(service.sent()[0].destination, second);
}

TEST_F(CoreMidiHandlerTest, SetupChangesReconnect) {
    // Endpoints are refused by name, so the refusal can be set before the endpoint exists.
    delegate.refuseSource = "Refused Pad";
    auto h = make(&delegate);
    bool idleDisabled = false;
    MidiHandler::setIdleTimerHook([&](bool disabled) { idleDisabled = disabled; });

    // A keyboard plugged in while running is connected on the setup change.
    const orvo::MidiEndpoint plugged = service.addSource("New Keyboard");
    const orvo::MidiEndpoint refused = service.addSource("Refused Pad");
    service.announceSetupChange();
    // The announcement only queues the change; the reconnection and its log lines happen in this
    // drain.
    std::string log = miditest::logOf([&] { mainQueue.drain(); });
    EXPECT_NE(log.find("OrvoMIDIStateChangedHander: notification ID: 1"), std::string::npos) << log;
    EXPECT_TRUE(service.isConnected(plugged));
    EXPECT_FALSE(service.isConnected(refused));
    // The index is the place among the sources: USB Keyboard is 0, New Keyboard 1 and Refused Pad
    // 2.
    EXPECT_NE(log.find("Disconnect Source 2: Refused Pad"), std::string::npos) << log;
    EXPECT_TRUE(idleDisabled);
    ASSERT_TRUE(service.inject(plugged, Bytes{0x90, 0x3C, 0x64}));
    EXPECT_EQ(delegate.noteText(), "on60");
    // The fake delivers nothing from a source that is not connected, and false says so.
    EXPECT_FALSE(service.inject(refused, Bytes{0x90, 0x3D, 0x64}));

    // Another notification identifier only logs.
    const int before = service.connectCalls();
    service.announceSetupChange(2);
    mainQueue.drain();
    EXPECT_EQ(service.connectCalls(), before);

    // The last destination leaves: the handler is no output any more, and says so.
    service.removeEndpoint(synth);
    service.announceSetupChange();
    log = miditest::logOf([&] { mainQueue.drain(); });
    EXPECT_NE(log.find("No CoreMIDI Destinations"), std::string::npos) << log;
    EXPECT_EQ(h->destinationCount(), 0);
    EXPECT_FALSE(rack.midiOut().hasOut(h.get()));
}

// The handler takes only itself out of the fan-out: an accessory's output stays.
TEST_F(CoreMidiHandlerTest, ReconnectingLeavesOtherOutputsAlone) {
    miditest::CaptureOut accessory;
    rack.midiOut().addOut(&accessory);
    auto h = make(&delegate);
    // The refusal is set after make, so the handler is already an output and the reconnection has
    // to take it out again.
    delegate.refuseDestination = "Hardware Synth";
    service.announceSetupChange();
    mainQueue.drain();
    EXPECT_FALSE(rack.midiOut().hasOut(h.get()));
    EXPECT_TRUE(rack.midiOut().hasOut(&accessory));
    EXPECT_TRUE(rack.midiOut().hasOut(&out));
    // The accessory is a local while the rack belongs to the fixture, so it has to leave the
    // fan-out before it goes out of scope.
    rack.midiOut().removeOut(&accessory);
}

TEST_F(CoreMidiHandlerTest, AtMostOneHundredDestinations) {
    // With the synth from the fixture that makes 111 destinations, of which the first 100 fit.
    for (int i = 0; i < 110; ++i) service.addDestination("Port " + std::to_string(i));
    auto h = make(nullptr);
    EXPECT_EQ(h->destinationCount(), CoreMidiHandler::kMaxDestinations);
    h->keyOff(0, 60);
    // The send must stay within the stored destinations as well: one message for each of the 100
    // kept.
    EXPECT_EQ(service.sent().size(), 100u);
}

TEST_F(CoreMidiHandlerTest, WithoutTheServiceTheHandlerIsSilent) {
    // The second argument makes the service absent. It is declared before the handler and so
    // outlives it.
    FakeMidiService absent(mainQueue, false);
    CoreMidiHandler h(&delegate, absent, rack, clock());
    EXPECT_TRUE(MidiHandler::addHandler(&h));
    EXPECT_EQ(absent.clientName(), "");
    EXPECT_EQ(h.destinationCount(), 0);
    h.keyOn(0, 60, 1.0f);
    // Connecting again by hand has to be as harmless without a service as it is during set-up.
    h.connectSources();
    h.connectDestinations();
    EXPECT_TRUE(absent.sent().empty());
    EXPECT_FALSE(rack.midiOut().hasOut(&h));
}

// Where the machine has no sequencer device the ALSA service is absent: registered, silent.
TEST_F(CoreMidiHandlerTest, OnAMachineWithoutASequencerTheHandlerIsSilent) {
    // A path that does not exist makes the service absent on every machine, including one that has
    // a sequencer.
    orvo::AlsaMidiService alsa(mainQueue, "/nonexistent/snd/seq");
    ASSERT_FALSE(alsa.isPresent());
    CoreMidiHandler h(&delegate, alsa, rack, clock());
    EXPECT_TRUE(MidiHandler::addHandler(&h));
    h.keyOn(0, 60, 1.0f);
    h.connectDestinations();
    EXPECT_FALSE(rack.midiOut().hasOut(&h));
    EXPECT_EQ(h.destinationCount(), 0);
}

TEST_F(CoreMidiHandlerTest, FailedSetUpIsLoggedAndTheHandlerGoesOn) {
    // Set before make, because the client and the ports are created while the handler is being
    // built.
    service.setCreateStatus(orvo::MidiStatus::failed);
    std::unique_ptr<CoreMidiHandler> h;
    const std::string log = miditest::logOf([&] { h = make(&delegate); });
    EXPECT_NE(log.find("MIDIClientCreate failed"), std::string::npos) << log;
    // A failed client does not end the set-up: connecting the source is still tried, and fails
    // with a log line of its own.
    EXPECT_NE(log.find("MIDIPortConnectSource failed"), std::string::npos) << log;
    h->keyOn(0, 60, 1.0f);  // no output port: the send fails, logged, nothing breaks
    EXPECT_TRUE(service.sent().empty());
}

// Two threads sending at once: every message arrives whole.
TEST_F(CoreMidiHandlerTest, TwoThreadsSendingAtOnce) {
    auto h = make(nullptr);
    constexpr int kEach = 2000;
    auto sender = [&](bool notes) {
        // Both threads run through the 128 numbers again and again, so the notes and the
        // controllers use the same range of second bytes.
        for (int i = 0; i < kEach; ++i) {
            if (notes)
                rack.midiOut().keyOn(0, static_cast<uint16_t>(i % 128), 1.0f);
            else
                rack.midiOut().controller(0, i % 128, 0.5f);
        }
    };
    std::thread a(sender, true), b(sender, false);
    a.join();
    b.join();
    const auto sent = service.sent();
    // There is one destination, so each send gives one record: 2 x 2,000. A lost or doubled
    // message changes the total.
    ASSERT_EQ(sent.size(), 2u * kEach);
    int notes = 0, controllers = 0;
    for (const auto& s : sent) {
        ASSERT_EQ(s.bytes.size(), 3u);
        // Velocity 1.0 gives 7F and controller value 0.5 gives 3F, so each kind has its own pair
        // of first and last byte. A message mixed from both threads would match neither pair and
        // leave a count short.
        if (s.bytes[0] == 0x90 && s.bytes[2] == 0x7F) ++notes;
        if (s.bytes[0] == 0xB0 && s.bytes[2] == 0x3F) ++controllers;
        EXPECT_LT(s.bytes[1], 0x80);
    }
    EXPECT_EQ(notes, kEach);
    EXPECT_EQ(controllers, kEach);
}

// With MIDI through, a note from a source is played and echoed to the destinations once.
TEST_F(CoreMidiHandlerTest, MidiThroughEchoesANoteOnce) {
    auto h = make(nullptr);
    service.inject(keyboard, Bytes{0x90, 0x3C, 0x64});
    // The note has to sound in the rack as well as reach the destination.
    EXPECT_TRUE(rack.isKeyOn(60, 0));
    const auto sent = service.sent();
    // A count of exactly one guards against a second echo of the same note.
    ASSERT_EQ(sent.size(), 1u);
    // The echo carries the velocity after the curve, not the incoming 100: the product is about
    // 90.55, and its fraction is cut off to give 5A.
    EXPECT_EQ(sent[0].bytes, (Bytes{0x90, 0x3C, 0x5A}));  // 1.15 x (100/127)^2 x 127 = 90
}

}  // namespace
