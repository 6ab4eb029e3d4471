// The MIDI byte parser: voice messages out of streams with running status, real-time bytes and
// system exclusive.
#include "platform/midi/MidiBytes.h"

namespace orvo {

int midiVoiceDataBytes(uint8_t status) noexcept {
    switch (status & 0xF0) {
        case kMidiNoteOff:
        case kMidiNoteOn:
        case kMidiKeyPressure:
        case kMidiControlChange:
        case kMidiPitchBend:
            return 2;
        case kMidiProgramChange:
        case kMidiChannelPressure:
            return 1;
        default:
            return 0;
    }
}

void MidiByteParser::reset() noexcept {
    status_ = 0;
    have_ = 0;
    inSysEx_ = false;
}

bool MidiByteParser::feed(uint8_t byte, MidiVoiceMessage& out) noexcept {
    if (byte >= kMidiFirstRealTime) return false;  // real-time: between any two bytes, no effect
    if (byte & 0x80) {
        if (have_ > 0) ++truncated_;  // a message waiting for data is cut short
        have_ = 0;
        const int need = midiVoiceDataBytes(byte);
        if (need > 0) {
            status_ = byte;
            inSysEx_ = false;
        } else {
            // System exclusive start or end, or system common: no running status survives it,
            // and the data bytes that follow belong to it.
            status_ = 0;
            inSysEx_ = byte == kMidiSysExStart;
        }
        return false;
    }
    if (inSysEx_ || status_ == 0) return false;  // data of a skipped message, or without status
    data_[have_++] = byte;
    const int need = midiVoiceDataBytes(status_);
    if (have_ < need) return false;
    out.status = status_;
    out.data1 = data_[0];
    out.data2 = need == 2 ? data_[1] : 0;
    out.length = static_cast<uint8_t>(need + 1);
    have_ = 0;
    if (runningStatus_ == MidiRunningStatus::ignore) status_ = 0;
    return true;
}

size_t writeMidiVoiceMessage(const MidiVoiceMessage& message, uint8_t* out, size_t capacity) noexcept {
    const int need = midiVoiceDataBytes(message.status);
    if (need == 0 || (message.status & 0x80) == 0 || out == nullptr || capacity < static_cast<size_t>(need + 1)) return 0;
    out[0] = message.status;
    out[1] = static_cast<uint8_t>(message.data1 & 0x7F);
    if (need == 2) out[2] = static_cast<uint8_t>(message.data2 & 0x7F);
    return static_cast<size_t>(need + 1);
}

}  // namespace orvo
