// Wave files of known shape for the tests and benchmarks of the LFOs: written into a temporary
// folder, removed again when the object goes.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/dsp/WaveTable.h"

using namespace orvo;

namespace orvotest {

// Waves 0 saw (-1 rising to +1), 1 sqr (+1 then -1), 2 tri (0, up to 1 at a quarter, down to -1),
// 3 sin, and for k >= 4 the constant k / 100, in every sub-table of the file.
class ModTestWaves {
public:
    ModTestWaves() {
        char tmpl[] = "/tmp/orvo-mod-waves-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir() = tmpl;
        for (int32_t k = 0; k < OVWaveCount; ++k) {
            std::vector<float> data;
            data.reserve(OVWaveFileFloats);
            for (int32_t len : OVSubTabLength)
                for (int32_t i = 0; i < len; ++i) data.push_back(sample(k, static_cast<double>(i) / len));
            std::FILE* f = std::fopen(path(k), "wb");
            if (!f || std::fwrite(data.data(), sizeof(float), data.size(), f) != data.size()) std::abort();
            std::fclose(f);
        }
    }
    ~ModTestWaves() { std::system(("rm -rf '" + dir() + "'").c_str()); }
    ModTestWaves(const ModTestWaves&) = delete;
    ModTestWaves& operator=(const ModTestWaves&) = delete;

    // The value of wave k at the position t (0 <= t < 1) of its cycle.
    static float sample(int32_t k, double t) {
        switch (k) {
            case 0: return static_cast<float>(-1.0 + 2.0 * t);
            case 1: return t < 0.5 ? 1.0f : -1.0f;
            case 2: return static_cast<float>(t < 0.25 ? 4.0 * t : t < 0.75 ? 2.0 - 4.0 * t : 4.0 * t - 4.0);
            case 3: return static_cast<float>(std::sin(2.0 * M_PI * t));
            default: return static_cast<float>(k) / 100.0f;
        }
    }

    // A WaveTablePathFunction over the folder.
    static const char* path(int32_t waveIdx) {
        static std::string paths[OVWaveCount];
        paths[waveIdx] = dir() + "/wave_" + std::to_string(waveIdx) + ".bin";
        return paths[waveIdx].c_str();
    }

private:
    static std::string& dir() {
        static std::string d;
        return d;
    }
};

}  // namespace orvotest
