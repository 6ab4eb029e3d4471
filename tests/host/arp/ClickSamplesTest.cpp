// The generated click samples: format, length, a clear attack, silence at the end, and the
// accent higher and louder than the beat.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Only the left channel is kept, because readClick checks that the right one equals it. The braces
// zero `info`, which libsndfile expects before it opens a file for reading.
struct Sound {
    SF_INFO info{};
    std::vector<int16_t> left;
};

// A file that cannot be opened adds a non-fatal failure and returns an empty `left`, so callers
// must assert that it is not empty before they call front() or subtract from its size.
Sound readClick(const char* name) {
    Sound s;
    const std::string path = std::string(ORVO_TEST_RESOURCE_DIR) + "/" + name;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &s.info);
    if (f == nullptr) {
        ADD_FAILURE() << "cannot read " << path;
        return s;
    }
    std::vector<int16_t> frames(static_cast<size_t>(s.info.frames * s.info.channels));
    const sf_count_t n = sf_readf_short(f, frames.data(), s.info.frames);
    sf_close(f);
    EXPECT_EQ(n, s.info.frames);
    for (sf_count_t i = 0; i < n; ++i) {
        s.left.push_back(frames[static_cast<size_t>(i * s.info.channels)]);
        EXPECT_EQ(frames[static_cast<size_t>(i * s.info.channels + 1)], s.left.back()) << "both channels alike";
    }
    return s;
}

int32_t peak(const std::vector<int16_t>& x, size_t from, size_t to) {
    int32_t p = 0;
    // Each sample is widened before std::abs, so -32768 gives 32768, which an int16_t cannot hold.
    // A `to` past the end is cut at the size.
    for (size_t i = from; i < to && i < x.size(); ++i) p = std::max(p, std::abs(static_cast<int32_t>(x[i])));
    return p;
}

// Sign changes per second over the first 10 ms: twice the pitch of a tone.
double crossingsPerSecond(const std::vector<int16_t>& x) {
    // 441 frames are 10 ms at 44,100 Hz, so a count of 8 becomes 800 crossings per second.
    constexpr size_t kWindow = 441;
    int32_t count = 0;
    for (size_t i = 1; i < kWindow; ++i)
        if ((x[i - 1] < 0) != (x[i] < 0) && x[i] != 0) ++count;
    return count * 100.0;
}

TEST(ClickSamples, FormatLengthAndShape) {
    for (const char* name : {"Click0.wav", "Click1.wav"}) {
        const Sound s = readClick(name);
        ASSERT_FALSE(s.left.empty()) << name;
        EXPECT_EQ(s.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << name;
        EXPECT_EQ(s.info.channels, 2);
        EXPECT_EQ(s.info.samplerate, 44100);
        EXPECT_LT(s.info.frames, 6000) << "well under the host's 12,000 frames";
        const int32_t top = peak(s.left, 0, s.left.size());
        EXPECT_GT(top, 8000) << name;
        // 88 frames at 44,100 Hz last just under 2 ms.
        EXPECT_GE(peak(s.left, 0, 88), top * 9 / 10) << "the peak within 2 ms: " << name;
        EXPECT_LT(std::abs(s.left.front()), top / 20) << "no step at the start: " << name;
        EXPECT_LT(peak(s.left, s.left.size() - 50, s.left.size()), top / 100) << "silent at the end: " << name;
    }
}

TEST(ClickSamples, AccentHigherAndLouder) {
    const Sound beat = readClick("Click0.wav");
    const Sound accent = readClick("Click1.wav");
    ASSERT_FALSE(beat.left.empty());
    ASSERT_FALSE(accent.left.empty());
    // Integer arithmetic: a beat peaking at 10,000 needs an accent above 15,000.
    EXPECT_GT(peak(accent.left, 0, accent.left.size()), peak(beat.left, 0, beat.left.size()) * 3 / 2);
    // Both sides are twice a pitch, so the factor cancels and 1.3 compares the pitches themselves.
    EXPECT_GT(crossingsPerSecond(accent.left), crossingsPerSecond(beat.left) * 1.3);
}

}  // namespace
