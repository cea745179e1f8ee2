// Shared by the fuzz targets: property checks that stop the run with a message
// (libFuzzer then keeps the input), and views of an instance's value cells.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugin/Plugin.h"

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzz {

inline std::vector<float> cells(const mpc::Plugin& p) {
    std::vector<float> out;
    for (std::int32_t i = 0; i < p.numParameters(); ++i) out.push_back(p.parameterValue(i));
    return out;
}

// Bit for bit, so a -0 or a NaN that crept in is told apart.
inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

inline bool inUnitRange(float v) { return v >= 0.0f && v <= 1.0f; }

inline void checkCellsInRange(const mpc::Plugin& p) {
    for (float v : cells(p)) FUZZ_CHECK(inUnitRange(v));
}

inline float floatFromBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

}  // namespace fuzz
