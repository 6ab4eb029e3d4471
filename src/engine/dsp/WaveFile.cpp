// Wave files: names, and reading the floats of one file checked for length and finiteness.
#include "engine/dsp/WaveFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "engine/core/SaturatingIndex.h"
#include "engine/dsp/WaveTable.h"

namespace orvo {

// The files hold little-endian floats, read as they are.
static_assert(std::endian::native == std::endian::little);

std::string waveFileName(int32_t waveIdx) {
    return "wave_" + std::to_string(clampIndex(waveIdx, OVWaveCount)) + ".bin";
}

WaveFileFault readWaveFloats(const std::string& path, float* out, int32_t count) {
    const size_t n = static_cast<size_t>(count < 0 ? 0 : count);
    WaveFileFault fault = WaveFileFault::None;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        if (std::fread(out, sizeof(float), n, f) != n)
            fault = std::ferror(f) ? WaveFileFault::Unreadable : WaveFileFault::Short;
        std::fclose(f);
    } else {
        fault = errno == ENOENT || errno == ENOTDIR ? WaveFileFault::Missing : WaveFileFault::Unreadable;
    }
    if (fault == WaveFileFault::None && !std::all_of(out, out + n, [](float v) { return std::isfinite(v); }))
        fault = WaveFileFault::NotFinite;
    if (fault != WaveFileFault::None) std::fill(out, out + n, 0.0f);
    return fault;
}

}  // namespace orvo
