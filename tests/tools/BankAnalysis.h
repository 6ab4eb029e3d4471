// Figures of a rendered program for the factory bank's check and spectra report: level, peak,
// DC, 1/3-octave band levels, spectral centroid, decay time and the level envelope.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace orvotest {

constexpr double kAnalysisRate = 44100.0;  // Hz
constexpr int32_t kThirdOctaveBands = 28;  // centres 25 Hz .. 16 kHz
constexpr double kBandFloorDb = -60.0;     // band levels below this (re. the total) count as this
constexpr double kEnvelopeFrameSeconds = 0.05;
constexpr double kEnvelopeFloorDb = -60.0;  // re. the render's loudest envelope frame

// The nominal centre frequency of band b (1000 Hz * 2^((b - 16) / 3)).
double bandCentreHz(int32_t band);

struct RenderFigures {
    double heldRms = 0.0;   // over the held part, both channels
    double peak = 0.0;      // over the whole render
    double dcLeft = 0.0;    // mean of each channel over the whole render
    double dcRight = 0.0;
    double tailPeak = 0.0;  // peak of the render's last 0.25 s
    double centroidHz = 0.0;  // of the held part's power spectrum
    // Seconds from key-up until the envelope stays 60 dB below the held part's level (or below
    // 1e-4, whichever is higher); -1 when it never gets there.
    double decaySeconds = -1.0;
    std::array<double, kThirdOctaveBands> bandDb{};  // held part, dB re. its total power
    std::vector<double> envelopeDb;                  // 50-ms RMS frames, dB re. the loudest
};

// Analyses interleaved stereo samples; the keys were held for the first heldFrames frames.
RenderFigures analyseRender(const float* stereo, int64_t frames, int64_t heldFrames);

// Root-mean-square difference in dB of two band-level profiles, and of two envelopes (over
// their common length).
double bandDistanceDb(const RenderFigures& a, const RenderFigures& b);
double envelopeDistanceDb(const RenderFigures& a, const RenderFigures& b);

}  // namespace orvotest
