// One-pole glide of a control value towards its target.
#pragma once

#include <cmath>
#include <cstring>

#include "dsp/Simd.h"

namespace dsp {

// A smoothed control over one stretch of frames, as its smoother fills it: the
// values frame by frame, and whether they are all the same (constant) and
// exactly 1 (unity). Stages take their loop constants and shortcuts from these.
// Gliding, the lanes past n up to a whole vector hold 1, finite and neutral.
template <int N>
struct Ticks {
    static_assert(N % 4 == 0, "whole vectors");
    alignas(16) float value[N];
    int n = 0;
    bool constant = false;
    bool unity = false;

    // Settled where the stage it drives has nothing to do.
    bool settledAtOrBelow(float level) const { return constant && value[0] <= level; }
    // No frame at or below the level (a NaN is not).
    bool noneAtOrBelow(float level) const {
        if (constant) return !(value[0] <= level);
        for (int i = 0; i < n; ++i)
            if (value[i] <= level) return false;
        return true;
    }

    // Scaling by the control: by exactly 1, which drops out (x * 1 is x, bit
    // for bit), by a loop constant, or frame by frame. lanes(i) is the value of
    // frames i to i + 3.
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
        simd::F4 lanes(int) const { return vector; }
        simd::F4 vector;
        float single;
    };
    struct Gliding {
        simd::F4 operator()(simd::F4 x, int i) const { return x * lanes(i); }
        float operator()(float x, int i) const { return x * at[i]; }
        simd::F4 lanes(int i) const { return simd::load(at + i); }
        const float* at;
    };
    // Calls body with the scaling that fits: Unity, Settled or Gliding.
    template <typename Body>
    void scaling(Body&& body) const {
        if (unity)
            body(Unity{});
        else
            values(body);
    }
    // The same for a stage that needs the value itself: Settled or Gliding.
    template <typename Body>
    void values(Body&& body) const {
        if (constant)
            body(Settled(value));
        else
            body(Gliding{value});
    }
};

// How much of a constant stretch tickInto fills: the first vector, for a
// stage that reads a settled value as Ticks::Settled does, or every frame.
enum class Fill { FirstVector, EveryFrame };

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

    // The next n ticks into out (see Ticks). Settled, a smoother hands out the
    // same value for ever, so its stretch is a fill; settled means a tick would
    // leave it where it is, bit for bit: at its target, or stalled short of it
    // where the step rounds away (a 20 ms glide up to 1 at 48 kHz stalls about
    // 3e-5 below it, well outside the snapping distance).
    template <int N>
    void tickInto(Ticks<N>& out, int n, Fill fill) {
        Smoother probe = *this;
        const float next = probe.tick();
        out.n = n;
        out.constant = std::memcmp(&next, &current, sizeof next) == 0;
        out.unity = out.constant && next == 1.0f;
        if (out.constant) {
            // A count the compiler turns into plain vector stores, whatever n is.
            const int count = fill == Fill::EveryFrame ? N : 4;
            for (int i = 0; i < count; ++i) out.value[i] = next;
            return;
        }
        for (int i = 0; i < n; ++i) out.value[i] = tick();
        for (int i = n; i < ((n + 3) & ~3); ++i) out.value[i] = 1.0f;
    }
};

}  // namespace dsp
