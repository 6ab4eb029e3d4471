// Tests of the Standard MIDI File reader and writer: round trips, the reading of files from
// elsewhere, timing without drift, hostile files, and the bytes the writer produces.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <sstream>
#include <streambuf>

#include "host/seq/MidiFileParser.h"
#include "support/SeqTestSupport.h"

using namespace orvo;

using namespace seqtest;

namespace {

// The tests read and write at this rate, and the frame numbers they expect follow from it: at 120
// bpm a quarter note of 960 ticks lasts 22,050 frames.
constexpr float kRate = 44100.0f;
constexpr double kFramesPerTick = 44100.0 / 1920.0;  // 960 ticks per quarter note at 120 bpm: 22.97

// The events of a part as text: "0 on 60 0.5 @0", "1 off 60 @10 of 0", "2 cc 7 1/3 0.5 @20",
// "3 bend 0 0/66 @30"; an off names its key-on by its index, "of -" when it has none.
Log describe(const SeqPart* part) {
    // Besides the text, the links between notes are checked here, so a test that compares a
    // description also fails when a key-off and its key-on are joined wrongly. A null part gives
    // an empty log.
    Log out;
    // An event's index in this list is the number it is printed with, so a key-off can name its
    // key-on by searching for the pointer.
    std::vector<const SeqEvent*> seen;
    for (const SeqEvent* e = part ? part->firstEvent : nullptr; e; e = e->next) {
        const int n = static_cast<int>(seen.size());
        const long long at = static_cast<long long>(e->time);
        switch (e->type) {
            case kSeqKeyOn:
                out.push_back(format("%d on %d %.4g @%lld", n, e->key, e->velocity, at));
                // A key-on is the head of its own chain, and its key-off below has to point at
                // that same head.
                EXPECT_EQ(e->chainHead, e);
                break;
            case kSeqKeyOff: {
                // Stays -1 when prevLinked is null or is no earlier event of the part. The key-off
                // then prints "of -" and the checks of the links are passed over.
                int of = -1;
                for (size_t i = 0; i < seen.size(); ++i)
                    if (seen[i] == e->prevLinked) of = static_cast<int>(i);
                if (of >= 0) {
                    // The link has to hold both ways: the key-on's nextLinked leads to this event
                    // just as this event's prevLinked leads back to it.
                    EXPECT_EQ(seen[static_cast<size_t>(of)]->nextLinked, e);
                    EXPECT_EQ(e->chainHead, e->prevLinked);
                }
                out.push_back(of >= 0 ? format("%d off %d @%lld of %d", n, e->key, at, of)
                                      : format("%d off %d @%lld of -", n, e->key, at));
                break;
            }
            case kSeqController:
                out.push_back(format("%d cc %d %d/%d %.4g @%lld", n, e->controller, e->group, e->param, e->value, at));
                break;
            case kSeqPitchBend:
                out.push_back(format("%d bend %.4g %d/%d @%lld", n, e->value, e->group, e->param, at));
                break;
            default:
                out.push_back(format("%d type %d", n, e->type));
        }
        seen.push_back(e);
    }
    return out;
}

SequencerMidiSysEx programRecord(std::optional<std::string> data = std::nullopt) {
    // Serves both directions: with data it is a payload to write, without data it is an empty
    // record for a read to fill.
    SequencerMidiSysEx r;
    // Exactly eight characters are copied. The zero that ends the literal is left out, because the
    // tag is compared and stored as eight plain bytes.
    std::memcpy(r.tag, "orvopatc", 8);
    r.data = std::move(data);
    return r;
}

// A file of one chunk holding data (End of Track appended) at 960 ticks per quarter note.
std::string oneChunk(const std::string& data, uint32_t division = 960) {
    // The header says format 0 with one track. The chunk's length counts the End of Track added
    // here, so callers pass only the events.
    return header(0, 1, division) + chunk(data + endOfTrack());
}

// Gives the tests a read and a write that work on strings in memory, and keeps the parser's
// messages of the latest read for said().
class MidiFileTest : public SeqFixture {
protected:
    // Reads through the two halves of readMIDI, keeping the messages for the test.
    SeqTrack* read(Sequencer& s, const std::string& file, SequencerMidiSysEx* records = nullptr, int32_t count = 0,
                   float* bpm = nullptr) {
        // Parsing needs no sequencer and only yields content; install then turns that content into
        // tracks of s. The content goes to install even when parsing failed, and the tests expect
        // null from it in that case.
        MidiFileContent content = Sequencer::parseMIDI(file, kRate, records, count, false);
        // Copied before install runs, so a read that fails only while installing leaves no text of
        // that failure here. Each read replaces the messages of the one before.
        messages = content.messages;
        return s.install(content, records, count, bpm);
    }
    std::string write(const Sequencer& s, const char* name = "Lead", float bpm = 120.0f,
                      const SequencerMidiSysEx* records = nullptr, int32_t count = 0) {
        // A failed write marks the test as failed but still returns the bytes written so far, so
        // the caller goes on with them.
        std::ostringstream out;
        EXPECT_TRUE(s.writeMIDI(out, kRate, name, records, count, bpm));
        return out.str();
    }
    bool said(const std::string& text) const {
        // Looks for a part of a message, so callers can leave out the rest of its wording.
        for (const std::string& m : messages)
            if (m.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> messages;
};

TEST_F(MidiFileTest, ATakeRoundTripsWithNotesLoopProgramAndMappedControllers) {
    Sequencer& s = makeSequencer();
    SeqTrack& t = track(s, &p0);
    SeqPart* part = t.firstPart;
    keyOff(keyOn(part, 1000, 60, 0.8f), 20000);
    keyOff(keyOn(part, 5000, 64, 0.3f), 30000);
    // Controller 7 carries the address 1/3 and so is written with 14 bits, while controller 40
    // below has no address and keeps 7 bits. The tolerances in the comparison further down depend
    // on this difference.
    other(part, kSeqController, 2000, 0.5f, 1, 3, 7);
    other(part, kSeqController, 3000, 0.25f, -1, -1, 40);
    other(part, kSeqPitchBend, 4000, 0.5f, 0, 66);
    s.setCycle(1000, 40000);
    s.setCycleOn(true);
    // The length is given so that the zero byte belongs to the payload. Built from the literal
    // alone, the string would end after "abc" and the test would not show that zeros survive.
    SequencerMidiSysEx program = programRecord(std::string("abc\0", 4));
    const std::string file = write(s, "Orvo Lead", 120.0f, &program, 1);

    Sequencer& back = makeSequencer();
    SequencerMidiSysEx got = programRecord();
    float bpm = 0.0f;
    SeqTrack* first = read(back, file, &got, 1, &bpm);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(first, back.getFirstTrack());
    EXPECT_EQ(first, back.getLastTrack());
    EXPECT_STREQ(first->getName(), "Track 1");
    EXPECT_STREQ(first->getInstrumentName(), "Orvo Lead");
    EXPECT_EQ(first->performer, nullptr);
    ASSERT_NE(first->firstPart, nullptr);
    EXPECT_EQ(first->firstPart, first->lastPart);
    EXPECT_EQ(first->firstPart->position, 0);
    EXPECT_EQ(bpm, 120.0f);
    EXPECT_TRUE(back.isCycleOn());
    // The loop region returns exactly, although events may move by up to a tick. 1000 frames are
    // 43.5 ticks, so bounds rounded to ticks would not come back as 1000.
    EXPECT_EQ(back.getCycleStart(), 1000);
    EXPECT_EQ(back.getCycleEnd(), 40000);
    ASSERT_TRUE(got.data.has_value());
    EXPECT_EQ(*got.data, std::string("abc\0", 4));
    EXPECT_STREQ(got.data->c_str(), "abc");

    // Times within one tick, velocities within 1/127, the mapped controller with its address.
    const SeqEvent* w = part->firstEvent;
    const SeqEvent* r = first->firstPart->firstEvent;
    int n = 0;
    // Both lists are walked in step and the loop ends with the shorter one. The two null checks
    // after it make sure that neither side has events left over.
    for (; w && r; w = w->next, r = r->next, ++n) {
        SCOPED_TRACE(::testing::Message() << "event " << n);
        EXPECT_EQ(r->type, w->type);
        EXPECT_LE(std::abs(static_cast<double>(r->time - w->time)), kFramesPerTick);
        if (w->type == kSeqKeyOn || w->type == kSeqKeyOff) {
            EXPECT_EQ(r->key, w->key);
            EXPECT_NEAR(r->velocity, w->velocity, 1.0 / 127);
        }
        if (w->type == kSeqKeyOff) {
            // An assertion, because the next lines follow the pointer. The two notes overlap in
            // time, so comparing keys shows that each key-off found its own key-on and not just
            // the nearest one.
            ASSERT_NE(r->prevLinked, nullptr);
            EXPECT_EQ(r->prevLinked->nextLinked, r);
            EXPECT_EQ(r->prevLinked->key, r->key);
        }
        if (w->type == kSeqController) {
            EXPECT_EQ(r->controller, w->controller);
            EXPECT_EQ(r->group, w->group);
            EXPECT_EQ(r->param, w->param);
            // One step of the stored number is the most that may be lost: 1/16383 with an address,
            // where two messages carry 14 bits, and 1/127 without one.
            EXPECT_NEAR(r->value, w->value, w->group >= 0 ? 1.0 / 16383 : 1.0 / 127);
        }
        if (w->type == kSeqPitchBend) {
            // The reader turns an upper bend byte m into (m - 1) / 126 * 2 - 1, so neighbouring
            // values lie 2/126 = 1/63 apart.
            EXPECT_NEAR(r->value, w->value, 1.0 / 63);
            EXPECT_EQ(r->group, 0);
            EXPECT_EQ(r->param, 66);
        }
    }
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(r, nullptr);
}

TEST_F(MidiFileTest, AFormat1FileGivesOneTrackPerChannelOfEveryChunk) {
    const std::string file =
        header(1, 3, 960) +
        chunk(meta(0x51, bytes({0x07, 0xA1, 0x20})) + meta(0x04, "Piano") + endOfTrack()) +
        chunk(bytes({0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0}) + endOfTrack()) +
        chunk(meta(0x03, "Drums") + bytes({0x00, 0x90, 62, 64, 0x00, 0x99, 36, 127, 0x10, 0x89, 36, 0}) +
              bytes({0x00, 0x80, 62, 0}) + endOfTrack());
    Sequencer& s = makeSequencer();
    SeqTrack* first = read(s, file);
    ASSERT_NE(first, nullptr);
    std::vector<SeqTrack*> tracks;
    for (SeqTrack* t = s.getFirstTrack(); t; t = t->next) tracks.push_back(t);
    // The first two chunks give a track each and the third gives two, because it uses two
    // channels. The assertion guards the indexing below.
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(first, tracks[0]);
    EXPECT_STREQ(tracks[0]->getName(), "Track 1");
    EXPECT_STREQ(tracks[0]->getInstrumentName(), "Piano");
    // A chunk without channel messages still becomes a track that can carry a name, but it gets no
    // part.
    EXPECT_EQ(tracks[0]->firstPart, nullptr);
    EXPECT_STREQ(tracks[1]->getName(), "Track 2");
    EXPECT_EQ(tracks[1]->getInstrumentName(), nullptr);
    // The channel is added to the name only when a chunk is split into several tracks, and it
    // counts from 1: status 0x99 holds channel 9 and is shown as 10.
    EXPECT_STREQ(tracks[2]->getName(), "Drums (chan 1)");
    EXPECT_STREQ(tracks[3]->getName(), "Drums (chan 10)");
    // 16 ticks are 367.5 frames. The cast drops the half, as the reader does, so the key-offs are
    // expected at 367.
    const long long tick16 = static_cast<long long>(16 * kFramesPerTick);
    // Velocities read as the byte divided by 127: 100 gives 0.7874, 64 gives 0.5039 and 127 gives
    // 1.
    EXPECT_EQ(describe(tracks[1]->firstPart), (Log{"0 on 60 0.7874 @0", format("1 off 60 @%lld of 0", tick16)}));
    EXPECT_EQ(describe(tracks[2]->firstPart), (Log{"0 on 62 0.5039 @0", format("1 off 62 @%lld of 0", tick16)}));
    EXPECT_EQ(describe(tracks[3]->firstPart), (Log{"0 on 36 1 @0", format("1 off 36 @%lld of 0", tick16)}));
}

// Three notes at ticks 960, 1920 and 2880 on channel 1 (note-ons only).
std::string threeNotes() {
    // Each vlq is the distance from the event before, not a position, so three steps of 960 reach
    // ticks 960, 1920 and 2880. Without note-offs the description is three lines long.
    return vlq(960) + bytes({0x90, 60, 64}) + vlq(960) + bytes({0x90, 62, 64}) + vlq(960) + bytes({0x90, 64, 64}) +
           endOfTrack();
}

// A tempo meta event after delta ticks, in microseconds per quarter note.
std::string tempoAt(uint32_t delta, uint32_t usPerQuarter) {
    // The three tempo bytes run from high to low: 1,000,000 is 0x0F4240 and becomes 0F 42 40. The
    // shift binds tighter than the mask, so each byte is moved down first and then cut to eight
    // bits.
    return vlq(delta) + bytes({0xFF, 0x51, 0x03, static_cast<int>(usPerQuarter >> 16 & 0xFF),
                               static_cast<int>(usPerQuarter >> 8 & 0xFF), static_cast<int>(usPerQuarter & 0xFF)});
}

TEST_F(MidiFileTest, TempoEventsOfEveryChunkTimeEveryChunk) {
    // At 960 ticks per quarter note and 44,100 Hz: 960 ticks last 22,050 frames at 120 bpm
    // (500,000 us), 44,100 at 60 bpm (1,000,000 us), 11,025 at 240 bpm (250,000 us). Of tempos at
    // one tick the one met last in the file wins, across chunks as within one chunk.
    constexpr uint32_t k60 = 1000000, k240 = 250000;
    const std::string notes = threeNotes();
    struct Case {
        const char* what;
        std::vector<std::string> chunks;  // track data of each chunk
        std::array<int64_t, 3> frames;    // of the notes at ticks 960, 1920, 2880
    };
    // Traced for "tempos of two chunks merge in tick order": up to tick 960 the default 120 bpm
    // gives 22,050 frames, then 240 bpm adds 11,025 to reach 33,075, and from tick 1920 on 60 bpm
    // adds 44,100 to reach 77,175. The tempo for the middle stretch stands in the last chunk, so a
    // reader that timed each chunk as it came would miss it.
    const Case cases[] = {
        {"no tempo: 120 bpm", {notes}, {22050, 44100, 66150}},
        {"tempo map in the last chunk", {notes, tempoAt(960, k60) + endOfTrack()}, {22050, 66150, 110250}},
        {"tempo map in the second of three chunks",
         {notes, tempoAt(0, k60) + tempoAt(1920, 500000) + endOfTrack(), notes},
         {44100, 88200, 110250}},
        {"a later chunk's tempo at tick 0 replaces the default", {notes, notes, tempoAt(0, k60) + endOfTrack()},
         {44100, 88200, 132300}},
        {"tempos of two chunks merge in tick order",
         {tempoAt(1920, k60) + endOfTrack(), notes, tempoAt(960, k240) + endOfTrack()},
         {22050, 33075, 77175}},
        {"at one tick the later chunk's tempo wins",
         {tempoAt(960, k60) + endOfTrack(), notes, tempoAt(960, k240) + endOfTrack()},
         {22050, 33075, 44100}},
        {"at one tick the later tempo of one chunk wins",
         {notes, tempoAt(960, k60) + tempoAt(0, k240) + endOfTrack()},
         {22050, 33075, 44100}},
        {"a tempo met after a note at its tick times only what follows",
         {vlq(960) + bytes({0x90, 60, 64}) + tempoAt(0, k60) + vlq(960) + bytes({0x90, 62, 64}) + vlq(960) +
          bytes({0x90, 64, 64}) + endOfTrack()},
         {22050, 66150, 110250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = header(1, static_cast<uint32_t>(c.chunks.size()), 960);
        for (const std::string& data : c.chunks) file += chunk(data);
        Sequencer& s = makeSequencer();
        ASSERT_NE(read(s, file), nullptr) << (messages.empty() ? "" : messages.front());
        // The same list serves every chunk that has notes, since those chunks hold equal notes and
        // the tempo map is shared by the whole file.
        const Log expected = {format("0 on 60 0.5039 @%lld", static_cast<long long>(c.frames[0])),
                              format("1 on 62 0.5039 @%lld", static_cast<long long>(c.frames[1])),
                              format("2 on 64 0.5039 @%lld", static_cast<long long>(c.frames[2]))};
        int noteTracks = 0;
        for (const SeqTrack* t = s.getFirstTrack(); t; t = t->next) {
            // Chunks that hold only tempos become tracks without a part and have nothing to
            // compare.
            if (!t->firstPart) continue;
            EXPECT_EQ(describe(t->firstPart), expected) << t->getName();
            ++noteTracks;
        }
        // Without this check a file whose notes were all lost would pass, because the loop above
        // would compare nothing.
        EXPECT_GE(noteTracks, 1);
        // The pools are shared by all sequencers, so the tracks are handed back before the next
        // case takes its own.
        s.deleteAllTracks();
    }
}

TEST_F(MidiFileTest, ChannelMessagesReadAsEvents) {
    // Maps controller 7 to group 1, parameter 3. The cases that begin with this record show what
    // the mapping changes compared with the same bytes without it.
    const std::string cmap = controllerMap({{7, 1, 3}});
    // Controller 39 is 7 + 32 and carries the low seven bits of controller 7. Joined they make 100
    // * 128 + 64 = 12,864, which over 16,383 is 0.7852, where 100 alone would be 0.7874.
    const std::string second = format("%.4g", (100 * 128 + 64) / 16383.0f);
    struct Case {
        const char* what;
        std::string data;
        Log events;
        // In SMPTE files the high byte is the negated frame rate and the low byte the ticks per
        // frame. 0xE728 is -25 and 40, hence 1,000 ticks a second. 0xE364 is -29 and 100, where 29
        // stands for 29.97, hence 2,997 ticks a second.
        uint32_t division = 960;
    };
    // Some results need a trace. Bend bytes 7F 01 have the upper byte 1, and (1 - 1) / 126 * 2 - 1
    // is -1, the same as for the upper byte 0. A velocity of 0xC0 loses its high bit and reads as
    // 0x40, or 64. In "tempo segments" 960 ticks at 120 bpm give 22,050 frames and 960 more at 60
    // bpm add 44,100, together 66,150. After two note-ons of one key the note-off belongs to the
    // later one, and the earlier stays open.
    const Case cases[] = {
        {"running status", bytes({0x00, 0x90, 60, 64, 0x00, 62, 64}), {"0 on 60 0.5039 @0", "1 on 62 0.5039 @0"}},
        {"program change and channel pressure take one byte",
         bytes({0x00, 0xC0, 5, 0x00, 0xD0, 16, 0x00, 0x90, 60, 64}),
         {"0 on 60 0.5039 @0"}},
        {"polyphonic pressure takes two", bytes({0x00, 0xA0, 60, 16, 0x00, 0x90, 62, 64}), {"0 on 62 0.5039 @0"}},
        {"pitch bend", bytes({0x00, 0xE0, 0x00, 0x40, 0x00, 0xE0, 0x7F, 0x7F, 0x00, 0xE0, 0x00, 0x00, 0x00, 0xE0, 0x7F, 0x01}),
         {"0 bend 0 0/66 @0", "1 bend 1 0/66 @0", "2 bend -1 0/66 @0", "3 bend -1 0/66 @0"}},
        {"mapped controller with its low bits", cmap + bytes({0x00, 0xB0, 7, 100, 0x00, 0xB0, 39, 64}),
         {"0 cc 7 1/3 " + second + " @0"}},
        {"unmapped controllers", bytes({0x00, 0xB0, 7, 100, 0x00, 0xB0, 39, 64}),
         {"0 cc 7 -1/-1 0.7874 @0", "1 cc 39 -1/-1 0.5039 @0"}},
        {"low bits at another time", cmap + bytes({0x00, 0xB0, 7, 100, 0x01, 0xB0, 39, 64}),
         {"0 cc 7 1/3 0.7874 @0", "1 cc 39 -1/-1 0.5039 @22"}},
        {"note-on of velocity 0 ends the note", bytes({0x00, 0x90, 60, 64, 0x00, 0x90, 60, 0}),
         {"0 on 60 0.5039 @0", "1 off 60 @0 of 0"}},
        {"note-off without note-on", bytes({0x00, 0x80, 60, 64, 0x00, 0x90, 61, 64}), {"0 on 61 0.5039 @0"}},
        {"second note-on of a key", bytes({0x00, 0x90, 60, 64, 0x00, 0x90, 60, 80, 0x00, 0x80, 60, 0}),
         {"0 on 60 0.5039 @0", "1 on 60 0.6299 @0", "2 off 60 @0 of 1"}},
        {"key-off keeps the key-on's velocity", bytes({0x00, 0x90, 60, 127, 0x00, 0x80, 60, 10}),
         {"0 on 60 1 @0", "1 off 60 @0 of 0"}},
        {"stray high bits in data bytes", bytes({0x00, 0x90, 60, 0xC0}), {"0 on 60 0.5039 @0"}},
        {"one second at 120 bpm", vlq(1920) + bytes({0x90, 60, 64}), {"0 on 60 0.5039 @44100"}},
        {"tempo 500,000 is 120 bpm", meta(0x51, bytes({0x07, 0xA1, 0x20})) + vlq(1920) + bytes({0x90, 60, 64}),
         {"0 on 60 0.5039 @44100"}},
        {"tempo segments", vlq(960) + bytes({0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}) + vlq(960) + bytes({0x90, 60, 64}),
         {"0 on 60 0.5039 @66150"}},
        {"tempo 0 is ignored", meta(0x51, bytes({0, 0, 0})) + vlq(1920) + bytes({0x90, 60, 64}),
         {"0 on 60 0.5039 @44100"}},
        {"SMPTE 25 x 40 is 1,000 ticks per second", vlq(1000) + bytes({0x90, 60, 64}), {"0 on 60 0.5039 @44100"},
         0xE728},
        {"SMPTE ignores tempo", meta(0x51, bytes({0x0F, 0x42, 0x40})) + vlq(1000) + bytes({0x90, 60, 64}),
         {"0 on 60 0.5039 @44100"}, 0xE728},
        {"SMPTE 29 is 29.97 frames", vlq(2997) + bytes({0x90, 60, 64}), {"0 on 60 0.5039 @44100"}, 0xE364},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sequencer& s = makeSequencer();
        SeqTrack* t = read(s, oneChunk(c.data, c.division));
        ASSERT_NE(t, nullptr) << (messages.empty() ? "" : messages.front());
        EXPECT_EQ(t->next, nullptr) << "one channel, one track";
        // With one channel in the chunk the name carries no channel suffix.
        EXPECT_STREQ(t->getName(), "Track 1");
        EXPECT_EQ(describe(t->firstPart), c.events);
        s.deleteAllTracks();
    }
}

TEST_F(MidiFileTest, TheLastTempoIsTheBpm) {
    struct Case {
        std::string data;
        float bpm;
    };
    // Beats per minute are 60,000,000 divided by the tempo value. In the third case 0x0927C0 is
    // 600,000 and gives 100, replacing the 60 bpm met before it.
    const Case cases[] = {
        {"", 120.0f},
        {meta(0x51, bytes({0x07, 0xA1, 0x20})), 120.0f},
        {meta(0x51, bytes({0x0F, 0x42, 0x40})) + meta(0x51, bytes({0x09, 0x27, 0xC0})), 100.0f},
        {meta(0x51, bytes({0, 0, 0})), 120.0f},
        {meta(0x51, bytes({0x07, 0xA1})), 120.0f},  // wrong length: skipped with a message
    };
    for (const Case& c : cases) {
        Sequencer& s = makeSequencer();
        // No file yields -1, so a result of 120 shows that the default was really stored and not
        // merely left in place.
        float bpm = -1.0f;
        ASSERT_NE(read(s, oneChunk(c.data), nullptr, 0, &bpm), nullptr);
        EXPECT_FLOAT_EQ(bpm, c.bpm);
        s.deleteAllTracks();
    }
    // Only the messages of the latest read are kept, so the case with the wrong length has to stay
    // last in the table.
    EXPECT_TRUE(said("wrong length for  midi file meta tag tempo"));
}

TEST_F(MidiFileTest, TenThousandIrregularEventsReadBackWithinOneTick) {
    // The tempo is stored as whole microseconds per quarter note, which 120 bpm meets exactly with
    // 500,000. 133.7 bpm would need 448,765.9 and 61 bpm 983,606.6, so these two also show what
    // rounding the tempo adds up to over a long take.
    for (float bpm : {120.0f, 133.7f, 61.0f}) {
        SCOPED_TRACE(bpm);
        // The fixed seed gives the same gaps on each run, so a failure can be repeated.
        std::mt19937 rng(7);
        std::uniform_int_distribution<int64_t> gap(0, 997);
        Sequencer& s = makeSequencer();
        SeqTrack& t = track(s, &p0);
        int64_t time = 0;
        for (int i = 0; i < 5000; ++i) {
            SeqEvent* on = keyOn(t.firstPart, time, 40 + i % 40, 0.5f);
            time += gap(rng);
            // The extra frame keeps a key-off later than its key-on even when the gap is 0. When
            // the gap that follows is 0, the next note starts one frame before this one ends, but
            // neighbouring notes have different keys and still pair up.
            keyOff(on, time + 1);
            time += gap(rng);
        }
        const std::string file = write(s, "x", bpm);
        Sequencer& back = makeSequencer();
        SeqTrack* r = read(back, file);
        ASSERT_NE(r, nullptr);
        // The limit follows the tempo: 22.97 frames at 120 bpm, 20.6 at 133.7 and 45.2 at 61.
        const double framesPerTick = kRate * 60.0 / (bpm * 960.0);
        const SeqEvent* a = t.firstPart->firstEvent;
        const SeqEvent* b = r->firstPart->firstEvent;
        double worst = 0.0;
        int count = 0;
        for (; a && b; a = a->next, b = b->next, ++count) {
            EXPECT_EQ(a->key, b->key);
            // Both times are measured from the start of the part. Were each gap rounded to ticks
            // by itself, the errors would add up over 10,000 events and pass the limit, so times
            // have to be rounded from their absolute position.
            worst = std::max(worst, std::abs(static_cast<double>(b->time - a->time)));
        }
        EXPECT_EQ(count, 10000);
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
        EXPECT_LE(worst, framesPerTick) << "the take drifts";
        s.deleteAllTracks();
        back.deleteAllTracks();
    }
}

// A failed read changes nothing: no track, no pool record, cycle, records and bpm as they were.
class HostileFileTest : public MidiFileTest {
protected:
    void expectRejected(const std::string& file, const char* message = nullptr) {
        Sequencer& s = makeSequencer();
        // Gives the sequencer one track to lose or gain. That the first and the last track are
        // still the same afterwards shows that none was added.
        s.newTrack();
        s.setCycle(5, 6);
        s.setCycleOn(true);
        // Taken after the track above was made, so that track is in both counts and any difference
        // comes from the read.
        const SeqPoolUsage before = Sequencer::poolUsage();
        SequencerMidiSysEx record = programRecord(std::string("kept"));
        float bpm = -1.0f;
        EXPECT_EQ(read(s, file, &record, 1, &bpm), nullptr);
        // Equal usage means that a read which had already taken records gave all of them back.
        EXPECT_EQ(Sequencer::poolUsage(), before);
        EXPECT_EQ(s.getFirstTrack(), s.getLastTrack());
        EXPECT_EQ(s.getCycleStart(), 5);
        EXPECT_TRUE(s.isCycleOn());
        EXPECT_EQ(record.data, std::optional<std::string>("kept"));
        EXPECT_EQ(bpm, -1.0f);
        // Without a message only the rejection counts. Callers leave it out where the reason
        // varies or comes from a stage whose text is not kept.
        if (message) {
            EXPECT_TRUE(said(message)) << "wanted: " << message;
        }
        s.deleteAllTracks();
    }
};

TEST_F(HostileFileTest, BrokenHeadersAndChunksAreRejected) {
    const std::string note = bytes({0x00, 0x90, 60, 64});
    struct Case {
        const char* what;
        std::string file;
        const char* message;
    };
    // The sizes decide several cases. The length bytes 8F FF FF 7F stand for 33,554,431, far more
    // than the chunk has left. In "event across the chunk end" the velocity byte does exist in the
    // file, but behind the chunk, so the chunk's end and not the file's has to stop the reader.
    // The controller map is 1,040 bytes long, so keeping 1,039 and adding a zero replaces just its
    // closing F7.
    const Case cases[] = {
        {"empty", "", nullptr},
        {"not a MIDI file", "RIFF" + be32(6), "wrong midi file header"},
        {"header length 7", "MThd" + be32(7) + be16(0) + be16(1) + be16(960) + "x", "header chunk size"},
        {"ends in the format", "MThd" + be32(6) + bytes({0}), "only type 0"},
        {"ends in the track count", "MThd" + be32(6) + be16(0) + bytes({0}), "track count 1"},
        {"ends in the division", "MThd" + be32(6) + be16(0) + be16(1), "time division in ticks per beat"},
        {"division 0", oneChunk(note, 0), "wrong time division"},
        {"SMPTE with 0 ticks per frame", oneChunk(note, 0xE700), "wrong time division"},
        {"not a track chunk", header(0, 1, 960) + "MTrx" + be32(4) + endOfTrack(), "wrong midi track header"},
        {"missing chunk", header(1, 2, 960) + chunk(note + endOfTrack()), nullptr},
        {"data byte before any status", oneChunk(bytes({0x00, 60, 64})), "wrong last status"},
        {"system common message", oneChunk(bytes({0x00, 0xF1, 0x00})), "unknow midi message \xF1"},
        {"huge SysEx length", oneChunk(bytes({0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 0xF7})), "length beyond"},
        {"SysEx longer than its chunk", oneChunk(bytes({0x00, 0xF0, 0x20, 0, 0, 0})), "length beyond"},
        {"huge meta length", oneChunk(bytes({0x00, 0xFF, 0x03, 0x8F, 0xFF, 0xFF, 0x7F})), "length beyond"},
        {"event across the chunk end", header(0, 1, 960) + chunk(bytes({0x00, 0x90, 60})) + bytes({64}), nullptr},
        {"cycle record of the wrong length", oneChunk(record("orvocycl", le(0, 8))), "wrong sysex cycle length"},
        {"unterminated cycle record", oneChunk(record("orvocycl", le(0, 8) + le(100, 8), 0x00)), "0xf7 not found"},
        {"unterminated controller map", oneChunk(controllerMap({}).substr(0, 1039) + bytes({0})), "0xf7 not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectRejected(c.file, c.message);
    }
}

TEST_F(HostileFileTest, TruncationAtEveryOffsetIsRejected) {
    Sequencer& s = makeSequencer();
    SeqTrack& t = track(s, &p0);
    keyOff(keyOn(t.firstPart, 100, 60), 5000);
    other(t.firstPart, kSeqController, 200, 0.5f, 1, 3, 7);
    other(t.firstPart, kSeqPitchBend, 300, 0.5f, 0, 66);
    SequencerMidiSysEx program = programRecord(std::string("coding\0", 7));
    const std::string file = write(s, "Lead", 120.0f, &program, 1);
    // The full length is left out, because the uncut file is valid. Each shorter one has to fail,
    // even when only the last byte of End of Track is gone.
    for (size_t n = 0; n < file.size(); ++n) {
        SCOPED_TRACE(::testing::Message() << "cut at " << n);
        expectRejected(file.substr(0, n));
        // One bad offset is enough to find a fault. Going on would bury it under the failures of
        // the offsets after it.
        if (HasFailure()) break;
    }
}

TEST_F(HostileFileTest, AnyByteChangedReadsOrIsRejectedCleanly) {
    Sequencer& s = makeSequencer();
    SeqTrack& t = track(s, &p0);
    for (int i = 0; i < 20; ++i) keyOff(keyOn(t.firstPart, 100 * i, 60 + i), 100 * i + 50);
    other(t.firstPart, kSeqController, 200, 0.5f, 1, 3, 7);
    SequencerMidiSysEx program = programRecord(std::string("coding\0", 7));
    const std::string file = write(s, "Lead", 120.0f, &program, 1);
    for (size_t n = 0; n < file.size(); ++n) {
        // 0xFF inverts the whole byte. 0x80 swaps data bytes with status bytes and changes where a
        // variable length ends. 0x01 moves a value by one, which can shift a length or a count
        // slightly.
        for (int flip : {0xFF, 0x80, 0x01}) {
            std::string broken = file;
            broken[n] = static_cast<char>(broken[n] ^ flip);
            Sequencer& r = makeSequencer();
            const SeqPoolUsage before = Sequencer::poolUsage();
            // Either outcome passes, since many changed bytes still leave a valid file. Only a
            // rejected read has a condition to meet: no record kept and no track installed.
            if (!read(r, broken)) {
                EXPECT_EQ(Sequencer::poolUsage(), before) << "byte " << n;
                EXPECT_EQ(r.getFirstTrack(), nullptr);
            }
            r.deleteAllTracks();
            // Drops the sequencer made in this round, three of which would otherwise pile up for
            // every byte of the file. Its tracks have to go first, and r must not be used after
            // this line.
            sequencers.pop_back();
        }
    }
}

TEST_F(HostileFileTest, FilesNeedingMoreThanThePoolsHoldAreRejected) {
    // One note on each of the sixteen channels, so a chunk with this data needs sixteen tracks and
    // sixteen parts.
    std::string sixteenChannels;
    for (int ch = 0; ch < 16; ++ch) sixteenChannels += bytes({0x00, 0x90 | ch, 60, 64});
    std::string manyChunks;
    for (int i = 0; i < kTracks + 1; ++i) manyChunks += chunk(endOfTrack());
    // The first note carries the status byte and the kEvents that follow rely on running status,
    // so the file needs one event more than the pool holds.
    std::string manyNotes = bytes({0x00, 0x90, 60, 64});
    for (int i = 0; i < kEvents; ++i) manyNotes += bytes({0x00, 60, 64});
    expectRejected(header(1, 2, 960) + chunk(sixteenChannels + endOfTrack()) + chunk(sixteenChannels + endOfTrack()),
                   "track pool empty");
    expectRejected(header(1, kTracks + 1, 960) + manyChunks, "track pool empty");
    expectRejected(oneChunk(manyNotes), "Event Pool empty");

    // One channel more than the part pool holds in total.
    std::string parts;
    for (int i = 0; i < kParts / 16 + 1; ++i) parts += chunk(sixteenChannels + endOfTrack());
    // Makes room for as many tracks as parts, so that the shortage of parts is the one reported.
    // Each expectRejected above has given its track back, so no record is in use when the pools
    // are set up anew.
    Sequencer::initPools(kParts, kParts, kEvents);
    expectRejected(header(1, kParts / 16 + 1, 960) + parts, "part pool empty");
}

TEST_F(HostileFileTest, PoolsRunningOutWhileInstallingTakeNothing) {
    // The file fits the pools' capacity, but other sequencers hold most of the records.
    Sequencer& other = makeSequencer();
    SeqTrack& t = track(other, &p0);
    // Leaves at most ten events free, while the file below asks for 21.
    for (int i = 0; i < kEvents - 10; ++i) keyOn(t.firstPart, i, 60);
    std::string notes = bytes({0x00, 0x90, 60, 64});
    for (int i = 0; i < 20; ++i) notes += bytes({0x00, 60, 64});
    expectRejected(oneChunk(notes));

    // Returns the events, so that the second half of the test is limited by tracks alone.
    other.deleteAllTracks();
    // Two tracks stay free. expectRejected takes one for its own sequencer, which leaves one for a
    // file that needs two.
    for (int i = 0; i < kTracks - 2; ++i) other.newTrack();
    std::string two = bytes({0x00, 0x90, 60, 64, 0x00, 0x91, 60, 64});
    expectRejected(oneChunk(two));  // two channel tracks, but one track is left
}

TEST_F(HostileFileTest, RecoverableFlawsAreReadPastWithAMessage) {
    Sequencer& s = makeSequencer();
    SequencerMidiSysEx program = programRecord(std::string("old"));
    const std::string note = bytes({0x00, 0x90, 60, 64});
    // A program record not closed by F7 gives no payload; a controller map of the wrong length
    // is skipped; both let the rest of the file be read.
    SeqTrack* t = read(s, oneChunk(record("orvopatc", "abc", 0x00) + record("orvocmap", "xy") + note), &program, 1);
    ASSERT_NE(t, nullptr);
    // The old payload is cleared and not kept: a program record that was met but is damaged counts
    // as no program. A file with no such record at all leaves the payload alone, as the end of
    // this test shows.
    EXPECT_FALSE(program.data.has_value());
    EXPECT_TRUE(said("0xf7 not found at end of Orvo sysex"));
    EXPECT_TRUE(said("wrong len for seq midi mapping in file"));
    EXPECT_EQ(describe(t->firstPart), (Log{"0 on 60 0.5039 @0"}));

    // A program record met twice: the last counts. A file without one leaves the record as it was.
    s.deleteAllTracks();
    ASSERT_NE(read(s, oneChunk(record("orvopatc", "one") + record("orvopatc", "two")), &program, 1), nullptr);
    EXPECT_EQ(program.data, std::optional<std::string>("two"));
    s.deleteAllTracks();
    ASSERT_NE(read(s, oneChunk(note), &program, 1), nullptr);
    EXPECT_EQ(program.data, std::optional<std::string>("two"));
}

TEST_F(HostileFileTest, LoopRegionsFromFilesThatCannotLoopStayOff) {
    struct Case {
        int64_t start, end;
        bool on;
    };
    const Case cases[] = {{1000, 2000, true}, {0, 0, false},   {1000, 1000, false}, {2000, 1000, false},
                          {-1, 100, false},   {-1, -1, false}, {5, std::numeric_limits<int64_t>::max(), true}};
    for (const Case& c : cases) {
        Sequencer& s = makeSequencer();
        // Starts from the opposite of the expected state, so the result can only come from the
        // read.
        s.setCycleOn(!c.on);
        // The cast keeps the bit pattern, so -1 is stored as eight bytes of FF.
        ASSERT_NE(read(s, oneChunk(record("orvocycl", le(static_cast<uint64_t>(c.start), 8) +
                                                          le(static_cast<uint64_t>(c.end), 8)))),
                  nullptr);
        EXPECT_EQ(s.isCycleOn(), c.on) << c.start << ".." << c.end;
        // The bounds are taken over from the file even when they cannot loop. Only the switch
        // depends on them: it goes on when the start is not negative and the end lies after it.
        EXPECT_EQ(s.getCycleStart(), c.start);
        EXPECT_EQ(s.getCycleEnd(), c.end);
        s.deleteAllTracks();
    }
    Sequencer& s = makeSequencer();
    s.setCycle(7, 8);
    s.setCycleOn(true);
    ASSERT_NE(read(s, oneChunk("")), nullptr);
    EXPECT_FALSE(s.isCycleOn()) << "a file without a loop region resets it";
    EXPECT_EQ(s.getCycleStart(), -1);
}

TEST_F(HostileFileTest, NamesAreDataNeverFormats) {
    Sequencer& s = makeSequencer();
    // Notes on two channels split the chunk into two tracks, which makes the reader add the
    // channel to the name. That is the step in which a percent sign in the name could be mistaken
    // for a format.
    const std::string two = bytes({0x00, 0x90, 60, 64, 0x00, 0x91, 60, 64});
    SeqTrack* t = read(s, oneChunk(meta(0x03, "%s%n%x%d") + meta(0x04, "%n%n") + two));
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->getName(), "%s%n%x%d (chan 1)");
    EXPECT_STREQ(t->getInstrumentName(), "%n%n");

    // A long name is cut at a character boundary and keeps its channel; a zero byte ends it.
    s.deleteAllTracks();
    std::string longName;
    // Two bytes for each character, 400 in all, so a cut at an odd byte would leave half a
    // character behind.
    for (int i = 0; i < 200; ++i) longName += "\xC3\xA9";  // "é"
    t = read(s, oneChunk(meta(0x03, longName) + meta(0x04, std::string("ab\0cd", 5)) + two));
    ASSERT_NE(t, nullptr);
    const std::string name = t->getName();
    // Strictly less, because the zero that ends the name needs a byte too.
    EXPECT_LT(name.size(), static_cast<size_t>(kSeqNameBytes));
    EXPECT_EQ(name.substr(name.size() - 9), " (chan 1)");
    // Without the nine characters of " (chan 1)" only whole two-byte characters may remain, so the
    // rest has an even length.
    EXPECT_EQ((name.size() - 9) % 2, 0u) << "a character was split";
    EXPECT_STREQ(t->getInstrumentName(), "ab");
}

TEST_F(HostileFileTest, ReadMidiReportsOnTheErrorStream) {
    Sequencer& s = makeSequencer();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(s.readMIDI("RIFFxxxx", kRate, nullptr, 0, nullptr), nullptr);
    // readMIDI puts its own name before the parser's message and a line feed after it.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Sequencer::readMIDI wrong midi file header\n");
}

// Writing --------------------------------------------------------------------------------------

TEST_F(MidiFileTest, WrittenFilesHaveTheFormatsHeaderTempoAndRecords) {
    Sequencer& s = makeSequencer();
    track(s, &p0);
    SequencerMidiSysEx program = programRecord(std::string("P\0", 2));
    const std::string f = write(s, "Ab", 120.0f, &program, 1);
    // 22 bytes come before the first event: the header chunk with 4 + 4 + 6, then the track's tag
    // and its length with 4 + 4. The length stored there counts everything behind it, End of Track
    // included.
    EXPECT_EQ(f.substr(0, 22), header(0, 1, 960) + "MTrk" + be32(static_cast<uint32_t>(f.size() - 22)));
    // The order is fixed: instrument name, tempo, program record, loop region, each with a delta
    // time of 0. A sequencer whose loop region was not set writes -1 for both bounds, which is
    // eight bytes of FF each.
    std::string expected = bytes({0x00, 0xFF, 0x04, 2}) + "Ab" + bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) +
                           record("orvopatc", std::string("P\0", 2)) + record("orvocycl", le(~0ull, 8) + le(~0ull, 8));
    EXPECT_EQ(f.substr(22, expected.size()), expected);
    // The controller map begins here. 88 0C is its length, 8 * 128 + 12 = 1,036: three bytes ahead
    // of the tag, the tag's eight, 128 entries of eight bytes and the closing F7.
    EXPECT_EQ(f.substr(22 + expected.size(), 4), bytes({0x00, 0xF0, 0x88, 0x0C}));
    EXPECT_EQ(f.substr(f.size() - 4), endOfTrack());
}

TEST_F(MidiFileTest, EventsAreWrittenAsChannelOneMessages) {
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        int32_t type;
        float value;  // velocity for keys
        int32_t group, param;
        std::string bytes;
    };
    // Bends reverse the reader's formula: 0 gives 0 * 63 + 64 = 0x40, and both ends are held to 00
    // 00 and 7F 7F. A mapped controller counts in steps of 1/16384, so 0.75 + 5/16384 is 12,293 =
    // 96 * 128 + 5 and becomes 0x60 and 5. A key-on of velocity 0.001 would round to 0, which
    // readers take for a note-off, so it is raised to 1; a key-off may keep its 0.
    const Case cases[] = {
        {"bend -1", kSeqPitchBend, -1.0f, 0, 66, bytes({0xE0, 0x00, 0x00})},
        {"bend 0", kSeqPitchBend, 0.0f, 0, 66, bytes({0xE0, 0x00, 0x40})},
        {"bend 1", kSeqPitchBend, 1.0f, 0, 66, bytes({0xE0, 0x7F, 0x7F})},
        {"bend beyond", kSeqPitchBend, 3.0f, 0, 66, bytes({0xE0, 0x7F, 0x7F})},
        {"bend NaN", kSeqPitchBend, nan, 0, 66, bytes({0xE0, 0x00, 0x00})},
        {"bend read from a file", kSeqPitchBend, (20 - 1) / 126.0f * 2.0f - 1.0f, 0, 66, bytes({0xE0, 0x00, 20})},
        {"mapped controller", kSeqController, 0.5f, 1, 3, bytes({0xB0, 7, 0x40, 0x00, 0xB0, 39, 0x00})},
        {"mapped controller, fine", kSeqController, 0.75f + 5.0f / 16384, 1, 3, bytes({0xB0, 7, 0x60, 0x00, 0xB0, 39, 5})},
        {"unmapped controller", kSeqController, 0.5f, -1, -1, bytes({0xB0, 7, 0x40})},
        {"controller beyond 1", kSeqController, 7.0f, -1, -1, bytes({0xB0, 7, 0x7F})},
        {"key on", kSeqKeyOn, 0.5f, -1, -1, bytes({0x90, 60, 64})},
        {"key on, read from a file", kSeqKeyOn, 100 / 127.0f, -1, -1, bytes({0x90, 60, 100})},
        {"key on, full", kSeqKeyOn, 1.5f, -1, -1, bytes({0x90, 60, 127})},
        {"key on, nearly silent, stays a note-on", kSeqKeyOn, 0.001f, -1, -1, bytes({0x90, 60, 1})},
        {"key off", kSeqKeyOff, 0.001f, -1, -1, bytes({0x80, 60, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sequencer& s = makeSequencer();
        SeqTrack& t = track(s, &p0);
        SeqEvent* e = other(t.firstPart, c.type, 0, c.value, c.group, c.param, 7);
        e->key = 60;
        // Keys take the number from velocity and the other types from value, so both are set and
        // one table serves all types.
        e->velocity = c.value;
        const std::string f = write(s);
        // The event lies at time 0 and is the only one, so the file has to end with a delta of 0,
        // the message and End of Track.
        const std::string tail = bytes({0x00}) + c.bytes + endOfTrack();
        // Guards the subtraction below, which would wrap around for a file shorter than the
        // expected tail.
        ASSERT_GE(f.size(), tail.size());
        EXPECT_EQ(f.substr(f.size() - tail.size()), tail);
        s.deleteAllTracks();
    }
}

TEST_F(MidiFileTest, AFileReadAndWrittenAgainKeepsItsEventBytes) {
    std::string events;
    // The note-off repeats the note-on's velocity, because a key-off read from a file takes over
    // the velocity of its key-on. Any other value would not come back the same.
    for (int v = 1; v <= 127; ++v) events += bytes({0x00, 0x90, 60, v, 0x00, 0x80, 60, v});
    // Bend MSBs 0 and 1 both read as -1, which is written as 0.
    for (int m = 0; m <= 127; ++m)
        if (m != 1) events += bytes({0x00, 0xE0, m == 127 ? 0x7F : 0x00, m});
    Sequencer& s = makeSequencer();
    SeqTrack* t = read(s, oneChunk(events));
    ASSERT_NE(t, nullptr);
    const std::string f = write(s);
    // The controller map is the last record before the events. Behind its tag come 128 entries of
    // eight bytes and the closing F7, and the first event follows directly.
    const size_t at = f.find("orvocmap") + 8 + 8 * 128 + 1;
    ASSERT_LT(at, f.size());
    EXPECT_EQ(f.substr(at), events + endOfTrack());
}

TEST_F(MidiFileTest, UnknownEventTypesAreLeftOut) {
    Sequencer& s = makeSequencer();
    SeqTrack& t = track(s, &p0);
    other(t.firstPart, 9, 0, 0.0f, -1, -1);
    keyOn(t.firstPart, 44100, 60);
    ::testing::internal::CaptureStderr();
    const std::string f = write(s);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Sequencer::writeMIDI unknown event type 9\n");
    // 44,100 frames are 1,920 ticks at 120 bpm. The event left out adds no bytes of its own before
    // End of Track.
    const std::string tail = vlq(1920) + bytes({0x90, 60, 64}) + endOfTrack();
    EXPECT_EQ(f.substr(f.size() - tail.size()), tail);
}

TEST_F(MidiFileTest, WithNoTrackToWriteTheFileHoldsOneTrackWithoutEvents) {
    Sequencer& s = makeSequencer();
    SeqTrack& muted = track(s, &p0);
    keyOn(muted.firstPart, 0, 60);
    muted.muted = true;
    // This track is not muted but has nothing to play, so it is passed over like the muted one.
    s.newTrack();  // no part
    SequencerMidiSysEx program = programRecord(std::string("P\0", 2));
    const std::string f = write(s, "Lead", 120.0f, &program, 1);
    Sequencer& back = makeSequencer();
    SequencerMidiSysEx got = programRecord();
    SeqTrack* t = read(back, f, &got, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->next, nullptr);
    // The result matches a chunk without channel messages. The instrument name and the program
    // still arrive, since they do not depend on a track being written.
    EXPECT_EQ(t->firstPart, nullptr);
    EXPECT_STREQ(t->getInstrumentName(), "Lead");
    EXPECT_EQ(got.data, std::optional<std::string>(std::string("P\0", 2)));
}

TEST_F(MidiFileTest, TheFirstPlayingTrackIsWrittenWithItsPartsOnOneTimeLine) {
    Sequencer& s = makeSequencer();
    SeqTrack& muted = track(s, &p0);
    keyOn(muted.firstPart, 0, 50);
    muted.muted = true;
    SeqTrack& t = track(s, &p1);
    keyOn(t.firstPart, 441, 60);
    SeqPart* later = Sequencer::newPart();
    // Event times count from the start of their part. The event at 0 in this part therefore sounds
    // at 44,100, between the two events of the first part, so the writer has to merge the parts by
    // absolute time.
    Sequencer::addPart(later, &t, 44100);
    keyOn(later, 0, 62);
    keyOn(t.firstPart, 88200, 64);
    Sequencer& back = makeSequencer();
    SeqTrack* r = read(back, write(s));
    ASSERT_NE(r, nullptr);
    // 441 frames are 19.2 ticks, written as 19, and 19 ticks read back as 436 frames. The other
    // two times fall on whole ticks and return unchanged.
    EXPECT_EQ(describe(r->firstPart), (Log{"0 on 60 0.5039 @436", "1 on 62 0.5039 @44100", "2 on 64 0.5039 @88200"}));
}

// A stream that takes limit bytes and then fails.
class ShortBuf : public std::streambuf {
public:
    explicit ShortBuf(size_t n) : limit(n) {}

protected:
    // No buffer is ever set up, so single characters come here directly and limit counts exact
    // bytes. Returning eof tells the stream that the character was not taken.
    int_type overflow(int_type c) override {
        if (taken >= limit || traits_type::eq_int_type(c, traits_type::eof())) return traits_type::eof();
        ++taken;
        return c;
    }
    // Returns how many bytes fitted. A count below n makes the stream set its error state, and
    // that is how the writer can notice the failure.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::streamsize done = 0;
        while (done < n && overflow(traits_type::to_int_type(s[done])) != traits_type::eof()) ++done;
        return done;
    }

private:
    size_t limit;
    size_t taken = 0;
};

TEST_F(MidiFileTest, AStreamThatCannotTakeTheWholeFileIsReported) {
    Sequencer& s = makeSequencer();
    SeqTrack& t = track(s, &p0);
    keyOn(t.firstPart, 0, 60);
    const size_t size = write(s).size();
    // The cuts fall before the first byte, one byte short of the 14-byte header chunk, and at the
    // very last byte of the file. The last one shows that failures late in the output are reported
    // as well.
    for (size_t limit : {size_t{0}, size_t{13}, size - 1}) {
        ShortBuf buf(limit);
        std::ostream out(&buf);
        EXPECT_FALSE(s.writeMIDI(out, kRate, "Lead", nullptr, 0, 120.0f)) << limit;
    }
    // A stream with exactly enough room has to succeed, which shows that the failures above come
    // from the missing bytes and not from the stream class itself.
    ShortBuf enough(size);
    std::ostream out(&enough);
    EXPECT_TRUE(s.writeMIDI(out, kRate, "Lead", nullptr, 0, 120.0f));
}

}  // namespace
