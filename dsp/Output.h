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
        Ticks<kMaxBlock> m, a;
        mix.tickInto(m, n, Fill::FirstVector);
        volume.tickInto(a, n, Fill::FirstVector);
        // Mix and volume are settled at unity in most settings.
        m.scaling([&](auto mixBy) {
            a.scaling(
                [&](auto volumeBy) { run(dryL, dryR, vL, vR, outL, outR, n, mixBy, volumeBy); });
        });
    }

    Smoother mix;
    Smoother volume;

private:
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
