// The previews' ring: frames come out in order across its end, added with saturation, and a
// fade-out ramps down in output time (across an underrun and across calls), then stays silent.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/audio/PreviewRing.h"

namespace orvo {
namespace {

// Writes interleaved stereo samples into a ring and pulls them back with mixInto, which adds to
// the buffer it is given, so a zeroed buffer shows just what the ring contributed. The fade tests
// hold the input at a constant 10000, which makes the output at frame f read directly as 10000
// times fadeGain(f). They call fadeOut between the write and the first mix, so the ramp begins at
// output frame 0.
std::vector<int16_t> constantFrames(uint32_t frames, int16_t value) {
    return std::vector<int16_t>(static_cast<size_t>(frames) * 2, value);
}

// The gain of frame f of the fade.
float fadeGain(uint32_t f) { return 1.0f - static_cast<float>(f) / static_cast<float>(PreviewRing::kFadeFrames); }

TEST(PreviewRing, FramesComeOutInOrderAcrossTheEndAndSaturate) {
    PreviewRing ring(8);
    std::vector<int16_t> in(12 * 2);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(i * 100);
    EXPECT_EQ(ring.write(in.data(), 6), 6u);
    std::vector<int16_t> out(6 * 2, 0);
    EXPECT_EQ(ring.mixInto(out.data(), 6), 6u);
    EXPECT_EQ(ring.write(in.data() + 12, 6), 6u);  // runs over the end
    // Six frames already wait in a ring of eight, so two of these six are taken; the return value
    // is the caller's only sign of the rest.
    EXPECT_EQ(ring.write(in.data(), 6), 2u) << "only the room left";
    std::vector<int16_t> second(6 * 2, 0);
    EXPECT_EQ(ring.mixInto(second.data(), 6), 6u);
    for (size_t i = 0; i < second.size(); ++i) EXPECT_EQ(second[i], in[12 + i]) << i;

    std::vector<int16_t> loud(2 * 2, 32000);
    // The two frames accepted above are still queued here; without the reset they would be mixed
    // in place of the loud ones.
    ring.reset();
    ring.write(loud.data(), 2);
    std::vector<int16_t> mixed = {30000, -32000, 1, 2};
    ring.mixInto(mixed.data(), 2);
    // 30000 + 32000 = 62000 is clamped to 32767, while -32000 + 32000 gives 0.
    EXPECT_EQ(mixed, (std::vector<int16_t>{32767, 0, 32001, 32002}));
}

TEST(PreviewRing, AFadeRunsInOutputTimeAcrossAnUnderrunAndStaysSilent) {
    PreviewRing ring(1024);
    const std::vector<int16_t> level = constantFrames(100, 10000);
    ring.write(level.data(), 100);
    ring.fadeOut();
    std::vector<int16_t> out(256 * 2, 0);
    EXPECT_EQ(ring.mixInto(out.data(), 256), 100u);
    for (uint32_t f = 0; f < 100; ++f) EXPECT_NEAR(out[f * 2], 10000.0f * fadeGain(f), 1.0f) << f;
    for (uint32_t f = 100; f < 256; ++f) EXPECT_EQ(out[f * 2], 0) << f;
    // Only 100 frames were held, yet the fade has ended: the ramp advances with the 256 frames
    // requested, not with those found.
    EXPECT_TRUE(ring.faded());

    ring.write(level.data(), 100);
    std::vector<int16_t> after(256 * 2, 0);
    EXPECT_EQ(ring.mixInto(after.data(), 256), 0u);
    EXPECT_EQ(after, std::vector<int16_t>(256 * 2, 0));
}

TEST(PreviewRing, AFadeGoesOnAcrossSmallRequests) {
    PreviewRing ring(1024);
    const std::vector<int16_t> level = constantFrames(1000, 10000);
    ring.write(level.data(), 1000);
    ring.fadeOut();
    std::vector<int16_t> heard;
    for (int call = 0; call < 5; ++call) {
        std::vector<int16_t> out(64 * 2, 0);
        ring.mixInto(out.data(), 64);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    for (uint32_t f = 0; f < PreviewRing::kFadeFrames; ++f) EXPECT_NEAR(heard[f * 2], 10000.0f * fadeGain(f), 1.0f) << f;
    for (uint32_t f = PreviewRing::kFadeFrames; f < 320; ++f) EXPECT_EQ(heard[f * 2], 0) << f;
    // Frames behind the end of the ramp are not consumed, although 1000 were written and 320
    // requested.
    EXPECT_EQ(ring.framesTaken(), PreviewRing::kFadeFrames);
}

}  // namespace
}  // namespace orvo
