// The preview player: what the render side takes is the file's own frames in order across many
// turns of the ring, added to the output with saturation, and the end reaches the main queue once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/base/MainQueue.h"
#include "support/PlatformTestSupport.h"

namespace orvo {
namespace {

// Interleaved stereo floats whose 16-bit forms are distinct for a long stretch: left counts up,
// right counts down.
std::vector<float> countingFrames(int64_t frames) {
    std::vector<float> s(static_cast<size_t>(frames) * 2);
    // Frame 0 is (-10000, 10000) and frame 19999 is (9999, -9999); frame 20000 starts over. Going
    // through pcm16ToFloat keeps each value on a 16-bit step.
    for (int64_t i = 0; i < frames; ++i) {
        s[static_cast<size_t>(i) * 2] = pcm16ToFloat(static_cast<int16_t>(i % 20000 - 10000));
        s[static_cast<size_t>(i) * 2 + 1] = pcm16ToFloat(static_cast<int16_t>(10000 - i % 20000));
    }
    return s;
}

TEST(AudioFilePlayer, TheRenderSideGetsEveryFrameInOrderAndTheEndOnce) {
    test::TempDir dir;
    const std::string path = dir.path() + "/count.wav";
    // The extra 1234 frames make the end fall inside a turn of the ring and not on its edge.
    const int64_t frames = AudioFilePlayer::kRingFrames * 3 + 1234;  // several turns of the ring
    const std::vector<float> source = countingFrames(frames);
    ASSERT_TRUE(writeWaveFile(path, source.data(), frames).ok);

    ManualMainQueue queue;
    AudioFilePlayer player(queue);
    int finished = 0;
    bool success = false;
    player.setDidFinish([&](bool ok) {
        ++finished;
        success = ok;
    });
    ASSERT_TRUE(player.open(path)) << player.error();
    ASSERT_TRUE(player.play());
    std::vector<int16_t> heard;
    std::vector<int16_t> out(512 * 2);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (finished == 0 && std::chrono::steady_clock::now() < limit) {
        // The player adds to what is in the buffer, so it is cleared before each turn; what
        // remains afterwards is the file's own sound.
        std::fill(out.begin(), out.end(), 0);
        const int64_t before = player.framesPlayed();
        player.mixInto(out.data(), 512);
        // The player may have fewer than 512 frames ready. The change in its count says how many
        // were really mixed, and only those are kept, or gaps of silence would break the
        // comparison.
        const int64_t got = player.framesPlayed() - before;
        heard.insert(heard.end(), out.begin(), out.begin() + got * 2);
        queue.drain();
        // 512 frames last about 11.6 ms at 44.1 kHz, so turns of half a millisecond can run
        // through the file faster than real time.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(success);
    // The length must match before the loop below indexes heard by the source's positions.
    ASSERT_EQ(static_cast<int64_t>(heard.size()), frames * 2);
    for (int64_t i = 0; i < frames * 2; ++i)
        ASSERT_EQ(heard[static_cast<size_t>(i)], floatToPcm16(source[static_cast<size_t>(i)])) << "sample " << i;
    // A second drain would deliver an end that was reported twice.
    queue.drain();
    EXPECT_EQ(finished, 1);
}

TEST(AudioFilePlayer, MixingSaturatesAndAStoppedPlayerNeitherMixesNorReportsAnEnd) {
    test::TempDir dir;
    const std::string path = dir.path() + "/loud.wav";
    std::vector<float> loud(2000 * 2, 0.9f);
    ASSERT_TRUE(writeWaveFile(path, loud.data(), 2000).ok);
    ManualMainQueue queue;
    AudioFilePlayer player(queue);
    int finished = 0;
    player.setDidFinish([&](bool) { ++finished; });
    ASSERT_TRUE(player.open(path));
    ASSERT_TRUE(player.play());
    // On the left, 20000 plus 29490, the 16-bit form of 0.9, is 49490 and must stop at 32767. The
    // right sample starts at -32000, so its sum, -2510, fits and must be exact.
    std::vector<int16_t> out(64 * 2, 20000);
    out[1] = -32000;
    // There is no wait after play(), so the first frames must already be there when it returns.
    player.mixInto(out.data(), 64);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32000 + floatToPcm16(0.9f));
    player.stop();
    // Any value but zero would do: a stopped player must leave the buffer as it found it, not
    // clear it.
    std::vector<int16_t> after(64 * 2, 7);
    player.mixInto(after.data(), 64);
    EXPECT_EQ(after, std::vector<int16_t>(64 * 2, 7));
    // The pause gives a late report time to reach the queue before it is drained, so a count of 0
    // means that none was sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.drain();
    EXPECT_EQ(finished, 0);
}

TEST(AudioFilePlayer, AFileThatDoesNotDecodeIsRefusedWithAReason) {
    test::TempDir dir;
    ManualMainQueue queue;
    AudioFilePlayer player(queue);
    EXPECT_FALSE(player.open(dir.path() + "/missing.wav"));
    EXPECT_FALSE(player.error().empty());
    // After a refused open there is nothing to play, so play() must answer false and leave the
    // player idle.
    EXPECT_FALSE(player.play());
    EXPECT_FALSE(player.isPlaying());
}

}  // namespace
}  // namespace orvo
