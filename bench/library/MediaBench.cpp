// The media library on the prepared main screen at scale 2 over 200 files (100 WAVE files, 100
// MIDI files of 1,000 events): the list rebuilt (target: under 100 ms), the screen's full redraw
// at the tablet idiom (target: under 8 ms), and the time from Play to the first sounding frame
// of a 10-minute file through the render call (target: under 100 ms).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "app/MainViewController.h"
#include "host/audio/AudioManager.h"
#include "library/MediaViewController.h"
#include "platform/ui/Idiom.h"
#include "support/BenchMainScreen.h"
#include "support/BenchSupport.h"
#include "support/MainScreenFixture.h"
#include "support/MediaTestFiles.h"

namespace {

using namespace orvo;
using app::Screen;

constexpr float kScale = 2.0f;
constexpr int kWaveFiles = 100;
constexpr int kMidiFiles = 100;
constexpr int kMidiNotes = 500;  // a key-on and a key-off each: 1,000 events
constexpr int64_t kLongFileFrames = int64_t{48000} * 600;  // 10 minutes at 48 kHz (resampled)

test::BenchMainScreens* gScreens = nullptr;

void fillMediaFolder(test::PreparedMainScreen& screen) {
    const std::string media = screen.main->mediaDir();
    for (int i = 0; i < kWaveFiles; ++i)
        test::writeSineWave(media + "/Take " + std::to_string(i) + ".wav", 44100, 4410, 440.0);
    std::vector<int> keys;
    for (int n = 0; n < kMidiNotes; ++n) keys.push_back(48 + n % 24);
    const std::string midi = test::midiFile({test::midiTrack("Lead", "Piano", keys)});
    for (int i = 0; i < kMidiFiles; ++i) std::ofstream(media + "/Song " + std::to_string(i) + ".mid") << midi;
}

library::MediaViewController* mediaScreen(test::PreparedMainScreen& s, benchmark::State& state) {
    s.main->showMediaView(nullptr);
    auto* media = dynamic_cast<library::MediaViewController*>(s.main->screen(Screen::Media));
    if (media == nullptr) state.SkipWithError("the media screen is not registered");
    return media;
}

void BM_MediaListRebuild200(benchmark::State& state) {
    test::PreparedMainScreen* s = gScreens->get(state, ui::Idiom::Tablet);
    if (s == nullptr) return;
    library::MediaViewController* media = mediaScreen(*s, state);
    if (media == nullptr) return;
    for (auto _ : state) media->loadFileList();
    state.counters["rows"] = static_cast<double>(media->fileList().size());
    s->main->showMainView();
}

// The screen's area redrawn from the views' kept pixels (arg 0) or with every view drawing
// again first (arg 1).
void BM_MediaFullRedraw_2x(benchmark::State& state) {
    test::PreparedMainScreen* s = gScreens->get(state, ui::Idiom::Tablet);
    if (s == nullptr) return;
    library::MediaViewController* media = mediaScreen(*s, state);
    if (media == nullptr) return;
    s->ui.backend.render(true);
    ui::View& screen = *media->view();
    const bool redrawViews = state.range(0) != 0;
    for (auto _ : state) {
        if (redrawViews)
            test::markEveryViewStale(screen);
        else
            screen.setNeedsDisplay();
        benchmark::DoNotOptimize(s->ui.backend.render());
    }
    s->main->showMainView();
}

// From Play to the first frame of the preview in the output, rendered 256 frames a call as the
// device asks; the frames until then count as heard late.
void BM_PreviewFirstSound10Min(benchmark::State& state) {
    test::PreparedMainScreen* s = gScreens->get(state, ui::Idiom::Tablet);
    if (s == nullptr) return;
    library::MediaViewController* media = mediaScreen(*s, state);
    if (media == nullptr) return;
    const std::string name = "zz Long Take.wav";
    const std::string path = s->main->mediaDir() + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) test::writeSineWave(path, 48000, kLongFileFrames, 440.0);
    media->loadFileList();
    media->selectName(name);
    if (media->getSelectedName() != name) {
        state.SkipWithError("the long file is not listed");
        return;
    }
    std::vector<int16_t> out(256 * 2);
    double framesLate = 0.0;
    for (auto _ : state) {
        media->play();
        int64_t frames = 0;
        for (;;) {
            s->audio.render(out.data(), 256);
            const auto it = std::find_if(out.begin(), out.end(), [](int16_t v) { return v != 0; });
            if (it != out.end()) {
                frames += (it - out.begin()) / 2;
                break;
            }
            frames += 256;
            if (frames > 44100 * 5) break;  // never heard: the figure shows it
        }
        framesLate += static_cast<double>(frames);
        state.PauseTiming();
        media->play();  // stop
        state.ResumeTiming();
    }
    state.counters["frames_before_sound"] = benchmark::Counter(framesLate, benchmark::Counter::kAvgIterations);
    s->main->showMainView();
}

BENCHMARK(BM_MediaListRebuild200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaFullRedraw_2x)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewFirstSound10Min)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return orvo::test::runMainScreenBenchmarks(argc, argv, gScreens, kScale, fillMediaFolder);
}
