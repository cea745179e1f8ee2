#include "dsp/Engine.h"

#include <cmath>

namespace dsp {

SmootherTargets smootherTargets(const PlainParams& p) {
    SmootherTargets t;
    t.verb = p.verb * 0.01f;
    t.mix = p.mix * 0.01f;
    t.drive = fmaf(p.drive * 5.0f, 0.01f, 1.0f);
    t.volume = powf(10.0f, p.vol * 0.05f);
    t.swirl = p.swirl * 0.01f;
    return t;
}

void Engine::prepare(double sampleRate) {
    prepared_ = false;
    reverb.prepare(sampleRate);
    const auto fs = static_cast<float>(sampleRate);
    sampler.prepare(fs);
    tone.prepare(fs);
    swirl.prepare(sampleRate);
    verbSmoother.setTime(20.0f, fs);
    mixSmoother.setTime(20.0f, fs);
    driveSmoother.setTime(20.0f, fs);
    volumeSmoother.setTime(20.0f, fs);
    swirlSmoother.setTime(30.0f, fs);
    prepared_ = true;
    preparedRate_ = sampleRate;
}

void Engine::reset(const PlainParams& p) {
    reverb.reset();
    sampler.reset();
    tone.reset();
    swirl.reset();
    const SmootherTargets t = smootherTargets(p);
    swirlSmoother.snap(t.swirl);
    verbSmoother.snap(t.verb);
    mixSmoother.snap(t.mix);
    driveSmoother.snap(t.drive);
    volumeSmoother.snap(t.volume);
}

void Engine::process(const PlainParams& p, float fs, const float* inL, const float* inR,
                     float* outL, float* outR, std::int32_t numFrames) {
    const SmootherTargets t = smootherTargets(p);
    verbSmoother.setTarget(t.verb);
    mixSmoother.setTarget(t.mix);
    driveSmoother.setTarget(t.drive);
    volumeSmoother.setTarget(t.volume);
    swirlSmoother.setTarget(t.swirl);
    reverb.setup(p.size, fs);
    sampler.setup(p.model, p.bits, p.rate, fs);
    tone.setup(p.tone);
    swirl.setup(fs);

    for (std::int32_t i = 0; i < numFrames; ++i) {
        const float dryL = inL ? inL[i] : 0.0f;
        const float dryR = inR ? inR[i] : 0.0f;

        const float g = driveSmoother.tick();
        const float makeup = 1.0f + 0.25f * (g - 1.0f);
        float vL = makeup * (softClip(dryL * g) / g);
        float vR = makeup * (softClip(dryR * g) / g);

        reverb.tick(verbSmoother.tick(), vL, vR);
        swirl.tick(swirlSmoother.tick(), vL, vR);
        sampler.tick(vL, vR);
        tone.tick(vL, vR);

        const float m = mixSmoother.tick();
        const float a = volumeSmoother.tick();
        float yL = ((vL - dryL) * m + dryL) * a;
        float yR = ((vR - dryR) * m + dryR) * a;
        if (!std::isfinite(yL)) yL = 0.0f;
        if (!std::isfinite(yR)) yR = 0.0f;
        if (outL) outL[i] = yL;
        if (outR) outR[i] = yR;
    }
}

}  // namespace dsp
