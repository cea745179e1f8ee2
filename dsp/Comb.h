// Feedback comb with a one-pole low-pass in its loop. Its loop can be
// shortened without reallocating, so room changes never allocate.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/Buffer.h"
#include "dsp/Simd.h"

namespace dsp {

struct Comb {
    Buffer storage;  // size = capacity
    std::int32_t position = 0;
    float dampingState = 0.0f;
    std::int32_t activeLength = 1;

    // False when the memory cannot be had.
    bool prepare(std::int32_t capacity) {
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
    void reset() {
        storage.zero();
        dampingState = 0.0f;
    }
};

// The comb's step in each lane (one comb, or one comb per lane), in its two
// halves, as a kernel may transpose between them: the loop's low-pass takes the
// delayed output into the damping state, keep = 1 - damping ...
template <typename T>
[[gnu::always_inline]] inline T combDamp(T out, T state, T keep, T damping) {
    return simd::flushTiny(out * keep + damping * state);
}
// ... and the damped value goes back into the loop with the input.
template <typename T>
[[gnu::always_inline]] inline T combFeed(T damped, T feedback, T input) {
    return damped * feedback + input;
}

// One frame of one comb over fields the caller holds in locals; returns the
// delayed output.
[[gnu::always_inline]] inline float combFrame(float* storage, std::int32_t& position,
                                              std::int32_t length, float& state, float input,
                                              float feedback, float keep, float damping) {
    float* const at = storage + position;
    const float out = *at;
    state = combDamp(out, state, keep, damping);
    *at = combFeed(state, feedback, input);
    if (++position == length) position = 0;
    return out;
}

}  // namespace dsp
