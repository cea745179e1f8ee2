// Schroeder allpass diffuser with feedback 0.5.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/Buffer.h"

namespace dsp {

struct Allpass {
    Buffer storage;
    std::int32_t position = 0;

    // False when the memory cannot be had.
    bool size(std::int32_t length) {
        position = 0;
        return storage.assign(length, 0.0f);
    }
    float tick(float input) {
        const float b = storage[static_cast<std::size_t>(position)];
        float stored = input + 0.5f * b;
        if (std::fabs(stored) < 1e-15f) stored = 0.0f;
        storage[static_cast<std::size_t>(position)] = stored;
        if (++position == static_cast<std::int32_t>(storage.size())) position = 0;
        return b - input;
    }
    void clear() { storage.zero(); }
};

}  // namespace dsp
