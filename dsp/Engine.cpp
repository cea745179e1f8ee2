#include "dsp/Engine.h"

#include "dsp/Simd.h"

#include <algorithm>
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

    for (std::int32_t done = 0; done < numFrames;) {
        const int n = static_cast<int>(std::min<std::int32_t>(numFrames - done, kChunk));
        runChunk(inL ? inL + done : nullptr, inR ? inR + done : nullptr,
                 outL ? outL + done : nullptr, outR ? outR + done : nullptr, n);
        done += n;
    }
}

namespace {

// A settled smoother hands out its target for ever, so a stretch of ticks is a
// fill; otherwise it is ticked sample by sample as usual. Returns whether the
// stretch is constant.
bool tickInto(Smoother& s, float* out, int n) {
    if (s.current == s.target && std::isfinite(s.target)) {
        for (int i = 0; i < n; ++i) out[i] = s.target;
        return true;
    }
    for (int i = 0; i < n; ++i) out[i] = s.tick();
    return false;
}

}  // namespace

// The chain stage by stage over a short stretch: every stage sees the same
// samples in the same order as frame by frame, since no stage feeds back into
// an earlier one, and each smoother is ticked once per frame either way.
void Engine::runChunk(const float* inL, const float* inR, float* outL, float* outR, int n) {
    alignas(16) float dryL[kChunk], dryR[kChunk], vL[kChunk], vR[kChunk];
    alignas(16) float drive[kChunk], verb[kChunk], depth[kChunk], mix[kChunk], volume[kChunk];
    // The vector loops round n up to whole vectors; the tail lanes must hold
    // defined values (a drive gain of 1 keeps them finite and quiet).
    for (int i = n; i < ((n + 3) & ~3); ++i) {
        dryL[i] = dryR[i] = 0.0f;
        drive[i] = 1.0f;
    }
    for (int i = 0; i < n; ++i) {
        dryL[i] = inL ? inL[i] : 0.0f;
        dryR[i] = inR ? inR[i] : 0.0f;
    }
    tickInto(driveSmoother, drive, n);
    const bool verbConstant = tickInto(verbSmoother, verb, n);
    const bool depthConstant = tickInto(swirlSmoother, depth, n);
    tickInto(mixSmoother, mix, n);
    tickInto(volumeSmoother, volume, n);

    // Lanes past n hold stale values that are computed and never used.
    for (int i = 0; i < n; i += 4) {
        using simd::F4;
        const F4 g = simd::load(drive + i);
        const F4 makeup = simd::splat(1.0f) + simd::splat(0.25f) * (g - simd::splat(1.0f));
        simd::store(vL + i, makeup * (simd::softClip(simd::load(dryL + i) * g) / g));
        simd::store(vR + i, makeup * (simd::softClip(simd::load(dryR + i) * g) / g));
    }

    if (verbConstant) {
        if (!Reverb::frozen(verb[0])) reverb.processBlock(verb, vL, vR, n);
    } else {
        for (int i = 0; i < n; ++i) reverb.tick(verb[i], vL[i], vR[i]);
    }
    swirl.processBlock(depth, depthConstant, vL, vR, n);
    sampler.processBlock(vL, vR, n);
    tone.processBlock(vL, vR, n);

    for (int i = 0; i < n; ++i) {
        const float m = mix[i];
        const float a = volume[i];
        float yL = ((vL[i] - dryL[i]) * m + dryL[i]) * a;
        float yR = ((vR[i] - dryR[i]) * m + dryR[i]) * a;
        if (!std::isfinite(yL)) yL = 0.0f;
        if (!std::isfinite(yR)) yR = 0.0f;
        if (outL) outL[i] = yL;
        if (outR) outR[i] = yR;
    }
}

}  // namespace dsp
