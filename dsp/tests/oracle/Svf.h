// Two-pole state-variable filter with trapezoidal integrators.
#pragma once

#include <cmath>

namespace oracle {

// Runs one channel through two integrators whose states, s1 and s2, carry over between ticks.
// setRate must precede setCoefficients, which divides by the rate; neither touches the states.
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

    struct Out {
        float low;
        float high;
    };

    void setRate(float fs) {
        sampleRate = fs;
        maxCutoff = 0.49f * fs;
    }
    // w is pi x cutoff, already limited by the caller.
    void setCoefficients(float w, float damping) {
        g = tanf(w / sampleRate);
        k = damping;
        // Solves the feedback loop in closed form, so a tick needs no iteration: g = 1 and k = 1
        // give a1 = a2 = a3 = 1/3.
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    float tickLow(float x) {
        const float d = x - s2;
        const float band = a1 * s1 + a2 * d;
        const float low = s2 + a2 * s1 + a3 * d;
        s1 = 2.0f * band - s1;
        s2 = 2.0f * low - s2;
        return low;
    }
    Out tick(float x) {
        const float d = x - s2;
        const float band = a1 * s1 + a2 * d;
        const float low = s2 + a2 * s1 + a3 * d;
        s1 = 2.0f * band - s1;
        s2 = 2.0f * low - s2;
        // High is what the input leaves after low and the damped band.
        return {low, x - k * band - low};
    }
    void clear() { s1 = s2 = 0.0f; }
};

}  // namespace oracle
