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
        const int mixStep = mix.tickInto(m, n, false) ? 0 : 1;
        const int volumeStep = volume.tickInto(a, n, false) ? 0 : 1;
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            const simd::F4 mi = simd::load(m + i * mixStep), ai = simd::load(a + i * volumeStep);
            if (outL)
                simd::store(outL + i, frame(simd::load(vL + i), simd::load(dryL + i), mi, ai));
            if (outR)
                simd::store(outR + i, frame(simd::load(vR + i), simd::load(dryR + i), mi, ai));
        }
        for (; i < n; ++i) {
            const float mi = m[i * mixStep], ai = a[i * volumeStep];
            if (outL) outL[i] = frame(vL[i], dryL[i], mi, ai);
            if (outR) outR[i] = frame(vR[i], dryR[i], mi, ai);
        }
    }

    Smoother mix;
    Smoother volume;

private:
    template <typename T>
    static T frame(T wet, T dry, T m, T a) {
        return simd::finiteOrZero(((wet - dry) * m + dry) * a);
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
