// Figures of a rendered program: Welch power spectrum in 1/3-octave bands, envelope and levels.
#include "BankAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "support/DspTestSupport.h"

namespace orvotest {

namespace {

// Turns one interleaved stereo render into level, spectrum and decay figures, and measures how far
// two sets of figures lie apart. Plain sums over the samples give levels and offsets. An averaged
// spectrum of the held part gives bands and centroid, and 50-ms RMS frames give envelope and
// decay. Bands and envelope are relative to the render's own total or loudest frame, so the
// distances ignore overall level.
constexpr int32_t kFftSize = 8192;  // 5.4 Hz resolution at 44.1 kHz: enough for the 25 Hz band
// The mono (L+R)/2 power spectrum of frames [0, frames), Hann-windowed, half-overlapped segments
// averaged; a part shorter than one segment is zero-padded.
std::vector<double> powerSpectrum(const float* stereo, int64_t frames) {
    std::vector<double> power(kFftSize / 2 + 1, 0.0);
    std::vector<std::complex<double>> buf(kFftSize);
    int32_t segments = 0;
    // The first segment runs whatever the length, so segments is at least 1 for the division
    // below. Later ones must fit whole: 88200 frames give 20 segments, and the last 2184 frames
    // are not read.
    for (int64_t start = 0; start == 0 || start + kFftSize <= frames; start += kFftSize / 2) {
        for (int32_t i = 0; i < kFftSize; ++i) {
            const int64_t f = start + i;
            const double x = f < frames ? 0.5 * (stereo[f * 2] + stereo[f * 2 + 1]) : 0.0;
            const double w = 0.5 - 0.5 * std::cos(2.0 * dsptest::kPi * i / kFftSize);
            buf[static_cast<size_t>(i)] = x * w;
        }
        dsptest::fft(buf);
        for (size_t k = 0; k < power.size(); ++k) power[k] += std::norm(buf[k]);
        ++segments;
        if (frames < kFftSize) break;
    }
    for (double& p : power) p /= segments;
    return power;
}

// Takes a power ratio, hence the factor 10; amplitudes must be squared first. Zero gives the
// floor, not minus infinity.
double toDb(double ratio, double floorDb) {
    return ratio > 0.0 ? std::max(10.0 * std::log10(ratio), floorDb) : floorDb;
}

}  // namespace

double bandCentreHz(int32_t band) { return 1000.0 * std::pow(2.0, (band - 16) / 3.0); }

RenderFigures analyseRender(const float* stereo, int64_t frames, int64_t heldFrames) {
    RenderFigures r;
    // A render may be shorter than the time its keys were held; the clamp keeps the spectrum and
    // keyUp within the samples.
    heldFrames = std::clamp<int64_t>(heldFrames, 0, frames);
    double sumL = 0.0, sumR = 0.0, heldSq = 0.0;
    for (int64_t f = 0; f < frames; ++f) {
        const double l = stereo[f * 2], rr = stereo[f * 2 + 1];
        sumL += l;
        sumR += rr;
        r.peak = std::max({r.peak, std::fabs(l), std::fabs(rr)});
        if (f < heldFrames) heldSq += l * l + rr * rr;
    }
    if (frames > 0) {
        r.dcLeft = sumL / static_cast<double>(frames);
        r.dcRight = sumR / static_cast<double>(frames);
    }
    if (heldFrames > 0) r.heldRms = std::sqrt(heldSq / static_cast<double>(heldFrames * 2));
    const int64_t tailFrames = static_cast<int64_t>(0.25 * kAnalysisRate);
    for (int64_t f = std::max<int64_t>(0, frames - tailFrames); f < frames; ++f)
        r.tailPeak = std::max({r.tailPeak, std::fabs(static_cast<double>(stereo[f * 2])),
                               std::fabs(static_cast<double>(stereo[f * 2 + 1]))});

    // Bands and centroid of the held part.
    const std::vector<double> power = powerSpectrum(stereo, heldFrames);
    double total = 0.0, weighted = 0.0;
    std::array<double, kThirdOctaveBands> band{};
    const double binHz = kAnalysisRate / kFftSize;
    // Starts at bin 1: bin 0 would add to total but nothing to weighted, pulling the centroid
    // down.
    for (size_t k = 1; k < power.size(); ++k) {
        const double hz = static_cast<double>(k) * binHz;
        total += power[k];
        weighted += power[k] * hz;
        for (int32_t b = 0; b < kThirdOctaveBands; ++b) {
            const double c = bandCentreHz(b);
            // Edges lie a sixth of an octave either side of the centre, half-open so that
            // neighbours do not share a bin. Band 0 spans about 22.1 to 27.8 Hz and gets only bin
            // 5 (26.9 Hz). Bins outside the bands still count in total.
            if (hz >= c * std::pow(2.0, -1.0 / 6.0) && hz < c * std::pow(2.0, 1.0 / 6.0)) {
                band[static_cast<size_t>(b)] += power[k];
                break;
            }
        }
    }
    r.centroidHz = total > 0.0 ? weighted / total : 0.0;
    for (int32_t b = 0; b < kThirdOctaveBands; ++b)
        r.bandDb[static_cast<size_t>(b)] = toDb(total > 0.0 ? band[static_cast<size_t>(b)] / total : 0.0, kBandFloorDb);

    // Envelope in 50-ms frames.
    const int64_t hop = static_cast<int64_t>(kEnvelopeFrameSeconds * kAnalysisRate);
    std::vector<double> rms;
    // Only whole frames of 2205 samples per channel count; a shorter remainder is dropped.
    for (int64_t start = 0; start + hop <= frames; start += hop) {
        double sq = 0.0;
        for (int64_t f = start; f < start + hop; ++f)
            sq += static_cast<double>(stereo[f * 2]) * stereo[f * 2] + static_cast<double>(stereo[f * 2 + 1]) * stereo[f * 2 + 1];
        rms.push_back(std::sqrt(sq / static_cast<double>(hop * 2)));
    }
    const double loudest = rms.empty() ? 0.0 : *std::max_element(rms.begin(), rms.end());
    for (double v : rms) r.envelopeDb.push_back(loudest > 0.0 ? toDb(v * v / (loudest * loudest), kEnvelopeFloorDb)
                                                              : kEnvelopeFloorDb);
    // Decay: the first frame after key-up from which every frame stays below the threshold.
    const double threshold = std::max(r.heldRms * 1e-3, 1e-4);
    const size_t keyUp = static_cast<size_t>(heldFrames / hop);
    // Scans back from the end, so a quiet gap before a later sound does not count as decay. Held
    // for 1 s (keyUp 20) and falling 60 dB per second, the scan stops at frame 40: 20 frames, 1.0
    // s. If the last frame is still loud, decaySeconds stays -1.
    size_t quietFrom = rms.size();
    while (quietFrom > keyUp && rms[quietFrom - 1] < threshold) --quietFrom;
    if (quietFrom < rms.size())
        r.decaySeconds = static_cast<double>(quietFrom - keyUp) * kEnvelopeFrameSeconds;
    return r;
}

// One band 10 dB apart, the other 27 equal, gives 10 / sqrt(28), about 1.9 dB.
double bandDistanceDb(const RenderFigures& a, const RenderFigures& b) {
    double sq = 0.0;
    for (size_t i = 0; i < a.bandDb.size(); ++i) sq += (a.bandDb[i] - b.bandDb[i]) * (a.bandDb[i] - b.bandDb[i]);
    return std::sqrt(sq / static_cast<double>(a.bandDb.size()));
}

double envelopeDistanceDb(const RenderFigures& a, const RenderFigures& b) {
    const size_t n = std::min(a.envelopeDb.size(), b.envelopeDb.size());
    // A render shorter than one envelope frame has nothing to compare and counts as equal, which
    // also avoids dividing by zero.
    if (n == 0) return 0.0;
    double sq = 0.0;
    for (size_t i = 0; i < n; ++i) sq += (a.envelopeDb[i] - b.envelopeDb[i]) * (a.envelopeDb[i] - b.envelopeDb[i]);
    return std::sqrt(sq / static_cast<double>(n));
}

}  // namespace orvotest
