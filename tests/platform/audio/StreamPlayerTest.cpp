// The stream preview through the host's render call: an MP3 stream fed in chunks of odd sizes
// sounds at its own pitch at 44.1 kHz from any rate and channel count, underruns are silent,
// stop fades out within a chunk, release and failure cancel the transfer once, bytes that are
// not MP3 fail with an error, and a full player takes only part of a chunk until it resumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/AudioManager.h"
#include "platform/audio/StreamPlayer.h"
#include "platform/base/MainQueue.h"
#include "support/AudioTestSupport.h"
#include "support/PlatformTestSupport.h"
#include "support/StreamTestFiles.h"

namespace orvo {
namespace {

using State = StreamPlayer::State;
using Bytes = std::vector<uint8_t>;

constexpr double kTone = 440.0;       // Hz of every test stream's sine
constexpr float kToneLevel = 0.5f;    // its amplitude, of full scale
constexpr uint32_t kBlock = 256;      // frames per render request, the host's largest chunk
constexpr auto kLimit = std::chrono::seconds(20);

// The transfer's side: hands a stream to the player in chunks of odd sizes, holds back what the
// player did not take until it resumes, and counts the hooks' calls.
class Transfer {
public:
    explicit Transfer(Bytes bytes) : bytes_(std::move(bytes)) {}

    void attach(StreamPlayer& player) {
        player.setTransferHooks([this] { ++cancels; }, [this] {
            ++resumes;
            waiting = false;
        });
    }

    // Feeds while the player takes everything offered; ends the stream after the last byte.
    void pump(StreamPlayer& player, bool endAtLast = true) {
        static constexpr size_t kSizes[] = {1, 7, 333, 4099, 17, 1500, 65, 9001};
        while (!waiting && pos_ < bytes_.size()) {
            const size_t n = std::min(kSizes[next_++ % std::size(kSizes)], bytes_.size() - pos_);
            const size_t took = player.feed(bytes_.data() + pos_, n);
            pos_ += took;
            if (took < n) waiting = true;
        }
        if (endAtLast && pos_ == bytes_.size() && !ended_) {
            player.endOfStream();
            ended_ = true;
        }
    }

    bool allFed() const { return pos_ == bytes_.size(); }

    int cancels = 0;
    int resumes = 0;
    bool waiting = false;  // the player took part of a chunk; no feed until resume

private:
    Bytes bytes_;
    size_t pos_ = 0;
    size_t next_ = 0;
    bool ended_ = false;
};

// A host without instruments (its output is the preview alone) with the player attached, and a
// main queue the test drains where it plays the main thread.
class StreamRig {
public:
    StreamRig() {
        host.setResourceDir("/nonexistent-orvo-resources");
        host.init(-1.0f, 16, 128, false);
        player = std::make_unique<StreamPlayer>(queue);
        player->setStateChanged([this](State s) { changes.push_back(s); });
        host.setPreviewPlayer(player.get());
    }
    ~StreamRig() { release(); }

    // Detaches, then destroys the player (the order the screen keeps).
    void release() {
        host.setPreviewPlayer(nullptr);
        player.reset();
    }

    // One render request through the host; the frames appended to heard.
    void render(uint32_t frames = kBlock) {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2, 0);
        host.render(out.data(), frames);
        heard.insert(heard.end(), out.begin(), out.end());
    }

    // One turn of the main thread and the audio device: feeds what the player takes, runs the
    // posted calls, and renders a block once one is decoded ahead (or, with every byte fed, once
    // nothing more has come for 50 ms: the stream's tail). Whether it rendered.
    bool step(Transfer& transfer, bool endAtLast = true) {
        transfer.pump(*player, endAtLast);
        queue.drain();
        const auto now = std::chrono::steady_clock::now();
        const int64_t buffered = player->framesBuffered();
        if (buffered != lastBuffered_) {
            lastBuffered_ = buffered;
            lastChange_ = now;
        }
        if (buffered >= kBlock || (transfer.allFed() && now - lastChange_ > std::chrono::milliseconds(50))) {
            render();
            lastChange_ = now;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return false;
    }

    // Plays the main thread and the audio device until the stream has finished or failed.
    void playThrough(Transfer& transfer) {
        const auto until = std::chrono::steady_clock::now() + kLimit;
        while (player->isPlaying() && std::chrono::steady_clock::now() < until) step(transfer);
        // The worker posts its report just after it has set the state.
        if (changes.empty() && (player->state() == State::kFinished || player->state() == State::kFailed))
            queue.waitAndDrain(std::chrono::seconds(2));
        queue.drain();
    }

    std::vector<float> left(size_t fromFrame = 0, size_t toFrame = SIZE_MAX) const {
        std::vector<float> l;
        for (size_t f = fromFrame; f < std::min(toFrame, heard.size() / 2); ++f) l.push_back(heard[f * 2] / 32768.0f);
        return l;
    }

    ManualMainQueue queue;
    AudioManager host;
    std::unique_ptr<StreamPlayer> player;
    std::vector<State> changes;
    std::vector<int16_t> heard;

private:
    int64_t lastBuffered_ = -1;
    std::chrono::steady_clock::time_point lastChange_ = std::chrono::steady_clock::now();
};

// A transfer and a rig that play one stream.
struct StreamRun {
    explicit StreamRun(Bytes bytes) : transfer(std::move(bytes)) { transfer.attach(*rig.player); }
    Transfer transfer;
    StreamRig rig;
};

// Plays bytes through a fresh rig until the stream has finished or failed.
std::unique_ptr<StreamRun> playWhole(Bytes bytes) {
    auto run = std::make_unique<StreamRun>(std::move(bytes));
    EXPECT_TRUE(run->rig.player->play());
    run->rig.playThrough(run->transfer);
    return run;
}

class StreamPlayerTest : public ::testing::Test {
protected:
    Bytes mp3(int32_t rate, int32_t channels, double seconds) {
        Bytes b = test::sineMp3(dir_ / ("sine" + std::to_string(files_++) + ".mp3"), rate, channels, seconds, kTone,
                                kToneLevel);
        if (b.empty()) ADD_FAILURE() << "libsndfile writes no MP3 here";
        return b;
    }
    test::TempDir dir_;
    int files_ = 0;
};

struct FormatCase {
    const char* name;
    int32_t rate;
    int32_t channels;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class StreamFormats : public StreamPlayerTest, public ::testing::WithParamInterface<FormatCase> {};

// The stream sounds at its own pitch and level on both channels, whole (its length at 44.1 kHz,
// no gap inside), and ends as finished without cancelling the transfer.
TEST_P(StreamFormats, SoundsAtItsPitchAt44100AndFinishes) {
    const FormatCase& c = GetParam();
    const double seconds = 1.5;
    const std::unique_ptr<StreamRun> run = playWhole(mp3(c.rate, c.channels, seconds));
    StreamRig& rig = run->rig;

    ASSERT_EQ(rig.player->state(), State::kFinished) << rig.player->error();
    EXPECT_EQ(rig.changes, std::vector<State>{State::kFinished});
    EXPECT_EQ(run->transfer.cancels, 0);
    EXPECT_EQ(rig.player->sourceRate(), c.rate);
    EXPECT_EQ(rig.player->sourceChannels(), c.channels);
    EXPECT_NEAR(static_cast<double>(rig.player->framesPlayed()), seconds * 44100.0, 0.03 * 44100.0);

    // The middle, away from the encoder's edges.
    const std::vector<float> middle = rig.left(4410, static_cast<size_t>(rig.player->framesPlayed()) - 4410);
    EXPECT_NEAR(test::measureFrequency(middle, 44100.0), kTone, 1.0);
    EXPECT_NEAR(test::peakLevel(middle), kToneLevel, 0.05);
    float worst = 0.0f;
    for (size_t f = 4410; f < rig.heard.size() / 2 - 4410; ++f)
        worst = std::max(worst, std::fabs(static_cast<float>(rig.heard[f * 2] - rig.heard[f * 2 + 1])));
    EXPECT_LT(worst, 0.02f * 32768.0f) << "the channels differ";
    // Whatever follows the end is silent.
    const size_t before = rig.heard.size();
    rig.render();
    EXPECT_TRUE(std::all_of(rig.heard.begin() + static_cast<std::ptrdiff_t>(before), rig.heard.end(), [](int16_t s) { return s == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Rates, StreamFormats,
                         ::testing::Values(FormatCase{"Stereo44100", 44100, 2}, FormatCase{"Stereo48000", 48000, 2},
                                           FormatCase{"Mono22050", 22050, 1}, FormatCase{"Mono48000", 48000, 1},
                                           FormatCase{"Mono44100", 44100, 1}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// A change of rate and channels inside the stream: both sections sound at the tone's pitch.
TEST_F(StreamPlayerTest, ARateChangeInsideTheStreamKeepsThePitch) {
    Bytes bytes = mp3(44100, 2, 1.0);
    const Bytes second = mp3(22050, 1, 1.0);
    bytes.insert(bytes.end(), second.begin(), second.end());
    const std::unique_ptr<StreamRun> run = playWhole(bytes);
    StreamRig& rig = run->rig;

    ASSERT_EQ(rig.player->state(), State::kFinished) << rig.player->error();
    EXPECT_EQ(rig.player->sourceRate(), 22050);
    EXPECT_EQ(rig.player->sourceChannels(), 1);
    // Both seconds; the second file's encoder delay and padding add a little (no gapless
    // information covers a joined stream).
    EXPECT_GE(rig.player->framesPlayed(), static_cast<int64_t>(1.98 * 44100.0));
    EXPECT_LE(rig.player->framesPlayed(), static_cast<int64_t>(2.15 * 44100.0));
    EXPECT_NEAR(test::measureFrequency(rig.left(4410, 40000), 44100.0), kTone, 1.0);
    EXPECT_NEAR(test::measureFrequency(rig.left(50000, 84000), 44100.0), kTone, 1.0);
}

// Once the bytes stop coming the output is silence, exactly, and the tone comes back with them.
TEST_F(StreamPlayerTest, AnUnderrunIsSilentAndTheStreamGoesOnAfterIt) {
    const Bytes bytes = mp3(44100, 2, 3.0);
    Transfer firstHalf(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
    StreamRig rig;
    firstHalf.attach(*rig.player);
    ASSERT_TRUE(rig.player->play());
    const auto until = std::chrono::steady_clock::now() + kLimit;
    while (!firstHalf.allFed() && std::chrono::steady_clock::now() < until) rig.step(firstHalf, false);
    // Play out what was decoded (until nothing more has come for 100 ms), then a stretch of nothing.
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(100) &&
           std::chrono::steady_clock::now() < until) {
        if (rig.player->framesBuffered() > 0) {
            rig.render();
            quietSince = std::chrono::steady_clock::now();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    const size_t gapStart = rig.heard.size();
    for (int i = 0; i < 20; ++i) rig.render();
    EXPECT_TRUE(std::all_of(rig.heard.begin() + static_cast<std::ptrdiff_t>(gapStart), rig.heard.end(),
                            [](int16_t s) { return s == 0; }));
    EXPECT_TRUE(rig.player->isPlaying());

    // The rest of the stream.
    rig.player->setTransferHooks(nullptr, nullptr);
    Transfer rest(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), bytes.end()));
    rest.attach(*rig.player);
    const size_t resumed = rig.heard.size() / 2;
    rig.playThrough(rest);
    ASSERT_EQ(rig.player->state(), State::kFinished) << rig.player->error();
    EXPECT_NEAR(test::measureFrequency(rig.left(resumed + 4410, resumed + 30000), 44100.0), kTone, 1.0);
}

// stop() ramps the preview down inside the next render chunk and leaves silence; the transfer
// is cancelled once, and releasing the player afterwards does not cancel it again.
TEST_F(StreamPlayerTest, StopFadesOutWithinAChunkAndCancelsOnce) {
    Transfer transfer(mp3(44100, 2, 20.0));
    StreamRig rig;
    transfer.attach(*rig.player);
    ASSERT_TRUE(rig.player->play());
    const auto until = std::chrono::steady_clock::now() + kLimit;
    while (rig.heard.size() < 44100u && std::chrono::steady_clock::now() < until) rig.step(transfer);
    ASSERT_TRUE(test::waitFor([&] { return rig.player->framesBuffered() >= kBlock; }));
    rig.player->stop();
    EXPECT_EQ(rig.player->state(), State::kStopped);
    EXPECT_EQ(transfer.cancels, 1);
    EXPECT_EQ(rig.player->feed(reinterpret_cast<const uint8_t*>("abc"), 3), 0u);

    const size_t at = rig.heard.size() / 2;
    EXPECT_FALSE(rig.player->hasFadedOut());
    rig.render();
    EXPECT_TRUE(rig.player->hasFadedOut()) << "within one chunk";
    for (int i = 0; i < 10; ++i) rig.render();
    // Under a straight ramp from full level: |sample| <= the tone's peak x the gain left.
    for (uint32_t f = 0; f < PreviewRing::kFadeFrames; ++f) {
        const float gain = 1.0f - static_cast<float>(f) / PreviewRing::kFadeFrames;
        ASSERT_LE(std::abs(rig.heard[(at + f) * 2]), kToneLevel * 1.05f * 32768.0f * gain + 300.0f) << "frame " << f;
    }
    // A ramp, not a cut: the first period of the tone still sounds at more than half its level.
    int32_t opening = 0;
    for (uint32_t f = 0; f < 100; ++f) opening = std::max(opening, std::abs(int32_t{rig.heard[(at + f) * 2]}));
    EXPECT_GT(opening, static_cast<int32_t>(0.25f * kToneLevel * 32768.0f));
    EXPECT_TRUE(std::all_of(rig.heard.begin() + static_cast<std::ptrdiff_t>((at + PreviewRing::kFadeFrames) * 2),
                            rig.heard.end(), [](int16_t s) { return s == 0; }));
    rig.release();
    EXPECT_EQ(transfer.cancels, 1);
    rig.queue.drain();
    EXPECT_TRUE(rig.changes.empty()) << "a stop is the caller's own; nothing is reported";
}

// Releasing a playing player cancels its transfer once, and no resume or report reaches anyone
// after it is gone.
TEST_F(StreamPlayerTest, ReleaseCancelsTheTransferOnce) {
    Transfer transfer(mp3(44100, 2, 20.0));
    StreamRig rig;
    transfer.attach(*rig.player);
    ASSERT_TRUE(rig.player->play());
    transfer.pump(*rig.player);  // fills the player until it takes only part
    ASSERT_TRUE(transfer.waiting);
    for (int i = 0; i < 20; ++i) rig.render();
    rig.release();
    EXPECT_EQ(transfer.cancels, 1);
    const int resumes = transfer.resumes;
    rig.queue.drain();
    EXPECT_EQ(transfer.resumes, resumes);
    EXPECT_TRUE(rig.changes.empty());
    rig.render();
}

struct GarbageCase {
    const char* name;
    Bytes bytes;
    const char* error;
    int cancels;  // 0 when the transfer had ended before the player failed
};
void PrintTo(const GarbageCase& c, std::ostream* os) { *os << c.name; }

Bytes randomBytes(size_t n) {
    std::mt19937 random(7);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(random());
    return b;
}
Bytes textBytes(size_t n) {
    const std::string page = "<html><body>404 Not Found</body></html>\n";
    Bytes b;
    while (b.size() < n) b.insert(b.end(), page.begin(), page.end());
    return b;
}
// An ID3v2 tag of 100,000 body bytes that opens the stream, then random bytes.
Bytes tagThenRandom() {
    Bytes b = {'I', 'D', '3', 4, 0, 0, 0x00, 0x06, 0x0D, 0x20};  // sync-safe 100,000
    Bytes body(100000, 0);
    b.insert(b.end(), body.begin(), body.end());
    const Bytes junk = randomBytes(200000);
    b.insert(b.end(), junk.begin(), junk.end());
    return b;
}

class StreamGarbage : public ::testing::TestWithParam<GarbageCase> {};

// Bytes that hold no MPEG audio end the preview as failed with its reason, report it once,
// cancel the transfer once, refuse further bytes and sound nothing.
TEST_P(StreamGarbage, FailsWithTheErrorAndCancelsOnce) {
    const GarbageCase& c = GetParam();
    const std::unique_ptr<StreamRun> run = playWhole(c.bytes);
    StreamRig& rig = run->rig;
    const Transfer& transfer = run->transfer;
    ASSERT_EQ(rig.player->state(), State::kFailed);
    EXPECT_EQ(rig.player->error(), c.error);
    EXPECT_EQ(rig.changes, std::vector<State>{State::kFailed});
    EXPECT_EQ(transfer.cancels, c.cancels);
    EXPECT_EQ(rig.player->feed(c.bytes.data(), std::min<size_t>(c.bytes.size(), 10)), 0u);
    rig.render();
    EXPECT_TRUE(std::all_of(rig.heard.begin(), rig.heard.end(), [](int16_t s) { return s == 0; }));
    rig.player->stop();
    EXPECT_EQ(rig.player->state(), State::kFailed);
    rig.release();
    EXPECT_EQ(transfer.cancels, c.cancels);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, StreamGarbage,
    ::testing::Values(GarbageCase{"Random", randomBytes(300000), "the stream is not MP3 audio", 1},
                      GarbageCase{"Text", textBytes(300000), "the stream is not MP3 audio", 1},
                      GarbageCase{"TagThenRandom", tagThenRandom(), "the stream is not MP3 audio", 1},
                      GarbageCase{"ShortText", textBytes(100), "the stream is not MP3 audio", 0},
                      GarbageCase{"Empty", Bytes{}, "the stream is empty", 0}),
    [](const ::testing::TestParamInfo<GarbageCase>& info) { return std::string(info.param.name); });

// The screen may release the player from its report, as it does when the preview ends.
TEST_F(StreamPlayerTest, TheReportMayReleaseThePlayer) {
    StreamRig rig;
    Transfer transfer(textBytes(100));
    transfer.attach(*rig.player);
    rig.player->setStateChanged([&](State s) {
        rig.changes.push_back(s);
        rig.release();
    });
    ASSERT_TRUE(rig.player->play());
    transfer.pump(*rig.player);
    ASSERT_TRUE(test::waitFor([&] {
        rig.queue.drain();
        return rig.player == nullptr;
    }));
    EXPECT_EQ(rig.changes, std::vector<State>{State::kFailed});
    EXPECT_EQ(transfer.cancels, 0) << "the transfer had ended";
}

// The opening tag is passed over: the stream behind it plays.
TEST_F(StreamPlayerTest, AStreamBehindALargeTagPlays) {
    Bytes bytes = {'I', 'D', '3', 4, 0, 0, 0x00, 0x06, 0x0D, 0x20};
    bytes.resize(10 + 100000, 0);
    const Bytes sine = mp3(44100, 2, 1.0);
    bytes.insert(bytes.end(), sine.begin(), sine.end());
    const std::unique_ptr<StreamRun> run = playWhole(bytes);
    StreamRig& rig = run->rig;
    ASSERT_EQ(rig.player->state(), State::kFinished) << rig.player->error();
    EXPECT_NEAR(test::measureFrequency(rig.left(4410, 40000), 44100.0), kTone, 1.0);
}

// A full player takes part of a chunk, then nothing, and asks for more once, after the render
// thread has made room; nothing it took is lost.
TEST_F(StreamPlayerTest, AFullPlayerTakesPartOfAChunkAndResumes) {
    const Bytes bytes = mp3(44100, 2, 20.0);
    StreamRig rig;
    int resumes = 0;
    rig.player->setTransferHooks(nullptr, [&] { ++resumes; });

    // Not playing yet: only the input buffer fills.
    const size_t took = rig.player->feed(bytes.data(), bytes.size());
    EXPECT_EQ(took, StreamPlayer::kInputBytes);
    EXPECT_EQ(rig.player->feed(bytes.data() + took, 100), 0u);

    // Playing without output: the ring fills, then the input buffer again.
    ASSERT_TRUE(rig.player->play());
    size_t fed = took;
    const auto until = std::chrono::steady_clock::now() + kLimit;
    bool full = false;
    while (!full && std::chrono::steady_clock::now() < until) {
        rig.queue.drain();
        const size_t n = rig.player->feed(bytes.data() + fed, std::min<size_t>(1000, bytes.size() - fed));
        fed += n;
        full = n < 1000 && rig.player->framesBuffered() == StreamPlayer::kRingFrames;
        if (n < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(full);
    ASSERT_LT(fed, bytes.size());
    rig.queue.drain();
    const int resumesWhenFull = resumes;
    EXPECT_LE(resumesWhenFull, 1) << "the first partial take (before play) is resumed once at most";

    // The render thread makes room: the player asks for more.
    ASSERT_TRUE(test::waitFor([&] {
        rig.render(4096);
        rig.queue.drain();
        return resumes > resumesWhenFull;
    }, std::chrono::seconds(5)));

    // Everything fed plays through in order: the whole stream at the tone's pitch.
    Transfer rest(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(fed), bytes.end()));
    rest.attach(*rig.player);
    rig.playThrough(rest);
    ASSERT_EQ(rig.player->state(), State::kFinished) << rig.player->error();
    EXPECT_NEAR(static_cast<double>(rig.player->framesPlayed()), 20.0 * 44100.0, 0.02 * 44100.0);
    EXPECT_NEAR(test::measureFrequency(rig.left(4410, 20 * 44100 - 4410), 44100.0), kTone, 0.5);
}

// A player can be played once; a player never played is released without a report.
TEST_F(StreamPlayerTest, PlaysOnceAndAnUnplayedPlayerIsReleasedQuietly) {
    StreamRig rig;
    Transfer transfer(Bytes{});
    transfer.attach(*rig.player);
    EXPECT_EQ(rig.player->state(), State::kIdle);
    ASSERT_TRUE(rig.player->play());
    EXPECT_FALSE(rig.player->play());
    rig.player->stop();
    EXPECT_FALSE(rig.player->play());
    EXPECT_EQ(transfer.cancels, 1);

    StreamRig idle;
    Transfer other(Bytes{});
    other.attach(*idle.player);
    idle.release();
    EXPECT_EQ(other.cancels, 1);
    idle.queue.drain();
    EXPECT_TRUE(idle.changes.empty());
}

}  // namespace
}  // namespace orvo
