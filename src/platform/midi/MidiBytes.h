// Channel voice messages read safely out of MIDI bytes: streams, packets and events.
//
// How it works: MidiByteParser takes one byte at a time. A status byte 0x80..0xEF starts a voice
// message and drops any message still waiting for data (it was cut short); data bytes fill it,
// and the message is handed out once it has all of its one or two data bytes. Real-time bytes
// (0xF8..0xFF) may come between any two bytes and are skipped without disturbing the message
// around them. System exclusive (0xF0 up to 0xF7 or the next status byte) and system common
// messages (0xF1..0xF6) are skipped with their data. With running status accepted, further data
// bytes after a complete message repeat its status (as MIDI cables send); when it is ignored
// (as the platform handler reads a packet) they are skipped. A parser never reads outside the
// byte it is given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo {

// Kinds of channel voice messages: the high nibble of the status byte.
inline constexpr uint8_t kMidiNoteOff = 0x80;
inline constexpr uint8_t kMidiNoteOn = 0x90;
inline constexpr uint8_t kMidiKeyPressure = 0xA0;
inline constexpr uint8_t kMidiControlChange = 0xB0;
inline constexpr uint8_t kMidiProgramChange = 0xC0;
inline constexpr uint8_t kMidiChannelPressure = 0xD0;
inline constexpr uint8_t kMidiPitchBend = 0xE0;

// System bytes the parser treats specially.
inline constexpr uint8_t kMidiSysExStart = 0xF0;
inline constexpr uint8_t kMidiSysExEnd = 0xF7;
inline constexpr uint8_t kMidiFirstRealTime = 0xF8;  // 0xF8..0xFF are single-byte real-time messages

// One complete channel voice message. status is 0x80..0xEF, data bytes are 0..127; data2 is 0
// for the one-data-byte kinds (program change, channel pressure).
struct MidiVoiceMessage {
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t length = 0;  // bytes of the message with its status: 2 or 3

    uint8_t kind() const noexcept { return static_cast<uint8_t>(status & 0xF0); }
    // Channel 1..16.
    int channel() const noexcept { return (status & 0x0F) + 1; }

    friend bool operator==(const MidiVoiceMessage&, const MidiVoiceMessage&) = default;
};

// Data bytes that follow a voice status byte: 2 or 1; 0 for any byte that is not a voice status.
int midiVoiceDataBytes(uint8_t status) noexcept;

enum class MidiRunningStatus : uint8_t {
    accept,  // data bytes after a complete message repeat its status
    ignore,  // every message needs its own status byte; stray data bytes are skipped
};

class MidiByteParser {
public:
    explicit MidiByteParser(MidiRunningStatus runningStatus = MidiRunningStatus::accept) noexcept
        : runningStatus_(runningStatus) {}

    // Takes the next byte; true when it completes a voice message, which is then in out.
    bool feed(uint8_t byte, MidiVoiceMessage& out) noexcept;

    // Forgets any message begun, the running status and a system exclusive in progress.
    void reset() noexcept;

    // Messages begun and dropped because a status byte cut them short (not counting the end of
    // the input, which the parser cannot see).
    uint64_t truncatedCount() const noexcept { return truncated_; }

private:
    MidiRunningStatus runningStatus_;
    uint8_t status_ = 0;  // voice status in force, 0 when none
    uint8_t data_[2] = {0, 0};
    uint8_t have_ = 0;  // data bytes of the current message so far
    bool inSysEx_ = false;
    uint64_t truncated_ = 0;
};

// The voice messages of one packet, in order: a fresh parser over length bytes at data, whose
// message left unfinished by the packet's end is dropped. sink(const MidiVoiceMessage&) gets each.
template <typename Sink>
void forEachMidiVoiceMessage(const uint8_t* data, size_t length, MidiRunningStatus runningStatus, Sink&& sink) {
    if (data == nullptr) return;
    MidiByteParser parser(runningStatus);
    MidiVoiceMessage message;
    for (size_t i = 0; i < length; ++i) {
        if (parser.feed(data[i], message)) sink(static_cast<const MidiVoiceMessage&>(message));
    }
}

// Writes message's bytes (status and its data bytes) to out, which holds capacity bytes; the
// number written, 0 when it does not fit or message is not a voice message.
size_t writeMidiVoiceMessage(const MidiVoiceMessage& message, uint8_t* out, size_t capacity) noexcept;

}  // namespace orvo
