// A 100 MB download keeps a 10 ms main-loop timer on time: the largest gap between two firings
// while the client takes the download on the main thread (target: within 20 ms). The same timer
// on an idle loop is the reference for what the machine itself adds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/base/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "support/MockSharingService.h"

namespace {

constexpr int64_t kDownloadBytes = 100'000'000;
constexpr double kTickSeconds = 0.01;
constexpr double kDeadlineSeconds = 120.0;  // gives up on a stuck download
constexpr double kIdleSeconds = 0.5;

// A fresh folder under /tmp for the mock's script and log, removed at the end.
struct ScratchDir {
    ScratchDir() {
        std::string pattern = "/tmp/orvo-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// Runs loop until done() holds (or the deadline) with a 10 ms timer beside it; the largest gap
// between two of its firings, in seconds.
double worstTimerGap(orvo::RunLoop& loop, const std::function<bool()>& done) {
    double worst = 0.0;
    double last = -1.0;
    orvo::TimerPtr ticker = loop.scheduleTimer(kTickSeconds, true, [&](orvo::Timer&) {
        const double now = loop.now();
        if (last >= 0.0) worst = std::max(worst, now - last);
        last = now;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kDeadlineSeconds);
    while (!done() && std::chrono::steady_clock::now() < until) loop.runOnce(true);
    ticker->invalidate();
    return worst;
}

void BM_Download100MBTimerGap(benchmark::State& state) {
    ScratchDir dir;
    orvo::test::MockSharingService mock;
    std::string error;
    if (dir.path.empty() || !mock.start(dir.path + "/mock", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    mock.setRoutes(R"([{"path": "/track", "body_size": )" + std::to_string(kDownloadBytes) + "}]");
    orvo::RunLoop loop;
    orvo::HttpClientConfig config;
    config.apiOrigin = mock.origin();
    orvo::HttpClient client(loop, config);

    double worstGap = 0.0;
    for (auto _ : state) {
        bool done = false;
        bool ok = false;
        int64_t received = 0;
        orvo::HttpDownloadHandlers handlers;
        handlers.data = [&](std::string_view chunk) {
            received += static_cast<int64_t>(chunk.size());
            return chunk.size();
        };
        handlers.finished = [&] { done = ok = true; };
        handlers.failed = [&](const orvo::HttpError&) { done = true; };
        client.download(mock.url("/track"), {}, std::move(handlers));
        worstGap = std::max(worstGap, worstTimerGap(loop, [&] { return done; }));
        if (!ok || received != kDownloadBytes) {
            state.SkipWithError("the download did not complete");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kDownloadBytes);
    state.counters["max_timer_gap_ms"] = worstGap * 1000.0;
}
BENCHMARK(BM_Download100MBTimerGap)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_IdleLoopTimerGap(benchmark::State& state) {
    orvo::RunLoop loop;
    double worstGap = 0.0;
    for (auto _ : state) {
        const double end = loop.now() + kIdleSeconds;
        worstGap = std::max(worstGap, worstTimerGap(loop, [&] { return loop.now() >= end; }));
    }
    state.counters["max_timer_gap_ms"] = worstGap * 1000.0;
}
BENCHMARK(BM_IdleLoopTimerGap)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
