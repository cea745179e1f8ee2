// Power-of-two ring buffer with a linearly interpolated fractional read.
#pragma once

#include <cstdint>

#include "dsp/Buffer.h"
#include "dsp/RingRuns.h"
#include "dsp/Simd.h"

namespace dsp {

// From a toward b by fraction, in each lane.
template <typename T>
[[gnu::always_inline]] inline T interpolate(T a, T b, T fraction) {
    return a + fraction * (b - a);
}

// The ring's write and read over fields the caller holds in locals; index is
// where the next write goes (any whole number: it is masked here).
[[gnu::always_inline]] inline void ringWrite(float* data, std::int32_t mask, std::int32_t& index,
                                             float x) {
    data[index] = x;
    index = (index + 1) & mask;
}
// d = 1 returns the sample just written; the effective delay is d - 1.
[[gnu::always_inline]] inline float ringRead(const float* data, std::int32_t mask,
                                             std::int32_t index, float d) {
    const auto n = static_cast<std::int32_t>(d);
    const std::int32_t i = (index - n) & mask;
    const std::int32_t j = (i - 1) & mask;
    return interpolate(data[i], data[j], d - static_cast<float>(n));
}

struct DelayLine {
    Buffer storage;
    std::int32_t mask = 0;
    std::int32_t maxDelay = 0;
    std::int32_t writeIndex = 0;

    // Two slots of headroom keep both interpolation taps inside the ring.
    // False when the memory cannot be had.
    bool prepare(std::int32_t maximumDelay) {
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
    void write(float x) { ringWrite(storage.data(), mask, writeIndex, x); }
    // d = 1 returns the sample just written; the effective delay is d - 1.
    float read(float d) const { return ringRead(storage.data(), mask, writeIndex, d); }
    // n writes at once, as whole-vector stores between the ring's wraps, for a
    // caller whose reads over the stretch never reach the slots they overwrite.
    // frames(lane, t) gives frames t onwards as the lane type of lane: a float,
    // or a vector of four.
    template <typename Frames>
    void writeStretch(int n, Frames frames) {
        float* const data = storage.data();
        const std::int32_t w0 = writeIndex;
        ringRuns<4>(
            n, [&](int t) { return mask + 1 - ((w0 + t) & mask); },
            [&](int t, int end) {
                float* at = data + ((w0 + t) & mask);
                for (; t < end; t += 4, at += 4) simd::store(at, frames(simd::F4{}, t));
            },
            [&](int t) { data[(w0 + t) & mask] = frames(0.0f, t); });
        writeIndex = (w0 + n) & mask;
    }
    void reset() {
        storage.zero();
        writeIndex = 0;
    }
};

}  // namespace dsp
