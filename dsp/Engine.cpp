#include "dsp/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/FilterLanes.h"
#include "dsp/ReverbProcess.h"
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

bool Engine::prepare(double sampleRate) {
    prepared_ = false;
    const auto fs = static_cast<float>(sampleRate);
    if (!reverb.prepare(sampleRate) || !sampler.prepare(fs) || !swirl.prepare(sampleRate))
        return false;
    tone.prepare(fs);
    verbSmoother.prepare(20.0f, fs);
    mixSmoother.prepare(20.0f, fs);
    driveSmoother.prepare(20.0f, fs);
    volumeSmoother.prepare(20.0f, fs);
    swirlSmoother.prepare(30.0f, fs);
    prepared_ = true;
    preparedRate_ = sampleRate;
    return true;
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
    if (volume_.changed(p.vol)) volumeGain_ = volumeGain(p.vol);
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

    // The schedule: each stretch's filters run inside the next stretch's comb
    // loop (front), and its output is written after that; the last stretch's
    // filters run alone. Running them alone before the reverb instead gives
    // the same bits and about 10 fewer instructions per frame (x86-64, 48 kHz,
    // blocks of 512: defaults 292 -> 281, Golden Era 337 -> 328), but 3 to 5 %
    // more time (defaults 43.9 -> 45.3 ns per frame, Midnight Jazz 46.8 -> 49.3,
    // Golden Era 51.3 -> 53.9, 12-Bit Soul 72.1 -> 74.5; medians of 7 runs
    // alternating the two builds): the filters' dependent chain waits while the
    // combs' chains run. Blocks of 64 frames are one stretch and gain nothing.
    Stretch* previous = nullptr;
    int next = 0;
    for (std::int32_t done = 0; done < numFrames;) {
        Stretch& s = stretches_[next];
        next ^= 1;
        s.n = static_cast<int>(std::min<std::int32_t>(numFrames - done, kStretch));
        s.outL = outL ? outL + done : nullptr;
        s.outR = outR ? outR + done : nullptr;
        front(inL ? inL + done : nullptr, inR ? inR + done : nullptr, s, previous);
        if (previous) output(*previous);
        previous = &s;
        done += s.n;
    }
    if (previous) {
        withFilters(*previous, [](auto& lanes) { lanes.finish(); });
        output(*previous);
    }
}

namespace {

using simd::F4;
using simd::I4;

// Every stretch array holds this many floats.
constexpr int kFill = Reverb::kMaxBlock;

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
        // A whole fill covers the array's full length, a count the compiler
        // unrolls into plain stores, whatever the stretch's length.
        const F4 v = simd::splat(next);
        if (whole) {
            for (int i = 0; i < kFill; i += 4) simd::store(out + i, v);
        } else {
            simd::store(out, v);
        }
        return true;
    }
    for (int i = 0; i < n; ++i) out[i] = s.tick();
    return false;
}

alignas(16) constexpr float kSilence[kFill] = {};

// The drive over the vectors from `from` up to n, the input kept as the dry
// signal: a NaN enters the stages as 0, while the dry term still carries it
// to the output check. gain(i) is the vector's drive gain.
template <typename Gain>
void driveVectors(const float* inL, const float* inR, float* dryL, float* dryR, float* vL,
                  float* vR, int from, int n, Gain gain) {
    for (int i = from; i < n; i += 4) {
        const F4 g = gain(i);
        const F4 makeup = simd::splat(1.0f) + simd::splat(0.25f) * (g - simd::splat(1.0f));
        const F4 xL = simd::load(inL + i), xR = simd::load(inR + i);
        simd::store(dryL + i, xL);
        simd::store(dryR + i, xR);
        simd::store(vL + i, makeup * (simd::softClip(simd::zeroNaN(xL) * g) / g));
        simd::store(vR + i, makeup * (simd::softClip(simd::zeroNaN(xR) * g) / g));
    }
}

}  // namespace

// The chain stage by stage over a short stretch: every stage sees the same
// samples in the same order as frame by frame, since no stage feeds back into
// an earlier one, and each smoother is ticked once per frame either way. For
// the same reason a stretch's filters may run while the next stretch is in its
// reverb, as long as its output is written after them.
void Engine::front(const float* inL, const float* inR, Stretch& s, Stretch* previous) {
    const int n = s.n;
    alignas(16) float drive[kStretch], verb[kStretch], depth[kStretch];
    float* const vL = s.vL;
    float* const vR = s.vR;
    // Whole vectors read the input where it is; a partial last one goes
    // through the dry arrays, its lanes past n padded with silence and a drive
    // gain of 1, which keeps them finite and quiet.
    const int whole = n & ~3;
    for (int i = whole; i < ((n + 3) & ~3); ++i) {
        const bool in = i < n;
        s.dryL[i] = in && inL ? inL[i] : 0.0f;
        s.dryR[i] = in && inR ? inR[i] : 0.0f;
        if (!in) drive[i] = 1.0f;
    }
    // A constant control is read from its first vector throughout (step 0).
    const bool driveConstant = tickInto(driveSmoother, drive, n, false);
    const bool verbConstant = tickInto(verbSmoother, verb, n, true);
    const bool depthConstant = tickInto(swirlSmoother, depth, n, true);
    s.mixStep = tickInto(mixSmoother, s.mix, n, false) ? 0 : 1;
    s.volumeStep = tickInto(volumeSmoother, s.volume, n, false) ? 0 : 1;

    const float* const srcL = inL ? inL : kSilence;
    const float* const srcR = inR ? inR : kSilence;
    if (driveConstant) {
        const F4 g = simd::load(drive);
        const auto gain = [g](int) { return g; };
        driveVectors(srcL, srcR, s.dryL, s.dryR, vL, vR, 0, whole, gain);
        driveVectors(s.dryL, s.dryR, s.dryL, s.dryR, vL, vR, whole, n, gain);
    } else {
        const auto gain = [&drive](int i) { return simd::load(drive + i); };
        driveVectors(srcL, srcR, s.dryL, s.dryR, vL, vR, 0, whole, gain);
        driveVectors(s.dryL, s.dryR, s.dryL, s.dryR, vL, vR, whole, n, gain);
    }

    auto reverbWith = [&](auto& lanes) {
        // Two of the filters' frames per call of the comb loop, which calls
        // about n / 2 times; finish() runs whatever is left.
        auto alongside = [&lanes] {
            lanes.step();
            lanes.step();
        };
        if (verbConstant) {
            if (!Reverb::frozen(verb[0])) reverb.process(verb, vL, vR, n, alongside);
        } else {
            // A frozen frame leaves the reverb untouched, so the frames between
            // frozen ones run as stretches of their own.
            for (int a = 0; a < n;) {
                while (a < n && Reverb::frozen(verb[a])) ++a;
                int b = a;
                while (b < n && !Reverb::frozen(verb[b])) ++b;
                if (b > a) reverb.process(verb + a, vL + a, vR + a, b - a, alongside);
                a = b;
            }
        }
        lanes.finish();
    };
    if (previous) {
        withFilters(*previous, reverbWith);
    } else {
        NoLanes none;
        reverbWith(none);
    }
    swirl.process(depth, depthConstant, vL, vR, n);
    // The sampler's reconstruction filter runs with the tone filter, not here.
    sampler.process(vL, vR, n);
}

template <typename Body>
void Engine::withFilters(Stretch& s, Body&& body) {
    const bool toneOn = tone.mode != ToneFilter::Mode::Bypass;
    const bool highPass = tone.mode == ToneFilter::Mode::HighPass;
    Svf* const mL = &sampler.filterL;
    Svf* const mR = &sampler.filterR;
    if (sampler.filtering() && toneOn) {
        if (highPass) {
            FilterLanes<true, true> lanes(mL, mR, &tone.filterL, &tone.filterR, s.vL, s.vR, s.n);
            body(lanes);
        } else {
            FilterLanes<true, false> lanes(mL, mR, &tone.filterL, &tone.filterR, s.vL, s.vR, s.n);
            body(lanes);
        }
    } else if (sampler.filtering()) {
        FilterLanes<false, false> lanes(mL, mR, nullptr, nullptr, s.vL, s.vR, s.n);
        body(lanes);
    } else if (toneOn && highPass) {
        FilterLanes<false, true> lanes(&tone.filterL, &tone.filterR, nullptr, nullptr, s.vL, s.vR,
                                       s.n);
        body(lanes);
    } else if (toneOn) {
        FilterLanes<false, false> lanes(&tone.filterL, &tone.filterR, nullptr, nullptr, s.vL, s.vR,
                                        s.n);
        body(lanes);
    } else {
        NoLanes lanes;
        body(lanes);
    }
}

namespace {

// How a stretch of mix or volume values scales: not at all (a constant 1,
// where the product would give back its operand bit for bit), by a constant,
// or frame by frame.
enum class Scale { One, Constant, Varying };

template <Scale K>
struct Scaler {
    const float* at;
    F4 c;
    explicit Scaler(const float* values) : at(values), c(simd::load(values)) {}
    F4 operator()(F4 x, int i) const {
        if constexpr (K == Scale::One) return x;
        if constexpr (K == Scale::Constant) return x * c;
        if constexpr (K == Scale::Varying) return x * simd::load(at + i);
    }
    float operator()(float x, int i) const {
        if constexpr (K == Scale::One) return x;
        if constexpr (K == Scale::Constant) return x * at[0];
        if constexpr (K == Scale::Varying) return x * at[i];
    }
};

template <Scale M, Scale A>
void writeOutput(int n, const float* vL, const float* vR, const float* dryL, const float* dryR,
                 const float* mix, const float* volume, float* outL, float* outR) {
    const Scaler<M> m(mix);
    const Scaler<A> a(volume);
    int i = 0;
    const I4 exponent = simd::splat32(0x7f800000);
    for (; i + 4 <= n; i += 4) {
        const F4 dl = simd::load(dryL + i), dr = simd::load(dryR + i);
        const F4 yL = a(m(simd::load(vL + i) - dl, i) + dl, i);
        const F4 yR = a(m(simd::load(vR + i) - dr, i) + dr, i);
        const F4 zero = simd::splat(0.0f);
        if (outL)
            simd::store(outL + i, simd::select((simd::bits(yL) & exponent) != exponent, yL, zero));
        if (outR)
            simd::store(outR + i, simd::select((simd::bits(yR) & exponent) != exponent, yR, zero));
    }
    for (; i < n; ++i) {
        float yL = a(m(vL[i] - dryL[i], i) + dryL[i], i);
        float yR = a(m(vR[i] - dryR[i], i) + dryR[i], i);
        if (!std::isfinite(yL)) yL = 0.0f;
        if (!std::isfinite(yR)) yR = 0.0f;
        if (outL) outL[i] = yL;
        if (outR) outR[i] = yR;
    }
}

}  // namespace

void Engine::output(const Stretch& s) {
    // Settled at unity, as mix and volume are in most settings, the products
    // drop out; a settled one is a loop constant.
    const bool mixConstant = s.mixStep == 0, volumeConstant = s.volumeStep == 0;
    const auto run = [&s](auto write) {
        write(s.n, s.vL, s.vR, s.dryL, s.dryR, s.mix, s.volume, s.outL, s.outR);
    };
    if (mixConstant && volumeConstant && s.mix[0] == 1.0f && s.volume[0] == 1.0f)
        run(writeOutput<Scale::One, Scale::One>);
    else if (mixConstant && volumeConstant)
        run(writeOutput<Scale::Constant, Scale::Constant>);
    else if (mixConstant)
        run(writeOutput<Scale::Constant, Scale::Varying>);
    else if (volumeConstant)
        run(writeOutput<Scale::Varying, Scale::Constant>);
    else
        run(writeOutput<Scale::Varying, Scale::Varying>);
}

}  // namespace dsp
