// Benchmarks of the render loop: one 256-frame chunk with stub voices, and event delivery.
//
// The stub generators only add a constant, so these figures are the engine's own cost
// (delivery, limits, voice timing, mixing, clipping); the real-time budget of a 256-frame chunk
// at 44,100 Hz is 5.8 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "support/RenderStubs.h"
#include "engine/render/AudioEngine.h"
#include "engine/core/RtWarn.h"

using namespace orvo;

namespace {

constexpr uint32_t kChunk = 256;
constexpr int32_t kVoices = 128;
constexpr double kChunkBudgetSeconds = 256.0 / 44100.0;  // 5.8 ms of sound per chunk

// The time per iteration as a percentage of one chunk's real-time budget.
void reportBudgetShare(benchmark::State& state) {
    state.counters["budget_pct"] = benchmark::Counter(
        kChunkBudgetSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct Rig {
    AudioEngine engine{44100.0f, 2, 256, 256, kVoices};
    rendertest::StubInstrument synth{kVoices};
    std::vector<int16_t> out = std::vector<int16_t>(2 * kChunk);
    std::vector<float> record = std::vector<float>(2 * kChunk);

    Rig() {
        synth.setRecordFlag(true);
        engine.addInstrument(0, &synth);
        engine.setMaxVoicesActive(kVoices);
    }
    void render() { engine.calc(out.data(), kChunk, record.data(), 10); }
};

// One chunk with n notes held on stub voices.
void BM_Chunk(benchmark::State& state) {
    Rig rig;
    const int32_t n = static_cast<int32_t>(state.range(0));
    for (int32_t i = 0; i < n; ++i) rig.engine.putOnEvent(0, 40 + i % 64, -1, 0.8f, 1.0f, 0.5f, &rig.synth);
    rig.render();
    if (rig.engine.countActiveVoices() != n) state.SkipWithError("the notes did not all start");
    for (auto _ : state) {
        rig.render();
        benchmark::DoNotOptimize(rig.out.data());
    }
    reportBudgetShare(state);
}
BENCHMARK(BM_Chunk)->Arg(0)->Arg(10)->Arg(128)->Unit(benchmark::kMicrosecond);

// One chunk that walks 1,000 queued events not yet due (a sequencer's look-ahead), with 10 notes.
void BM_WalkQueuedEvents(benchmark::State& state) {
    Rig rig;
    for (int32_t i = 0; i < 10; ++i) rig.engine.putOnEvent(0, 60 + i, -1, 0.8f, 1.0f, 0.5f, &rig.synth);
    for (int32_t i = 0; i < 1000; ++i)
        rig.engine.putOnEvent(int64_t{1} << 40, 60, -1, 0.8f, 1.0f, 0.5f, &rig.synth);
    rig.render();
    for (auto _ : state) {
        rig.render();
        benchmark::DoNotOptimize(rig.out.data());
    }
    reportBudgetShare(state);
}
BENCHMARK(BM_WalkQueuedEvents)->Unit(benchmark::kMicrosecond);

// Queues and delivers 1,000 events in one chunk: 125 notes of a note-on, 6 updates and a
// note-off each, whose releases end at once, so every event goes back to the pool.
void BM_DeliverThousandEvents(benchmark::State& state) {
    Rig rig;
    for (int32_t i = 0; i < kVoices; ++i) rig.synth.gen(i).releaseFrames = 0;
    for (auto _ : state) {
        const int64_t now = rig.engine.getNow();
        for (int32_t note = 0; note < 125; ++note) {
            EventRef e = rig.engine.putOnEvent(now, 40 + note % 64, -1, 0.8f, 1.0f, 0.5f, &rig.synth);
            for (int32_t u = 0; u < 6; ++u) e = rig.engine.putUpdateEvent(now, e, 41 + u, 0.8f, 1.0f, 0.5f);
            rig.engine.putOffEvent(now, e, 0.0f);
        }
        rig.render();
        benchmark::DoNotOptimize(rig.out.data());
    }
    if (rig.engine.getEventPool().getFirstUsed()) state.SkipWithError("events stayed in the pool");
    state.SetItemsProcessed(state.iterations() * 1000);
    reportBudgetShare(state);
}
BENCHMARK(BM_DeliverThousandEvents)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
