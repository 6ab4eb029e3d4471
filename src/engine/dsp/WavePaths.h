// Where the wave files are: the resources folder of the build tree or of the installation.
#pragma once

#include <cstdint>
#include <string>

namespace orvo {

// The folder that holds "wave_%d.bin": $ORVO_RESOURCES when set; otherwise the first folder
// "resources" holding "wave_0.bin" in the running executable's folder <dir> or up to four
// folders above it (a build tree keeps the resources at its top, the executables below it),
// then the installed <dir>/../share/orvosynth; <dir>/resources when none holds it.
// Looked up once per process.
const std::string& waveResourceDir();

// The path of wave file waveIdx (limited to 0..19): a WaveTablePathFunction for the app and tests.
const char* waveResourcePath(int32_t waveIdx);

}  // namespace orvo
