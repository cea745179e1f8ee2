// Feedback comb with a one-pole low-pass in its loop. Its loop can be
// shortened without reallocating, so room changes never allocate.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/Buffer.h"

namespace dsp {

struct Comb {
    Buffer storage;  // size = capacity
    std::int32_t position = 0;
    float dampingState = 0.0f;
    std::int32_t activeLength = 1;

    // False when the memory cannot be had.
    bool size(std::int32_t capacity) {
        if (!storage.assign(capacity, 0.0f)) return false;
        activeLength = capacity;
        position = 0;
        dampingState = 0.0f;
        return true;
    }
    std::int32_t capacity() const { return static_cast<std::int32_t>(storage.size()); }
    void setActiveLength(std::int32_t n) {
        activeLength = n < 1 ? 1 : std::min(n, capacity());
        if (position >= activeLength) position = 0;
    }
    float tick(float input, float feedback, float damping) {
        const float out = storage[static_cast<std::size_t>(position)];
        dampingState = out * (1.0f - damping) + damping * dampingState;
        if (std::fabs(dampingState) < 1e-15f) dampingState = 0.0f;
        storage[static_cast<std::size_t>(position)] = dampingState * feedback + input;
        if (++position == activeLength) position = 0;
        return out;
    }
    void clear() {
        storage.zero();
        dampingState = 0.0f;
    }
};

}  // namespace dsp
