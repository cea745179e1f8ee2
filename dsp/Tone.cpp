#include "dsp/Tone.h"

#include <cmath>

namespace dsp {

namespace {

float cutoffArgument(float cutoff, const Svf& f) {
    if (cutoff < 5.0f) return 15.707964f;  // 5 Hz x pi keeps tan's argument well below pi/2
    return std::fmin(cutoff, f.maxCutoff) * 3.1415927f;
}

}  // namespace

void ToneFilter::setup(const PlainParams& p) {
    const float tonePlain = p.tone;
    const float t = tonePlain * 0.01f;
    const Mode next = t < -0.03f ? Mode::LowPass : t > 0.03f ? Mode::HighPass : Mode::Bypass;
    mode = next;
    if (next == Mode::Bypass) return;
    if (!knob_.changed(tonePlain)) return;
    float cutoff;
    if (next == Mode::LowPass) {
        const float x = (-0.03f - t) / 0.97f;
        cutoff = 20000.0f * powf(0.015f, x);
    } else {
        const float x = (t - 0.03f) / 0.97f;
        cutoff = 20.0f * powf(125.0f, x);
    }
    filterL.setCoefficients(cutoffArgument(cutoff, filterL), kToneDamping);
    filterR.setCoefficients(cutoffArgument(cutoff, filterR), kToneDamping);
}

}  // namespace dsp
