// Frozen copy of the engine in its plain per-sample form: the oracle the
// optimised dsp::Engine must match bit for bit. Do not optimise it.
// The audio engine: per-block controls, then each frame through drive, reverb,
// swirl, sampler emulation, tone, mix and volume.
#pragma once

#include <cstdint>

#include "dsp/tests/oracle/Reverb.h"
#include "dsp/tests/oracle/Sampler.h"
#include "dsp/tests/oracle/Smoother.h"
#include "dsp/tests/oracle/Swirl.h"
#include "dsp/tests/oracle/Tone.h"

namespace oracle {

// The ten parameters' plain values, in parameter index order.
struct PlainParams {
    float vol;
    float model;
    float tone;
    float verb;
    float drive;
    float size;
    float mix;
    float swirl;
    float bits;
    float rate;
};

struct SmootherTargets {
    float verb;
    float mix;
    float drive;
    float volume;
    float swirl;
};

SmootherTargets smootherTargets(const PlainParams& p);

class Engine {
public:
    // Sizes all signal memory for a sample rate; a reset must follow. Throws
    // std::bad_alloc when storage cannot be had, leaving the engine unprepared.
    void prepare(double sampleRate);
    void reset(const PlainParams& p);
    // Inputs may be null (silence); a null output is skipped. Input and output
    // may share memory: each frame reads both inputs before writing.
    void process(const PlainParams& p, float fs, const float* inL, const float* inR, float* outL,
                 float* outR, std::int32_t numFrames);

    bool isPrepared() const { return prepared_; }
    double preparedRate() const { return preparedRate_; }

    Reverb reverb;
    Swirl swirl;
    Sampler sampler;
    ToneFilter tone;
    Smoother verbSmoother;
    Smoother mixSmoother;
    Smoother driveSmoother;
    Smoother volumeSmoother;
    Smoother swirlSmoother;

private:
    bool prepared_ = false;
    double preparedRate_ = 0.0;
};

}  // namespace oracle

// ---- out-of-line members, kept inline so the oracle needs no build entry ----

#include <cmath>

namespace oracle {

inline SmootherTargets smootherTargets(const PlainParams& p) {
    SmootherTargets t;
    t.verb = p.verb * 0.01f;
    t.mix = p.mix * 0.01f;
    t.drive = fmaf(p.drive * 5.0f, 0.01f, 1.0f);
    t.volume = powf(10.0f, p.vol * 0.05f);
    t.swirl = p.swirl * 0.01f;
    return t;
}

inline void Engine::prepare(double sampleRate) {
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

inline void Engine::reset(const PlainParams& p) {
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

inline void Engine::process(const PlainParams& p, float fs, const float* inL, const float* inR,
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
        const float xL = std::isnan(dryL) ? 0.0f : dryL;
        const float xR = std::isnan(dryR) ? 0.0f : dryR;
        float vL = makeup * (softClip(xL * g) / g);
        float vR = makeup * (softClip(xR * g) / g);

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

}  // namespace oracle
