// Tests of the JACK MIDI service on a private JACK server (dummy driver), against a peer client.
#include "platform/midi/JackMidiService.h"

#include "support/AudioTestSupport.h"
#include "support/JackMidiPeer.h"
#include "support/JackTestServer.h"
#include "support/MidiTestSupport.h"
#include "support/PlatformTestSupport.h"

#include "platform/base/BoundedQueue.h"
#include "platform/midi/MidiBytes.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/JackTsanSuppressions.h"

namespace {

using namespace std::chrono_literals;
using orvo::JackMidiService;
using orvo::MidiStatus;
using orvo::test::JackPeer;
using orvo::test::PeerMessage;
using orvo::test::ReadRecorder;
using orvo::test::SetupRecorder;
using orvo::test::waitUntil;

const std::string kOurClient = orvo::kMidiClientName;
// JACK's full port name is the client name, a colon and the port's short name. The peer uses these
// to look our ports up from outside.
const std::string kOurIn = kOurClient + ":" + orvo::kMidiInPortName;
const std::string kOurOut = kOurClient + ":" + orvo::kMidiOutPortName;

// The suite shares one server, while each test gets its own service, recorders and peer client.
// The service connects to that server by name, so a JACK server the user runs is left alone. If
// the server cannot start, the tests are skipped with the reason.
class JackMidi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new orvo::test::JackTestServer;
        dir_ = new orvo::test::TempDir;
        // An empty reason is what tells SetUp that the server runs, so one left from an earlier
        // round must not remain.
        why_.clear();
        // The process id keeps two test runs at the same time from using the same server name.
        const std::string name = "orvo-midi-" + std::to_string(::getpid());
        if (!server_->start(name, 44100, 128, *dir_ / "jackd.log", why_)) {
            // Without this text a failed start that gave no reason would pass for a running
            // server.
            if (why_.empty()) why_ = "jackd cannot start";
        }
    }
    static void TearDownTestSuite() {
        // The server goes first because its log lies in the temporary directory.
        delete server_;
        delete dir_;
        server_ = nullptr;
        dir_ = nullptr;
    }

    void SetUp() override {
        // Skipping here leaves midi_ null. TearDown runs all the same, and resetting a null
        // pointer does nothing.
        if (!why_.empty()) GTEST_SKIP() << "no JACK server: " << why_;
        midi_ = std::make_unique<JackMidiService>(main_, server_->name());
        ASSERT_EQ(midi_->createClient(orvo::kMidiClientName, &SetupRecorder::notify, &setup_), MidiStatus::ok);
        ASSERT_EQ(midi_->createInputPort(orvo::kMidiInPortName, &ReadRecorder::read, &reads_), MidiStatus::ok);
        ASSERT_EQ(midi_->createOutputPort(orvo::kMidiOutPortName), MidiStatus::ok);
        ASSERT_TRUE(peer_.open(server_->name()));
    }

    void TearDown() override {
        // The service is destroyed first, so that tasks it left in the queue run now, while the
        // queue and the recorders still exist.
        midi_.reset();
        main_.drain();
    }

    // The endpoint of a listed port, or none.
    static orvo::MidiEndpoint find(const std::vector<orvo::MidiEndpointInfo>& list, const std::string& name) {
        // The whole display name has to match. A port that is not listed gives kNoMidiEndpoint,
        // which callers can check before using the result.
        for (const auto& e : list) {
            if (e.displayName == name) return e.endpoint;
        }
        return orvo::kNoMidiEndpoint;
    }

    static inline orvo::test::JackTestServer* server_ = nullptr;
    static inline orvo::test::TempDir* dir_ = nullptr;
    static inline std::string why_;

    // The service is declared after the queue and the recorders it was given, so it would be
    // destroyed before them even without TearDown.
    orvo::ManualMainQueue main_;
    SetupRecorder setup_;
    ReadRecorder reads_;
    std::unique_ptr<JackMidiService> midi_;
    JackPeer peer_;
};

// Looks our ports up through the peer's client, so it checks what another program sees. In the
// service's lists the peer's output must be a source and its inputs destinations, while our own
// ports and the loop-back port must be in neither.
TEST_F(JackMidi, RegistersItsPortsAndListsOnlyOtherClients) {
    jack_port_t* in = jack_port_by_name(peer_.client(), kOurIn.c_str());
    jack_port_t* out = jack_port_by_name(peer_.client(), kOurOut.c_str());
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(jack_port_type(in), JACK_DEFAULT_MIDI_TYPE);
    // The flags are a bit set in which others may be present, so the direction bit is tested
    // alone.
    EXPECT_TRUE(jack_port_flags(in) & JackPortIsInput);
    EXPECT_TRUE(jack_port_flags(out) & JackPortIsOutput);

    // A loop-back port is never listed.
    ASSERT_NE(jack_port_register(peer_.client(), "Midi Through Port-0", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0), nullptr);
    const auto sources = midi_->sources();
    const auto destinations = midi_->destinations();
    EXPECT_NE(find(sources, JackPeer::port("out")), orvo::kNoMidiEndpoint);
    EXPECT_NE(find(destinations, JackPeer::port("in")), orvo::kNoMidiEndpoint);
    EXPECT_NE(find(destinations, JackPeer::port("in2")), orvo::kNoMidiEndpoint);
    for (const auto* list : {&sources, &destinations}) {
        for (const auto& e : *list) {
            EXPECT_EQ(e.displayName.find(kOurClient), std::string::npos) << e.displayName;
            EXPECT_EQ(e.displayName.find("Midi Through"), std::string::npos) << e.displayName;
        }
    }
    // The same port keeps its endpoint.
    EXPECT_EQ(find(midi_->sources(), JackPeer::port("out")), find(sources, JackPeer::port("out")));
}

// Follows a source through connecting, playing and disconnecting. Both connecting and
// disconnecting can be repeated without an error, so callers need not keep track of the state.
TEST_F(JackMidi, AConnectedSourceReachesTheReadCallbackOnTheMidiThread) {
    const auto source = find(midi_->sources(), JackPeer::port("out"));
    ASSERT_NE(source, orvo::kNoMidiEndpoint);
    int context = 0;
    ASSERT_EQ(midi_->connectSource(source, &context), MidiStatus::ok);
    EXPECT_EQ(midi_->connectSource(source, &context), MidiStatus::ok);  // again: no error
    // The server makes the connection at once; another client sees it once the graph's change
    // has reached it.
    EXPECT_TRUE(orvo::test::waitFor([&] {
        return jack_port_connected_to(jack_port_by_name(peer_.client(), kOurIn.c_str()), JackPeer::port("out").c_str()) != 0;
    }));
    // A note played before the connection takes part in the JACK cycle would be lost, and the test
    // would then fail at random.
    ASSERT_TRUE(peer_.awaitConnectionsInEffect());

    ASSERT_TRUE(peer_.play({0x90, 0x3C, 0x64}));
    // A one-byte clock between two notes must arrive as a packet of its own, in its place.
    ASSERT_TRUE(peer_.play({0xF8}));
    ASSERT_TRUE(peer_.play({0x80, 0x3C, 0x00}));
    const auto got = reads_.waitFor(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0xF8}));
    EXPECT_EQ(got[2].bytes, (std::vector<uint8_t>{0x80, 0x3C, 0x00}));
    for (const auto& p : got) {
        EXPECT_EQ(p.sourceContext, &context);
        EXPECT_EQ(p.portContext, &reads_);
        EXPECT_NE(p.thread, std::this_thread::get_id());
        EXPECT_EQ(p.thread, got[0].thread);  // one MIDI thread
    }

    ASSERT_EQ(midi_->disconnectSource(source), MidiStatus::ok);
    EXPECT_EQ(midi_->disconnectSource(source), MidiStatus::ok);  // not connected: no error
    EXPECT_TRUE(orvo::test::waitFor([&] {
        return jack_port_connected_to(jack_port_by_name(peer_.client(), kOurIn.c_str()), JackPeer::port("out").c_str()) == 0;
    }));
    ASSERT_TRUE(peer_.awaitConnectionsInEffect());
    // Another key than before, so a packet that came through by mistake could be told from the
    // earlier notes.
    ASSERT_TRUE(peer_.play({0x90, 0x3E, 0x64}));
    ASSERT_TRUE(peer_.awaitPlayed());
    // Our process call has seen the cycle the note was played in; a packet it had passed on
    // would reach the read callback within this wait.
    EXPECT_EQ(reads_.waitFor(4, 100ms).size(), 3u);
}

// Sends three messages to two inputs, right after listing them and without any connecting by the
// test. Six arrivals are expected: each message once at each input.
TEST_F(JackMidi, SendsReachEveryDestinationOnceAndInOrder) {
    const auto destinations = midi_->destinations();
    const orvo::MidiEndpoint to[] = {find(destinations, JackPeer::port("in")), find(destinations, JackPeer::port("in2"))};
    ASSERT_NE(to[0], orvo::kNoMidiEndpoint);
    ASSERT_NE(to[1], orvo::kNoMidiEndpoint);
    const uint8_t messages[3][3] = {{0x90, 0x3C, 0x64}, {0xB9, 0x07, 0x3F}, {0x80, 0x3C, 0x00}};
    for (const auto& m : messages) {
        // Filled with failed beforehand, so an ok found below must have been written by send.
        MidiStatus statuses[2] = {MidiStatus::failed, MidiStatus::failed};
        EXPECT_EQ(midi_->send(to, 2, m, 3, statuses), MidiStatus::ok);
        EXPECT_EQ(statuses[0], MidiStatus::ok);
        EXPECT_EQ(statuses[1], MidiStatus::ok);
    }
    // The first message too: the output waited until the service had connected both.
    ASSERT_TRUE(waitUntil([&] { return peer_.received().size() >= 6; }));
    // The wait ends at the sixth message. This pause gives a duplicate time to show up before the
    // exact count is checked.
    std::this_thread::sleep_for(20ms);
    const auto got = peer_.received();
    ASSERT_EQ(got.size(), 6u);
    // Order is promised within one input, not between the two, so the messages are sorted by input
    // before they are compared.
    for (uint8_t port = 0; port < 2; ++port) {
        std::vector<std::vector<uint8_t>> at;
        for (const auto& m : got) {
            if (m.port == port) at.emplace_back(m.bytes, m.bytes + m.length);
        }
        ASSERT_EQ(at.size(), 3u) << "input " << int(port);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(at[static_cast<size_t>(i)], std::vector<uint8_t>(messages[i], messages[i] + 3));
    }
}

// Each thread sends on its own channel, so the receiver can tell the two streams apart. They may
// interleave freely, but within a channel no message may be damaged, lost, doubled or out of
// order.
TEST_F(JackMidi, TwoThreadsSendingAtOnceGiveIntactMessages) {
    const auto to = find(midi_->destinations(), JackPeer::port("in"));
    ASSERT_NE(to, orvo::kNoMidiEndpoint);
    // One message goes out before the threads start and takes index 0 at the peer, so the check
    // below begins at index 1.
    const uint8_t probe[] = {0xFE};
    ASSERT_EQ(midi_->send(to, probe, 1), MidiStatus::ok);

    constexpr int kPerThread = 400;
    // For i = 300 the key is 300 % 128 = 44 and the velocity 300 / 128 + 1 = 3, which reads back
    // as 44 + 128 * 2 = 300. Adding 1 keeps the velocity above zero, since a note on with velocity
    // 0 means a note off. A busy answer means that the message was not taken, so the same one is
    // tried again.
    auto sender = [&](uint8_t channel) {
        for (int i = 0; i < kPerThread; ++i) {
            // The key and velocity number the message: i = key + 128 * (velocity - 1).
            const uint8_t m[3] = {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(i % 128),
                                  static_cast<uint8_t>(i / 128 + 1)};
            while (midi_->send(to, m, 3) == MidiStatus::busy) std::this_thread::yield();
        }
    };
    std::thread a(sender, 0);
    std::thread b(sender, 1);
    a.join();
    b.join();
    ASSERT_TRUE(waitUntil([&] { return peer_.received().size() >= 1 + 2 * kPerThread; }));
    const auto got = peer_.received();
    ASSERT_EQ(got.size(), 1u + 2 * kPerThread);
    // The number that each channel's next message must carry. A gap, a repeat or a swap shows as a
    // mismatch.
    int next[2] = {0, 0};
    for (size_t k = 1; k < got.size(); ++k) {
        const PeerMessage& m = got[k];
        ASSERT_EQ(m.length, 3);
        const int channel = m.bytes[0] & 0x0F;
        ASSERT_EQ(m.bytes[0] & 0xF0, 0x90);
        // Has to be fatal, because the channel is used as an index into next.
        ASSERT_LT(channel, 2);
        EXPECT_EQ(m.bytes[1] + 128 * (m.bytes[2] - 1), next[channel]) << "message " << k;
        ++next[channel];
    }
    EXPECT_EQ(next[0], kPerThread);
    EXPECT_EQ(next[1], kPerThread);
}

// The service may drop input under load, but it must count what it drops: packets read plus
// packets dropped must equal the events played.
TEST_F(JackMidi, AFloodIsDeliveredOrCountedNeverLost) {
    const auto source = find(midi_->sources(), JackPeer::port("out"));
    int context = 0;
    ASSERT_EQ(midi_->connectSource(source, &context), MidiStatus::ok);
    ASSERT_TRUE(peer_.awaitConnectionsInEffect());
    constexpr int kEvents = 3000;
    int queued = 0;
    // Bursts of 100 events, each awaited before the next: a loaded machine stretches the JACK
    // cycle, and the test peer's own port buffer must not overflow and lose events itself.
    constexpr int kBurst = 100;
    // The remainder by 120 keeps the controller number below the channel mode messages, which
    // start at 120. A refused play is repeated, so each event is queued exactly once.
    for (int i = 0; i < kEvents; ++i) {
        while (!peer_.play({0xB0, static_cast<uint8_t>(i % 120), static_cast<uint8_t>(i % 128)})) std::this_thread::yield();
        ++queued;
        // The second condition would await a last, shorter burst. With 3000 events in bursts of
        // 100 it coincides with the first.
        if (queued % kBurst == 0 || queued == kEvents) {
            ASSERT_TRUE(waitUntil([&] { return reads_.packets().size() + midi_->droppedInput() >= static_cast<size_t>(queued); }))
                << "after " << queued << " events";
        }
    }
    std::this_thread::sleep_for(20ms);
    // The waits above accept a sum that is too large. This exact check, after a pause, also finds
    // an event that was both delivered and counted as dropped.
    EXPECT_EQ(reads_.packets().size() + midi_->droppedInput(), static_cast<size_t>(kEvents));
    // Three bytes in each packet shows that neighbouring events were not joined or cut under load.
    for (const auto& p : reads_.packets()) ASSERT_EQ(p.bytes.size(), 3u);
}

// Whatever a peer sends arrives as it was sent, or, when too long for a packet, is counted: the
// voice messages in it are then read safely by the byte parser.
TEST_F(JackMidi, MalformedEventsArriveAsSentOrAreCounted) {
    const auto source = find(midi_->sources(), JackPeer::port("out"));
    int context = 0;
    ASSERT_EQ(midi_->connectSource(source, &context), MidiStatus::ok);
    ASSERT_TRUE(peer_.awaitConnectionsInEffect());
    // At 300 bytes this is longer than a packet can hold, though well formed from 0xF0 to 0xF7.
    // The garbage of 200 bytes still fits and has to arrive whole.
    std::vector<uint8_t> longSysEx(300, 0x11);
    longSysEx.front() = 0xF0;
    longSysEx.back() = 0xF7;
    std::vector<uint8_t> garbage;
    // Gives 11, 48, 85, 122, 159 and so on: data and status bytes mixed, without a repeat in the
    // 200 values, and the same in each run.
    for (int i = 0; i < 200; ++i) garbage.push_back(static_cast<uint8_t>(i * 37 + 11));
    // In turn: a status byte where data belongs, a data byte without a status, a note on with
    // real-time bytes inside it, the garbage, the event that is too long, and a plain note off.
    // The last one shows that input still works after the dropped event.
    const std::vector<std::vector<uint8_t>> sent = {
        {0xB0, 0x90, 0x40}, {0x3C}, {0x90, 0xF8, 0x3C, 0xFE, 0x64}, garbage, longSysEx, {0x80, 0x3C, 0x00}};
    for (const auto& e : sent) ASSERT_TRUE(peer_.play(e));
    const auto got = reads_.waitFor(sent.size() - 1);
    ASSERT_EQ(got.size(), sent.size() - 1);
    EXPECT_EQ(midi_->droppedInput(), 1u);  // the system exclusive longer than a packet
    std::string messages;
    // i counts the events sent and k the packets received. The event that is too long advances i
    // alone, so the final note off, number 5 as sent, is compared with packet 4.
    for (size_t i = 0, k = 0; i < sent.size(); ++i) {
        if (sent[i].size() > JackMidiService::kMaxPacketBytes) continue;
        EXPECT_EQ(got[k].bytes, sent[i]) << "event " << i;
        orvo::forEachMidiVoiceMessage(got[k].bytes.data(), got[k].bytes.size(), orvo::MidiRunningStatus::ignore,
                                      [&](const orvo::MidiVoiceMessage& m) {
                                          EXPECT_LT(m.data1, 0x80);
                                          EXPECT_LT(m.data2, 0x80);
                                          // Packet 3 is the garbage. Its data bytes are checked
                                          // like the others, but its messages are left out of the
                                          // text so that the expected result can be written down.
                                          if (k != 3) messages += std::to_string(m.status) + " ";
                                      });
        ++k;
    }
    // 144 is 0x90 and 128 is 0x80. The first event gives nothing because 0x90 interrupts the
    // controller message and is itself followed by one data byte only; the lone 0x3C gives nothing
    // because running status is ignored.
    EXPECT_EQ(messages, "144 128 ");  // the note on between real-time bytes and the note off
}

// Changes made by another client must be reported as well, first a new port and then a connection
// between two ports of the peer, neither of them ours.
TEST_F(JackMidi, SetupChangesArriveOnTheMainThread) {
    main_.waitAndDrain(100ms);  // the changes our own set-up made
    // Forgets what has been recorded so far, so that an id found below belongs to the new port.
    setup_.ids.clear();
    ASSERT_NE(jack_port_register(peer_.client(), "later", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0), nullptr);
    // Draining inside the condition runs the queued notifications on this thread. The ids are
    // looked at after a drain that ran something.
    ASSERT_TRUE(waitUntil([&] { return main_.drain() > 0 && !setup_.ids.empty(); }));
    EXPECT_EQ(setup_.ids.front(), orvo::kMidiMsgSetupChanged);
    EXPECT_EQ(setup_.thread, std::this_thread::get_id());

    // A connection of MIDI ports is a setup change too.
    main_.waitAndDrain(50ms);
    // Cleared again, or the notification for the new port would satisfy the wait for the
    // connection.
    setup_.ids.clear();
    ASSERT_EQ(jack_connect(peer_.client(), JackPeer::port("later").c_str(), JackPeer::port("in").c_str()), 0);
    ASSERT_TRUE(waitUntil([&] { return main_.drain() > 0 && !setup_.ids.empty(); }));
}

// A missing server shows as noClient, not as an absent service. The later calls must cope with the
// failed creation: the port is refused, the list is empty and nothing is sent.
TEST(JackMidiNoServer, WithoutAServerTheClientIsRefused) {
    orvo::ManualMainQueue main;
    // The process id makes it unlikely that a server of this name happens to run.
    JackMidiService midi(main, "orvo-no-such-server-" + std::to_string(::getpid()));
    EXPECT_EQ(midi.createClient(orvo::kMidiClientName, nullptr, nullptr), MidiStatus::noClient);
    EXPECT_EQ(midi.createInputPort(orvo::kMidiInPortName, nullptr, nullptr), MidiStatus::noClient);
    EXPECT_TRUE(midi.sources().empty());
    const uint8_t note[] = {0x90, 0x3C, 0x64};
    // The endpoint is an arbitrary number, as none could be listed. The missing client has to be
    // reported before the endpoint is judged.
    EXPECT_EQ(midi.send(1, note, 3), MidiStatus::noClient);
}

}  // namespace
