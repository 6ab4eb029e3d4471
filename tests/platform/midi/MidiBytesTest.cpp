// Tests of the MIDI byte parser: running status, real-time bytes, system exclusive, truncation.
#include "platform/midi/MidiBytes.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using orvo::forEachMidiVoiceMessage;
using orvo::MidiByteParser;
using orvo::MidiRunningStatus;
using orvo::MidiVoiceMessage;

// Extraction runs until it fails, so an empty string gives an empty vector and a token that is not
// hex ends the list early. "90 3C" becomes the two bytes 0x90 and 0x3C.
std::vector<uint8_t> hex(const std::string& text) {
    std::istringstream in(text);
    std::vector<uint8_t> out;
    // Kept as unsigned because extracting into a uint8_t would read one character: "90" would give
    // the code of '9' instead of 0x90.
    unsigned v = 0;
    while (in >> std::hex >> v) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// The messages of a packet, written back as hex ("90 3C 64|80 3C 00").
std::string messagesOf(const std::vector<uint8_t>& bytes, MidiRunningStatus mode) {
    std::string out;
    forEachMidiVoiceMessage(bytes.data(), bytes.size(), mode, [&](const MidiVoiceMessage& m) {
        uint8_t b[3];
        // n is the message's length in bytes, 2 or 3. A refused message would give 0 and, after an
        // earlier message, leave a bare "|" that makes the comparison fail.
        const size_t n = orvo::writeMidiVoiceMessage(m, b, sizeof b);
        if (!out.empty()) out += "|";
        char text[16];
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(text, sizeof text, i == 0 ? "%02X" : " %02X", b[i]);
            out += text;
        }
    });
    return out;
}

// The expected strings are compared as text with the output of messagesOf, so they need upper-case
// two-digit bytes, one space between bytes and "|" between messages.
struct StreamCase {
    const char* name;
    const char* bytes;
    const char* withRunningStatus;  // messages when running status is accepted
    const char* withoutRunningStatus;  // when it is ignored (the platform handler's packets)
};

// In "90 3C 64 F8 3E 64" the F8 is passed over and leaves the status 90 in force, so 3E 64 form a
// second message when running status is accepted and are dropped when it is not. In "B0 90 40 7F"
// the 90 replaces the unfinished B0 and takes both data bytes.
const StreamCase kStreams[] = {
    {"note on", "90 3C 64", "90 3C 64", "90 3C 64"},
    {"trailing data bytes", "90 3C 64 3C 00", "90 3C 64|90 3C 00", "90 3C 64"},
    {"on then off", "90 3C 64 80 3C 00", "90 3C 64|80 3C 00", "90 3C 64|80 3C 00"},
    {"one data byte kinds repeat", "C0 05 06", "C0 05|C0 06", "C0 05"},
    {"running status across real-time", "90 3C 64 F8 3E 64", "90 3C 64|90 3E 64", "90 3C 64"},
    {"truncated at the end", "90 3C", "", ""},
    {"status byte among data", "B0 90 40", "", ""},
    {"cut message, then a whole one", "B0 90 40 7F", "90 40 7F", "90 40 7F"},
    {"real-time between data bytes", "90 F8 3C FE 64", "90 3C 64", "90 3C 64"},
    {"every real-time byte", "F8 F9 FA FB FC FD FE FF", "", ""},
    {"system exclusive skipped", "F0 7E 7F 09 01 F7 C0 05", "C0 05", "C0 05"},
    {"system exclusive ended by a status", "F0 01 02 90 3C 64", "90 3C 64", "90 3C 64"},
    {"unterminated system exclusive", "F0 01 02 03 04", "", ""},
    {"system exclusive cancels running status", "90 3C 64 F0 01 F7 3E 64", "90 3C 64", "90 3C 64"},
    {"stray end of exclusive", "F7 3C 64", "", ""},
    {"leading data bytes", "3C 64 90 3C 64", "90 3C 64", "90 3C 64"},
    {"song position skipped with its data", "F2 10 20 90 3C 64", "90 3C 64", "90 3C 64"},
    {"system common cuts a message", "90 3C F2 64 00", "", ""},
    {"pitch bend and channel pressure", "E0 00 40 D0 7F", "E0 00 40|D0 7F", "E0 00 40|D0 7F"},
    {"channel 16", "9F 7F 7F", "9F 7F 7F", "9F 7F 7F"},
    {"nothing", "", "", ""},
    {"garbage", "FF 00 F4 F5 12 F1 F3 F6 BF", "", ""},
};

TEST(MidiBytes, StreamsGiveTheirVoiceMessages) {
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.name);
        const auto bytes = hex(c.bytes);
        EXPECT_EQ(messagesOf(bytes, MidiRunningStatus::accept), c.withRunningStatus);
        EXPECT_EQ(messagesOf(bytes, MidiRunningStatus::ignore), c.withoutRunningStatus);
    }
}

TEST(MidiBytes, ParserKeepsItsStateAcrossCalls) {
    MidiByteParser parser;
    MidiVoiceMessage m;
    EXPECT_FALSE(parser.feed(0xB2, m));
    EXPECT_FALSE(parser.feed(0x07, m));
    // feed returns true on the byte that completes a message, here the second data byte of a
    // control change; m is read after that.
    ASSERT_TRUE(parser.feed(0x50, m));
    // The length counts the status byte as well as the data bytes, hence 3.
    EXPECT_EQ(m, (MidiVoiceMessage{0xB2, 0x07, 0x50, 3}));
    EXPECT_EQ(m.kind(), orvo::kMidiControlChange);
    // Channels count from 1: the low four bits of 0xB2 are 2, which is channel 3.
    EXPECT_EQ(m.channel(), 3);
    // Running status goes on; a status byte among data counts as a cut message.
    EXPECT_FALSE(parser.feed(0x0A, m));
    // 0x0A was taken as the first data byte under the running status 0xB2, so the 0x90 cuts that
    // message short and the count goes to 1.
    EXPECT_FALSE(parser.feed(0x90, m));
    EXPECT_EQ(parser.truncatedCount(), 1u);
    parser.reset();
    // Without the reset, 0x3C and 0x40 would complete the pending 0x90 as a note on.
    EXPECT_FALSE(parser.feed(0x3C, m));
    EXPECT_FALSE(parser.feed(0x40, m));  // no status after a reset
}

// Every stream of three bytes, in both modes: each message handed out is a well-formed voice
// message, and a stream holds at most one (with a second only through running status).
TEST(MidiBytes, EveryThreeByteStreamGivesWellFormedMessages) {
    for (const MidiRunningStatus mode : {MidiRunningStatus::accept, MidiRunningStatus::ignore}) {
        int bad = 0;
        // Covers 16,777,216 streams in each mode. Failures are added up in bad, so there is one
        // assertion for each mode rather than one for each stream.
        for (uint32_t v = 0; v < (1u << 24); ++v) {
            // The top byte of v goes first: v = 0x903C64 gives the stream 90 3C 64.
            const uint8_t bytes[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
            int count = 0;
            forEachMidiVoiceMessage(bytes, sizeof bytes, mode, [&](const MidiVoiceMessage& m) {
                ++count;
                const int data = orvo::midiVoiceDataBytes(m.status);
                // A message with one data byte must also leave data2 at 0, so that no stale byte
                // shows in it.
                const bool ok = m.status >= 0x80 && m.status <= 0xEF && m.data1 < 0x80 && m.data2 < 0x80 &&
                                m.length == data + 1 && (data == 2 || m.data2 == 0);
                if (!ok) ++bad;
            });
            // C0 05 06 reaches the limit of two in accept mode. With running status ignored a
            // message needs its own status and at least one data byte, so three bytes cannot hold
            // two.
            if (count > (mode == MidiRunningStatus::accept ? 2 : 1)) ++bad;
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST(MidiBytes, WriteRefusesWhatIsNotAVoiceMessageOrDoesNotFit) {
    uint8_t out[3] = {0, 0, 0};
    EXPECT_EQ(orvo::writeMidiVoiceMessage({0x90, 0x3C, 0x64, 3}, out, 2), 0u);
    // 0xF0 lies just above the voice statuses, which end at 0xEF, and 0x40 below is a data byte
    // because its high bit is clear. Both are refused though the buffer is large enough.
    EXPECT_EQ(orvo::writeMidiVoiceMessage({0xF0, 0x01, 0x02, 3}, out, 3), 0u);
    EXPECT_EQ(orvo::writeMidiVoiceMessage({0x40, 0x01, 0x02, 3}, out, 3), 0u);
    // The capacity has to cover the message's own length, not the longest one: a program change is
    // two bytes and fits into two.
    EXPECT_EQ(orvo::writeMidiVoiceMessage({0xC3, 0x05, 0x00, 2}, out, 2), 2u);
    EXPECT_EQ(out[0], 0xC3);
    EXPECT_EQ(out[1], 0x05);
}

}  // namespace
