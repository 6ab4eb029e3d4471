// The held-key bit map: key on/off, key queries, blob reading and writing, tonal analysis.
#include "engine/perf/KeyMap.h"

#include "engine/core/OrvoAssert.h"

namespace orvo {

namespace {

// Stores held keys as bits in 32-bit words and answers ordered queries by scanning whole words, so
// a search steps per word rather than per key. Single key changes go through keyOn and keyOff,
// which keep keyCount equal to the number of set bits; the searches rely on that count to return
// -1 at once for an empty map. The tonal getters share one cached result: a key change only marks
// it dirty, and the next getter runs calcTonal over the current words. The getters therefore
// modify the object and cannot be const.
constexpr int32_t kPitchClasses = 12;

// Circle-of-fifths position i stands for pitch class 7i mod 12; entry i is its one-bit mask.
constexpr uint16_t kFifthMask[kPitchClasses] = {
#define ORVO_FIFTH(i) static_cast<uint16_t>(1u << ((7 * (i)) % kPitchClasses))
    ORVO_FIFTH(0), ORVO_FIFTH(1), ORVO_FIFTH(2), ORVO_FIFTH(3), ORVO_FIFTH(4),  ORVO_FIFTH(5),
    ORVO_FIFTH(6), ORVO_FIFTH(7), ORVO_FIFTH(8), ORVO_FIFTH(9), ORVO_FIFTH(10), ORVO_FIFTH(11),
#undef ORVO_FIFTH
};

// The builtin is undefined for 0, so callers pass a nonzero word. Binary 10100 gives 2.
int32_t lowestBit(uint32_t w) { return __builtin_ctz(w); }
// Also undefined for 0. Binary 10100 has 27 leading zeros, so the result is 31 - 27 = 4.
int32_t highestBit(uint32_t w) { return KeyMap::kBitsPerWord - 1 - __builtin_clz(w); }

}  // namespace

KeyMap::KeyMap(int32_t keys) {
    ORVO_ASSERT(keys >= 0);
    // Rounds up: 88 keys need (88 + 31) / 32 = 3 words.
    wordCount = (keys + kBitsPerWord - 1) / kBitsPerWord;
    numKeys = keys;
    // make_unique zeroes the array, so no key starts held.
    map = std::make_unique<uint32_t[]>(static_cast<size_t>(wordCount > 0 ? wordCount : 1));
    // The member defaults already equal the analysis of an empty map: no pitch classes, no
    // results, gap 0.
    tonalDirty = false;
}

KeyMap::KeyMap(const uint8_t* bytes, int32_t byteCount) {
    // Bytes after the last whole word are ignored: 18 bytes give 4 words and 128 keys.
    wordCount = bytes && byteCount > 0 ? byteCount / kBlobBytesPerWord : 0;
    numKeys = wordCount * kBitsPerWord;
    map = std::make_unique<uint32_t[]>(static_cast<size_t>(wordCount > 0 ? wordCount : 1));
    for (int32_t i = 0; i < wordCount; ++i) {
        const uint8_t* b = bytes + kBlobBytesPerWord * i;
        // Each byte is widened to unsigned before its shift, so a top byte of 128 or more cannot
        // shift into a sign bit. Bytes 1, 0, 0, 128 hold keys 0 and 31.
        const uint32_t w = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
        map[i] = w;
        keyCount += __builtin_popcount(w);
    }
    tonalDirty = true;
}

void KeyMap::checkKey(int32_t k) const { ORVO_ASSERT(k >= 0 && k < numKeys); }

void KeyMap::keyOn(int32_t k) {
    checkKey(k);
    // Both flags go up even when the key is already held; only the count depends on the bit really
    // changing.
    changed = true;
    tonalDirty = true;
    const uint32_t bit = 1u << (k % kBitsPerWord);
    uint32_t& w = map[k / kBitsPerWord];
    if (!(w & bit)) {
        w |= bit;
        ++keyCount;
    }
}

void KeyMap::keyOff(int32_t k) {
    checkKey(k);
    changed = true;
    tonalDirty = true;
    const uint32_t bit = 1u << (k % kBitsPerWord);
    uint32_t& w = map[k / kBitsPerWord];
    // Without this test, releasing a key that is not held would make keyCount drift from the set
    // bits.
    if (w & bit) {
        w &= ~bit;
        --keyCount;
    }
}

int32_t KeyMap::lowestKey() const {
    if (keyCount == 0) return -1;
    int32_t i = 0;
    while (i < wordCount && map[i] == 0) ++i;
    // A nonzero keyCount promises a nonzero word; lowestBit must not be handed 0.
    ORVO_ASSERT(i < wordCount && map[i] != 0);
    return i * kBitsPerWord + lowestBit(map[i]);
}

int32_t KeyMap::highestKey() const {
    if (keyCount == 0) return -1;
    int32_t i = wordCount - 1;
    while (i >= 0 && map[i] == 0) --i;
    ORVO_ASSERT(i >= 0 && map[i] != 0);
    return i * kBitsPerWord + highestBit(map[i]);
}

int32_t KeyMap::nextLowerKey(int32_t k) const {
    if (keyCount == 0 || k <= 0) return -1;
    // A k past the end searches the whole map, so it finds the highest held key.
    if (k > numKeys) k = numKeys;
    // Keys 0 .. k - 1: the word of k - 1 masked to its bits up to k - 1, then the words below.
    const int32_t top = k - 1;
    int32_t i = top / kBitsPerWord;
    const int32_t bit = top % kBitsPerWord;
    // For k = 5, bit is 4 and the mask is 31, which keeps bits 0 to 4. Bit 31 needs its own case
    // because shifting a 32-bit value by 32 is undefined.
    uint32_t w = map[i] & (bit == kBitsPerWord - 1 ? ~0u : ((1u << (bit + 1)) - 1u));
    while (w == 0) {
        if (--i < 0) return -1;
        w = map[i];
    }
    return i * kBitsPerWord + highestBit(w);
}

int32_t KeyMap::nextHigherKey(int32_t k) const {
    if (keyCount == 0 || k >= numKeys - 1) return -1;
    if (k < -1) k = -1;
    // Keys k + 1 .. numKeys - 1: the word of k + 1 masked to its bits from k + 1, then the words above.
    const int32_t bottom = k + 1;
    int32_t i = bottom / kBitsPerWord;
    // For k = 36, bottom is 37: word 1, with bits 0 to 4 cleared.
    uint32_t w = map[i] & (~0u << (bottom % kBitsPerWord));
    while (w == 0) {
        if (++i >= wordCount) return -1;
        w = map[i];
    }
    return i * kBitsPerWord + lowestBit(w);
}

uint32_t KeyMap::getWord(int32_t i) const {
    ORVO_ASSERT(i >= 0 && i < wordCount);
    return map[i];
}

void KeyMap::copyBytes(uint8_t* out, int32_t len) const {
    for (int32_t b = 0; b < len; ++b) {
        const int32_t i = b / kBlobBytesPerWord;
        // Shifting the value makes the byte order independent of the machine: byte 6 is bits 16 to
        // 23 of word 1.
        out[b] = i < wordCount ? static_cast<uint8_t>(map[i] >> (8 * (b % kBlobBytesPerWord))) : 0;
    }
}

int32_t KeyMap::getLow5(int32_t i) {
    ORVO_ASSERT(i >= 0 && i < kMaxTonalResults);
    if (tonalDirty) calcTonal();
    return low5[i];
}

int32_t KeyMap::getHigh5(int32_t i) {
    ORVO_ASSERT(i >= 0 && i < kMaxTonalResults);
    if (tonalDirty) calcTonal();
    return high5[i];
}

int32_t KeyMap::getTonalResultCount() {
    if (tonalDirty) calcTonal();
    return resultCount;
}

int32_t KeyMap::getLongestGap() {
    if (tonalDirty) calcTonal();
    return longestGap;
}

uint16_t KeyMap::getPitchClasses() {
    if (tonalDirty) calcTonal();
    return pitchClasses;
}

void KeyMap::calcTonal() {
    // Pitch classes of the held keys: key k counts for pitch class k mod 12.
    uint16_t classes = 0;
    for (int32_t i = 0; i < wordCount; ++i) {
        // w &= w - 1 clears the lowest set bit, so the loop runs once per held key.
        for (uint32_t w = map[i]; w != 0; w &= w - 1) {
            const int32_t k = i * kBitsPerWord + lowestBit(w);
            classes = static_cast<uint16_t>(classes | (1u << (k % kPitchClasses)));
        }
    }
    pitchClasses = classes;
    const auto held = [classes](int32_t position) { return (classes & kFifthMask[position]) != 0; };

    // Two turns of the circle, so that a gap that wraps past position 11 is measured whole;
    // gaps only start during the first turn.
    tonalDirty = false;
    int32_t count = -1;
    int32_t longest = 0;
    int32_t gap = 0;
    int32_t gapStart = 0;
    for (int32_t j = 0; j < 2 * kPitchClasses; ++j) {
        const int32_t p = j % kPitchClasses;
        // A gap opens only where the position before it is held. A run already under way at
        // position 0 is passed over here and measured when the second turn reaches its end.
        if (gap < 1) {
            if (j >= kPitchClasses) break;
            if (held(p)) continue;
            const int32_t prev = (p + kPitchClasses - 1) % kPitchClasses;
            if (held(prev)) {
                gap = 1;
                gapStart = prev;
            }
        } else if (held(p)) {
            // Held classes 0, 4 and 7 sit at positions 0, 1 and 4. The gap over 2 and 3 is stored
            // first with length 2; the gap over 5 to 11 ends at j = 12 with length 7 and replaces
            // it, leaving lower 0 and upper 4.
            if (gap > longest) {
                longest = gap;
                count = 0;
                low5[0] = p;
                high5[0] = gapStart;
            } else if (gap == longest) {
                ++count;
                ORVO_ASSERT(count < kMaxTonalResults);
                low5[count] = p;
                high5[count] = gapStart;
            }
            gap = 0;
        } else {
            ++gap;
        }
    }
    // With no class held, or all twelve, no gap ever opens, so count stays -1 and there are 0
    // results.
    resultCount = count + 1;
    longestGap = longest;
}

}  // namespace orvo
