// Saturation: a [7/6] Pade approximant of tanh, joined to hard limits at +-4.97
// where it reaches 0.9999994. A NaN passes through.
#pragma once

namespace oracle {

inline float softClip(float x) {
    if (x > 4.97f) return 1.0f;
    if (x < -4.97f) return -1.0f;
    const float q = x * x;
    const float num = 135135.0f + q * (17325.0f + q * (378.0f + q));
    const float den = 135135.0f + q * (62370.0f + q * (3150.0f + 28.0f * q));
    return (x * num) / den;
}

}  // namespace oracle
