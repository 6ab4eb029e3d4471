// The Standard MIDI File parser: header, track chunks, events, tempo map and the system's records.
#include "host/seq/MidiFileParser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/seq/SeqRecords.h"
#include "host/seq/Sequencer.h"

namespace orvo {

namespace {

// Times beyond this are held here: far beyond any take (about 3 million years at 44,100 Hz) and
// far from overflowing when part positions are added.
constexpr int64_t kMaxEventTime = std::numeric_limits<int64_t>::max() / 4;

constexpr uint32_t kCycleRecordLength = 17;     // two 8-byte times and F7, after tag and manufacturer
constexpr uint32_t kMapRecordLength = 1025;     // 2 x 128 32-bit indices and F7
constexpr uint32_t kRecordHeadLength = 11;      // 3 manufacturer bytes and the 8-byte tag

// Reads inside [pos, end); every read that would pass end fails.
class ByteReader {
public:
    ByteReader(const uint8_t* begin, const uint8_t* finish) : pos(begin), end(finish) {}

    size_t left() const { return static_cast<size_t>(end - pos); }
    const uint8_t* here() const { return pos; }
    bool byte(uint8_t& out) {
        if (pos == end) return false;
        out = *pos++;
        return true;
    }
    bool skip(size_t n) {
        if (n > left()) return false;
        pos += n;
        return true;
    }
    bool take(size_t n, const uint8_t*& out) {
        out = pos;
        return skip(n);
    }
    bool be16(uint32_t& out) {
        uint8_t hi, lo;
        if (!byte(hi) || !byte(lo)) return false;
        out = (uint32_t{hi} << 8) | lo;
        return true;
    }
    // A variable-length quantity of at most 4 bytes.
    bool vlq(uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!byte(b)) return false;
            out = (out << 7) | (b & 0x7Fu);
            if (!(b & 0x80u)) return true;
        }
        return true;
    }

private:
    const uint8_t* pos;
    const uint8_t* end;
};

int64_t readLe64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<int64_t>(v);
}

int32_t readLe32(const uint8_t* p) {
    const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    return static_cast<int32_t>(v);
}

// A tempo as the file gives it: from tick on, ticksPerSecond.
struct TempoChange {
    uint64_t tick;
    double ticksPerSecond;
};

// Absolute ticks to frames: segments of constant ticks per second, each starting at a tempo.
// Built once from the tempo changes of every chunk, so that a tempo in a later chunk times the
// chunks before it as well.
class TempoMap {
public:
    // changes in file order (chunk by chunk, in each chunk as met). Of the changes at one tick the
    // last met wins, across chunks as within one.
    TempoMap(double ticksPerSecond, double rate, std::vector<TempoChange> changes) : sampleRate(rate) {
        std::stable_sort(changes.begin(), changes.end(),
                         [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        segments.reserve(changes.size() + 1);
        segments.push_back({0, 0.0, ticksPerSecond});
        for (const TempoChange& c : changes) {
            Segment& last = segments.back();
            if (c.tick == last.tick)
                last.ticksPerSecond = c.ticksPerSecond;  // its start depends only on the segments before
            else
                segments.push_back({c.tick, frames(c.tick), c.ticksPerSecond});
        }
        rewind();
    }

    // Frames at tick; cheapest when calls come in rising ticks (rewind for each track).
    double frames(uint64_t tick) {
        while (hint + 1 < segments.size() && segments[hint + 1].tick <= tick) ++hint;
        while (hint > 0 && segments[hint].tick > tick) --hint;
        const Segment& s = segments[hint];
        return s.frames + static_cast<double>(tick - s.tick) * sampleRate / s.ticksPerSecond;
    }
    void rewind() { hint = 0; }

private:
    struct Segment {
        uint64_t tick;
        double frames;
        double ticksPerSecond;
    };
    double sampleRate;
    std::vector<Segment> segments;
    size_t hint = 0;
};

int64_t toFrameTime(double frames) {
    if (!(frames >= 0.0)) return 0;
    if (frames >= static_cast<double>(kMaxEventTime)) return kMaxEventTime;
    return static_cast<int64_t>(frames);
}

class Parser {
public:
    Parser(std::string_view file, float rate, const SequencerMidiSysEx* recs, int32_t recCount,
           const MidiReadLimits& lim)
        : whole(reinterpret_cast<const uint8_t*>(file.data()), reinterpret_cast<const uint8_t*>(file.data()) + file.size()),
          sampleRate(rate),
          records(recs),
          recordCount(recCount > 0 && recs ? recCount : 0),
          limits(lim) {}

    MidiFileContent run() {
        out.records.resize(static_cast<size_t>(recordCount));
        out.ok = readFile();
        if (!out.ok) out.tracks.clear();
        return std::move(out);
    }

private:
    struct PendingController {
        int32_t channel = -1;
        int32_t index = -1;  // in the channel track's events
        uint64_t tick = 0;
        int32_t number = 0;
        int32_t msb = 0;
    };

    // The state of one track chunk.
    struct Chunk {
        explicit Chunk(ByteReader r) : in(r) { for (auto& row : pending) row.fill(-1); }
        ByteReader in;
        std::array<MidiFileTrack, kMidiChannels> channels;
        std::array<bool, kMidiChannels> used = {};
        std::array<std::array<int32_t, 128>, kMidiChannels> pending;  // key-on index per channel and key
        std::string name;
        bool hasName = false;
        std::string instrumentName;
        bool hasInstrumentName = false;
        uint64_t tick = 0;
        int32_t runningStatus = -1;
        bool endOfTrack = false;
        std::optional<PendingController> lastController;
    };

    bool fail(std::string message) {
        out.messages.push_back(std::move(message));
        return false;
    }

    bool readFile() {
        if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate)) return fail("Sequencer::readMIDI wrong sample rate");
        const uint8_t* magic;
        if (!whole.take(4, magic)) return false;
        if (std::memcmp(magic, "MThd", 4) != 0) return fail("Sequencer::readMIDI wrong midi file header");
        uint32_t hi, lo;
        if (!whole.be16(hi) || !whole.be16(lo) || ((hi << 16) | lo) != 6)
            return fail("Sequencer::readMIDI wrong midi file header chunk size");
        uint32_t format, trackCount;
        if (!whole.be16(format)) return fail("Sequencer::readMIDI currently only type 0 midi files are read");
        if (!whole.be16(trackCount))
            return fail("Sequencer::readMIDI currently only midi files with track count 1 are read");
        if (!whole.be16(division))
            return fail("Sequencer::readMIDI currently only midi files with time division in ticks per beat are read");
        (void)format;  // every format is read alike: one track per channel of each chunk

        smpte = (division & 0x8000u) != 0;
        double ticksPerSecond;
        if (smpte) {
            const int32_t fps = -static_cast<int32_t>(static_cast<int8_t>(division >> 8));
            const int32_t ticksPerFrame = static_cast<int32_t>(division & 0xFFu);
            if (ticksPerFrame == 0) return fail("Sequencer::readMIDI wrong time division");
            // 29 stands for 29.97 frames per second (drop frame).
            ticksPerSecond = fps == 29 ? 2997.0 * ticksPerFrame / 100.0 : static_cast<double>(fps) * ticksPerFrame;
        } else {
            if (division == 0) return fail("Sequencer::readMIDI wrong time division");
            ticksPerSecond = midiTicksPerSecond(division, kMidiDefaultTempo);
        }

        for (auto& row : map) row.fill(-1);
        for (uint32_t k = 1; k <= trackCount; ++k)
            if (!readChunk(static_cast<int32_t>(k))) return false;

        // Ticks become frames only now that every chunk's tempos are known: a format-1 file may
        // keep its tempo map in any chunk.
        TempoMap tempo(ticksPerSecond, static_cast<double>(sampleRate), std::move(tempoChanges));
        for (MidiFileTrack& t : out.tracks) {
            tempo.rewind();
            for (MidiFileEvent& e : t.events) e.time = toFrameTime(tempo.frames(e.tick));
        }
        return true;
    }

    bool readChunk(int32_t k) {
        const uint8_t* magic;
        if (!whole.take(4, magic)) return false;
        if (std::memcmp(magic, "MTrk", 4) != 0) return fail("Sequencer::readMIDI wrong midi track header");
        uint32_t hi, lo;
        if (!whole.be16(hi) || !whole.be16(lo)) return false;
        const size_t length = (size_t{hi} << 16) | lo;
        // The chunk's bytes as far as the file holds them; a file that ends inside the declared
        // chunk can hold no further chunk.
        const size_t held = std::min(length, whole.left());
        const uint8_t* begin = whole.here();
        whole.skip(held);

        Chunk chunk(ByteReader(begin, begin + held));
        while (chunk.in.left() > 0 && !chunk.endOfTrack)
            if (!readEvent(chunk)) return false;
        // A file cut inside a chunk is incomplete unless the chunk's End of Track was met.
        if (held < length && !chunk.endOfTrack) return false;

        if (!chunk.hasName) chunk.name = "Track " + std::to_string(k);
        int32_t usedCount = 0;
        for (bool u : chunk.used) usedCount += u ? 1 : 0;
        const int64_t newTracks = usedCount > 0 ? usedCount : 1;
        if (static_cast<int64_t>(out.tracks.size()) + newTracks > limits.maxTracks)
            return fail("Sequencer::readMIDI track pool empty");
        if (usedCount == 0) {
            MidiFileTrack t;
            t.name = chunk.name;
            t.instrumentName = chunk.instrumentName;
            t.hasInstrumentName = chunk.hasInstrumentName;
            out.tracks.push_back(std::move(t));
            return true;
        }
        for (int32_t ch = 0; ch < kMidiChannels; ++ch) {
            if (!chunk.used[ch]) continue;
            MidiFileTrack& t = chunk.channels[ch];
            if (usedCount > 1) {
                // The name is data: it is joined, never used as a format.
                const std::string suffix = " (chan " + std::to_string(ch + 1) + ")";
                const size_t room = kSeqNameBytes - 1 - suffix.size();
                t.name = chunk.name.substr(0, seqNameCut(chunk.name.data(), chunk.name.size(), room)) + suffix;
            } else {
                t.name = chunk.name;
            }
            t.instrumentName = chunk.instrumentName;
            t.hasInstrumentName = chunk.hasInstrumentName;
            out.tracks.push_back(std::move(t));
        }
        return true;
    }

    bool readEvent(Chunk& c) {
        uint32_t delta;
        if (!c.in.vlq(delta)) return false;
        c.tick += delta;
        uint8_t b;
        if (!c.in.byte(b)) return false;
        if (b == 0xF0 || b == 0xF7) return readSysEx(c);
        if (b == 0xFF) return readMeta(c);

        uint8_t status, first;
        if (b & 0x80u) {
            status = b;
            c.runningStatus = b;
            if (!c.in.byte(first)) return false;
        } else {
            if (c.runningStatus < 0) return fail("Sequencer::readMIDI wrong last status");
            status = static_cast<uint8_t>(c.runningStatus);
            first = b;
        }
        const int32_t kind = status >> 4;
        if (kind == 0xF) return fail(std::string("Sequencer::readMIDI unknow midi message ") + static_cast<char>(status));
        const int32_t ch = status & 0x0F;
        // Data bytes are 7 bits; a stray high bit in a broken file is dropped, never an index.
        const int32_t d1 = first & 0x7F;
        if (!c.used[ch]) {
            if (partsUsed + 1 > limits.maxParts) return fail("Sequencer::readMIDI part pool empty");
            ++partsUsed;
            c.used[ch] = true;
            c.channels[ch].hasPart = true;
        }
        MidiFileTrack& track = c.channels[ch];
        uint8_t second = 0;
        switch (kind) {
            case 0x8:
                if (!c.in.byte(second)) return false;
                return noteOff(c, track, ch, d1);
            case 0x9: {
                if (!c.in.byte(second)) return false;
                const int32_t v = second & 0x7F;
                if (v == 0) return noteOff(c, track, ch, d1);
                MidiFileEvent e;
                e.type = kSeqKeyOn;
                e.key = static_cast<uint16_t>(d1);
                e.velocity = static_cast<float>(v) / 127.0f;
                int32_t idx;
                if (!add(c, track, e, idx)) return false;
                c.pending[ch][d1] = idx;
                return true;
            }
            case 0xA:
                return c.in.byte(second);
            case 0xB:
                if (!c.in.byte(second)) return false;
                return controller(c, track, ch, d1, second & 0x7F);
            case 0xC:
            case 0xD:
                return true;
            default: {  // 0xE, pitch bend: only the most significant 7 bits count
                if (!c.in.byte(second)) return false;
                const int32_t m = second & 0x7F;
                MidiFileEvent e;
                e.type = kSeqPitchBend;
                e.value = m >= 1 ? static_cast<float>(m - 1) / 126.0f * 2.0f - 1.0f : -1.0f;
                e.group = kMidiBendGroup;
                e.param = kMidiBendParam;
                int32_t idx;
                return add(c, track, e, idx);
            }
        }
    }

    bool add(Chunk& c, MidiFileTrack& track, MidiFileEvent& e, int32_t& index) {
        if (out.eventCount + 1 > limits.maxEvents) return fail("Event Pool empty");
        ++out.eventCount;
        e.tick = c.tick;
        index = static_cast<int32_t>(track.events.size());
        track.events.push_back(e);
        return true;
    }

    bool noteOff(Chunk& c, MidiFileTrack& track, int32_t ch, int32_t key) {
        const int32_t on = c.pending[ch][key];
        if (on < 0) return true;  // no pending note-on: nothing to end
        MidiFileEvent e;
        e.type = kSeqKeyOff;
        e.key = track.events[on].key;
        e.velocity = track.events[on].velocity;
        e.keyOn = on;
        c.pending[ch][key] = -1;
        int32_t idx;
        return add(c, track, e, idx);
    }

    bool controller(Chunk& c, MidiFileTrack& track, int32_t ch, int32_t number, int32_t v) {
        if (mapRead && number > 31 && c.lastController && c.lastController->tick == c.tick &&
            c.lastController->number == number - 32 && c.lastController->channel == ch) {
            // The low 7 bits of a mapped controller sent before it.
            const PendingController& msb = *c.lastController;
            c.channels[msb.channel].events[msb.index].value = static_cast<float>(msb.msb * 128 + v) / 16383.0f;
            c.lastController.reset();
            return true;
        }
        MidiFileEvent e;
        e.type = kSeqController;
        e.controller = number;
        e.value = static_cast<float>(v) / 127.0f;
        if (mapRead) {
            e.group = map[1][number];
            e.param = map[0][number];
        }
        int32_t idx;
        if (!add(c, track, e, idx)) return false;
        if (mapRead && number <= 31)
            c.lastController = PendingController{ch, idx, c.tick, number, v};
        else
            c.lastController.reset();
        return true;
    }

    bool lengthBeyondChunk() { return fail("Sequencer::readMIDI length beyond the end of the track chunk"); }

    bool readSysEx(Chunk& c) {
        uint32_t length;
        if (!c.in.vlq(length)) return false;
        if (length > c.in.left()) return lengthBeyondChunk();
        if (length <= 12) return c.in.skip(length);
        const uint8_t* head;
        c.in.take(kRecordHeadLength, head);
        const uint8_t* tag = head + 3;  // after the manufacturer identifier
        const uint32_t rest = length - kRecordHeadLength;

        for (int32_t i = 0; i < recordCount; ++i) {
            if (std::memcmp(tag, records[i].tag, 8) != 0) continue;
            MidiFileRecord& r = out.records[static_cast<size_t>(i)];
            const uint8_t* payload;
            c.in.take(rest - 1, payload);
            uint8_t close = 0;
            c.in.byte(close);
            r.met = true;
            if (close == 0xF7) {
                r.data.emplace(reinterpret_cast<const char*>(payload), rest - 1);
            } else {
                r.data.reset();
                out.messages.emplace_back(" readMidiFile: 0xf7 not found at end of Orvo sysex");
            }
            return true;
        }
        if (std::memcmp(tag, kMidiTagCycle, 8) == 0) {
            if (rest != kCycleRecordLength) return fail(" readMidiFile: wrong sysex cycle length");
            const uint8_t* p;
            c.in.take(16, p);
            uint8_t close = 0;
            c.in.byte(close);
            if (close != 0xF7) return fail(" readMidiFile: 0xf7 not found at end of Orvo sysex");
            out.cycleStart = readLe64(p);
            out.cycleEnd = readLe64(p + 8);
            // An empty or reversed region is no loop at all: it is read as off.
            out.cycleOn = out.cycleStart >= 0 && Sequencer::cycleLoops(out.cycleStart, out.cycleEnd);
            return true;
        }
        if (std::memcmp(tag, kMidiTagControllerMap, 8) == 0) {
            if (rest != kMapRecordLength) {
                out.messages.emplace_back(" wrong len for seq midi mapping in file");
                return c.in.skip(rest);
            }
            const uint8_t* p;
            c.in.take(8 * kMidiControllers, p);
            uint8_t close = 0;
            c.in.byte(close);
            if (close != 0xF7) return fail(" readMidiFile: 0xf7 not found at end of Orvo sysex");
            for (int32_t i = 0; i < kMidiControllers; ++i) {
                map[0][i] = readLe32(p + 4 * i);
                map[1][i] = readLe32(p + 4 * (kMidiControllers + i));
            }
            mapRead = true;
            return true;
        }
        return c.in.skip(rest);
    }

    bool readMeta(Chunk& c) {
        uint8_t type;
        uint32_t n;
        if (!c.in.byte(type) || !c.in.vlq(n)) return false;
        if (n > c.in.left()) return lengthBeyondChunk();
        const uint8_t* p;
        c.in.take(n, p);
        switch (type) {
            case 0x03:
                c.name.assign(reinterpret_cast<const char*>(p), n);
                c.hasName = true;
                break;
            case 0x04:
                c.instrumentName.assign(reinterpret_cast<const char*>(p), n);
                c.hasInstrumentName = true;
                break;
            case 0x2F:
                c.endOfTrack = true;
                break;
            case 0x51: {
                if (n != 3) {
                    out.messages.emplace_back("wrong length for  midi file meta tag tempo");
                    break;
                }
                const uint32_t usPerQuarter = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
                if (usPerQuarter == 0) break;  // no tempo at all: ignored
                out.bpm = 60000000.0f / static_cast<float>(usPerQuarter);
                if (!smpte) tempoChanges.push_back({c.tick, midiTicksPerSecond(division, usPerQuarter)});
                break;
            }
            default:
                break;
        }
        return true;
    }

    ByteReader whole;
    float sampleRate;
    const SequencerMidiSysEx* records;
    int32_t recordCount;
    MidiReadLimits limits;
    MidiFileContent out;
    uint32_t division = 0;
    bool smpte = false;
    std::vector<TempoChange> tempoChanges;  // of every chunk, in file order
    std::array<std::array<int32_t, kMidiControllers>, 2> map;  // [0] parameter, [1] group per controller
    bool mapRead = false;
    int64_t partsUsed = 0;
};

}  // namespace

MidiFileContent parseMidiFile(std::string_view file, float sampleRate, const SequencerMidiSysEx* records,
                              int32_t recordCount, const MidiReadLimits& limits) {
    return Parser(file, sampleRate, records, recordCount, limits).run();
}

}  // namespace orvo
