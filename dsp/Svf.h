// Two-pole state-variable filter with trapezoidal integrators.
#pragma once

#include <cmath>

#include "dsp/Simd.h"

namespace dsp {

// The filter's step, for lanes of type T (a float, or a vector of floats each
// lane its own filter): the band-pass and low-pass outputs into out, with the
// two integrator states advanced. Every path that runs the filter runs this.
// The outputs go into a record of the caller's: returned as a pair, they cost
// 32-bit ARM more instructions in the filter lanes.
template <typename T>
struct SvfOut {
    T band;
    T low;
};
template <typename T>
inline void svfStep(T x, T& s1, T& s2, T a1, T a2, T a3, SvfOut<T>& out) {
    const T d = x - s2;
    out.band = a1 * s1 + a2 * d;
    out.low = s2 + a2 * s1 + a3 * d;
    s1 = simd::broadcast<T>(2.0f) * out.band - s1;
    s2 = simd::broadcast<T>(2.0f) * out.low - s2;
}
// The high-pass output of the step that gave o.
template <typename T>
inline T svfHigh(T x, T k, const SvfOut<T>& o) {
    return x - k * o.band - o.low;
}

struct Svf {
    float sampleRate = 44100.0f;
    float maxCutoff = 21609.0f;  // 0.49 x sample rate
    float g = 0.1f;
    float k = 1.0f;
    float a1 = 1.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;

    void prepare(float fs) {
        sampleRate = fs;
        maxCutoff = 0.49f * fs;
    }
    // The cutoff in Hz, held between 5 Hz and 0.49 x the rate, so that tan's
    // argument stays inside (0, pi/2); a NaN takes the top. 15.707964 is 5 x pi.
    void setCutoff(float hz, float damping) {
        const float w = hz < 5.0f ? 15.707964f : std::fmin(hz, maxCutoff) * 3.1415927f;
        g = tanf(w / sampleRate);
        k = damping;
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    void reset() { s1 = s2 = 0.0f; }
};

// A stage's two channels' filters to one cutoff.
inline void setCutoff(Svf& l, Svf& r, float hz, float damping) {
    l.setCutoff(hz, damping);
    r.setCutoff(hz, damping);
}

}  // namespace dsp
