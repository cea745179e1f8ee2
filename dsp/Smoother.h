// One-pole glide of a control value towards its target.
#pragma once

#include <cmath>
#include <cstring>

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

    // n ticks into out. A settled smoother hands out the same value for ever,
    // so its stretch is a fill; settled means a tick would leave it where it
    // is, bit for bit: at its target, or stalled short of it where the step
    // rounds away (a 20 ms glide up to 1 at 48 kHz stalls about 3e-5 below it,
    // well outside the snapping distance). Returns whether the stretch is
    // constant; a constant stretch fills only the first vector of 4 unless
    // whole asks for all of it, up to the next multiple of 4.
    bool tickInto(float* out, int n, bool whole) {
        Smoother probe = *this;
        const float next = probe.tick();
        if (std::memcmp(&next, &current, sizeof next) == 0) {
            const int fill = whole ? (n + 3) & ~3 : 4;
            for (int i = 0; i < fill; ++i) out[i] = next;
            return true;
        }
        for (int i = 0; i < n; ++i) out[i] = tick();
        return false;
    }
};

}  // namespace dsp
