// Tests of the fake MIDI service: what a handler test relies on it for.
#include "platform/midi/FakeMidiService.h"
#include "platform/midi/MidiSetupNotifier.h"

#include "support/MidiTestSupport.h"

#include <thread>

#include <gtest/gtest.h>

namespace {

using orvo::FakeMidiService;
using orvo::MidiStatus;
using orvo::test::ReadRecorder;
using orvo::test::SetupRecorder;

// Gives each test a present service with a client, an input port and an output port, wired to the
// two recorders. The client comes first because creating a port without one answers noClient.
class FakeMidi : public ::testing::Test {
protected:
    // A failed assertion here is fatal, so the test body does not run on a half-made service.
    void SetUp() override {
        ASSERT_EQ(midi.createClient(orvo::kMidiClientName, &SetupRecorder::notify, &setup), MidiStatus::ok);
        ASSERT_EQ(midi.createInputPort(orvo::kMidiInPortName, &ReadRecorder::read, &reads), MidiStatus::ok);
        ASSERT_EQ(midi.createOutputPort(orvo::kMidiOutPortName), MidiStatus::ok);
    }

    // Declared before the service, which is built from it, and therefore destroyed after it.
    orvo::ManualMainQueue main;
    FakeMidiService midi{main};
    SetupRecorder setup;
    ReadRecorder reads;
};

// Each packet must carry the context given when its source was connected, plus the one given with
// the input port. Injecting into a source that is not connected returns false and records nothing,
// both before connecting and after disconnecting.
TEST_F(FakeMidi, InjectedPacketsReachOnlyConnectedSourcesWithTheirContext) {
    const auto keys = midi.addSource("Keys");
    const auto pads = midi.addSource("Pads");
    int keysContext = 0;
    int padsContext = 0;
    EXPECT_FALSE(midi.inject(keys, {0x90, 0x3C, 0x64}));  // not connected yet
    ASSERT_EQ(midi.connectSource(keys, &keysContext), MidiStatus::ok);
    ASSERT_EQ(midi.connectSource(pads, &padsContext), MidiStatus::ok);
    // The type is spelled out to pass two packets in one call; the other calls pass the bytes of a
    // single packet.
    EXPECT_TRUE(midi.inject(keys, std::vector<std::vector<uint8_t>>{{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}}));
    EXPECT_TRUE(midi.inject(pads, {0xB0, 0x07, 0x40}));
    ASSERT_EQ(midi.disconnectSource(keys), MidiStatus::ok);
    EXPECT_FALSE(midi.inject(keys, {0x90, 0x3E, 0x64}));

    const auto got = reads.packets();
    // Two packets from the keys and one from the pads. The list is read without waiting, so inject
    // must have delivered them before it returned.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0x80, 0x3C, 0x00}));
    EXPECT_EQ(got[0].sourceContext, &keysContext);
    EXPECT_EQ(got[2].sourceContext, &padsContext);
    EXPECT_EQ(got[2].portContext, &reads);
    EXPECT_EQ(midi.connectSource(orvo::kNoMidiEndpoint, nullptr), MidiStatus::unknownEndpoint);
}

// Each announcement queues its own task, from whichever thread it is made, and the handler runs
// when the main thread drains the queue. Two announcements give two notifications here; they are
// not merged as MidiSetupNotifier merges them.
TEST_F(FakeMidi, SetupChangesWaitForTheMainThread) {
    midi.announceSetupChange();
    EXPECT_TRUE(setup.ids.empty());
    std::thread other([&] { midi.announceSetupChange(7); });
    // Joining before the drain makes sure that the second announcement is queued, after the first.
    other.join();
    EXPECT_EQ(main.drain(), 2u);
    EXPECT_EQ(setup.ids, (std::vector<int32_t>{orvo::kMidiMsgSetupChanged, 7}));
    EXPECT_EQ(setup.thread, std::this_thread::get_id());
}

// One destination that fails does not stop the others. The call returns failed although b was
// reached, so a caller that needs the details has to read the status array.
TEST_F(FakeMidi, SendsAreRecordedPerDestinationWithTheirStatus) {
    const auto a = midi.addDestination("Synth A");
    const auto b = midi.addDestination("Synth B");
    const auto keys = midi.addSource("Keys");
    midi.setSendStatus(a, MidiStatus::failed);
    const uint8_t note[] = {0x90, 0x3C, 0x64};
    const orvo::MidiEndpoint to[] = {a, b, keys};
    MidiStatus statuses[3];
    EXPECT_EQ(midi.send(to, 3, note, 3, statuses), MidiStatus::failed);
    EXPECT_EQ(statuses[0], MidiStatus::failed);
    EXPECT_EQ(statuses[1], MidiStatus::ok);
    EXPECT_EQ(statuses[2], MidiStatus::unknownEndpoint);  // a source is no destination
    const auto sent = midi.sent();
    // Just b has a record: a was set to fail and keys is not a destination.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].destination, b);
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>(note, note + 3)));

    struct BadSend {
        uint32_t length;
        const uint8_t* bytes;
    };
    static const uint8_t big[orvo::kMidiMaxSendBytes + 1] = {};
    // Each case has a single fault: no bytes, a null pointer with a valid length, or a valid
    // pointer with one byte more than the limit.
    for (const BadSend& bad : {BadSend{0, note}, BadSend{3, nullptr}, BadSend{orvo::kMidiMaxSendBytes + 1, big}}) {
        EXPECT_EQ(midi.send(b, bad.bytes, bad.length), MidiStatus::badMessage);
    }
    // Still the one record from before, so the refused messages left no trace.
    EXPECT_EQ(midi.sent().size(), 1u);
}

// Sources and destinations are kept in separate lists, and a removed endpoint leaves its list at
// once. The names given in the fixture's set-up can be read back.
TEST_F(FakeMidi, ListsTheEndpointsTheTestMade) {
    const auto keys = midi.addSource("Keys");
    const auto synth = midi.addDestination("Synth");
    ASSERT_EQ(midi.sources().size(), 1u);
    EXPECT_EQ(midi.sources()[0].endpoint, keys);
    EXPECT_EQ(midi.sources()[0].displayName, "Keys");
    ASSERT_EQ(midi.destinations().size(), 1u);
    EXPECT_EQ(midi.destinations()[0].endpoint, synth);
    midi.removeEndpoint(keys);
    EXPECT_TRUE(midi.sources().empty());
    EXPECT_EQ(midi.clientName(), orvo::kMidiClientName);
    EXPECT_EQ(midi.inPortName(), orvo::kMidiInPortName);
    EXPECT_EQ(midi.outPortName(), orvo::kMidiOutPortName);
}

// Endpoints can still be added to an absent service, but they are not listed. Absence comes before
// the endpoint check: sending to a source answers notPresent here, where a present service answers
// unknownEndpoint.
TEST(FakeMidiAbsent, AnAbsentServiceRefusesEverythingAndListsNothing) {
    orvo::ManualMainQueue main;
    FakeMidiService midi(main, false);
    const auto keys = midi.addSource("Keys");
    midi.addDestination("Synth");
    EXPECT_FALSE(midi.isPresent());
    EXPECT_EQ(midi.createClient(orvo::kMidiClientName, nullptr, nullptr), MidiStatus::notPresent);
    EXPECT_EQ(midi.createInputPort(orvo::kMidiInPortName, nullptr, nullptr), MidiStatus::notPresent);
    EXPECT_EQ(midi.createOutputPort(orvo::kMidiOutPortName), MidiStatus::notPresent);
    EXPECT_TRUE(midi.sources().empty());
    EXPECT_TRUE(midi.destinations().empty());
    EXPECT_EQ(midi.connectSource(keys, nullptr), MidiStatus::notPresent);
    const uint8_t note[] = {0x90, 0x3C, 0x64};
    EXPECT_EQ(midi.send(keys, note, 3), MidiStatus::notPresent);
}

TEST(FakeMidiCreate, AFailedCreateIsReportedAndLeavesNoClient) {
    orvo::ManualMainQueue main;
    FakeMidiService midi(main);
    midi.setCreateStatus(MidiStatus::failed);
    EXPECT_EQ(midi.createClient(orvo::kMidiClientName, nullptr, nullptr), MidiStatus::failed);
    // Creation is allowed again before the ports are tried, so their noClient can come only from
    // the missing client and not from the forced status.
    midi.setCreateStatus(MidiStatus::ok);
    EXPECT_EQ(midi.createInputPort(orvo::kMidiInPortName, nullptr, nullptr), MidiStatus::noClient);
    EXPECT_EQ(midi.createOutputPort(orvo::kMidiOutPortName), MidiStatus::noClient);
}

// Follows the notifier through its states: a post before opening queues nothing, five posts while
// open give one notification, and a post still waiting when the notifier is closed never reaches
// the handler.
TEST(MidiSetupNotifier, ABurstOfChangesIsOneNotificationAndNoneAfterClose) {
    orvo::ManualMainQueue main;
    SetupRecorder setup;
    orvo::MidiSetupNotifier notifier(main);
    notifier.post();  // not open yet: nothing
    EXPECT_EQ(main.pending(), 0u);
    notifier.open(&SetupRecorder::notify, &setup);
    std::thread other([&] {
        for (int i = 0; i < 5; ++i) notifier.post();
    });
    // The five posts are complete before the drain. Otherwise a late one could count as a new
    // change and give a second notification.
    other.join();
    EXPECT_EQ(main.drain(), 1u);
    EXPECT_EQ(setup.ids, (std::vector<int32_t>{orvo::kMidiMsgSetupChanged}));
    notifier.post();  // a change after the handler read the setup is a new notification
    // Closing comes between the post and the drain, so the handler must stay silent although the
    // change was posted while the notifier was open.
    notifier.close();
    main.drain();
    EXPECT_EQ(setup.ids.size(), 1u);
}

}  // namespace
