// Sound files for the audio suites, written with libsndfile: any format from a function of
// channel and frame, and 16-bit files of given samples.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sndfile.h>

#include <gtest/gtest.h>

namespace orvo::test {

// Writes a file with libsndfile; sample(c, i) gives channel c of frame i (clipped to -1..1).
inline void writeSound(const std::string& path, int format, int rate, int channels, int64_t frames,
                       const std::function<float(int, int64_t)>& sample) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    ASSERT_TRUE(sf_format_check(&info)) << "libsndfile cannot write format 0x" << std::hex << format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::vector<float> data(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) data[static_cast<size_t>(i * channels + c)] = sample(c, i);
    }
    EXPECT_EQ(sf_writef_float(file, data.data(), frames), frames);
    ASSERT_EQ(sf_close(file), 0);
}

// A 16-bit PCM WAVE file of interleaved samples.
inline void writePcm16Wave(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
    EXPECT_EQ(sf_writef_short(file, samples.data(), frames), frames);
    ASSERT_EQ(sf_close(file), 0);
}

// Channel c is a sine of hz[c] Hz at level, sampled at rate Hz.
inline std::function<float(int, int64_t)> sines(std::vector<double> hz, int rate, float level) {
    return [hz, rate, level](int c, int64_t i) {
        return level * static_cast<float>(std::sin(2.0 * M_PI * hz[static_cast<size_t>(c)] * static_cast<double>(i) / rate));
    };
}

}  // namespace orvo::test
