// Coefficient designs of the first- and second-order filter sections.
#include "engine/fx/FilterSections.h"

#include <cmath>

#include "engine/fx/EffectStage.h"

namespace orvo {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kSqrt2 = 1.4142135f;

// The shared terms of the shelf and peak designs.
struct DesignTerms {
    float k;   // tan(pi f)
    float v;   // 10^(|G| / 20)
    float k2;  // k^2
    float r2;  // sqrt(2) k
    float s;   // sqrt(2 v) k
};

DesignTerms designTerms(float f, float gainDb) noexcept {
    f = limit(f, SecondOrderBase::kMinDesignFreq, SecondOrderBase::kMaxDesignFreq);
    const float g = std::fmin(std::fabs(gainDb), SecondOrderBase::kMaxDesignGain);
    DesignTerms t;
    t.k = std::tan(kPi * f);
    t.v = std::pow(10.0f, g / 20.0f);
    t.k2 = t.k * t.k;
    t.r2 = kSqrt2 * t.k;
    t.s = std::sqrt(2.0f * t.v) * t.k;
    return t;
}

}  // namespace

void FirstOrderBase::setLowPass(float k) noexcept {
    b0 = k / (1.0f + k);
    b1 = b0;
    c1 = (1.0f - k) / (1.0f + k);
}

bool SecondOrderBase::designsIdentity(float gainDb) noexcept {
    if (gainDb != 0.0f && std::isfinite(gainDb)) return false;
    setIdentity();
    reset();
    return true;
}

void SecondOrderBase::setLowShelf(float f, float gainDb) noexcept {
    if (designsIdentity(gainDb)) return;
    const DesignTerms t = designTerms(f, gainDb);
    const float v = t.v, k2 = t.k2, r2 = t.r2, s = t.s;
    const float d1 = 1.0f + r2 + k2;
    const float d2 = 1.0f + s + v * k2;
    if (gainDb > 0.0f) {
        b0 = d2 / d1;
        b1 = 2.0f * (v * k2 - 1.0f) / d1;
        b2 = (1.0f - s + v * k2) / d1;
        c1 = -2.0f * (k2 - 1.0f) / d1;
        c2 = -(1.0f - r2 + k2) / d1;
    } else {
        b0 = d1 / d2;
        b1 = 2.0f * (k2 - 1.0f) / d2;
        b2 = (1.0f - r2 + k2) / d2;
        c1 = -2.0f * (v * k2 - 1.0f) / d2;
        c2 = -(1.0f - s + v * k2) / d2;
    }
}

void SecondOrderBase::setHighShelf(float f, float gainDb) noexcept {
    if (designsIdentity(gainDb)) return;
    const DesignTerms t = designTerms(f, gainDb);
    const float k = t.k, v = t.v, k2 = t.k2, r2 = t.r2, s = t.s;
    const float d1 = 1.0f + r2 + k2;
    const float l = v + s + k2;
    if (gainDb > 0.0f) {
        b0 = l / d1;
        b1 = 2.0f * (k2 - v) / d1;
        b2 = (v - s + k2) / d1;
        c1 = -2.0f * (k2 - 1.0f) / d1;
        c2 = -(1.0f - r2 + k2) / d1;
    } else {
        // Feed-forward and feedback parts are normalised by different sums, as published; the
        // result is still unity at 0 Hz and -|G| dB at half the sample rate.
        const float e = k2 / v;
        const float tt = k * std::sqrt(2.0f / v);
        const float m = e + tt + 1.0f;
        b0 = d1 / l;
        b1 = 2.0f * (k2 - 1.0f) / l;
        b2 = (1.0f - r2 + k2) / l;
        c1 = -2.0f * (e - 1.0f) / m;
        c2 = -(e + 1.0f - tt) / m;
    }
}

void SecondOrderBase::setPeak(float f, float gainDb, float q) noexcept {
    if (designsIdentity(gainDb)) return;
    const DesignTerms t = designTerms(f, gainDb);
    const float k = t.k, v = t.v, k2 = t.k2;
    q = limit(q, kMinDesignQ, kMaxDesignQ);
    const float d = k / q;
    const float ff = 1.0f + d + k2;
    const float h = 1.0f + v * d + k2;
    const float l = 2.0f * (k2 - 1.0f);
    if (gainDb > 0.0f) {
        b0 = h / ff;
        b1 = l / ff;
        b2 = (1.0f - v * d + k2) / ff;
        c1 = -l / ff;
        c2 = -(1.0f - d + k2) / ff;
    } else {
        b0 = ff / h;
        b1 = l / h;
        b2 = (1.0f - d + k2) / h;
        c1 = -l / h;
        c2 = -(1.0f - v * d + k2) / h;
    }
}

void SecondOrderBase::setAllPass(float f, float r) noexcept {
    // cos(0) is exactly 1: the phaser designs at f = 0 twice per frame without the call.
    const float c = f == 0.0f ? 1.0f : std::cos(kTwoPi * f);
    b0 = r * r;
    b1 = -2.0f * r * c;
    b2 = 1.0f;
    c1 = 2.0f * r * c;
    c2 = -r * r;
}

}  // namespace orvo
