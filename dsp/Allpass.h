// Schroeder allpass diffuser with feedback 0.5.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/Buffer.h"
#include "dsp/Simd.h"

namespace dsp {

struct Allpass {
    Buffer storage;
    std::int32_t position = 0;

    // False when the memory cannot be had.
    bool prepare(std::int32_t length) {
        position = 0;
        return storage.assign(length, 0.0f);
    }
    void reset() { storage.zero(); }
};

// The allpass's step in each lane, b the delayed value: what goes back into
// the delay ...
template <typename T>
[[gnu::always_inline]] inline T allpassFeed(T input, T b) {
    return simd::flushTiny(input + simd::broadcast<T>(0.5f) * b);
}
// ... and the diffused output.
template <typename T>
[[gnu::always_inline]] inline T allpassOut(T input, T b) {
    return b - input;
}

// One frame of one allpass over fields the caller holds in locals.
[[gnu::always_inline]] inline float allpassFrame(float* storage, std::int32_t& position,
                                                 std::int32_t length, float input) {
    const float b = storage[position];
    storage[position] = allpassFeed(input, b);
    if (++position == length) position = 0;
    return allpassOut(input, b);
}

}  // namespace dsp
