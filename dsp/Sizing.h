// Integer sizing from sample-rate products. Absurd rates must fail as an
// allocation failure, never as an out-of-range conversion: a size that cannot
// be had comes out as kUnsizable, which every buffer refuses.
#pragma once

#include <cstdint>
#include <limits>

namespace dsp {

constexpr std::int32_t kUnsizable = std::numeric_limits<std::int32_t>::max();

inline std::int32_t truncateToInt(double v) {
    if (!(v > -2147483648.0 && v < 2147483647.0)) return kUnsizable;
    return static_cast<std::int32_t>(v);
}

// For the audio path: out-of-range values saturate.
inline std::int32_t saturateToInt(double v) {
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v > -2147483648.0) return static_cast<std::int32_t>(v);
    return v != v ? 0 : std::numeric_limits<std::int32_t>::min();
}

inline std::int32_t sizeAdd(std::int32_t a, std::int32_t b) {
    const std::int64_t s = std::int64_t{a} + b;
    if (a == kUnsizable || b == kUnsizable || s > kUnsizable) return kUnsizable;
    return static_cast<std::int32_t>(s);
}

}  // namespace dsp
