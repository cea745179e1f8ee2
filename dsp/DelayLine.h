// Power-of-two ring buffer with a linearly interpolated fractional read.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dsp/Buffer.h"

namespace dsp {

struct DelayLine {
    Buffer storage;
    std::int32_t mask = 0;
    std::int32_t maxDelay = 0;
    std::int32_t writeIndex = 0;

    // Two slots of headroom keep both interpolation taps inside the ring.
    // False when the memory cannot be had.
    bool size(std::int32_t maximumDelay) {
        std::int64_t n = 16;
        while (n < std::int64_t{maximumDelay} + 2) {
            n *= 2;
            if (n > Buffer::kMaxSize) return false;
        }
        if (!storage.assign(n, 0.0f)) return false;
        mask = static_cast<std::int32_t>(n - 1);
        maxDelay = maximumDelay;
        writeIndex = 0;
        return true;
    }
    void write(float x) {
        storage[static_cast<std::size_t>(writeIndex)] = x;
        writeIndex = (writeIndex + 1) & mask;
    }
    // d = 1 returns the sample just written; the effective delay is d - 1.
    float read(float d) const {
        const auto n = static_cast<std::int32_t>(d);
        const std::int32_t i = (writeIndex - n) & mask;
        const std::int32_t j = (i - 1) & mask;
        const float a = storage[static_cast<std::size_t>(i)];
        const float b = storage[static_cast<std::size_t>(j)];
        return a + (d - static_cast<float>(n)) * (b - a);
    }
    void clear() {
        storage.zero();
        writeIndex = 0;
    }
};

}  // namespace dsp
