// Feedback comb with a one-pole low-pass in its loop. Its loop can be
// shortened without reallocating, so room changes never allocate.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dsp {

struct Comb {
    std::vector<float> storage;  // size = capacity
    std::int32_t position = 0;
    float dampingState = 0.0f;
    std::int32_t activeLength = 1;

    void size(std::int32_t capacity) {
        storage.assign(static_cast<std::size_t>(capacity), 0.0f);
        activeLength = capacity;
        position = 0;
        dampingState = 0.0f;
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
        std::memset(storage.data(), 0, storage.size() * sizeof(float));
        dampingState = 0.0f;
    }
};

}  // namespace dsp
