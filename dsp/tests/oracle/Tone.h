// One-knob tone: a low-pass below a small dead zone around the centre, a
// high-pass above it, bypassed inside it.
#pragma once

#include "dsp/tests/oracle/Svf.h"

namespace oracle {

inline constexpr float kToneDamping = 1.505f;

class ToneFilter {
public:
    enum class Mode { Bypass, LowPass, HighPass };

    void prepare(float fs) {
        filterL.setRate(fs);
        filterR.setRate(fs);
    }
    void reset() {
        filterL.clear();
        filterR.clear();
    }
    void setup(float tonePlain);
    void tick(float& vL, float& vR) {
        if (mode == Mode::LowPass) {
            vL = filterL.tickLow(vL);
            vR = filterR.tickLow(vR);
        } else if (mode == Mode::HighPass) {
            vL = filterL.tick(vL).high;
            vR = filterR.tick(vR).high;
        }
    }

    Svf filterL;
    Svf filterR;
    Mode mode = Mode::Bypass;
};

}  // namespace oracle

// ---- out-of-line members, kept inline so the oracle needs no build entry ----

#include <cmath>

namespace oracle {

namespace detail {

inline float cutoffArgument(float cutoff, const Svf& f) {
    if (cutoff < 5.0f) return 15.707964f;  // 5 Hz x pi keeps tan's argument well below pi/2
    return std::fmin(cutoff, f.maxCutoff) * 3.1415927f;
}

}  // namespace detail

inline void ToneFilter::setup(float tonePlain) {
    const float t = tonePlain * 0.01f;
    float cutoff;
    if (t < -0.03f) {
        mode = Mode::LowPass;
        const float x = (-0.03f - t) / 0.97f;
        cutoff = 20000.0f * powf(0.015f, x);
    } else if (t > 0.03f) {
        mode = Mode::HighPass;
        const float x = (t - 0.03f) / 0.97f;
        cutoff = 20.0f * powf(125.0f, x);
    } else {
        mode = Mode::Bypass;
        return;
    }
    filterL.setCoefficients(detail::cutoffArgument(cutoff, filterL), kToneDamping);
    filterR.setCoefficients(detail::cutoffArgument(cutoff, filterR), kToneDamping);
}

}  // namespace oracle
