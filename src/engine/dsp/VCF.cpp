// The voice's filter: type, control-step coefficients and the static coefficient tables.
#include "engine/dsp/VCF.h"

#include <cmath>
#include <cstdio>

#include "engine/core/SaturatingIndex.h"

namespace orvo {

// Turns stored filter parameters into a type number and the ladder's coefficients. The VCF
// constructor forces the tables into being, so control steps only read them. calcVars caches the
// type in vars, and coefficients uses that cached type until calcVars runs again. The display text
// scales its value as calcVars does, so 0.5 gives 4, BP4, in both.
void VCFTypeDisplayFunction(float value, char* buffer) {
    std::snprintf(buffer, kDisplayBufferSize, "%s", VCFTypeNames[toIndex(value * 8.0f, kVCFTypeCount)]);
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// g(x) = (150^x - 1) / 149: the cutoff as a fraction of half the sample rate, 0 at x = 0, 1 at x = 1.
double cutoffFraction(double x) { return (std::pow(150.0, x) - 1.0) / 149.0; }

}  // namespace

VCFTables::VCFTables()
    : cf(std::make_unique<float[]>(kSize)), res(std::make_unique<float[]>(kSize)), cfOld(std::make_unique<float[]>(kSize)) {
    for (int32_t i = 0; i < kSize; ++i) {
        const double x = i / 100000.0;
        // w runs from 0 at i = 0 to pi at the last entry, so cf goes from 0 to about 1.137.
        const float w = static_cast<float>(kPi * cutoffFraction(x));
        const float w2 = w * w, w3 = w2 * w, w4 = w3 * w;
        cf[i] = 0.9892f * w - 0.4342f * w2 + 0.1381f * w3 - 0.0202f * w4;
        res[i] = 1.0029f + 0.0526f * w - 0.0926f * w2 + 0.0218f * w3;
        // Unlike cf, this starts above zero: 0.01 at x = 0, rising to 1.15 at x = 1.
        cfOld[i] = 1.14f * std::exp2(static_cast<float>(x)) - 1.13f;
    }
}

const VCFTables& VCFTables::get() {
    static const VCFTables tables;
    return tables;
}

double VCFTables::cutoffHz(int32_t i, double sampleRate) {
    return cutoffFraction(clampIndex(i, kSize) / 100000.0) * sampleRate * 0.5;
}

// Truncates without interpolating: 0.5 gives entry 50000, and 1.2 is held at 100000.
int32_t VCFTables::indexOf(float cutoff) { return toIndex(cutoff * kScale, kSize); }

VCF::VCF() : BlockOperator(kInputs, 2, kStates, 0) { VCFTables::get(); }

// A value of 1.0 scales to 8 and is limited to 7, OFF. Small whole numbers are exact as float, so
// getType casts back without loss.
void VCF::calcVars() { vars[kVarType] = static_cast<float>(toIndex(inputValue(kInputType) * 8.0f, kVCFTypeCount)); }

void VCF::update(float frequency, float velocity) {
    if (frequency > 0.0f) {
        this->frequency = frequency;
        this->velocity = velocity;
    }
    applyChangedInputs();
}

void VCF::applyChangedInputs() {
    // Cutoff is not tested because no var derives from it; it arrives through coefficients.
    if (inputChanged(kInputResonance) || inputChanged(kInputType)) calcVars();
}

void VCF::coefficientsFor(int32_t type, float cutoff, float resonance, float& k, float& g, float& r) {
    const VCFTables& t = VCFTables::get();
    const int32_t n = VCFTables::indexOf(cutoff);
    // With resonance 0.5, LPv1 gives k = 2 and r = 0.5; the other branch, which also serves OFF,
    // gives k = 2.075 and r = 0.51875 times the table entry.
    if (type == static_cast<int32_t>(VCFType::LPv1)) {
        k = resonance * 4.0f;
        g = t.cfTableOld()[n];
        r = 0.25f * k;
    } else {
        k = resonance * 4.15f;
        g = t.cfTable()[n];
        r = 0.25f * k * t.resTable()[n];
    }
}

void VCF::coefficients(float cutoff, float resonance, float& g, float& r) {
    coefficientsFor(getType(), cutoff, resonance, vars[kVarFeedback], g, r);
}

}  // namespace orvo
