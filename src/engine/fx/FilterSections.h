// First- and second-order recursive filter sections (direct form 1) with their designs:
// one-pole low-pass, shelving, peak and all-pass.
//
// A section stores the feed-forward coefficients b and the feedback coefficients c already
// negated (c1 = -a1, c2 = -a2 of the normalised form with a0 = 1), so one output sample is
//   y = b0 x + b1 x1 + b2 x2 + c1 y1 + c2 y2.
// A section as constructed is the identity with zero state. The shelf and peak designs are the
// bilinear-transform designs of the digital audio effects literature, with boost and cut as
// exact inverses.
#pragma once

#include <cstdint>

#include "engine/dsp/Float4.h"

namespace orvo {

// Coefficients of a first-order section: y = b0 x + b1 x1 + c1 y1.
class FirstOrderBase {
public:
    virtual ~FirstOrderBase() = default;
    // One-pole low-pass from the prewarped tangent k = tan(pi fc / rate): b0 = b1 = k / (1 + k),
    // c1 = (1 - k) / (1 + k).
    void setLowPass(float k) noexcept;

    float b0 = 1.0f;
    float b1 = 0.0f;
    float c1 = 0.0f;
};

class FirstOrderDirect1 : public FirstOrderBase {
public:
    virtual void reset() noexcept { x1 = y1 = 0.0f; }

    float x1 = 0.0f;
    float y1 = 0.0f;
};

// Two channels through the same coefficients, each with its own state.
class FirstOrderDirect1Stereo : public FirstOrderDirect1 {
public:
    void reset() noexcept override {
        FirstOrderDirect1::reset();
        x1Right = y1Right = 0.0f;
    }

    float x1Right = 0.0f;
    float y1Right = 0.0f;
};

// Coefficients of a second-order section and their designs. Frequencies f are fractions of the
// sample rate (0 < f < 0.5), gains G in dB. The shelf and peak designs stay stable for any
// argument: f is limited to kMinDesignFreq .. kMaxDesignFreq, |G| to kMaxDesignGain, Q to
// kMinDesignQ .. kMaxDesignQ, and a G that is not finite designs the identity.
class SecondOrderBase {
public:
    static constexpr float kMinDesignFreq = 0.001f;  // 44.1 Hz: lower poles sit too close to the unit circle for float
    static constexpr float kMaxDesignFreq = 0.49f;
    static constexpr float kMaxDesignGain = 48.0f;  // dB
    static constexpr float kMinDesignQ = 0.01f;
    static constexpr float kMaxDesignQ = 20.0f;

    virtual ~SecondOrderBase() = default;
    // Zeroes the state of a section that has one.
    virtual void reset() noexcept {}

    // At G exactly 0 these make the section the identity and reset its state; otherwise they
    // write the coefficients and leave the state alone.
    void setLowShelf(float f, float gainDb) noexcept;
    void setHighShelf(float f, float gainDb) noexcept;
    void setPeak(float f, float gainDb, float q) noexcept;
    // A second-order all-pass with a double pole of radius r at angle 2 pi f; the state stays.
    void setAllPass(float f, float r) noexcept;

    void setIdentity() noexcept {
        b0 = 1.0f;
        b1 = b2 = c1 = c2 = 0.0f;
    }
    void copyCoefficientsFrom(const SecondOrderBase& o) noexcept {
        b0 = o.b0;
        b1 = o.b1;
        b2 = o.b2;
        c1 = o.c1;
        c2 = o.c2;
    }

    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float c1 = 0.0f;
    float c2 = 0.0f;

private:
    // At G exactly 0 (or not finite): the identity with its state reset, and true.
    bool designsIdentity(float gainDb) noexcept;
};

class SecondOrderDirect1 : public SecondOrderBase {
public:
    void reset() noexcept override { x1 = x2 = y1 = y2 = 0.0f; }

    float process(float x) noexcept {
        const float y = b0 * x + b1 * x1 + b2 * x2 + c1 * y1 + c2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
};

// Two channels through the same coefficients, each with its own state.
class SecondOrderDirect1Stereo : public SecondOrderDirect1 {
public:
    void reset() noexcept override {
        SecondOrderDirect1::reset();
        x1Right = x2Right = y1Right = y2Right = 0.0f;
    }

    float x1Right = 0.0f;
    float x2Right = 0.0f;
    float y1Right = 0.0f;
    float y2Right = 0.0f;
};

// A frame's left and right value in lanes 0 and 1 (repeated in lanes 2 and 3). Each lane's
// arithmetic is the scalar arithmetic, so lane results equal the scalar formulas bit for bit.
inline Float4 stereo(float left, float right) noexcept { return Float4{left, right, left, right}; }

// The coefficients of a section in every lane, or of two sections side by side.
struct BiquadLanes {
    Float4 b0, b1, b2, c1, c2;

    static BiquadLanes of(const SecondOrderBase& s) {
        return {splat4(s.b0), splat4(s.b1), splat4(s.b2), splat4(s.c1), splat4(s.c2)};
    }
};

// The state of a section's left channel in lane 0 and its right channel in lane 1: in locals
// while a block loop runs, loaded from and stored back to the section records.
struct BiquadStateLanes {
    Float4 x1, x2, y1, y2;

    // The two channels of a stereo section, or two mono sections as left and right.
    void load(const SecondOrderDirect1Stereo& s) {
        x1 = stereo(s.x1, s.x1Right);
        x2 = stereo(s.x2, s.x2Right);
        y1 = stereo(s.y1, s.y1Right);
        y2 = stereo(s.y2, s.y2Right);
    }
    void load(const SecondOrderDirect1& l, const SecondOrderDirect1& r) {
        x1 = stereo(l.x1, r.x1);
        x2 = stereo(l.x2, r.x2);
        y1 = stereo(l.y1, r.y1);
        y2 = stereo(l.y2, r.y2);
    }
    void store(SecondOrderDirect1& l, float& x1r, float& x2r, float& y1r, float& y2r) const {
        l.x1 = x1[0];
        l.x2 = x2[0];
        l.y1 = y1[0];
        l.y2 = y2[0];
        x1r = x1[1];
        x2r = x2[1];
        y1r = y1[1];
        y2r = y2[1];
    }
    void store(SecondOrderDirect1Stereo& s) const { store(s, s.x1Right, s.x2Right, s.y1Right, s.y2Right); }
    void store(SecondOrderDirect1& l, SecondOrderDirect1& r) const { store(l, r.x1, r.x2, r.y1, r.y2); }

    // One sample of each lane: y = b0 x + b1 x1 + b2 x2 + c1 y1 + c2 y2.
    Float4 process(Float4 x, const BiquadLanes& c) {
        const Float4 y = c.b0 * x + c.b1 * x1 + c.b2 * x2 + c.c1 * y1 + c.c2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

}  // namespace orvo
