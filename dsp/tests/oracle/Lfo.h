// Parabolic-sine oscillator: 0 at phase 0, +1 at 0.25, 0 at 0.5, -1 at 0.75.
#pragma once

#include <cmath>

namespace oracle {

// Each tick returns the wave at the current phase, then advances that phase by the
// cycles-per-sample step configure derives.
struct Lfo {
    float increment = 1.0f / 44100.0f;
    float phase = 0.0f;

    void configure(float rate, float sampleRate) {
        float inc = rate / sampleRate;
        if (inc < 0.0f) inc = 0.0f;
        // At most half a cycle per step, so tick's single subtraction brings a phase below 1 back
        // into range.
        if (inc > 0.5f) inc = 0.5f;
        increment = inc;
    }
    void setPhase(float p) { phase = p; }
    float tick() {
        const float p = phase - floorf(phase);
        const float b = 1.0f - 2.0f * p;
        const float out = 4.0f * b * (1.0f - std::fabs(b));
        phase = phase + increment;
        if (phase >= 1.0f) phase = phase - 1.0f;
        return out;
    }
};

}  // namespace oracle
