// Four-lane float vectors through the compiler's generic vector extension, so
// the same code becomes SSE2 on x86-64 and NEON on both ARM targets. Every
// lane does exactly the scalar operation (no fusing: the build forbids
// contraction), so vector and scalar paths give the same bits.
#pragma once

#include <cstdint>
#include <cstring>

namespace dsp::simd {

typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));

inline F4 splat(float x) { return F4{x, x, x, x}; }
inline I4 splat32(std::int32_t x) { return I4{x, x, x, x}; }
inline F4 load(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }

inline I4 bits(F4 v) {
    I4 i;
    std::memcpy(&i, &v, sizeof i);
    return i;
}
inline F4 floats(I4 i) {
    F4 v;
    std::memcpy(&v, &i, sizeof v);
    return v;
}

// The decay guard of the feedback loops: |x| < 1e-15 becomes 0, anything else
// (a NaN included) is kept.
// Compared as integers: for magnitudes (a NaN's above every finite one) the
// bit patterns order as the values do, and the integer compare is quicker on
// the recursions' critical paths.
inline F4 flushTiny(F4 x) {
    const I4 magnitude = bits(x) & splat32(0x7fffffff);
    constexpr std::int32_t kLimit = __builtin_bit_cast(std::int32_t, 1e-15f);
    return floats(bits(x) & (magnitude >= splat32(kLimit)));
}

// Lanes where mask is set take a, the others b.
inline F4 select(I4 mask, F4 a, F4 b) { return floats((bits(a) & mask) | (bits(b) & ~mask)); }

// softClip lane by lane, the same operations in the same order.
inline F4 softClip(F4 x) {
    const F4 q = x * x;
    const F4 num = splat(135135.0f) + q * (splat(17325.0f) + q * (splat(378.0f) + q));
    const F4 den =
        splat(135135.0f) + q * (splat(62370.0f) + q * (splat(3150.0f) + splat(28.0f) * q));
    const F4 r = (x * num) / den;
    return select(x > splat(4.97f), splat(1.0f), select(x < splat(-4.97f), splat(-1.0f), r));
}

#if defined(__clang__)
#define DSP_SHUFFLE(a, b, i, j, k, l) __builtin_shufflevector(a, b, i, j, k, l)
#else
#define DSP_SHUFFLE(a, b, i, j, k, l) __builtin_shuffle(a, b, I4{i, j, k, l})
#endif

// Rows become columns: lane j of r_i moves to lane i of r_j.
inline void transpose(F4& r0, F4& r1, F4& r2, F4& r3) {
    const F4 t0 = DSP_SHUFFLE(r0, r1, 0, 4, 1, 5);
    const F4 t1 = DSP_SHUFFLE(r2, r3, 0, 4, 1, 5);
    const F4 t2 = DSP_SHUFFLE(r0, r1, 2, 6, 3, 7);
    const F4 t3 = DSP_SHUFFLE(r2, r3, 2, 6, 3, 7);
    r0 = DSP_SHUFFLE(t0, t1, 0, 1, 4, 5);
    r1 = DSP_SHUFFLE(t0, t1, 2, 3, 6, 7);
    r2 = DSP_SHUFFLE(t2, t3, 0, 1, 4, 5);
    r3 = DSP_SHUFFLE(t2, t3, 2, 3, 6, 7);
}

// Lanes 0 and 2 of a, then of b; and lanes 1 and 3 likewise: pairs apart.
inline F4 evens(F4 a, F4 b) { return DSP_SHUFFLE(a, b, 0, 2, 4, 6); }
inline F4 odds(F4 a, F4 b) { return DSP_SHUFFLE(a, b, 1, 3, 5, 7); }

#undef DSP_SHUFFLE

}  // namespace dsp::simd
