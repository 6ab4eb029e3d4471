// Where the wave files are: the resources folder of the build tree or of the installation.
#include "engine/dsp/WavePaths.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "engine/core/SaturatingIndex.h"
#include "engine/dsp/WaveFile.h"
#include "engine/dsp/WaveTable.h"

namespace orvo {

namespace {

bool isFile(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

std::string executableDir() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string findResourceDir() {
    if (const char* env = std::getenv("ORVO_RESOURCES"); env != nullptr && *env != '\0') return env;
    const std::string dir = executableDir();
    // A build tree keeps the resources at its top, the executables up to a few folders below it.
    std::string up = dir;
    for (int level = 0; level <= 4; ++level, up += "/..") {
        if (isFile(up + "/resources/" + waveFileName(0))) return up + "/resources";
    }
    if (isFile(dir + "/../share/orvosynth/" + waveFileName(0))) return dir + "/../share/orvosynth";
    return dir + "/resources";
}

}  // namespace

const std::string& waveResourceDir() {
    static const std::string dir = findResourceDir();
    return dir;
}

const char* waveResourcePath(int32_t waveIdx) {
    static const std::array<std::string, OVWaveCount> paths = [] {
        std::array<std::string, OVWaveCount> p;
        for (int32_t i = 0; i < OVWaveCount; ++i) p[static_cast<size_t>(i)] = waveResourceDir() + "/" + waveFileName(i);
        return p;
    }();
    return paths[static_cast<size_t>(clampIndex(waveIdx, OVWaveCount))].c_str();
}

}  // namespace orvo
