// The AudioCopy interchange with a 120 s stereo 44.1 kHz take (about 21 MB) on the prepared main
// screen at scale 2: the copy to the next history board and to the general pasteboard (the
// in-memory one; the desktop clipboard's transfer is measured on its own) and the paste back
// from each (target: each under 1 s, with the resident memory growing by under 32 MB), and the
// copy and paste panels' full redraw at the tablet idiom (target: under 8 ms).
//
// Memory: before each operation the peak resident size is reset to the current one (writing 5
// to /proc/self/clear_refs), so VmHWM afterwards less VmRSS before is the operation's peak
// growth ("peak_MB"); VmRSS afterwards less before is what it keeps ("kept_MB").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/MainViewController.h"
#include "library/AudioCopyPanel.h"
#include "library/AudioCopyPaste.h"
#include "library/AudioPastePanel.h"
#include "library/MediaViewController.h"
#include "platform/audio/Pcm16WaveFile.h"
#include "platform/pasteboard/GeneralPasteboard.h"
#include "platform/ui/Idiom.h"
#include "support/BenchMainScreen.h"
#include "support/BenchSupport.h"
#include "support/MainScreenFixture.h"
#include "support/MediaTestFiles.h"

namespace {

using namespace orvo;
using app::Screen;
using library::AudioCopyPaste;

constexpr float kScale = 2.0f;
constexpr int64_t kTakeFrames = int64_t{44100} * 120;  // 120 s at 44.1 kHz, stereo: 21.2 MB of audio
constexpr const char* kTakeName = "Take 120s.wav";
constexpr double kMiB = 1024.0 * 1024.0;

test::BenchMainScreens* gScreens = nullptr;

void fillMediaFolder(test::PreparedMainScreen& screen) {
    test::writeSineWave(screen.main->mediaDir() + "/" + kTakeName, 44100, kTakeFrames, 440.0);
}

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when it cannot be read.
double statusBytes(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) != 0) continue;
        std::istringstream fields(line.substr(key.size() + 1));
        double kib = 0.0;
        fields >> kib;
        return kib * 1024.0;
    }
    return 0.0;
}

// The memory of the operations measured: reset before each, read after.
class MemoryWatch {
public:
    void before() {
        std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM := VmRSS
        rss_ = statusBytes("VmRSS");
    }
    void after() {
        peak_ = std::max(peak_, statusBytes("VmHWM") - rss_);
        kept_ = std::max(kept_, statusBytes("VmRSS") - rss_);
    }
    void report(benchmark::State& state) const {
        state.counters["peak_MB"] = peak_ / kMiB;
        state.counters["kept_MB"] = kept_ / kMiB;
    }

private:
    double rss_ = 0.0;
    double peak_ = 0.0;
    double kept_ = 0.0;
};

// The screen's take, a store of boards of its own and an empty stereo WAVE file to paste into.
struct Exchange {
    explicit Exchange(test::PreparedMainScreen& s)
        : screen(s),
          take(s.main->mediaDir() + "/" + kTakeName),
          layer(emptyStore(s.main->privateDir() + "/bench-boards"), [](const std::string&) {}),
          target(s.main->privateDir() + "/bench-paste.wav") {
        layer.initPasteBoard();
    }
    // A store without the boards of the benchmarks before (the paste panel lists them all).
    static PasteboardStore emptyStore(const std::string& folder) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return PasteboardStore(folder);
    }
    bool emptyTarget() const {
        Pcm16WaveFile file;
        return file.create(target, 2) && file.close();
    }
    // The general pasteboard's audio items, fetched as the paste panel does (main loop).
    std::optional<std::vector<GeneralPasteboardItem>> items(GeneralPasteboard& general) {
        std::optional<std::vector<GeneralPasteboardItem>> got;
        bool answered = false;
        general.requestItems(std::string(kAudioWaveType), [&](PasteboardItemsReply reply) {
            answered = true;
            if (reply.status.ok()) got = std::move(reply.items);
        });
        while (!answered) screen.loop.runOnce(true);
        return got;
    }

    test::PreparedMainScreen& screen;
    std::string take;
    AudioCopyPaste layer;
    std::string target;
};

void BM_CopyToHistoryBoard120s(benchmark::State& state) {
    test::PreparedMainScreen* s = gScreens->get(state, ui::Idiom::Tablet);
    if (s == nullptr) return;
    Exchange x(*s);
    MemoryWatch memory;
    for (auto _ : state) {
        state.PauseTiming();
        memory.before();
        state.ResumeTiming();
        const bool ok = x.layer.basicCopyMappedAudioFileAtPath(x.take, std::nullopt);
        state.PauseTiming();
        memory.after();
        if (!ok) state.SkipWithError("the copy failed");
        state.ResumeTiming();
    }
    memory.report(state);
}

void BM_CopyToGeneralPasteboard120s(benchmark::State& state) {
    test::PreparedMainScreen* s = gScreens->get(state, ui::Idiom::Tablet);
    if (s == nullptr) return;
    Exchange x(*s);
    MemoryWatch memory;
    for (auto _ : state) {
        state.PauseTiming();
        // An empty pasteboard each time: the growth is the copy's, not a replaced copy's.
        auto general = std::make_unique<MemoryGeneralPasteboard>(s->loop);
        memory.before();
        state.ResumeTiming();
        const bool ok = x.layer.copyAudioFileAtPathToGeneralPasteboard(x.take, *general);
        state.PauseTiming();
        memory.after();
        if (!ok) state.SkipWithError("the copy failed");
        general.reset();
        state.ResumeTiming();
    }
    memory.report(state);
}

void BM_PasteFromHistoryBoard120s(benchmark::State& state) {
    test::PreparedMainScreen* s = gScreens->get(state, ui::Idiom::Tablet);
    if (s == nullptr) return;
    Exchange x(*s);
    if (!x.layer.basicCopyMappedAudioFileAtPath(x.take, std::nullopt)) {
        state.SkipWithError("the copy failed");
        return;
    }
    const std::string board = AudioCopyPaste::historyBoardName(x.layer.getPasteIndex());
    MemoryWatch memory;
    for (auto _ : state) {
        state.PauseTiming();
        if (!x.emptyTarget()) state.SkipWithError("no file to paste into");
        memory.before();
        state.ResumeTiming();
        const bool ok = x.layer.pasteAudioFileFromHistoryPasteboard(board, {x.target}, 1, 0, nullptr);
        state.PauseTiming();
        memory.after();
        if (!ok) state.SkipWithError("the paste failed");
        state.ResumeTiming();
    }
    memory.report(state);
}

// The items fetched from the pasteboard and the paste, as the paste panel runs them.
void BM_PasteFromGeneralPasteboard120s(benchmark::State& state) {
    test::PreparedMainScreen* s = gScreens->get(state, ui::Idiom::Tablet);
    if (s == nullptr) return;
    Exchange x(*s);
    MemoryGeneralPasteboard general(s->loop);
    if (!x.layer.copyAudioFileAtPathToGeneralPasteboard(x.take, general)) {
        state.SkipWithError("the copy failed");
        return;
    }
    MemoryWatch memory;
    for (auto _ : state) {
        state.PauseTiming();
        if (!x.emptyTarget()) state.SkipWithError("no file to paste into");
        memory.before();
        state.ResumeTiming();
        const std::optional<std::vector<GeneralPasteboardItem>> items = x.items(general);
        const bool ok = items && x.layer.pasteAudioFileFromGeneralPasteboard(*items, {x.target}, 1, 0, nullptr);
        state.PauseTiming();
        memory.after();
        if (!ok) state.SkipWithError("the paste failed");
        state.ResumeTiming();
    }
    memory.report(state);
}

// The media screen with the take selected, its pasteboards the benchmark's.
library::MediaViewController* mediaScreen(test::PreparedMainScreen& s, benchmark::State& state, Exchange& x,
                                          GeneralPasteboard& general) {
    s.main->showMediaView(nullptr);
    auto* media = dynamic_cast<library::MediaViewController*>(s.main->screen(Screen::Media));
    if (media == nullptr) {
        state.SkipWithError("the media screen is not registered");
        return nullptr;
    }
    media->setPasteboards(std::make_unique<AudioCopyPaste>(x.layer.store(), [](const std::string&) {}), &general);
    media->loadFileList();
    media->selectName(kTakeName);
    if (media->getSelectedName() != kTakeName) {
        state.SkipWithError("the take is not listed");
        return nullptr;
    }
    return media;
}

// The panel's area redrawn from the views' kept pixels (arg 0) or with every view of the panel
// drawing again first (arg 1).
void redrawPanel(benchmark::State& state, test::PreparedMainScreen& s, ui::View& panel) {
    s.ui.backend.render(true);
    const bool redrawViews = state.range(0) != 0;
    for (auto _ : state) {
        if (redrawViews)
            test::markEveryViewStale(panel);
        else
            panel.setNeedsDisplay();
        benchmark::DoNotOptimize(s.ui.backend.render());
    }
}

void BM_CopyPanelRedraw_2x(benchmark::State& state) {
    test::PreparedMainScreen* s = gScreens->get(state, ui::Idiom::Tablet);
    if (s == nullptr) return;
    Exchange x(*s);
    MemoryGeneralPasteboard general(s->loop);
    library::MediaViewController* media = mediaScreen(*s, state, x, general);
    if (media == nullptr) return;
    media->exportSonomaPasteboard();
    if (media->copyPanel() == nullptr) {
        state.SkipWithError("no copy panel");
        return;
    }
    redrawPanel(state, *s, *media->copyPanel());
    media->cancelAudioCopyPaste();
    s->main->showMainView();
}

void BM_PastePanelRedraw_2x(benchmark::State& state) {
    test::PreparedMainScreen* s = gScreens->get(state, ui::Idiom::Tablet);
    if (s == nullptr) return;
    Exchange x(*s);
    MemoryGeneralPasteboard general(s->loop);
    library::MediaViewController* media = mediaScreen(*s, state, x, general);
    if (media == nullptr) return;
    // Two history boards and the general pasteboard listed, the first chosen.
    for (int i = 0; i < 2; ++i) x.layer.basicCopyMappedAudioFileAtPath(x.take, std::nullopt);
    x.layer.copyAudioFileAtPathToGeneralPasteboard(x.take, general);
    media->importSonomaPasteboard();
    library::AudioPastePanel* panel = media->pastePanel();
    if (panel == nullptr) {
        state.SkipWithError("no paste panel");
        return;
    }
    while (panel->status().empty()) s->loop.runOnce(true);
    panel->choose(0);
    redrawPanel(state, *s, *panel);
    state.counters["rows"] = static_cast<double>(panel->entries().size());
    media->cancelAudioCopyPaste();
    s->main->showMainView();
}

BENCHMARK(BM_CopyToHistoryBoard120s)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_CopyToGeneralPasteboard120s)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_PasteFromHistoryBoard120s)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_PasteFromGeneralPasteboard120s)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_CopyPanelRedraw_2x)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PastePanelRedraw_2x)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return orvo::test::runMainScreenBenchmarks(argc, argv, gScreens, kScale, fillMediaFolder);
}
