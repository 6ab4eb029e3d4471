// The stream preview's costs: decoding and converting a 10 s MP3 stream fed in 4 KiB chunks, as
// wall time per second of audio (target: under 15 ms, 1.5 % of one core; the rate conversion is
// most of it), and the render side's read of one 256-frame chunk (5.8 ms of audio) from the
// previews' ring (target: under 2 us).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/PreviewRing.h"
#include "platform/audio/StreamPlayer.h"
#include "platform/base/MainQueue.h"
#include "support/StreamTestFiles.h"

namespace {

using namespace orvo;

constexpr double kSeconds = 10.0;

// The whole stream through a player: fed in 4 KiB chunks while this thread drains the ring as
// fast as the worker fills it, until the player has finished.
void BM_StreamDecodeAndConvert(benchmark::State& state) {
    const auto rate = static_cast<int32_t>(state.range(0));
    const auto channels = static_cast<int32_t>(state.range(1));
    const std::vector<uint8_t> bytes =
        test::sineMp3("/tmp/orvo-stream-bench-" + std::to_string(::getpid()) + ".mp3", rate, channels, kSeconds, 440.0, 0.5f);
    if (bytes.empty()) {
        state.SkipWithError("libsndfile writes no MP3 here");
        return;
    }
    std::vector<int16_t> out(4096 * 2);
    for (auto _ : state) {
        ManualMainQueue queue;
        StreamPlayer player(queue);
        player.play();
        size_t pos = 0;
        while (player.isPlaying()) {
            if (pos < bytes.size()) {
                pos += player.feed(bytes.data() + pos, std::min<size_t>(4096, bytes.size() - pos));
                if (pos == bytes.size()) player.endOfStream();
            }
            if (player.framesBuffered() == 0) std::this_thread::yield();
            player.mixInto(out.data(), 4096);
        }
        queue.drain();
        if (player.state() != StreamPlayer::State::kFinished) state.SkipWithError("the stream did not finish");
    }
    // Wall seconds per second of audio.
    state.counters["per_audio_second"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StreamDecodeAndConvert)
    ->Args({44100, 2})
    ->Args({48000, 2})
    ->Args({22050, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The render side's part of one chunk: 256 frames mixed from the ring into the output (the
// producer's write of the same frames keeps the ring level and is measured with it).
void BM_PreviewRingReadChunk(benchmark::State& state) {
    PreviewRing ring(StreamPlayer::kRingFrames);
    std::vector<int16_t> frames(256 * 2, 1000);
    std::vector<int16_t> out(256 * 2, 0);
    ring.write(frames.data(), 256);
    for (auto _ : state) {
        ring.write(frames.data(), 256);
        benchmark::DoNotOptimize(ring.mixInto(out.data(), 256));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PreviewRingReadChunk);

// The same chunk while the ring has run dry: what an underrun costs.
void BM_PreviewRingUnderrun(benchmark::State& state) {
    PreviewRing ring(StreamPlayer::kRingFrames);
    std::vector<int16_t> out(256 * 2, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ring.mixInto(out.data(), 256));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PreviewRingUnderrun);

}  // namespace

BENCHMARK_MAIN();
