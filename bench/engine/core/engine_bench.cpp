// Benchmarks of the engine's data model: bank text, program codings, the pool.
#include <benchmark/benchmark.h>

#include "engine/core/AudioBank.h"
#include "engine/core/AudioEvent.h"
#include "engine/core/Base64Coding.h"
#include "engine/core/Pool.h"
#include "support/TestPrograms.h"

using namespace orvo;

namespace {

void BM_BankWriteText(benchmark::State& state) {
    AudioBank bank = orvotest::makeSynthLikeBank(288);
    for (auto _ : state) {
        std::string text;
        bank.writeHeader(text);
        for (int32_t i = 0; i < bank.getNumPrograms(); ++i) bank.program(i).write(text);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_BankWriteText)->Unit(benchmark::kMillisecond);

void BM_BankReadText(benchmark::State& state) {
    AudioBank bank = orvotest::makeSynthLikeBank(288);
    std::string text;
    bank.writeHeader(text);
    for (int32_t i = 0; i < bank.getNumPrograms(); ++i) bank.program(i).write(text);
    for (auto _ : state) benchmark::DoNotOptimize(bank.loadText(text, 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BankReadText)->Unit(benchmark::kMillisecond);

void BM_ProgramCodingRoundTrip(benchmark::State& state) {
    AudioBank bank = orvotest::makeSynthLikeBank(1);
    for (auto _ : state) {
        const auto packed = compressStrToBase64(bank.programCoding(bank.program(0)));
        const auto text = uncompressStrFromBase64(*packed);
        benchmark::DoNotOptimize(bank.readProgramCoding(*text, bank.program(0)));
    }
}
BENCHMARK(BM_ProgramCodingRoundTrip)->Unit(benchmark::kMicrosecond);

// A return and a take in a full pool of range(0) events: the slot returned is the one just
// behind the cursor, the farthest for a search that walks from the cursor.
void BM_PoolTakeNearlyFull(benchmark::State& state) {
    const auto count = static_cast<int32_t>(state.range(0));
    Pool<AudioEvent> pool(count);
    while (pool.get() != nullptr) {
    }
    for (auto _ : state) {
        const int32_t behind = (pool.getNextIndex() + count - 1) % count;
        pool.put(pool.elementAt(behind));
        benchmark::DoNotOptimize(pool.get());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PoolTakeNearlyFull)->Arg(1024)->Arg(131072)->Arg(500000);

}  // namespace

BENCHMARK_MAIN();
