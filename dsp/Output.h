// Output: the wet signal mixed with the dry input at a smoothed share, at a
// smoothed volume; a value that is not finite leaves as 0.
#pragma once

#include <cmath>

#include "dsp/OnChange.h"
#include "dsp/PlainParams.h"
#include "dsp/Simd.h"
#include "dsp/Smoother.h"

namespace dsp {

class Output {
public:
    static constexpr int kMaxBlock = 64;

    void prepare(float fs) {
        mix.prepare(20.0f, fs);
        volume.prepare(20.0f, fs);
    }
    void reset(const PlainParams& p) {
        mix.snap(share(p));
        volume.snap(gain(p));
    }
    void setup(const PlainParams& p) {
        mix.setTarget(share(p));
        volume.setTarget(gain(p));
    }
    // A stretch of at most kMaxBlock frames; a null output is skipped.
    void process(const float* dryL, const float* dryR, const float* vL, const float* vR,
                 float* outL, float* outR, int n) {
        alignas(16) float m[kMaxBlock], a[kMaxBlock];
        const bool mixSettled = mix.tickInto(m, n, false);
        const bool volumeSettled = volume.tickInto(a, n, false);
        const auto go = [&](auto mixBy, auto volumeBy) {
            run(dryL, dryR, vL, vR, outL, outR, n, mixBy, volumeBy);
        };
        // Settled at unity, as mix and volume are in most settings, the
        // products drop out (x * 1 is x, bit for bit); a settled value is a
        // loop constant.
        if (mixSettled && volumeSettled && m[0] == 1.0f && a[0] == 1.0f)
            go(Unity{}, Unity{});
        else if (mixSettled && volumeSettled)
            go(Settled(m), Settled(a));
        else if (mixSettled)
            go(Settled(m), Gliding{a});
        else if (volumeSettled)
            go(Gliding{m}, Settled(a));
        else
            go(Gliding{m}, Gliding{a});
    }

    Smoother mix;
    Smoother volume;

private:
    // Scaling by a mix share or volume gain: by 1, by a settled value, or frame
    // by frame.
    struct Unity {
        template <typename T>
        T operator()(T x, int) const {
            return x;
        }
    };
    struct Settled {
        explicit Settled(const float* at) : vector(simd::load(at)), single(at[0]) {}
        simd::F4 operator()(simd::F4 x, int) const { return x * vector; }
        float operator()(float x, int) const { return x * single; }
        simd::F4 vector;
        float single;
    };
    struct Gliding {
        simd::F4 operator()(simd::F4 x, int i) const { return x * simd::load(at + i); }
        float operator()(float x, int i) const { return x * at[i]; }
        const float* at;
    };

    template <typename Mix, typename Volume>
    static void run(const float* dryL, const float* dryR, const float* vL, const float* vR,
                    float* outL, float* outR, int n, Mix mixBy, Volume volumeBy) {
        const auto frame = [&](auto wet, auto dry, int i) {
            return simd::finiteOrZero(volumeBy(mixBy(wet - dry, i) + dry, i));
        };
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            if (outL) simd::store(outL + i, frame(simd::load(vL + i), simd::load(dryL + i), i));
            if (outR) simd::store(outR + i, frame(simd::load(vR + i), simd::load(dryR + i), i));
        }
        for (; i < n; ++i) {
            if (outL) outL[i] = frame(vL[i], dryL[i], i);
            if (outR) outR[i] = frame(vR[i], dryR[i], i);
        }
    }
    static float share(const PlainParams& p) { return p.mix * 0.01f; }
    float gain(const PlainParams& p) {
        if (volumeDb_.changed(p.vol)) gain_ = powf(10.0f, p.vol * 0.05f);
        return gain_;
    }
    OnChange<float> volumeDb_;  // the gain is a pow of it
    float gain_ = 1.0f;
};

}  // namespace dsp
