#include "dsp/Sampler.h"

#include "dsp/Simd.h"

namespace dsp {

void Sampler::setup(float modelPlain, float bitsPlain, float ratePlain, float fs) {
    const long m = lroundf(modelPlain);
    const ModelSpec& row = kModels[modelRow(modelPlain)];
    active_ = m >= 1;
    const float levels = exp2f(bitsPlain);
    q_ = 2.0f / levels;
    inverse_ = 1.0f / q_;
    muLaw_ = (row.muLaw & 1) != 0;
    const float rateHz = ratePlain * 1000.0f;
    holding_ = (bitsPlain < 15.95f || rateHz < 44000.0f) ? true : muLaw_;
    float step = rateHz / fs;
    if (step < 0.0f) step = 0.0f;
    if (step > 1.0f) step = 1.0f;
    holdStep_ = step;
    if (active_) {
        const float w = 3.1415927f * std::fmin(row.cutoffHz, filterL.maxCutoff);
        filterL.setCoefficients(w, kModelFilterDamping);
        filterR.setCoefficients(3.1415927f * std::fmin(row.cutoffHz, filterR.maxCutoff),
                                kModelFilterDamping);
    }
    gain_ = row.saturationGain;
    inverseGain_ = 1.0f / gain_;
}

void Sampler::processBlock(float* vL, float* vR, int n) {
    if (active_) {
        using simd::F4;
        const F4 gain = simd::splat(gain_), inverse = simd::splat(inverseGain_);
        for (int t = 0; t < n; t += 4) {
            simd::store(vL + t, inverse * simd::softClip(gain * simd::load(vL + t)));
            simd::store(vR + t, inverse * simd::softClip(gain * simd::load(vR + t)));
        }
    }
    if (holding_) {
        float phase = holdPhase, hl = heldL, hr = heldR;
        const float step = holdStep_;
        for (int t = 0; t < n; ++t) {
            phase = phase + step;
            if (phase >= 1.0f) {
                phase = phase - 1.0f;
                hl = quantize(limit(vL[t]));
                hr = quantize(limit(vR[t]));
            }
            vL[t] = hl;
            vR[t] = hr;
        }
        holdPhase = phase;
        heldL = hl;
        heldR = hr;
    }
    if (active_) {
        Svf l = filterL, r = filterR;
        for (int t = 0; t < n; ++t) {
            vL[t] = l.tickLow(vL[t]);
            vR[t] = r.tickLow(vR[t]);
        }
        filterL = l;
        filterR = r;
    }
}

}  // namespace dsp
