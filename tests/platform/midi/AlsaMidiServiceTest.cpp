// Tests of the ALSA sequencer MIDI service: the listing filter, event bytes, absence, and the
// service on a real sequencer where this machine has one.
#include "platform/midi/AlsaMidiService.h"

#include "support/MidiTestSupport.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using orvo::AlsaMidiService;
using orvo::AlsaPortFacts;
using orvo::AlsaPortRole;
using orvo::MidiStatus;

// The client number that the listing cases pass as our own. One table row uses it for its port,
// and that row must be refused although its port can be both read and written.
constexpr int kOwnClient = 128;

// One port and the answer expected for each role. The two answers are separate because a port can
// serve as a source, as a destination, as both or as neither.
struct ListingCase {
    const char* name;
    AlsaPortFacts port;
    bool asSource;
    bool asDestination;
};

// The first three rows show that capabilities decide the role: a port that can be read is a
// source, one that can be written is a destination. The last four rows have usable capabilities
// too, so what refuses them must be the client number, the name or the final flag.
TEST(AlsaMidiListing, OnlyOtherClientsRealPortsAreListed) {
    const ListingCase cases[] = {
        {"keyboard out and in", {20, 0, "USB Keys", "USB Keys MIDI 1", true, true, false}, true, true},
        {"read-only port", {20, 1, "USB Keys", "DAW out", true, false, false}, true, false},
        {"write-only port", {24, 0, "FluidSynth", "Synth input", false, true, false}, false, true},
        {"our own client", {kOwnClient, 0, "OrvoSynth MIDI Client", "OrvoSynth MIDI OutPort", true, true, false}, false, false},
        {"kernel loop-back", {14, 0, "Midi Through", "Midi Through Port-0", true, true, false}, false, false},
        {"system timer and announce", {0, 1, "System", "Announce", true, false, false}, false, false},
        {"port that refuses routing", {30, 0, "Private", "hidden", true, true, true}, false, false},
    };
    // The trace names the row in a failure message, and the non-fatal checks let the remaining
    // rows run after one has failed.
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(orvo::isListedAlsaPort(c.port, kOwnClient, AlsaPortRole::source), c.asSource);
        EXPECT_EQ(orvo::isListedAlsaPort(c.port, kOwnClient, AlsaPortRole::destination), c.asDestination);
    }
}

// A port name that already carries its client's name stands alone. Otherwise the client's name is
// put in front, as in "VMPK Output: out", unless it is empty, when no stray separator may appear.
TEST(AlsaMidiListing, DisplayNamesAndEndpoints) {
    EXPECT_EQ(orvo::alsaDisplayName("USB Keys", "USB Keys MIDI 1"), "USB Keys MIDI 1");
    EXPECT_EQ(orvo::alsaDisplayName("VMPK Output", "out"), "VMPK Output: out");
    EXPECT_EQ(orvo::alsaDisplayName("", "out"), "out");

    // Both start at -1, which is no valid number, so 129 and 3 can be found below only if
    // alsaAddress wrote them.
    int client = -1;
    int port = -1;
    // Client 0 with port 0 is a valid address, so its endpoint must not coincide with the value
    // that means no endpoint.
    const orvo::MidiEndpoint system = orvo::alsaEndpoint(0, 0);
    EXPECT_NE(system, orvo::kNoMidiEndpoint);
    ASSERT_TRUE(orvo::alsaAddress(orvo::alsaEndpoint(129, 3), client, port));
    EXPECT_EQ(client, 129);
    EXPECT_EQ(port, 3);
    EXPECT_FALSE(orvo::alsaAddress(orvo::kNoMidiEndpoint, client, port));
    // A plain number that does not come from alsaEndpoint has to be refused, not split into some
    // client and port.
    EXPECT_FALSE(orvo::alsaAddress(12345, client, port));
}

// Clearing first gives the fields not set here a defined value. The casts keep 0 to 255, so a key
// or velocity of 200 reaches the converter as 200, while anything larger would wrap before the
// test could see it.
snd_seq_event_t noteEvent(int type, int channel, int note, int velocity) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    ev.type = static_cast<snd_seq_event_type_t>(type);
    ev.data.note.channel = static_cast<unsigned char>(channel);
    ev.data.note.note = static_cast<unsigned char>(note);
    ev.data.note.velocity = static_cast<unsigned char>(velocity);
    return ev;
}

// The parameter and value keep their full width, so -5, 300 and 99999 reach the converter
// unchanged. The clock and port-start cases also use this helper, with zeros, because for them
// just the event type matters.
snd_seq_event_t controlEvent(int type, int channel, unsigned param, int value) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    ev.type = static_cast<snd_seq_event_type_t>(type);
    ev.data.control.channel = static_cast<unsigned char>(channel);
    ev.data.control.param = param;
    ev.data.control.value = value;
    return ev;
}

// Out-of-range numbers are treated in two ways. A key, controller or program above 127 drops the
// event, since limiting it would address a different one. A velocity, controller value or bend is
// an amount and is limited to the nearest end of its range.
TEST(AlsaMidiEvents, EventsBecomeTheirMidiBytes) {
    // An empty byte list means that the event must produce no output.
    struct Case {
        const char* name;
        snd_seq_event_t event;
        std::vector<uint8_t> bytes;
    };
    // The status byte joins kind and channel: a note on for channel 2 gives 0x92. The 14-bit value
    // 8193 is 64 * 128 + 1, so 64 goes to controller 1 and the low part, 1, to controller 1 + 32 =
    // 33. A bend is shifted by 8192 before it is split into seven-bit halves, low half first: 0
    // becomes 8192, sent as 0x00 0x40, and -8192 becomes 0.
    const Case cases[] = {
        {"note on", noteEvent(SND_SEQ_EVENT_NOTEON, 2, 60, 100), {0x92, 60, 100}},
        {"note off", noteEvent(SND_SEQ_EVENT_NOTEOFF, 0, 60, 0), {0x80, 60, 0}},
        {"key pressure", noteEvent(SND_SEQ_EVENT_KEYPRESS, 15, 61, 5), {0xAF, 61, 5}},
        {"key above 127 dropped", noteEvent(SND_SEQ_EVENT_NOTEON, 0, 200, 100), {}},
        {"velocity limited", noteEvent(SND_SEQ_EVENT_NOTEON, 0, 60, 200), {0x90, 60, 127}},
        {"controller", controlEvent(SND_SEQ_EVENT_CONTROLLER, 9, 7, 63), {0xB9, 7, 63}},
        {"controller above 127 dropped", controlEvent(SND_SEQ_EVENT_CONTROLLER, 0, 144, 1), {}},
        {"controller value limited", controlEvent(SND_SEQ_EVENT_CONTROLLER, 0, 1, -5), {0xB0, 1, 0}},
        {"14-bit controller", controlEvent(SND_SEQ_EVENT_CONTROL14, 0, 1, 8193), {0xB0, 1, 64, 0xB0, 33, 1}},
        {"program change", controlEvent(SND_SEQ_EVENT_PGMCHANGE, 3, 0, 5), {0xC3, 5}},
        {"program above 127 dropped", controlEvent(SND_SEQ_EVENT_PGMCHANGE, 3, 0, 300), {}},
        {"channel pressure", controlEvent(SND_SEQ_EVENT_CHANPRESS, 1, 0, 90), {0xD1, 90}},
        {"bend centre", controlEvent(SND_SEQ_EVENT_PITCHBEND, 0, 0, 0), {0xE0, 0x00, 0x40}},
        {"bend bottom", controlEvent(SND_SEQ_EVENT_PITCHBEND, 0, 0, -8192), {0xE0, 0x00, 0x00}},
        {"bend top, and beyond", controlEvent(SND_SEQ_EVENT_PITCHBEND, 0, 0, 99999), {0xE0, 0x7F, 0x7F}},
        {"clock", controlEvent(SND_SEQ_EVENT_CLOCK, 0, 0, 0), {0xF8}},
        {"no MIDI in it", controlEvent(SND_SEQ_EVENT_PORT_START, 0, 0, 0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[8] = {};
        // The longest expected result is six bytes, so the buffer size plays no part in these
        // cases. Comparing the first n bytes as a vector checks the count and the content
        // together.
        const size_t n = orvo::alsaEventToBytes(c.event, out, sizeof out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes);
    }
    // A note on needs three bytes. With room for two the result must be 0, not the first part of a
    // message.
    uint8_t small[2];
    EXPECT_EQ(orvo::alsaEventToBytes(noteEvent(SND_SEQ_EVENT_NOTEON, 0, 60, 1), small, sizeof small), 0u);
}

// The same six-byte message is offered with room for eight, with room for four, and then without
// data. The last two must give 0, since a system exclusive cut short would lack its closing 0xF7.
TEST(AlsaMidiEvents, SystemExclusiveIsCopiedOnlyWhenItFits) {
    uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    ev.type = SND_SEQ_EVENT_SYSEX;
    // This stores the length and the pointer, not a copy of the bytes, so the array has to outlive
    // the event.
    snd_seq_ev_set_variable(&ev, sizeof sysex, sysex);
    uint8_t out[8];
    EXPECT_EQ(orvo::alsaEventToBytes(ev, out, sizeof out), sizeof sysex);
    EXPECT_EQ(orvo::alsaEventToBytes(ev, out, 4), 0u);
    // The length still says six bytes here, so the converter must look at the pointer as well
    // before it copies.
    ev.data.ext.ptr = nullptr;
    EXPECT_EQ(orvo::alsaEventToBytes(ev, out, sizeof out), 0u);
}

// A device path that does not exist makes the service absent. Calls that return a status must then
// say notPresent, even with an endpoint that is well formed, and the lists must be empty.
TEST(AlsaMidiService, WithoutTheSequencerDeviceTheServiceIsAbsent) {
    orvo::ManualMainQueue main;
    AlsaMidiService midi(main, "/nonexistent/snd/seq");
    EXPECT_FALSE(midi.isPresent());
    EXPECT_EQ(midi.createClient(orvo::kMidiClientName, nullptr, nullptr), MidiStatus::notPresent);
    EXPECT_EQ(midi.createInputPort(orvo::kMidiInPortName, nullptr, nullptr), MidiStatus::notPresent);
    EXPECT_EQ(midi.createOutputPort(orvo::kMidiOutPortName), MidiStatus::notPresent);
    EXPECT_TRUE(midi.sources().empty());
    EXPECT_TRUE(midi.destinations().empty());
    EXPECT_EQ(midi.connectSource(orvo::alsaEndpoint(20, 0), nullptr), MidiStatus::notPresent);
    const uint8_t note[] = {0x90, 0x3C, 0x64};
    EXPECT_EQ(midi.send(orvo::alsaEndpoint(20, 0), note, 3), MidiStatus::notPresent);
}

// On a machine with a sequencer: our client and ports appear under their names, our own ports
// are never listed, and a note sent from our output to a peer's port arrives there.
TEST(AlsaMidiService, OnARealSequencerPortsAreMadeAndNotesArrive) {
    // This asks only whether the device exists. It may still refuse to open, for example for lack
    // of permission, which the isPresent check below turns into a skip as well.
    if (::access(AlsaMidiService::kSequencerDevice, F_OK) != 0) {
        GTEST_SKIP() << "no ALSA sequencer device (" << AlsaMidiService::kSequencerDevice << ") on this machine";
    }
    orvo::ManualMainQueue main;
    AlsaMidiService midi(main);
    if (!midi.isPresent()) GTEST_SKIP() << "the ALSA sequencer cannot be opened here";
    orvo::test::ReadRecorder reads;
    orvo::test::SetupRecorder setup;
    ASSERT_EQ(midi.createClient(orvo::kMidiClientName, &orvo::test::SetupRecorder::notify, &setup), MidiStatus::ok);
    ASSERT_EQ(midi.createInputPort(orvo::kMidiInPortName, &orvo::test::ReadRecorder::read, &reads), MidiStatus::ok);
    ASSERT_EQ(midi.createOutputPort(orvo::kMidiOutPortName), MidiStatus::ok);

    // A peer client with one port each way.
    snd_seq_t* peer = nullptr;
    // Non-blocking mode matters for the reading further down: without it snd_seq_event_input would
    // wait for ever if the note did not arrive.
    ASSERT_GE(snd_seq_open(&peer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK), 0);
    snd_seq_set_client_name(peer, "orvo-alsa-peer");
    // The read pair of capabilities makes the port a source for others and the write pair makes it
    // a destination, so this one port serves both halves of the test.
    const int peerPort = snd_seq_create_simple_port(peer, "peer", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                                                                      SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    ASSERT_GE(peerPort, 0);
    const orvo::MidiEndpoint peerEndpoint = orvo::alsaEndpoint(snd_seq_client_id(peer), peerPort);
    // Setup notifications are queued for the main thread and reach the recorder when this thread
    // drains the queue.
    main.waitAndDrain(std::chrono::seconds(2));
    EXPECT_FALSE(setup.ids.empty());

    bool listed = false;
    for (const auto& s : midi.sources()) {
        EXPECT_EQ(s.displayName.find("OrvoSynth"), std::string::npos);
        // The loop goes on after a match, so the name check above covers the whole list.
        listed |= s.endpoint == peerEndpoint;
    }
    EXPECT_TRUE(listed);

    int context = 0;
    ASSERT_EQ(midi.connectSource(peerEndpoint, &context), MidiStatus::ok);
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    snd_seq_ev_set_source(&ev, peerPort);
    // The event is addressed to the port's subscribers, so it reaches our input through the
    // subscription that connectSource made.
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    snd_seq_ev_set_noteon(&ev, 0, 60, 100);
    // Direct output bypasses the library's output buffer, so no separate drain call is needed.
    ASSERT_GE(snd_seq_event_output_direct(peer, &ev), 0);
    const auto got = reads.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0x90, 60, 100}));
    EXPECT_EQ(got[0].sourceContext, &context);
    EXPECT_NE(got[0].thread, std::this_thread::get_id());

    const uint8_t off[] = {0x80, 60, 0};
    EXPECT_EQ(midi.send(peerEndpoint, off, 3), MidiStatus::ok);
    snd_seq_event_t* in = nullptr;
    // While nothing has arrived the input call returns an error, and the wait tries again. The
    // first event that is read ends the wait.
    const bool arrived = orvo::test::waitUntil([&] { return snd_seq_event_input(peer, &in) >= 0 && in != nullptr; });
    ASSERT_TRUE(arrived);
    // The event belongs to the peer's sequencer handle, so it has to be examined before that
    // handle is closed.
    EXPECT_EQ(in->type, SND_SEQ_EVENT_NOTEOFF);
    snd_seq_close(peer);
}

}  // namespace
