// make-clicks: writes the metronome's two samples "Click0.wav" (the beat) and "Click1.wav" (the accent).
//
// Usage: make-clicks <output folder>
//
// Each is a 16-bit stereo 44.1 kHz WAVE file of 2,646 frames (60 ms; the host reads at most
// 12,000), the same on both channels: a short tuned tick, a sine at the click's pitch with an
// inharmonic partial at 2.76 times it (a wood-block's second mode) that dies three times faster,
//   x[n] = rise(n) * fade(n) * (sin(2 pi f n / 44100) e^(-n / tau) + 0.3 sin(2 pi 2.76 f n / 44100) e^(-3 n / tau)),
// with tau = 12 ms, rise a raised-cosine onset of 0.5 ms (a clear attack without a DC step) and
// fade a raised-cosine fade over the last 5 ms (the file ends in silence). Each file is scaled
// to its peak level. The beat is at 1,000 Hz and peaks at 0.5 (-6 dBFS); the accent is a fifth
// higher, at 1,500 Hz, and peaks at 0.9 (-0.9 dBFS).
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSampleRate = 44100;          // Hz
constexpr int kFrames = 2646;               // 60 ms
constexpr double kTau = 0.012 * kSampleRate;  // decay time constant: 12 ms in frames
constexpr int kRiseFrames = 22;             // 0.5 ms onset
constexpr int kFadeFrames = 220;            // 5 ms fade at the end
constexpr double kPartialRatio = 2.76;      // second mode of a wood block, relative to the first
constexpr double kPartialLevel = 0.3;
constexpr double kPi = 3.14159265358979323846;

struct Click {
    const char* name;
    double frequency;  // Hz
    double peak;       // of the whole file, full scale 1
};
constexpr Click kClicks[] = {
    {"Click0.wav", 1000.0, 0.5},
    {"Click1.wav", 1500.0, 0.9},
};

std::vector<double> tick(double frequency) {
    std::vector<double> x(kFrames);
    for (int n = 0; n < kFrames; ++n) {
        const double rise = n < kRiseFrames ? 0.5 - 0.5 * std::cos(kPi * n / kRiseFrames) : 1.0;
        const int toEnd = kFrames - 1 - n;
        const double fade = toEnd < kFadeFrames ? 0.5 - 0.5 * std::cos(kPi * toEnd / kFadeFrames) : 1.0;
        const double w = 2.0 * kPi * frequency * n / kSampleRate;
        const double body = std::sin(w) * std::exp(-n / kTau) +
                            kPartialLevel * std::sin(kPartialRatio * w) * std::exp(-3.0 * n / kTau);
        x[static_cast<size_t>(n)] = rise * fade * body;
    }
    return x;
}

bool write(const std::string& path, const Click& click) {
    std::vector<double> x = tick(click.frequency);
    double peak = 0.0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    const double scale = click.peak / peak;
    std::vector<int16_t> frames(2 * x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        const long s = std::lround(std::clamp(x[n] * scale, -1.0, 1.0) * 32767.0);
        frames[2 * n] = frames[2 * n + 1] = static_cast<int16_t>(s);
    }

    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) {
        std::fprintf(stderr, "make-clicks: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    const sf_count_t written = sf_writef_short(f, frames.data(), static_cast<sf_count_t>(x.size()));
    const bool ok = written == static_cast<sf_count_t>(x.size());
    if (!ok) std::fprintf(stderr, "make-clicks: writing %s failed: %s\n", path.c_str(), sf_strerror(f));
    return sf_close(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-clicks <output folder>\n");
        return 2;
    }
    for (const Click& c : kClicks)
        if (!write(std::string(argv[1]) + "/" + c.name, c)) return 1;
    return 0;
}
