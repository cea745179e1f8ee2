// Power-of-two ring buffer with a linearly interpolated fractional read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace dsp {

struct DelayLine {
    std::vector<float> storage;
    std::int32_t mask = 0;
    std::int32_t maxDelay = 0;
    std::int32_t writeIndex = 0;

    // Two slots of headroom keep both interpolation taps inside the ring.
    void size(std::int32_t maximumDelay) {
        std::int64_t n = 16;
        while (n < std::int64_t{maximumDelay} + 2) {
            n *= 2;
            if (n > (std::int64_t{1} << 30)) throw std::bad_alloc();
        }
        storage.assign(static_cast<std::size_t>(n), 0.0f);
        mask = static_cast<std::int32_t>(n - 1);
        maxDelay = maximumDelay;
        writeIndex = 0;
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
        std::memset(storage.data(), 0, storage.size() * sizeof(float));
        writeIndex = 0;
    }
};

}  // namespace dsp
