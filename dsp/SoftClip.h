// Saturation: a [7/6] Pade approximant of tanh, joined to hard limits at +-4.97
// where it reaches 0.9999994. A NaN passes through. T is a float or a vector of
// them; every lane takes the same operations in the same order.
#pragma once

#include "dsp/Simd.h"

namespace dsp {

template <typename T>
[[gnu::always_inline]] inline T softClip(T x) {
    using simd::broadcast;
    const T q = x * x;
    const T num =
        broadcast<T>(135135.0f) + q * (broadcast<T>(17325.0f) + q * (broadcast<T>(378.0f) + q));
    const T den =
        broadcast<T>(135135.0f) +
        q * (broadcast<T>(62370.0f) + q * (broadcast<T>(3150.0f) + broadcast<T>(28.0f) * q));
    const T r = (x * num) / den;
    return simd::select(x > broadcast<T>(4.97f), broadcast<T>(1.0f),
                        simd::select(x < broadcast<T>(-4.97f), broadcast<T>(-1.0f), r));
}

}  // namespace dsp
