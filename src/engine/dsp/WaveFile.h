// Wave files: the name of each file the wave stores read, and reading one without trusting it.
#pragma once

#include <cstdint>
#include <string>

namespace orvo {

// What reading a wave file found.
enum class WaveFileFault { None, Missing, Unreadable, Short, NotFinite };

// The file name of wave waveIdx (limited to 0 .. OVWaveCount - 1): "wave_<idx>.bin".
std::string waveFileName(int32_t waveIdx);

// Reads the first count floats of the wave file at path into out. A file that is not there
// (Missing), cannot be read (Unreadable), holds fewer than count floats (Short) or holds a value
// that is not finite (NotFinite) leaves out all zero: a silent wave, never a loud one.
WaveFileFault readWaveFloats(const std::string& path, float* out, int32_t count);

}  // namespace orvo
