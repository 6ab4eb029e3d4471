// The arpeggiator's note orders with their octave modes, the random orders, and chromatic and
// diatonic transposition, heard as the notes the arpeggiator queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "support/ArpTestSupport.h"
#include "host/arp/Diatonic.h"

using namespace orvo;

namespace {

using arptest::ArpRig;
using arptest::stepValue;

// An arpeggiator on, pattern 0 at 120 per minute, with the note order and octave mode given.
void setUp(ArpRig& rig, int32_t algo, int32_t octMode) {
    // The switch is set before the tests press any key. While it is off the performer sounds the
    // keys itself, and those notes would mix with the arpeggio.
    rig.set(kArpParamOn, 1.0f);
    // Parameters are floats, so stepValue turns an index and the number of choices into the value
    // that selects it.
    rig.set(kArpParamAlgo, stepValue(algo, kArpAlgoCount));
    rig.set(kArpParamOct, stepValue(octMode, kArpOctaveModeCount));
}

// One row of the order table. Patterns to know when reading it: UpDo plays its turn notes once, so
// three keys repeat after 4 notes (60 64 67 64), and Up2 with four or more keys steps in
// overlapping pairs, so 60 62 64 65 gives 60 64, 62 65.
struct OrderCase {
    const char* name;
    int32_t algo;
    int32_t octMode;
    std::vector<int32_t> keys;
    // The length of this list is the number of notes the test asks for. Each row runs past one
    // full pass, so the return to the start is checked as well.
    std::vector<int32_t> notes;
};

// C E G is 60 64 67; octave mode 0 none, 1 up one, 2 up two, 4 down one, 5 one down and one up.
const OrderCase kOrders[] = {
    {"Up over three octaves", kArpAlgoUp, 2, {60, 64, 67}, {60, 64, 67, 72, 76, 79, 84, 88, 91, 60, 64}},
    {"Up down one octave", kArpAlgoUp, 4, {60, 64, 67}, {48, 52, 55, 60, 64, 67, 48}},
    {"Dwn from an octave up", kArpAlgoDown, 1, {60, 64, 67}, {79, 76, 72, 67, 64, 60, 79, 76}},
    {"UpDo without repeated turn notes", kArpAlgoUpDown, 0, {60, 64, 67}, {60, 64, 67, 64, 60, 64, 67, 64, 60}},
    {"UpDo over two octaves", kArpAlgoUpDown, 1, {60, 64, 67},
     {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64, 67}},
    {"UpDo with a single key", kArpAlgoUpDown, 1, {60}, {60, 72, 60, 72, 60}},
    {"UpDo with a single key, three octaves", kArpAlgoUpDown, 2, {60}, {60, 72, 84, 72, 60, 72, 84}},
    {"Up2 with four keys", kArpAlgoUp2, 0, {60, 62, 64, 65}, {60, 64, 62, 65, 60, 64, 62, 65}},
    {"Up2 with five keys", kArpAlgoUp2, 0, {60, 62, 64, 65, 67}, {60, 64, 62, 65, 64, 67, 60, 64}},
    {"Up2 with three keys", kArpAlgoUp2, 0, {60, 64, 67}, {60, 67, 64, 60, 67, 64}},
    {"Up2 with three keys, two octaves", kArpAlgoUp2, 1, {60, 64, 67}, {60, 67, 64, 72, 79, 76, 60, 67, 64}},
    {"Up2 with two keys", kArpAlgoUp2, 1, {60, 67}, {60, 67, 72, 79, 60, 67}},
    {"Up2 with one key", kArpAlgoUp2, 1, {60}, {60, 72, 60, 72}},
    {"Dwn2 with three keys", kArpAlgoDown2, 0, {60, 64, 67}, {67, 60, 64, 67, 60, 64}},
    {"Dwn2 with four keys", kArpAlgoDown2, 0, {60, 62, 64, 65}, {65, 62, 64, 60, 65, 62, 64, 60}},
    {"Dwn2 with two keys", kArpAlgoDown2, 1, {60, 67}, {79, 72, 67, 60, 79}},
    {"OrgU", kArpAlgoOrganUp, 0, {60, 64, 67}, {60, 60, 64, 60, 67, 60, 60, 60, 64}},
    {"OrgU over two octaves", kArpAlgoOrganUp, 1, {60, 64, 67},
     {60, 60, 64, 60, 67, 60, 72, 60, 76, 60, 79, 60, 60, 60, 64}},
    {"OrgD", kArpAlgoOrganDown, 0, {60, 64, 67}, {67, 67, 64, 67, 60, 67, 67, 67, 64}},
};

TEST(ArpNoteOrder, Orders) {
    for (const OrderCase& c : kOrders) {
        // Every row gets its own rig, so no step position or held key carries over from the row
        // before.
        ArpRig rig;
        setUp(rig, c.algo, c.octMode);
        for (int32_t k : c.keys) rig.press(k);
        EXPECT_EQ(rig.keysOf(c.notes.size()), c.notes) << c.name;
    }
}

// The organ orders' anchors are quieter: 0.7 of the walk's velocity.
TEST(ArpNoteOrder, OrganAnchorsAtSevenTenths) {
    ArpRig rig;
    setUp(rig, kArpAlgoOrganUp, 0);
    rig.pressAll({60, 64, 67});
    std::vector<float> v;
    for (const arptest::Note& n : rig.notes(6)) v.push_back(n.velocity);
    // Anchors stand at the odd places and walk notes at the even ones from 2 on. Place 0 is at 0.7
    // too, because the walk has no previous key yet and an anchor is played instead.
    EXPECT_EQ(v, (std::vector<float>{0.7f, 0.7f, 1.0f, 0.7f, 1.0f, 0.7f}));
}

// Rand and OrgR: every note is a held key in an octave the mode allows, every held key comes
// up, and the same seed plays the same sequence.
TEST(ArpNoteOrder, RandomOrdersStayWithinKeysAndOctaves) {
    // lowOct and highOct are the inclusive range of octave shifts that the mode allows: mode 5,
    // one down and one up, gives -1 .. 1.
    struct Case {
        int32_t algo;
        int32_t octMode;
        int32_t lowOct;
        int32_t highOct;
    };
    const Case cases[] = {{kArpAlgoRandom, 0, 0, 0},      {kArpAlgoRandom, 3, 0, 3}, {kArpAlgoRandom, 4, -1, 0},
                          {kArpAlgoRandom, 5, -1, 1},     {kArpAlgoOrganRandom, 2, 0, 2}};
    // All keys lie within one octave from 60, so each note heard splits into exactly one key and
    // one octave shift.
    const std::set<int32_t> keys = {60, 63, 67, 70};
    for (const Case& c : cases) {
        std::vector<int32_t> first;
        // The first run with seed 7 is stored, the second has to repeat it and the run with seed 8
        // has to differ.
        for (uint64_t seed : {7u, 7u, 8u}) {
            ArpRig rig;
            // Seeding comes before the keys, so that the first random note is already drawn from
            // the given seed.
            rig.arp->getRandom().seed(seed);
            setUp(rig, c.algo, c.octMode);
            for (int32_t k : keys) rig.press(k);
            // 400 notes leave ample room for four keys and up to four octaves to come up, and with
            // fixed seeds the result is the same on every run.
            const std::vector<arptest::Note> notes = rig.notes(400);
            std::set<int32_t> heard, octaves;
            std::vector<int32_t> played;
            for (size_t i = 0; i < notes.size(); ++i) {
                const int32_t n = notes[i].key;
                played.push_back(n);
                // Integer division rounds towards zero, so ten octaves are added first and taken
                // off afterwards. For note 58, (58 - 60 + 120) / 12 - 10 = 9 - 10 = -1, and the
                // key is 70; without the shift the octave would come out as 0.
                const int32_t oct = (n - 60 + 120) / 12 - 10;  // floor((n - 60) / 12)
                const int32_t key = n - 12 * oct;
                EXPECT_TRUE(keys.count(key)) << "note " << n << " algo " << c.algo;
                EXPECT_GE(oct, c.lowOct);
                EXPECT_LE(oct, c.highOct);
                heard.insert(key);
                octaves.insert(oct);
                // OrgR: anchor, anchor (no previous key yet), then walk and anchor in turn.
                if (c.algo == kArpAlgoOrganRandom && (i == 0 || i % 2 == 1)) {
                    EXPECT_EQ(n, 60) << "the anchor, note " << i;
                }
            }
            EXPECT_EQ(heard, keys) << "algo " << c.algo;
            // OrgR is left out here, as only Rand is required to reach every octave of its range.
            // For -1 .. 1 that makes 1 - -1 + 1 = 3 octaves.
            if (c.algo == kArpAlgoRandom) {
                EXPECT_EQ(static_cast<int32_t>(octaves.size()), c.highOct - c.lowOct + 1);
            }
            if (first.empty()) {
                first = played;
            } else if (seed == 7u) {
                EXPECT_EQ(played, first) << "same seed, same arpeggio";
            } else {
                EXPECT_NE(played, first) << "another seed, another arpeggio";
            }
        }
    }
}

struct TransposeCase {
    const char* name;
    // 0 is off, 0.5 chromatic and 1 diatonic.
    float mode;  // the "ArpTranspose" value
    std::vector<int32_t> keys;
    // The shift runs from the lowest held key to the transposing key: 62 over 60 is two semitones
    // up. Diatonic mode counts scale steps, so 64 over 60 in C major is two steps and turns 60 64
    // 67 into 64 67 71. Chromatic results above 127 drop an octave: 127 + 4 = 131 becomes 119.
    std::vector<int32_t> transposerKeys;  // pressed in order
    std::vector<int32_t> released;        // then released on the second keyboard
    std::vector<int32_t> notes;           // Up order, no octaves
};

const TransposeCase kTranspositions[] = {
    {"diatonic up a third in C major", 1.0f, {60, 64, 67}, {64}, {}, {64, 67, 71, 64}},
    {"diatonic down a third", 1.0f, {60, 64, 67}, {57}, {}, {57, 60, 64, 57}},
    {"diatonic to the octave", 1.0f, {60, 64, 67}, {72}, {}, {72, 76, 79}},
    {"diatonic with a transposing key outside the scale: chromatic", 1.0f, {60, 64, 67}, {66}, {}, {66, 70, 73}},
    {"diatonic with every pitch class held: chromatic", 1.0f,
     {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71}, {62}, {}, {62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73}},
    {"diatonic with the lowest key outside the scale: chromatic", 1.0f, {61, 69, 72}, {62}, {}, {62, 70, 73}},
    {"chromatic up two", 0.5f, {60, 64, 67}, {62}, {}, {62, 66, 69}},
    {"chromatic down an octave and one", 0.5f, {60, 64, 67}, {47}, {}, {47, 51, 54}},
    {"chromatic folded below 128", 0.5f, {120, 124, 127}, {124}, {}, {124, 116, 119}},
    {"the lowest transposing key when the last one is gone", 0.5f, {60, 64, 67}, {62, 67}, {67}, {62, 66, 69}},
    {"off", 0.0f, {60, 64, 67}, {62}, {}, {60, 64, 67}},
};

TEST(ArpTransposition, Transpositions) {
    for (const TransposeCase& c : kTranspositions) {
        ArpRig rig;
        setUp(rig, kArpAlgoUp, 0);
        rig.set(kArpParamTranspose, c.mode);
        for (int32_t k : c.keys) rig.press(k);
        // All keys of both keyboards go down, and the releases follow, before the rig runs, so the
        // first note already uses the final transposing key.
        for (int32_t k : c.transposerKeys) rig.transposer->keyOn(rig.now(), k, 1.0f);
        for (int32_t k : c.released) rig.transposer->keyOff(rig.now(), k);
        EXPECT_EQ(rig.keysOf(c.notes.size()), c.notes) << c.name;
    }
}

// With transposition on, the transposing keyboard gates the arpeggio: no transposing key, no notes.
TEST(ArpTransposition, TheSecondKeyboardGatesTheArpeggio) {
    ArpRig rig;
    setUp(rig, kArpAlgoUp, 0);
    rig.set(kArpParamTranspose, 0.5f);
    rig.pressAll({60, 64, 67});
    EXPECT_TRUE(rig.run(200).empty());
    // Key 60 equals the lowest held key, so the shift is 0 and the key does nothing but open the
    // gate.
    rig.transposer->keyOn(rig.now(), 60, 1.0f);
    const std::vector<arptest::Note> notes = rig.run(1);
    ASSERT_EQ(notes.size(), 1u);
    // The rig has moved on by one chunk by now, so the chunk that brought the note began at now()
    // - kChunk.
    EXPECT_EQ(notes[0].on, rig.onRaster(static_cast<double>(rig.now() - arptest::kChunk))) << "at once";
}

TEST(Diatonic, TablesOfTheCircleOfFifths) {
    // Entry i is 7 * i modulo 12. As 7 * 7 = 49 leaves 1, the map is its own inverse and leads
    // from pitch class to circle position and back.
    const int32_t cy5[12] = {0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5};
    // Row s holds the seven pitch classes at circle positions s .. s + 6, sorted upwards. Row 11
    // covers 5 0 7 2 9 4 11, which is C major.
    const int32_t step2note[12][7] = {
        {0, 2, 4, 6, 7, 9, 11}, {1, 2, 4, 6, 7, 9, 11}, {1, 2, 4, 6, 8, 9, 11}, {1, 3, 4, 6, 8, 9, 11},
        {1, 3, 4, 6, 8, 10, 11}, {1, 3, 5, 6, 8, 10, 11}, {0, 1, 3, 5, 6, 8, 10}, {0, 1, 3, 5, 7, 8, 10},
        {0, 2, 3, 5, 7, 8, 10}, {0, 2, 3, 5, 7, 9, 10}, {0, 2, 4, 5, 7, 9, 10}, {0, 2, 4, 5, 7, 9, 11},
    };
    // An entry is the last step of the scale at or below the pitch class, also for pitch classes
    // outside the scale. It is -1 where the scale begins above it, as for 0 in row 1, which starts
    // at 1.
    const int32_t note2step[12][12] = {
        {0, 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6},  {-1, 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6},
        {-1, 0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6}, {-1, 0, 0, 1, 2, 2, 3, 3, 4, 5, 5, 6},
        {-1, 0, 0, 1, 2, 2, 3, 3, 4, 4, 5, 6}, {-1, 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 6},
        {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6},  {0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6},
        {0, 0, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6},  {0, 0, 1, 2, 2, 3, 3, 4, 4, 5, 6, 6},
        {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 6, 6},  {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6},
    };
    for (int32_t s = 0; s < 12; ++s) {
        EXPECT_EQ(Diatonic::cy5Map[s], cy5[s]);
        for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(Diatonic::step2note[s][i], step2note[s][i]) << s << "/" << i;
        for (int32_t p = 0; p < 12; ++p) {
            EXPECT_EQ(Diatonic::note2step[s][p], note2step[s][p]) << s << "/" << p;
            // note2step gives a step for outsiders too, so membership is worked out from the
            // scale's own notes and not from that table.
            const bool member = std::count(step2note[s], step2note[s] + 7, p) == 1;
            EXPECT_EQ(Diatonic::inScale(s, p), member) << s << "/" << p;
        }
    }
    // C E G lie on positions 0 .. 4 of the circle: a narrow arc, so the scale starts a fifth
    // lower, C major; a wide arc starts its scale at its own lower end.
    EXPECT_EQ(Diatonic::scaleRow(0, 4), 11);
    // The start moves a fifth down, from 10 to 9, just as 0 wraps round to 11 in the case above.
    EXPECT_EQ(Diatonic::scaleRow(10, 3), 9);
    EXPECT_EQ(Diatonic::scaleRow(0, 7), 0);
}

}  // namespace
