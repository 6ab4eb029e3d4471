// MP3 streams for the stream preview's tests and benchmarks: a sine encoded by libsndfile (the
// including target links libsndfile).
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvo::test {

// The bytes of an MP3 file of a sine at freq Hz and level (of full scale), at rate Hz with
// channels channels, written at path by libsndfile and removed again; empty when this
// libsndfile cannot write MP3.
inline std::vector<uint8_t> sineMp3(const std::string& path, int32_t rate, int32_t channels, double seconds,
                                    double freq, float level) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return {};
    const auto frames = static_cast<sf_count_t>(rate * seconds);
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    for (sf_count_t k = 0; k < frames; ++k)
        for (int32_t c = 0; c < channels; ++c)
            samples[static_cast<size_t>(k * channels + c)] =
                level * static_cast<float>(std::sin(2.0 * M_PI * freq * static_cast<double>(k) / rate));
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(path.c_str());
    return bytes;
}

}  // namespace orvo::test
