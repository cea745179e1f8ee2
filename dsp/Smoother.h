// One-pole glide of a control value towards its target.
#pragma once

#include <cmath>

namespace dsp {

struct Smoother {
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 1.0f;

    float tick() {
        float next = current + coefficient * (target - current);
        if (std::fabs(target - next) < 0.000001f) next = target;
        current = next;
        return next;
    }
    void snap(float value) { current = target = value; }
    void setTarget(float value) { target = value; }
    void prepare(float milliseconds, float sampleRate) {
        const float t = sampleRate * (milliseconds * 0.001f);
        coefficient = t > 1.0f ? 1.0f - expf(-1.0f / t) : 1.0f;
    }
};

}  // namespace dsp
