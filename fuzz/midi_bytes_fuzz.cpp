// Fuzzes the MIDI byte parser: every message it hands out is a well-formed voice message, whole
// packets and byte-by-byte streams agree, and nothing is read outside the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/midi/MidiBytes.h"

namespace {

bool wellFormed(const orvo::MidiVoiceMessage& m) {
    const int data = orvo::midiVoiceDataBytes(m.status);
    return m.status >= 0x80 && m.status <= 0xEF && data > 0 && m.length == data + 1 && m.data1 < 0x80 && m.data2 < 0x80 &&
           (data == 2 || m.data2 == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes are copied so that the sanitizers see exactly size bytes.
    const std::vector<uint8_t> bytes(data, data + size);
    for (const auto mode : {orvo::MidiRunningStatus::accept, orvo::MidiRunningStatus::ignore}) {
        std::vector<orvo::MidiVoiceMessage> whole;
        orvo::forEachMidiVoiceMessage(bytes.data(), bytes.size(), mode, [&](const orvo::MidiVoiceMessage& m) {
            if (!wellFormed(m)) __builtin_trap();
            whole.push_back(m);
        });
        orvo::MidiByteParser parser(mode);
        orvo::MidiVoiceMessage m;
        size_t k = 0;
        for (const uint8_t b : bytes) {
            if (!parser.feed(b, m)) continue;
            if (k >= whole.size() || !(whole[k] == m)) __builtin_trap();
            uint8_t out[3];
            if (orvo::writeMidiVoiceMessage(m, out, sizeof out) != m.length || out[0] != m.status) __builtin_trap();
            ++k;
        }
        if (k != whole.size()) __builtin_trap();
    }
    return 0;
}
