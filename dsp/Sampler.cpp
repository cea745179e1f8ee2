#include "dsp/Sampler.h"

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

}  // namespace dsp
