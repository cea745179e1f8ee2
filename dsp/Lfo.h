// Parabolic-sine oscillator: 0 at phase 0, +1 at 0.25, 0 at 0.5, -1 at 0.75.
#pragma once

#include <cmath>

#include "dsp/Simd.h"

namespace dsp {

struct Lfo {
    float increment = 1.0f / 44100.0f;
    float phase = 0.0f;

    void prepare(float rate, float sampleRate) {
        float inc = rate / sampleRate;
        if (inc < 0.0f) inc = 0.0f;
        if (inc > 0.5f) inc = 0.5f;
        increment = inc;
    }
    void reset(float p) { phase = p; }
};

// The wave at phases known to lie in [0, 1), in each lane.
template <typename T>
[[gnu::always_inline]] inline T lfoShape(T p) {
    const T one = simd::broadcast<T>(1.0f);
    const T b = one - simd::broadcast<T>(2.0f) * p;
    return simd::broadcast<T>(4.0f) * b * (one - simd::magnitude(b));
}

// The phase one step on, wrapped back by one on reaching it.
[[gnu::always_inline]] inline float lfoAdvance(float phase, float increment) {
    phase = phase + increment;
    if (phase >= 1.0f) phase = phase - 1.0f;
    return phase;
}

// One step over a phase the caller holds: the output at the phase, then the
// phase advanced. InRange: the phase is known to lie in [0, 1), so its floor
// is 0 and drops out.
template <bool InRange = false>
[[gnu::always_inline]] inline float lfoStep(float& phase, float increment) {
    const float out = lfoShape(InRange ? phase : phase - floorf(phase));
    phase = lfoAdvance(phase, increment);
    return out;
}

}  // namespace dsp
