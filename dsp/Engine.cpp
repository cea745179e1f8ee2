#include "dsp/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/Simd.h"

namespace dsp {

namespace {

float volumeGain(float vol) { return powf(10.0f, vol * 0.05f); }

SmootherTargets targetsWithGain(const PlainParams& p, float volume) {
    SmootherTargets t;
    t.verb = p.verb * 0.01f;
    t.mix = p.mix * 0.01f;
    t.drive = fmaf(p.drive * 5.0f, 0.01f, 1.0f);
    t.volume = volume;
    t.swirl = p.swirl * 0.01f;
    return t;
}

}  // namespace

SmootherTargets smootherTargets(const PlainParams& p) {
    return targetsWithGain(p, volumeGain(p.vol));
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
    // The same volume gives the same gain: the pow runs only when it moves.
    std::uint32_t volumeKey;
    std::memcpy(&volumeKey, &p.vol, sizeof volumeKey);
    if (!volumeCooked_ || volumeKey != volumeKey_) {
        volumeGain_ = volumeGain(p.vol);
        volumeCooked_ = true;
        volumeKey_ = volumeKey;
    }
    const SmootherTargets t = targetsWithGain(p, volumeGain_);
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

// A settled smoother hands out the same value for ever, so a stretch of ticks
// is a fill; otherwise it is ticked sample by sample as usual. Settled means a
// tick would leave it where it is, bit for bit: at its target, or stalled short
// of it where the step rounds away (a 20 ms glide up to 1 at 48 kHz stalls
// about 3e-5 below it, well outside the snapping distance). Returns whether
// the stretch is constant; a constant stretch fills only the first vector
// unless whole asks for all of it.
bool tickInto(Smoother& s, float* out, int n, bool whole) {
    Smoother probe = s;
    const float next = probe.tick();
    if (std::memcmp(&next, &s.current, sizeof next) == 0) {
        // Whole vectors: the stretch arrays have room up to the next multiple of 4.
        const int fill = whole ? n : 1;
        for (int i = 0; i < fill; i += 4) simd::store(out + i, simd::splat(next));
        return true;
    }
    for (int i = 0; i < n; ++i) out[i] = s.tick();
    return false;
}

using simd::F4;
using simd::I4;

// The model filter and the tone filter, both channels, as four lanes of one
// recursion: lanes 0 and 1 take frame t through the model filters while lanes
// 2 and 3 take the model's output of frame t - 1 through the tone filters.
// Each lane does exactly its own filter's tick; the first pass has no tone
// frame yet and the last no model frame, so those lanes keep their state.
struct ChainLanes {
    F4 a1, a2, a3, k, s1, s2;
    // One tick of all four lanes; returns each lane's output.
    template <bool HighPass>
    F4 tick(F4 x, F4& n1, F4& n2) const {
        const F4 d = x - s2;
        const F4 band = a1 * s1 + a2 * d;
        const F4 low = s2 + a2 * s1 + a3 * d;
        n1 = simd::splat(2.0f) * band - s1;
        n2 = simd::splat(2.0f) * low - s2;
        if (!HighPass) return low;
        return simd::select(I4{0, 0, -1, -1}, x - k * band - low, low);
    }
};

template <bool HighPass>
void filterChain(Svf& modelL, Svf& modelR, Svf& toneL, Svf& toneR, float* vL, float* vR, int n) {
    ChainLanes c{
        F4{modelL.a1, modelR.a1, toneL.a1, toneR.a1}, F4{modelL.a2, modelR.a2, toneL.a2, toneR.a2},
        F4{modelL.a3, modelR.a3, toneL.a3, toneR.a3}, F4{modelL.k, modelR.k, toneL.k, toneR.k},
        F4{modelL.s1, modelR.s1, toneL.s1, toneR.s1}, F4{modelL.s2, modelR.s2, toneL.s2, toneR.s2}};
    F4 n1, n2;
    F4 out = c.tick<HighPass>(F4{vL[0], vR[0], 0.0f, 0.0f}, n1, n2);
    const I4 model{-1, -1, 0, 0};
    c.s1 = simd::select(model, n1, c.s1);
    c.s2 = simd::select(model, n2, c.s2);
    for (int t = 1; t < n; ++t) {
        out = c.tick<HighPass>(F4{vL[t], vR[t], out[0], out[1]}, c.s1, c.s2);
        vL[t - 1] = out[2];
        vR[t - 1] = out[3];
    }
    out = c.tick<HighPass>(F4{0.0f, 0.0f, out[0], out[1]}, n1, n2);
    vL[n - 1] = out[2];
    vR[n - 1] = out[3];
    c.s1 = simd::select(model, c.s1, n1);
    c.s2 = simd::select(model, c.s2, n2);
    modelL.s1 = c.s1[0];
    modelR.s1 = c.s1[1];
    toneL.s1 = c.s1[2];
    toneR.s1 = c.s1[3];
    modelL.s2 = c.s2[0];
    modelR.s2 = c.s2[1];
    toneL.s2 = c.s2[2];
    toneR.s2 = c.s2[3];
}

// One filter per channel, the two channels in two lanes.
void filterPair(Svf& left, Svf& right, bool highPass, float* vL, float* vR, int n) {
    const F4 a1{left.a1, right.a1, left.a1, right.a1};
    const F4 a2{left.a2, right.a2, left.a2, right.a2};
    const F4 a3{left.a3, right.a3, left.a3, right.a3};
    const F4 k{left.k, right.k, left.k, right.k};
    F4 s1{left.s1, right.s1, 0.0f, 0.0f};
    F4 s2{left.s2, right.s2, 0.0f, 0.0f};
    const F4 two = simd::splat(2.0f);
    for (int t = 0; t < n; ++t) {
        const F4 x{vL[t], vR[t], 0.0f, 0.0f};
        const F4 d = x - s2;
        const F4 band = a1 * s1 + a2 * d;
        const F4 low = s2 + a2 * s1 + a3 * d;
        s1 = two * band - s1;
        s2 = two * low - s2;
        const F4 out = highPass ? x - k * band - low : low;
        vL[t] = out[0];
        vR[t] = out[1];
    }
    left.s1 = s1[0];
    right.s1 = s1[1];
    left.s2 = s2[0];
    right.s2 = s2[1];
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
    // A constant control is read from its first vector throughout (step 0).
    const int driveStep = tickInto(driveSmoother, drive, n, false) ? 0 : 1;
    const bool verbConstant = tickInto(verbSmoother, verb, n, true);
    const bool depthConstant = tickInto(swirlSmoother, depth, n, true);
    const int mixStep = tickInto(mixSmoother, mix, n, false) ? 0 : 1;
    const int volumeStep = tickInto(volumeSmoother, volume, n, false) ? 0 : 1;

    // Lanes past n hold stale values that are computed and never used.
    for (int i = 0; i < n; i += 4) {
        const F4 g = simd::load(drive + i * driveStep);
        const F4 makeup = simd::splat(1.0f) + simd::splat(0.25f) * (g - simd::splat(1.0f));
        simd::store(vL + i, makeup * (simd::softClip(simd::load(dryL + i) * g) / g));
        simd::store(vR + i, makeup * (simd::softClip(simd::load(dryR + i) * g) / g));
    }

    if (verbConstant) {
        if (!Reverb::frozen(verb[0])) reverb.processBlock(verb, vL, vR, n);
    } else {
        // A frozen frame leaves the reverb untouched, so the frames between
        // frozen ones run as stretches of their own.
        for (int a = 0; a < n;) {
            while (a < n && Reverb::frozen(verb[a])) ++a;
            int b = a;
            while (b < n && !Reverb::frozen(verb[b])) ++b;
            if (b > a) reverb.processBlock(verb + a, vL + a, vR + a, b - a);
            a = b;
        }
    }
    swirl.processBlock(depth, depthConstant, vL, vR, n);
    // The sampler's reconstruction filter and the tone filter run here, side by
    // side in lanes, rather than inside their stages.
    sampler.shapeBlock(vL, vR, n);
    const bool toneOn = tone.mode != ToneFilter::Mode::Bypass;
    const bool highPass = tone.mode == ToneFilter::Mode::HighPass;
    Svf& mL = sampler.filterL;
    Svf& mR = sampler.filterR;
    if (sampler.filtering() && toneOn) {
        if (highPass)
            filterChain<true>(mL, mR, tone.filterL, tone.filterR, vL, vR, n);
        else
            filterChain<false>(mL, mR, tone.filterL, tone.filterR, vL, vR, n);
    } else if (sampler.filtering()) {
        filterPair(mL, mR, false, vL, vR, n);
    } else if (toneOn) {
        filterPair(tone.filterL, tone.filterR, highPass, vL, vR, n);
    }

    int i = 0;
    const I4 exponent = simd::splat32(0x7f800000);
    for (; i + 4 <= n; i += 4) {
        const F4 m = simd::load(mix + i * mixStep);
        const F4 a = simd::load(volume + i * volumeStep);
        const F4 dl = simd::load(dryL + i), dr = simd::load(dryR + i);
        const F4 yL = ((simd::load(vL + i) - dl) * m + dl) * a;
        const F4 yR = ((simd::load(vR + i) - dr) * m + dr) * a;
        const F4 zero = simd::splat(0.0f);
        if (outL)
            simd::store(outL + i, simd::select((simd::bits(yL) & exponent) != exponent, yL, zero));
        if (outR)
            simd::store(outR + i, simd::select((simd::bits(yR) & exponent) != exponent, yR, zero));
    }
    for (; i < n; ++i) {
        const float m = mix[i * mixStep];
        const float a = volume[i * volumeStep];
        float yL = ((vL[i] - dryL[i]) * m + dryL[i]) * a;
        float yR = ((vR[i] - dryR[i]) * m + dryR[i]) * a;
        if (!std::isfinite(yL)) yL = 0.0f;
        if (!std::isfinite(yR)) yR = 0.0f;
        if (outL) outL[i] = yL;
        if (outR) outR[i] = yR;
    }
}

}  // namespace dsp
