// Benchmarks of the engine's data model: bank text, program codings.
#include <benchmark/benchmark.h>

#include "engine/core/AudioBank.h"
#include "engine/core/Base64Coding.h"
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

}  // namespace

BENCHMARK_MAIN();
