// The sharing service's upload and import panels on the prepared main screen at the tablet idiom
// and scale 2, with the application's client signed in on the scripted mock service: each panel's
// full redraw (target: under 8 ms), the time from the media screen's export or import action to
// the panel laid out and drawn (target: under 50 ms), and from Play on an import row to the first
// sounding samples of the mock's MP3 out of the render call (target: within 1 s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/MainViewController.h"
#include "host/audio/AudioManager.h"
#include "library/MediaViewController.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Idiom.h"
#include "support/BenchMainScreen.h"
#include "support/BenchSupport.h"
#include "support/MainScreenFixture.h"
#include "support/MediaTestFiles.h"
#include "support/RunLoopUntil.h"
#include "support/SignedInSharing.h"
#include "support/StreamTestFiles.h"

namespace {

using namespace orvo;
using Json = nlohmann::json;
using app::Screen;

constexpr float kScale = 2.0f;
constexpr double kReplySeconds = 10.0;  // for the mock's track list
constexpr int32_t kPeriodFrames = 256;  // the null device's period at 44.1 kHz
constexpr double kSilenceLimitSeconds = 5.0;  // a preview never heard ends its iteration
constexpr double kMp3Seconds = 20.0;

test::BenchMainScreens* gScreens = nullptr;
std::unique_ptr<test::SignedInSharing> gSharing;  // on the tablet screen's loop
test::PreparedMainScreen* gSharingScreen = nullptr;
std::string gMp3Path;
std::string gSharingFolder;  // the mock's files and the stored tokens

// The media screen of the tablet screen with the signed-in client, or null with the benchmark
// skipped and the reason given.
library::MediaViewController* mediaWithSharing(benchmark::State& state, test::PreparedMainScreen*& screen) {
    screen = gScreens->get(state, ui::Idiom::Tablet);
    if (screen == nullptr) return nullptr;
    if (gSharingScreen != screen) {
        RunLoop::setMain(&screen->loop);
        gSharing = std::make_unique<test::SignedInSharing>();
        std::string error;
        if (!gSharing->startSharing(screen->loop, gSharingFolder, error)) {
            gSharing.reset();
            state.SkipWithError(error.c_str());
            return nullptr;
        }
        gSharingScreen = screen;
    }
    screen->main->showMediaView(nullptr);
    auto* media = dynamic_cast<library::MediaViewController*>(screen->main->screen(Screen::Media));
    if (media == nullptr) {
        state.SkipWithError("the media screen is not registered");
        return nullptr;
    }
    gSharing->attachTo(*media, *screen->main);
    return media;
}

// The routes: three tracks listed, the first streaming the MP3.
void serveTracks() {
    const Json tracks = Json::array({
        {{"title", "Night Drive"}, {"downloadable", true}, {"created_at", "2011/09/19 10:43:39 +0130"},
         {"duration", 61500}, {"stream_url", gSharing->mock.url("/tracks/1/stream")}},
        {{"title", "Bass Sketch"}, {"downloadable", true}, {"created_at", "2012/01/02 08:00:00 +0000"},
         {"duration", 12000}},
        {{"title", "Arp Idea"}, {"downloadable", true}, {"created_at", "2013/05/30 21:15:00 -0500"},
         {"duration", 95250}},
    });
    gSharing->mock.setRoutes(Json::array({{{"path", "/me/tracks"}, {"body", tracks.dump()}},
                                          {{"path", "/tracks/1/stream"}, {"body_file", gMp3Path}}})
                                 .dump());
}

// The import panel shown with the mock's tracks listed, or null with the benchmark skipped.
library::SoundCloudImportViewController* shownImport(benchmark::State& state, test::PreparedMainScreen*& s) {
    library::MediaViewController* media = mediaWithSharing(state, s);
    if (media == nullptr) return nullptr;
    serveTracks();
    media->importSoundCloud();
    library::SoundCloudImportViewController* panel = gSharing->importPanel.get();
    if (panel == nullptr || !test::runLoopUntil(s->loop, [&] { return panel->tracks().size() == 3; }, kReplySeconds)) {
        state.SkipWithError("the import panel did not list the mock's tracks");
        return nullptr;
    }
    return panel;
}

// The media screen with the panel in it redrawn from the views' kept pixels (arg 0) or with
// every view drawing again first (arg 1).
void redraw(benchmark::State& state, test::PreparedMainScreen& s, ui::View& screen) {
    s.ui.backend.render(true);
    const bool redrawViews = state.range(0) != 0;
    for (auto _ : state) {
        if (redrawViews)
            test::markEveryViewStale(screen);
        else
            screen.setNeedsDisplay();
        benchmark::DoNotOptimize(s.ui.backend.render());
    }
}

void BM_SharingUploadRedraw_2x(benchmark::State& state) {
    test::PreparedMainScreen* s = nullptr;
    library::MediaViewController* media = mediaWithSharing(state, s);
    if (media == nullptr) return;
    media->selectName("Take 1.wav");
    media->exportSoundCloud();
    if (gSharing->uploadPanel == nullptr) {
        state.SkipWithError("no upload panel");
        return;
    }
    redraw(state, *s, *media->view());
    gSharing->uploadPanel->cancel();
    s->main->showMainView();
}

void BM_SharingImportRedraw_2x(benchmark::State& state) {
    test::PreparedMainScreen* s = nullptr;
    library::SoundCloudImportViewController* panel = shownImport(state, s);
    if (panel == nullptr) return;
    panel->selectName("Bass Sketch");
    redraw(state, *s, *s->main->screen(Screen::Media)->view());
    panel->cancel();
    s->main->showMainView();
}

// From the media screen's action to the panel made from its interface file, laid out and drawn
// (the import panel shows "Loading..." then: its list is the service's reply, later).
void showPanel(benchmark::State& state, bool upload) {
    test::PreparedMainScreen* s = nullptr;
    library::MediaViewController* media = mediaWithSharing(state, s);
    if (media == nullptr) return;
    media->selectName("Take 1.wav");
    serveTracks();
    s->ui.backend.render(true);
    for (auto _ : state) {
        if (upload)
            media->exportSoundCloud();
        else
            media->importSoundCloud();
        benchmark::DoNotOptimize(s->ui.backend.render());
        state.PauseTiming();
        if (upload && gSharing->uploadPanel) gSharing->uploadPanel->cancel();
        if (!upload && gSharing->importPanel) gSharing->importPanel->cancel();
        s->loop.runDue();
        s->ui.backend.render();
        state.ResumeTiming();
    }
    const bool made = upload ? gSharing->uploadPanel != nullptr : gSharing->importPanel != nullptr;
    if (!made) state.SkipWithError("the media screen made no panel");
    s->main->showMainView();
}
void BM_SharingUploadShow_2x(benchmark::State& state) { showPanel(state, true); }
void BM_SharingImportShow_2x(benchmark::State& state) { showPanel(state, false); }

// From Play on the first row to the first sounding samples out of the render call, which is
// called a period at a time at the device's pace while the main loop runs its due work between
// (the stream's transfer and decoding); the frames rendered until then count as heard late.
void BM_SharingPreviewFirstSound(benchmark::State& state) {
    test::PreparedMainScreen* s = nullptr;
    library::SoundCloudImportViewController* panel = shownImport(state, s);
    if (panel == nullptr) return;
    panel->selectName("Night Drive");
    const auto period = std::chrono::duration<double>(kPeriodFrames / 44100.0);
    std::vector<int16_t> out(kPeriodFrames * 2);
    double framesLate = 0.0;
    int64_t unheard = 0;
    for (auto _ : state) {
        panel->play();
        int64_t frames = 0;
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            s->loop.runDue();
            s->audio.render(out.data(), kPeriodFrames);
            const auto it = std::find_if(out.begin(), out.end(), [](int16_t v) { return v != 0; });
            if (it != out.end()) {
                frames += (it - out.begin()) / 2;
                break;
            }
            frames += kPeriodFrames;
            if (frames > static_cast<int64_t>(44100 * kSilenceLimitSeconds)) {
                ++unheard;
                break;
            }
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
        framesLate += static_cast<double>(frames);
        state.PauseTiming();
        panel->play();  // stop
        s->loop.runDue();
        state.ResumeTiming();
    }
    state.counters["frames_before_sound"] = benchmark::Counter(framesLate, benchmark::Counter::kAvgIterations);
    state.counters["never_heard"] = static_cast<double>(unheard);
    panel->cancel();
    s->main->showMainView();
}

BENCHMARK(BM_SharingUploadRedraw_2x)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharingImportRedraw_2x)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharingUploadShow_2x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharingImportShow_2x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharingPreviewFirstSound)->Unit(benchmark::kMillisecond)->Iterations(10);

void fillMediaFolder(test::PreparedMainScreen& screen) {
    test::writeSineWave(screen.main->mediaDir() + "/Take 1.wav", 44100, 44100 * 3, 440.0);
}

}  // namespace

// As runMainScreenBenchmarks, with the client and the mock ended before the screen and its loop.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    test::BenchHome files;
    gMp3Path = files.path() + "/stream.mp3";
    gSharingFolder = files.path() + "/sharing";
    {
        const std::vector<uint8_t> mp3 = test::sineMp3(files.path() + "/encoded.mp3", 44100, 2, kMp3Seconds, 440.0, 0.5f);
        std::ofstream(gMp3Path, std::ios::binary).write(reinterpret_cast<const char*>(mp3.data()),
                                                        static_cast<std::streamsize>(mp3.size()));
    }
    {
        test::BenchMainScreens kept(kScale, fillMediaFolder);
        gScreens = &kept;
        benchmark::RunSpecifiedBenchmarks();
        gSharing.reset();
        gScreens = nullptr;
        RunLoop::setMain(nullptr);
    }
    benchmark::Shutdown();
    return 0;
}
