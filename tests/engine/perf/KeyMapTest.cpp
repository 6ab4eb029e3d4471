// The held-key map: holding and releasing, key queries across words, stored blobs, tonal analysis.
#include "engine/perf/KeyMap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

using namespace orvo;

using ::testing::ElementsAreArray;

namespace {

KeyMap mapOf(std::initializer_list<int32_t> keys, int32_t size = 128) {
    KeyMap m(size);
    for (int32_t k : keys) m.keyOn(k);
    return m;
}

std::vector<int32_t> heldKeys(const KeyMap& m) {
    std::vector<int32_t> keys;
    for (int32_t k = 0; k < m.getNumKeys(); ++k)
        if (m.isKeyOn(k)) keys.push_back(k);
    return keys;
}

// The bytes of a 128-key map holding keys, words little-endian.
std::vector<uint8_t> blobOf(std::initializer_list<int32_t> keys, size_t len = 16) {
    std::vector<uint8_t> b(len, 0);
    for (int32_t k : keys) b[static_cast<size_t>(k / 8)] |= static_cast<uint8_t>(1u << (k % 8));
    return b;
}

}  // namespace

TEST(KeyMapTest, HoldingAndReleasingCountsEachKeyOnceAndRaisesTheFlags) {
    KeyMap m(128);
    EXPECT_EQ(m.getWordCount(), 4);
    EXPECT_EQ(m.keysOn(), 0);
    EXPECT_FALSE(m.isChanged());

    m.keyOn(60);
    m.keyOn(60);  // a second press of a held key counts once
    m.keyOn(127);
    EXPECT_EQ(m.keysOn(), 2);
    EXPECT_TRUE(m.isChanged());
    EXPECT_TRUE(m.isKeyOn(60));
    EXPECT_TRUE(m.isKeyOn(127));
    EXPECT_FALSE(m.isKeyOn(61));

    m.clearChanged();
    m.keyOff(61);  // not held: the count stays, the flag rises
    EXPECT_EQ(m.keysOn(), 2);
    EXPECT_TRUE(m.isChanged());
    m.keyOff(60);
    m.keyOff(60);
    EXPECT_EQ(m.keysOn(), 1);
    EXPECT_FALSE(m.isKeyOn(60));

    // Keys outside the map are simply not held.
    EXPECT_FALSE(m.isKeyOn(-1));
    EXPECT_FALSE(m.isKeyOn(128));
    EXPECT_EQ(KeyMap(100).getWordCount(), 4);
    EXPECT_EQ(KeyMap(33).getWordCount(), 2);
}

TEST(KeyMapTest, QueriesFindKeysAcrossWordBoundaries) {
    struct Case {
        std::vector<int32_t> held;
        int32_t lowest, highest;
        int32_t from, lower, higher;  // nextLowerKey(from), nextHigherKey(from)
    };
    const Case cases[] = {
        {{}, -1, -1, 60, -1, -1},
        {{10, 20, 30}, 10, 30, 20, 10, 30},
        {{10, 20, 30}, 10, 30, 10, -1, 20},
        {{10, 20, 30}, 10, 30, 30, 20, -1},
        {{10, 20, 30}, 10, 30, -1, -1, 10},
        {{10, 20, 30}, 10, 30, 200, 30, -1},
        {{0, 31, 32, 63, 64, 127}, 0, 127, 32, 31, 63},
        {{0, 31, 32, 63, 64, 127}, 0, 127, 64, 63, 127},
        {{0, 127}, 0, 127, 64, 0, 127},
        {{0, 127}, 0, 127, 0, -1, 127},
        {{0, 127}, 0, 127, 127, 0, -1},
        {{95}, 95, 95, 96, 95, -1},
        {{95}, 95, 95, 94, -1, 95},
    };
    for (const Case& c : cases) {
        KeyMap m(128);
        for (int32_t k : c.held) m.keyOn(k);
        SCOPED_TRACE(testing::PrintToString(c.held) + " from " + std::to_string(c.from));
        EXPECT_EQ(m.lowestKey(), c.lowest);
        EXPECT_EQ(m.highestKey(), c.highest);
        EXPECT_EQ(m.nextLowerKey(c.from), c.lower);
        EXPECT_EQ(m.nextHigherKey(c.from), c.higher);
    }
}

TEST(KeyMapTest, StoredBlobIsFourLittleEndianWords) {
    // Keys 0, 36 and 127: bit 0 of byte 0, bit 4 of byte 4, bit 7 of byte 15. Read as two 64-bit
    // words, or beyond its 16 bytes, the blob would give other keys or read past its end.
    const std::vector<uint8_t> blob = blobOf({0, 36, 127});
    const KeyMap m(blob.data(), static_cast<int32_t>(blob.size()));
    EXPECT_EQ(m.getWordCount(), 4);
    EXPECT_EQ(m.getNumKeys(), 128);
    EXPECT_THAT(heldKeys(m), ElementsAreArray({0, 36, 127}));
    EXPECT_EQ(m.getWord(1), 1u << 4);
    EXPECT_EQ(m.getWord(3), 1u << 31);
    EXPECT_FALSE(m.isKeyOn(128));
    EXPECT_FALSE(m.isKeyOn(200));
    // The count is that of the set bits, so the key queries answer too.
    EXPECT_EQ(m.keysOn(), 3);
    EXPECT_EQ(m.lowestKey(), 0);
    EXPECT_EQ(m.highestKey(), 127);
    EXPECT_EQ(m.nextHigherKey(0), 36);
    EXPECT_FALSE(m.isChanged());
}

TEST(KeyMapTest, BlobsOfOtherLengthsGiveTheirWholeWords) {
    struct Case {
        size_t len;
        int32_t words;
        std::vector<int32_t> held;  // of keys 0, 40, 70, 127 set in the bytes that exist
    };
    const Case cases[] = {
        {16, 4, {0, 40, 70, 127}},
        {8, 2, {0, 40}},   // keys 64..127 lie beyond the blob
        {18, 4, {0, 40, 70, 127}},  // two bytes beyond the last whole word are ignored
        {3, 0, {}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> full = blobOf({0, 40, 70, 127}, 18);
        std::vector<uint8_t> blob(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.len));
        const KeyMap m(blob.empty() ? nullptr : blob.data(), static_cast<int32_t>(c.len));
        SCOPED_TRACE(c.len);
        EXPECT_EQ(m.getWordCount(), c.words);
        EXPECT_EQ(heldKeys(m), c.held);
        EXPECT_EQ(m.keysOn(), static_cast<int32_t>(c.held.size()));
    }
    const KeyMap none(nullptr, 16);
    EXPECT_EQ(none.getWordCount(), 0);
    EXPECT_EQ(none.lowestKey(), -1);
}

TEST(KeyMapTest, CopiedBytesReadBackAsTheSameKeys) {
    const KeyMap m = mapOf({1, 33, 64, 100, 127});
    uint8_t bytes[16];
    m.copyBytes(bytes, 16);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), blobOf({1, 33, 64, 100, 127}));
    const KeyMap back(bytes, 16);
    EXPECT_EQ(heldKeys(back), heldKeys(m));

    // A longer target gets zeros after the words; a shorter one only what fits.
    uint8_t longer[20];
    std::memset(longer, 0xff, sizeof longer);
    m.copyBytes(longer, 20);
    EXPECT_EQ(std::vector<uint8_t>(longer + 16, longer + 20), std::vector<uint8_t>(4, 0));
    uint8_t shorter[6] = {};
    m.copyBytes(shorter, 6);
    EXPECT_EQ(std::vector<uint8_t>(shorter, shorter + 6), std::vector<uint8_t>(bytes, bytes + 6));
}

// Circle-of-fifths positions: C 0, G 1, D 2, A 3, E 4, B 5, F# 6, C# 7, G# 8, D# 9, A# 10, F 11.
TEST(KeyMapTest, TonalAnalysisNamesTheArcOfTheHeldPitchClasses) {
    struct Pair {
        int32_t lower, upper;
        bool operator==(const Pair&) const = default;
    };
    struct Case {
        const char* name;
        std::vector<int32_t> keys;
        std::vector<Pair> pairs;
        int32_t longestGap;
    };
    const Case cases[] = {
        {"C E G", {60, 64, 67}, {{0, 4}}, 7},
        {"D alone", {62}, {{2, 2}}, 11},
        {"C major over two octaves", {48, 50, 52, 53, 55, 57, 59, 72}, {{11, 5}}, 5},
        {"octaves are one pitch class", {36, 48, 60, 84}, {{0, 0}}, 11},
        {"C and F#: two equal gaps", {60, 66}, {{6, 0}, {0, 6}}, 5},
        {"whole-tone scale: six gaps of one",
         {60, 62, 64, 66, 68, 70},
         {{2, 0}, {4, 2}, {6, 4}, {8, 6}, {10, 8}, {0, 10}},
         1},
        {"F and C: the arc from F to C", {65, 72}, {{11, 0}}, 10},
        {"no key", {}, {}, 0},
        {"all twelve", {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyMap m(128);
        for (int32_t k : c.keys) m.keyOn(k);
        ASSERT_EQ(m.getTonalResultCount(), static_cast<int32_t>(c.pairs.size()));
        std::vector<Pair> pairs;
        for (int32_t i = 0; i < m.getTonalResultCount(); ++i) pairs.push_back({m.getLow5(i), m.getHigh5(i)});
        EXPECT_EQ(pairs, c.pairs);
        EXPECT_EQ(m.getLongestGap(), c.longestGap);
    }
}

TEST(KeyMapTest, TonalAnalysisFollowsEveryChange) {
    KeyMap m = mapOf({60, 64, 67});
    EXPECT_EQ(m.getPitchClasses(), (1u << 0) | (1u << 4) | (1u << 7));
    EXPECT_EQ(m.getLow5(0), 0);
    m.keyOff(60);  // E G: positions 1 and 4, the arc from E round to G
    EXPECT_EQ(m.getPitchClasses(), (1u << 4) | (1u << 7));
    EXPECT_EQ(m.getTonalResultCount(), 1);
    EXPECT_EQ(m.getLow5(0), 1);
    EXPECT_EQ(m.getHigh5(0), 4);
    m.keyOn(62);  // D fills the arc from G to E: D lies between them
    EXPECT_EQ(m.getLow5(0), 1);
    EXPECT_EQ(m.getHigh5(0), 4);
    EXPECT_EQ(m.getLongestGap(), 8);

    // A map read from a blob analyses its keys on first use.
    const std::vector<uint8_t> blob = blobOf({62});
    KeyMap stored(blob.data(), 16);
    EXPECT_EQ(stored.getTonalResultCount(), 1);
    EXPECT_EQ(stored.getLow5(0), 2);
}

TEST(KeyMapDeathTest, KeysOutsideTheMapAndResultsBeyondTheTableAreBrokenInvariants) {
    KeyMap m(128);
    EXPECT_DEATH(m.keyOn(128), "k >= 0 && k < numKeys");
    EXPECT_DEATH(m.keyOff(-1), "k >= 0 && k < numKeys");
    EXPECT_DEATH(m.getLow5(6), "i >= 0 && i < kMaxTonalResults");
    EXPECT_DEATH(m.getHigh5(-1), "i >= 0 && i < kMaxTonalResults");
}
