// Drive: soft saturation at a smoothed gain, divided back out and given a
// little make-up.
#pragma once

#include <cmath>

#include "dsp/PlainParams.h"
#include "dsp/Simd.h"
#include "dsp/Smoother.h"
#include "dsp/SoftClip.h"

namespace dsp {

class Drive {
public:
    static constexpr int kMaxBlock = 64;

    void prepare(float fs) { gain.prepare(20.0f, fs); }
    void reset(const PlainParams& p) { gain.snap(target(p)); }
    void setup(const PlainParams& p) { gain.setTarget(target(p)); }
    // A stretch of at most kMaxBlock frames from in to v, in whole vectors: the
    // input arrays must hold finite values up to the next multiple of 4. A NaN
    // input enters as 0, so it cannot poison the stages' memories.
    void process(const float* inL, const float* inR, float* vL, float* vR, int n) {
        Ticks<kMaxBlock> g;
        gain.tickInto(g, n, Fill::FirstVector);
        g.values([&](auto gainAt) { run(inL, inR, vL, vR, n, gainAt); });
    }

    Smoother gain;

private:
    template <typename Gain>
    static void run(const float* inL, const float* inR, float* vL, float* vR, int n, Gain gainAt) {
        for (int i = 0; i < n; i += 4) {
            const simd::F4 gi = gainAt.lanes(i);
            simd::store(vL + i, frame(simd::load(inL + i), gi));
            simd::store(vR + i, frame(simd::load(inR + i), gi));
        }
    }
    static float target(const PlainParams& p) { return fmaf(p.drive * 5.0f, 0.01f, 1.0f); }
    template <typename T>
    static T frame(T x, T g) {
        const T makeup =
            simd::broadcast<T>(1.0f) + simd::broadcast<T>(0.25f) * (g - simd::broadcast<T>(1.0f));
        return makeup * (softClip(simd::zeroNaN(x) * g) / g);
    }
};

}  // namespace dsp
