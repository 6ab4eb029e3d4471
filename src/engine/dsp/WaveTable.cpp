// Wave stores: reading the wave files once, and switching waves by copying from memory.
#include "engine/dsp/WaveTable.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "engine/core/OrvoAssert.h"
#include "engine/dsp/WaveFile.h"

namespace orvo {

// A wave file holds every sub-table: the most any store reads.
static_assert(OVWaveFileFloats == [] {
    int32_t sum = 0;
    for (int32_t length : OVSubTabLength) sum += length;
    return sum;
}());

namespace {

using WaveData = std::vector<float>;

// Reads the first totalLength floats of a wave file. A file that is missing, short or not
// finite is said on the error stream and gives a silent wave, so that playing goes on; the
// application checks its resources at start-up and refuses to start without them.
std::shared_ptr<const WaveData> readWaveFile(const std::string& path, int32_t totalLength) {
    auto data = std::make_shared<WaveData>(static_cast<size_t>(totalLength));
    switch (readWaveFloats(path, data->data(), totalLength)) {
        case WaveFileFault::None: break;
        case WaveFileFault::NotFinite:
            std::fprintf(stderr, "WaveTable: \"%s\" holds values that are not finite\n", path.c_str());
            break;
        case WaveFileFault::Missing:
        case WaveFileFault::Unreadable:
        case WaveFileFault::Short:
            std::fprintf(stderr, "WaveTable: cannot read %d floats from \"%s\"\n", totalLength, path.c_str());
            break;
    }
    return data;
}

// The waves read so far, by file and length, kept while some store holds them: the stores of
// an instrument (and of a test) then share one copy of each file in memory.
std::shared_ptr<const WaveData> sharedWave(const std::string& path, int32_t count) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, int32_t>, std::weak_ptr<const WaveData>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = cache.begin(); it != cache.end();) it = it->second.expired() ? cache.erase(it) : std::next(it);
    auto& slot = cache[{path, count}];
    std::shared_ptr<const WaveData> data = slot.lock();
    if (!data) {
        data = readWaveFile(path, count);
        slot = data;
    }
    return data;
}

}  // namespace

WaveTable::WaveTable(int32_t waveCount, int32_t subTableCount, const int32_t* subTableLengths,
                     WaveTablePathFunction pathFunction)
    : subTableCount(subTableCount), waveCount(waveCount) {
    ORVO_ASSERT(waveCount > 0 && subTableCount > 0 && subTableLengths != nullptr && pathFunction != nullptr);
    offsets = std::make_unique<int32_t[]>(static_cast<size_t>(subTableCount));
    lengths = std::make_unique<int32_t[]>(static_cast<size_t>(subTableCount));
    int64_t total = 0;
    for (int32_t i = 0; i < subTableCount; ++i) {
        ORVO_ASSERT(subTableLengths[i] > 0);
        offsets[i] = static_cast<int32_t>(total);
        lengths[i] = subTableLengths[i];
        total += subTableLengths[i];
        ORVO_ASSERT(total <= 0x7fffffff);
    }
    totalLength = static_cast<int32_t>(total);
    buffer = std::make_unique<float[]>(static_cast<size_t>(totalLength));
    waves.reserve(static_cast<size_t>(waveCount));
    for (int32_t w = 0; w < waveCount; ++w) {
        const char* path = pathFunction(w);
        ORVO_ASSERT(path != nullptr);
        waves.push_back(sharedWave(path, totalLength));
    }
}

WaveTable::~WaveTable() = default;

void WaveTable::selectWave(int32_t idx) {
    ORVO_ASSERT(idx >= 0 && idx < waveCount);
    if (idx == waveIdx) return;
    waveIdx = idx;
    std::memcpy(buffer.get(), waves[static_cast<size_t>(idx)]->data(), static_cast<size_t>(totalLength) * sizeof(float));
}

void WaveTable::checkSubIdx(int32_t subIdx) const { ORVO_ASSERT(subIdx >= 0 && subIdx < subTableCount); }

const float* WaveTable::getTable(int32_t subIdx) const {
    checkSubIdx(subIdx);
    ORVO_ASSERT(waveIdx >= 0 && waveIdx < waveCount);
    return buffer.get() + offsets[subIdx];
}

int32_t WaveTable::getTableLen(int32_t subIdx) const {
    checkSubIdx(subIdx);
    return lengths[subIdx];
}

int32_t WaveTable::getOffset(int32_t subIdx) const {
    checkSubIdx(subIdx);
    return offsets[subIdx];
}

}  // namespace orvo
