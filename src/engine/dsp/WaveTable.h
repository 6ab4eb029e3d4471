// Wave stores: one of the twenty band-limited waves at a time, cut into sub-tables of falling length.
//
// How it works: a wave file "wave_%d.bin" holds the ten sub-tables of one wave one after the
// other, longest first, as raw little-endian floats (OVSubTabLength, 65,472 floats in all);
// sub-table i holds the wave band-limited to OVPartTab[i] partials. A store uses the first
// subTableCount sub-tables (10 for the oscillators, 1 for the LFOs and the master section).
// At construction it reads its part of every wave file into memory once (stores over the same
// files share these copies); selectWave then copies the chosen wave into the store's own
// buffer. The buffer never moves, so the pointers that getTable hands out stay valid for the
// life of the store and every user of the store sees a wave switch at once. selectWave reads
// no file, allocates nothing and takes no lock, so it is safe on the render thread.
//
// A wave file that is missing, short or holds values that are not finite gives a silent wave
// (said once on the error stream): playing goes on. A wave or sub-table index out of range and
// a table request before any wave was selected are broken invariants of the caller: they stop
// the program with an assertion.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orvo {

// The sub-tables of the wave files, shared by the files, the stores and the oscillators.
constexpr int32_t OVSubTableCount = 10;
// Length of sub-table i in floats; every length is a power of two.
inline constexpr int32_t OVSubTabLength[OVSubTableCount] = {32768, 16384, 8192, 4096, 2048,
                                                            1024,  512,   256,  128,  64};
// Partials that sub-table i holds (the oscillators derive their frequency limits from it).
inline constexpr int32_t OVPartTab[OVSubTableCount] = {674, 337, 168, 84, 42, 21, 10, 5, 2, 1};
// Floats in one wave file: the sum of OVSubTabLength, the most a store reads of a file.
constexpr int32_t OVWaveFileFloats = 65472;
// Waves in the full set of wave files (wave_0.bin .. wave_19.bin).
constexpr int32_t OVWaveCount = 20;

// Wave number -> path of its wave file (a terminated text that outlives the store's construction).
using WaveTablePathFunction = const char* (*)(int32_t waveIdx);

class WaveTable {
public:
    // Uses the first subTableCount of the given lengths; reads the first sum-of-lengths floats
    // of each of the waveCount files named by pathFunction. No wave is selected yet.
    WaveTable(int32_t waveCount, int32_t subTableCount, const int32_t* subTableLengths,
              WaveTablePathFunction pathFunction);
    ~WaveTable();
    WaveTable(const WaveTable&) = delete;
    WaveTable& operator=(const WaveTable&) = delete;

    // Makes wave idx (0 .. waveCount - 1) the current wave; selecting the current wave again
    // does nothing. Real-time safe: a copy from memory.
    void selectWave(int32_t idx);

    // The first float of sub-table subIdx of the current wave; a wave must have been selected.
    // The pointer stays valid (and its contents follow selectWave) for the life of the store.
    const float* getTable(int32_t subIdx) const;
    // The length of sub-table subIdx in floats.
    int32_t getTableLen(int32_t subIdx) const;

    int32_t getSubTableCount() const { return subTableCount; }
    int32_t getTotalLength() const { return totalLength; }
    int32_t getWaveCount() const { return waveCount; }
    // The current wave, -1 before the first selectWave.
    int32_t getWaveIdx() const { return waveIdx; }
    // Start of sub-table subIdx in the buffer, in floats.
    int32_t getOffset(int32_t subIdx) const;

private:
    void checkSubIdx(int32_t subIdx) const;

    int32_t subTableCount = 0;
    std::unique_ptr<int32_t[]> offsets;
    std::unique_ptr<int32_t[]> lengths;
    int32_t totalLength = 0;
    std::unique_ptr<float[]> buffer;
    int32_t waveCount = 0;
    int32_t waveIdx = -1;
    // The waves as read from their files (totalLength floats each), possibly shared with other
    // stores over the same files; never written after construction.
    std::vector<std::shared_ptr<const std::vector<float>>> waves;
};

}  // namespace orvo
