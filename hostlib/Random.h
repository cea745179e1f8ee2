// The pseudo-random source of the tests, the soak and the benchmarks:
// splitmix64, so the same seed gives the same run on every target.
#pragma once

#include <cstdint>

namespace vsthost {

struct Random {
    std::uint64_t state;
    explicit Random(std::uint64_t seed) : state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    float unit() { return static_cast<float>(next() >> 40) * 0x1.0p-24f; }  // [0, 1)
    float bipolar() { return unit() * 2.0f - 1.0f; }                        // [-1, 1)
    std::int32_t below(std::int32_t n) {
        return static_cast<std::int32_t>(next() % static_cast<std::uint64_t>(n));
    }
    bool chance(double p) { return unit() < p; }
};

}  // namespace vsthost
