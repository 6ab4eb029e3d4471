// The Standard MIDI File parser: file bytes in memory to plain tracks of sequencer events.
//
// How it works: the parser treats the file as hostile input. It reads only inside the bytes it
// is given and inside the declared chunk, checks every length against the bytes left in the
// chunk, and fails on a header it cannot use (division 0, SMPTE with 0 ticks per frame) instead
// of dividing by zero. Every channel of every track chunk becomes a track; note-ons and
// note-offs are paired per channel and key; times are counted in absolute ticks and, once every
// chunk has been read, converted to frames per segment of the tempo map gathered from all chunks
// (of tempos at one tick the last in the file wins), so rounding never accumulates and a tempo
// in a later chunk times the earlier chunks too. It takes nothing from the
// sequencer's pools: Sequencer::install does that, under the engine lock, all or nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

struct SeqEvent;
struct SequencerMidiSysEx;

// The system's own records in a file.
inline constexpr char kMidiTagProgram[8] = {'o', 'r', 'v', 'o', 'p', 'a', 't', 'c'};
inline constexpr char kMidiTagCycle[8] = {'o', 'r', 'v', 'o', 'c', 'y', 'c', 'l'};
inline constexpr char kMidiTagControllerMap[8] = {'o', 'r', 'v', 'o', 'c', 'm', 'a', 'p'};

inline constexpr int32_t kMidiFileDivision = 960;    // ticks per quarter note the writer uses
inline constexpr int32_t kMidiControllers = 128;
inline constexpr int32_t kMidiChannels = 16;
inline constexpr int32_t kMidiBendGroup = 0;         // the synthesizer's pitch-bend parameter:
inline constexpr int32_t kMidiBendParam = 66;        // group 0, index 66
inline constexpr uint32_t kMidiMaxVlq = (1u << 28) - 1;  // the largest 4-byte variable-length value

inline constexpr uint32_t kMidiDefaultTempo = 500000;  // microseconds per quarter note: 120 bpm

// Ticks per second for a division in ticks per quarter note at a tempo in microseconds per
// quarter note. Reader and writer both convert between ticks and frames as ticks x sample rate /
// ticks per second in double precision, so that whole seconds land on whole frames.
inline double midiTicksPerSecond(uint32_t division, uint32_t usPerQuarter) {
    return static_cast<double>(division) * 1.0e6 / static_cast<double>(usPerQuarter);
}

// One event as read. Key-offs name their key-on by its index in the track's events.
struct MidiFileEvent {
    uint64_t tick = 0;  // ticks from the track's start, as the file counts them
    int64_t time = 0;   // frames from the track's start, from the tick and the whole file's tempo map
    int32_t type = 0;
    uint16_t key = 0;
    float velocity = 0.0f;
    int32_t controller = 0;
    int32_t group = -1;
    int32_t param = -1;
    float value = 0.0f;
    int32_t keyOn = -1;
    SeqEvent* record = nullptr;  // filled in while installing
};

struct MidiFileTrack {
    std::string name;
    std::string instrumentName;
    bool hasInstrumentName = false;
    bool hasPart = false;  // a channel track: one part at position 0 holding the events
    std::vector<MidiFileEvent> events;
};

// A caller record as the file gave it.
struct MidiFileRecord {
    bool met = false;                 // the file holds a record of this tag
    std::optional<std::string> data;  // its payload; none when it was not closed by F7
};

struct MidiFileContent {
    bool ok = false;
    std::vector<std::string> messages;  // lines for the error stream, in the order met
    std::vector<MidiFileTrack> tracks;
    int64_t cycleStart = -1;
    int64_t cycleEnd = -1;
    bool cycleOn = false;
    float bpm = 120.0f;                  // the last tempo met
    std::vector<MidiFileRecord> records;  // one per caller record, in the caller's order
    int64_t eventCount = 0;
};

// What the pools can take: a file needing more fails while parsing.
struct MidiReadLimits {
    int64_t maxTracks = 0;
    int64_t maxParts = 0;
    int64_t maxEvents = 0;
};

// Parses a whole file. records give the tags of the caller's records (their data is not read).
MidiFileContent parseMidiFile(std::string_view file, float sampleRate, const SequencerMidiSysEx* records,
                              int32_t recordCount, const MidiReadLimits& limits);

}  // namespace orvo
