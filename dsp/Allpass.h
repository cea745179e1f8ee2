// Schroeder allpass diffuser with feedback 0.5.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dsp {

struct Allpass {
    std::vector<float> storage;
    std::int32_t position = 0;

    void size(std::int32_t length) {
        storage.assign(static_cast<std::size_t>(length), 0.0f);
        position = 0;
    }
    float tick(float input) {
        const float b = storage[static_cast<std::size_t>(position)];
        float stored = input + 0.5f * b;
        if (std::fabs(stored) < 1e-15f) stored = 0.0f;
        storage[static_cast<std::size_t>(position)] = stored;
        if (++position == static_cast<std::int32_t>(storage.size())) position = 0;
        return b - input;
    }
    void clear() { std::memset(storage.data(), 0, storage.size() * sizeof(float)); }
};

}  // namespace dsp
