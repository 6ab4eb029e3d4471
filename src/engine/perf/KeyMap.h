// The set of held keys as a bit map, with lowest/highest/next-key queries and the tonal analysis.
//
// How it works: key k is bit k % 32 of 32-bit word k / 32. keyOn and keyOff keep the count of
// held keys and raise two flags: changed (the arpeggiator copies the words into the data blob of
// its on switch when it finds it set, and clears it) and tonal dirty (the next query of the tonal
// analysis recomputes it). The tonal analysis walks the circle of fifths over the held pitch
// classes and names, for each of the longest runs of missing fifths, the held position just
// after the run (lower) and the one just before it (upper): the held pitch classes lie on the
// arc from lower to upper. A map read from a stored blob is four (or blob length / 4)
// little-endian 32-bit words, whatever the machine's word size.
//
// The words are allocated at construction; nothing else allocates. Used under the engine lock.
#pragma once

#include <cstdint>
#include <memory>

namespace orvo {

class KeyMap {
public:
    static constexpr int32_t kBitsPerWord = 32;
    static constexpr int32_t kMaxTonalResults = 6;  // at most 6 equal longest gaps on a circle of 12
    static constexpr int32_t kBlobBytesPerWord = 4;

    // A map of keys keys (ceil(keys / 32) words), none held.
    explicit KeyMap(int32_t keys);
    // A map read from a stored held-key blob: byteCount / 4 little-endian 32-bit words (a null
    // blob or one shorter than a word gives an empty map). Keys whose bit lies beyond the blob
    // are not held. The count of held keys is that of the set bits, so every query answers.
    KeyMap(const uint8_t* bytes, int32_t byteCount);

    KeyMap(const KeyMap&) = delete;
    KeyMap& operator=(const KeyMap&) = delete;
    KeyMap(KeyMap&&) = default;
    KeyMap& operator=(KeyMap&&) = default;

    // Sets changed and tonal dirty; holds k when it is not yet held. k must lie in the map.
    void keyOn(int32_t k);
    // Sets changed and tonal dirty; releases k when it is held. k must lie in the map.
    void keyOff(int32_t k);

    // False for a key outside the map.
    bool isKeyOn(int32_t k) const {
        if (k < 0 || k >= numKeys) return false;
        return (map[k / kBitsPerWord] >> (k % kBitsPerWord)) & 1u;
    }
    int32_t keysOn() const { return keyCount; }

    // The lowest / highest held key, or -1 when none is held.
    int32_t lowestKey() const;
    int32_t highestKey() const;
    // The highest held key below k / the lowest held key above k, or -1.
    int32_t nextLowerKey(int32_t k) const;
    int32_t nextHigherKey(int32_t k) const;

    // Result pair i (0 .. kMaxTonalResults - 1) of the tonal analysis, recomputed first when the
    // held keys changed: circle-of-fifths positions 0..11 (C, G, D, A, E, B, F#, C#, G#, D#, A#, F).
    // Only the first getTonalResultCount() pairs are valid.
    int32_t getLow5(int32_t i);
    int32_t getHigh5(int32_t i);
    int32_t getTonalResultCount();
    int32_t getLongestGap();
    // Bit p set when a held key k has k mod 12 = p.
    uint16_t getPitchClasses();

    bool isChanged() const { return changed; }
    void clearChanged() { changed = false; }

    int32_t getNumKeys() const { return numKeys; }
    int32_t getWordCount() const { return wordCount; }
    uint32_t getWord(int32_t i) const;
    // Writes the words as little-endian bytes into out (len bytes): as many whole words as fit,
    // the rest of out zero. The arpeggiator stores its 16-byte blob this way.
    void copyBytes(uint8_t* out, int32_t len) const;

private:
    void checkKey(int32_t k) const;
    void calcTonal();

    std::unique_ptr<uint32_t[]> map;
    int32_t wordCount = 0;
    int32_t numKeys = 0;
    int32_t keyCount = 0;
    bool changed = false;
    uint16_t pitchClasses = 0;
    bool tonalDirty = true;
    int32_t low5[kMaxTonalResults] = {};
    int32_t high5[kMaxTonalResults] = {};
    int32_t resultCount = 0;
    int32_t longestGap = 0;
};

}  // namespace orvo
