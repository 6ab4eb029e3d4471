// Files for the media library's tests and benchmarks: WAVE files of a sine at any rate and
// Standard MIDI Files of simple tracks, with a program record when asked.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Base64Coding.h"
#include "support/SeqTestSupport.h"

namespace orvo::test {

// A 16-bit PCM WAVE file of a sine at freq Hz, at rate Hz, stereo.
inline void writeSineWave(const std::string& path, uint32_t rate, int64_t frames, double freq, double level = 0.5) {
    using seqtest::le;
    std::string data;
    data.reserve(static_cast<size_t>(frames) * 4);
    for (int64_t i = 0; i < frames; ++i) {
        const auto s = static_cast<int16_t>(std::lround(level * 32767.0 * std::sin(2.0 * M_PI * freq * i / rate)));
        data += le(static_cast<uint16_t>(s), 2) + le(static_cast<uint16_t>(s), 2);
    }
    std::ofstream out(path, std::ios::binary);
    out << "RIFF" << le(36 + data.size(), 4) << "WAVEfmt " << le(16, 4) << le(1, 2) << le(2, 2) << le(rate, 4)
        << le(rate * 4, 4) << le(4, 2) << le(16, 2) << "data" << le(data.size(), 4) << data;
}

// A MIDI track chunk: optional name (meta 3) and instrument (meta 4), then notes of key, each
// a beat long at 480 ticks a beat, one after another.
inline std::string midiTrack(const std::string& name, const std::string& instrument, std::vector<int> keys) {
    using namespace seqtest;
    std::string t;
    if (!name.empty()) t += meta(3, name);
    if (!instrument.empty()) t += meta(4, instrument);
    for (int k : keys) t += bytes({0x00, 0x90, k, 100}) + vlq(480) + bytes({0x80, k, 0});
    return chunk(t + endOfTrack());
}

// A format-1 MIDI file of the tracks, with the program record of coding (compressed) in the first
// track when given.
inline std::string midiFile(const std::vector<std::string>& tracks, const std::string& coding = {}) {
    using namespace seqtest;
    std::vector<std::string> all = tracks;
    if (!coding.empty() && !all.empty()) {
        // The record opens the first track, as the recorder writes it.
        const std::optional<std::string> compressed = compressStrToBase64(coding);
        const std::string payload = compressed.value_or("") + std::string(1, '\0');
        all.front() = chunk(record("orvopatc", payload) + all.front().substr(8));
    }
    std::string f = header(1, static_cast<uint32_t>(all.size()), 480);
    for (const std::string& t : all) f += t;
    return f;
}

}  // namespace orvo::test
