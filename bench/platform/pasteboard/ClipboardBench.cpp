// Time of a 21 MB WAVE file through the desktop clipboard of a private Xvfb (goal: under 1 s):
// one clipboard of ours owns it, a second one reads it by INCR into its mapped file; and the
// same export read by xclip.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/pasteboard/XClipboard.h"
#include "support/ChildProcess.h"
#include "support/XvfbServer.h"

namespace {

constexpr uint64_t kPayloadBytes = 21'000'000;
const std::string kWave(orvo::kAudioWaveType);

struct ClipboardSession {
    ClipboardSession() {
        ready = xvfb.start(orvo::test::ChildProcess::findOnPath("Xvfb"));
        if (!ready) return;
        owner = orvo::XClipboard::open(loop, xvfb.display());
        reader = orvo::XClipboard::open(loop, xvfb.display());
        std::string payload(kPayloadBytes, '\0');
        for (uint64_t i = 0; i < kPayloadBytes; ++i) payload[i] = static_cast<char>((i * 2654435761u) >> 24);
        ready = owner && reader && owner->putData(kWave, orvo::PasteboardBytes::fromString(std::move(payload))).ok();
    }
    orvo::RunLoop loop;
    orvo::test::XvfbServer xvfb;
    std::unique_ptr<orvo::XClipboard> owner;
    std::unique_ptr<orvo::XClipboard> reader;
    bool ready = false;
};

void BM_ClipboardTransfer21MB(benchmark::State& state) {
    ClipboardSession session;
    if (!session.ready) {
        state.SkipWithError("no Xvfb or no clipboard");
        return;
    }
    for (auto _ : state) {
        std::optional<orvo::PasteboardItemsReply> reply;
        session.reader->requestItems(kWave, [&](orvo::PasteboardItemsReply r) { reply = std::move(r); });
        // Every step wakes the loop (the owner's descriptor, the reader's post); the reader
        // always answers within its deadlines.
        while (!reply) session.loop.runOnce(true);
        if (!reply->status.ok() || reply->items.empty() || reply->items[0].bytes->size() != kPayloadBytes) {
            state.SkipWithError("the transfer failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayloadBytes));
}
BENCHMARK(BM_ClipboardTransfer21MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClipboardExportToXclip21MB(benchmark::State& state) {
    ClipboardSession session;
    const std::string xclip = orvo::test::ChildProcess::findOnPath("xclip");
    if (!session.ready || xclip.empty()) {
        state.SkipWithError("no Xvfb, xclip or clipboard");
        return;
    }
    for (auto _ : state) {
        const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        orvo::test::ChildProcess child;
        child.start(xclip, {"-display", session.xvfb.display(), "-selection", "clipboard", "-t", kWave, "-o"},
                    {{sink, STDOUT_FILENO}});
        ::close(sink);
        while (child.running()) session.loop.runOnce(false);
        if (!child.succeeded()) {
            state.SkipWithError("xclip failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayloadBytes));
}
BENCHMARK(BM_ClipboardExportToXclip21MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
