// Four-lane float vectors: SSE2 on x86-64 and NEON on AArch64 through the
// compiler's generic vector extension, NEON on 32-bit ARM through intrinsics
// (see below). Every lane does exactly the scalar operation (no fusing: the
// build forbids contraction), so vector and scalar paths give the same bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__ARM_NEON) && !defined(__aarch64__)
#define DSP_SIMD_NEON32 1
#include <arm_neon.h>
#endif

// x86-64 also has eight-lane vectors, for kernels cloned for AVX2 and chosen
// at run time (see dsp/Cpu.h).
#if defined(__x86_64__)
#define DSP_SIMD_WIDE 1
#endif

namespace dsp::simd {

#if DSP_SIMD_NEON32
// On 32-bit ARM the compiler keeps generic vectors in scalar VFP registers,
// because that NEON unit always flushes subnormals to zero and returns the
// default NaN. The effect only processes with flush-to-zero set, where VFP
// flushes alike, so NEON gives the same values; only the payload of a NaN can
// differ, and a NaN never leaves the effect. There is no NEON division: it
// runs lane by lane in VFP.
struct I4 {
    int32x4_t v;
    I4() = default;
    I4(int32x4_t x) : v(x) {}
    I4(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
        const std::int32_t t[4] = {a, b, c, d};
        v = vld1q_s32(t);
    }
    std::int32_t operator[](int i) const {
        std::int32_t t[4];
        vst1q_s32(t, v);
        return t[i];
    }
};
struct F4 {
    float32x4_t v;
    F4() = default;
    F4(float32x4_t x) : v(x) {}
    F4(float a, float b, float c, float d) {
        const float t[4] = {a, b, c, d};
        v = vld1q_f32(t);
    }
    float operator[](int i) const {
        float t[4];
        vst1q_f32(t, v);
        return t[i];
    }
};
inline I4 mask(uint32x4_t m) { return vreinterpretq_s32_u32(m); }
inline I4 operator&(I4 a, I4 b) { return vandq_s32(a.v, b.v); }
inline I4 operator|(I4 a, I4 b) { return vorrq_s32(a.v, b.v); }
inline I4 operator~(I4 a) { return vmvnq_s32(a.v); }
inline I4 operator+(I4 a, I4 b) { return vaddq_s32(a.v, b.v); }
inline I4 operator-(I4 a, I4 b) { return vsubq_s32(a.v, b.v); }
inline I4 operator==(I4 a, I4 b) { return mask(vceqq_s32(a.v, b.v)); }
inline I4 operator!=(I4 a, I4 b) { return ~(a == b); }
inline I4 operator<(I4 a, I4 b) { return mask(vcltq_s32(a.v, b.v)); }
inline I4 operator>(I4 a, I4 b) { return mask(vcgtq_s32(a.v, b.v)); }
inline I4 operator>=(I4 a, I4 b) { return mask(vcgeq_s32(a.v, b.v)); }
inline F4 operator+(F4 a, F4 b) { return vaddq_f32(a.v, b.v); }
inline F4 operator-(F4 a, F4 b) { return vsubq_f32(a.v, b.v); }
inline F4 operator*(F4 a, F4 b) { return vmulq_f32(a.v, b.v); }
inline F4 operator-(F4 a) { return vnegq_f32(a.v); }
inline F4 operator/(F4 a, F4 b) {
    // In q0 and q1 the lanes are VFP's s0-s3 and s4-s7, so no lane moves
    // through core registers on its way to the division.
    register float32x4_t x asm("q0") = a.v;
    register float32x4_t y asm("q1") = b.v;
    asm("vdiv.f32 s0, s0, s4\n\tvdiv.f32 s1, s1, s5\n\t"
        "vdiv.f32 s2, s2, s6\n\tvdiv.f32 s3, s3, s7"
        : "+w"(x)
        : "w"(y));
    const float32x4_t r = x;
    return r;
}
inline I4 operator==(F4 a, F4 b) { return mask(vceqq_f32(a.v, b.v)); }
inline I4 operator!=(F4 a, F4 b) { return ~(a == b); }
// GCC 12's arm_neon.h writes the ordered compares as generic vector compares,
// which it then runs lane by lane in VFP, as it does all generic float
// vectors here; the NEON instructions give the same masks under flush-to-zero
// (VFP compares flush subnormal inputs alike) and for NaNs (false).
inline I4 greater(F4 a, F4 b) {
    uint32x4_t m;
    asm("vcgt.f32 %q0, %q1, %q2" : "=w"(m) : "w"(a.v), "w"(b.v));
    return mask(m);
}
inline I4 greaterEqual(F4 a, F4 b) {
    uint32x4_t m;
    asm("vcge.f32 %q0, %q1, %q2" : "=w"(m) : "w"(a.v), "w"(b.v));
    return mask(m);
}
inline I4 operator<(F4 a, F4 b) { return greater(b, a); }
inline I4 operator>(F4 a, F4 b) { return greater(a, b); }
inline I4 operator<=(F4 a, F4 b) { return greaterEqual(b, a); }
inline I4 operator>=(F4 a, F4 b) { return greaterEqual(a, b); }

inline F4 load(const float* p) { return vld1q_f32(p); }
inline void store(float* p, F4 v) { vst1q_f32(p, v.v); }
inline I4 bits(F4 v) { return vreinterpretq_s32_f32(v.v); }
inline F4 floats(I4 i) { return vreinterpretq_f32_s32(i.v); }
// Toward zero, as a C cast; only for values in range.
inline I4 truncate(F4 v) { return vcvtq_s32_f32(v.v); }
inline F4 toFloat(I4 i) { return vcvtq_f32_s32(i.v); }
#else
typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));

inline F4 load(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }
inline I4 bits(F4 v) { return __builtin_bit_cast(I4, v); }
inline F4 floats(I4 i) { return __builtin_bit_cast(F4, i); }
// Toward zero, as a C cast; only for values in range.
inline I4 truncate(F4 v) { return __builtin_convertvector(v, I4); }
inline F4 toFloat(I4 i) { return __builtin_convertvector(i, F4); }
#endif

#if DSP_SIMD_NEON32
inline F4 splat(float x) { return vdupq_n_f32(x); }
inline I4 splat32(std::int32_t x) { return vdupq_n_s32(x); }
#else
inline F4 splat(float x) { return F4{x, x, x, x}; }
inline I4 splat32(std::int32_t x) { return I4{x, x, x, x}; }
#endif

// A constant in every lane of T: a float, or a vector of them.
template <typename T>
inline T broadcast(float x);
template <>
inline float broadcast<float>(float x) {
    return x;
}
template <>
inline F4 broadcast<F4>(float x) {
    return splat(x);
}

// The lanes at p, as the lane type T.
template <typename T>
inline T loadAs(const float* p);
template <>
inline float loadAs<float>(const float* p) {
    return *p;
}
template <>
inline F4 loadAs<F4>(const float* p) {
    return load(p);
}

// Lanes of T: 1 for a float.
template <typename T>
inline constexpr int kLanes = sizeof(T) / sizeof(float);

#if DSP_SIMD_WIDE
// Eight lanes, only for code compiled for AVX2: its clones, and what they
// inline. Values of this type never cross a call that is not inlined, let
// alone the library's boundary, so the ABI change -Wpsabi warns of for
// 32-byte vectors does not apply (the build silences it).
typedef float F8 __attribute__((vector_size(32)));
typedef std::int32_t I8 __attribute__((vector_size(32)));

template <>
inline F8 loadAs<F8>(const float* p) {
    F8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, F8 v) { std::memcpy(p, &v, sizeof v); }
inline I8 bits(F8 v) { return __builtin_bit_cast(I8, v); }
inline F8 floats(I8 i) { return __builtin_bit_cast(F8, i); }
template <>
inline F8 broadcast<F8>(float x) {
    return F8{x, x, x, x, x, x, x, x};
}
// As for four lanes below.
inline F8 flushTiny(F8 x) {
    const I8 magnitude = bits(x) & 0x7fffffff;
    constexpr std::int32_t kLimit = __builtin_bit_cast(std::int32_t, 1e-15f);
    return floats(bits(x) & (magnitude >= kLimit));
}
#endif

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

// |x| in each lane, as the sign bit cleared.
inline F4 magnitude(F4 x) { return floats(bits(x) & splat32(0x7fffffff)); }
inline float magnitude(float x) { return std::fabs(x); }

// The same for one float; the plain compare is what a scalar loop wants.
inline float flushTiny(float x) { return std::fabs(x) < 1e-15f ? 0.0f : x; }

// Lanes where mask is set take a, the others b.
#if DSP_SIMD_NEON32
inline F4 select(I4 mask, F4 a, F4 b) { return vbslq_f32(vreinterpretq_u32_s32(mask.v), a.v, b.v); }
#else
inline F4 select(I4 mask, F4 a, F4 b) { return floats((bits(a) & mask) | (bits(b) & ~mask)); }
#endif

inline float select(bool mask, float a, float b) { return mask ? a : b; }

// floor lane by lane for values whose floor lies inside int32: the truncation
// stepped down where it overshoots; a NaN passes on, as floorf passes it. The
// float one is floorf, for any value.
inline F4 floor(F4 f) {
    const F4 one = splat(1.0f);
    const F4 whole = toFloat(truncate(f));
    const F4 down = floats(bits(one) & (whole > f));
    return select(f != f, f, whole - down);
}
inline float floor(float f) { return floorf(f); }

// A NaN lane becomes 0, every other lane (infinities included) is kept.
inline F4 zeroNaN(F4 x) { return select(x == x, x, splat(0.0f)); }
inline float zeroNaN(float x) { return x == x ? x : 0.0f; }

// An infinite or NaN lane becomes 0; the exponent is compared as an integer.
inline F4 finiteOrZero(F4 x) {
    const I4 exponent = splat32(0x7f800000);
    return select((bits(x) & exponent) != exponent, x, splat(0.0f));
}
inline float finiteOrZero(float x) { return std::isfinite(x) ? x : 0.0f; }

#if DSP_SIMD_NEON32
// Rows become columns: lane j of r_i moves to lane i of r_j.
inline void transpose(F4& r0, F4& r1, F4& r2, F4& r3) {
    const float32x4x2_t t01 = vtrnq_f32(r0.v, r1.v);
    const float32x4x2_t t23 = vtrnq_f32(r2.v, r3.v);
    r0 = vcombine_f32(vget_low_f32(t01.val[0]), vget_low_f32(t23.val[0]));
    r1 = vcombine_f32(vget_low_f32(t01.val[1]), vget_low_f32(t23.val[1]));
    r2 = vcombine_f32(vget_high_f32(t01.val[0]), vget_high_f32(t23.val[0]));
    r3 = vcombine_f32(vget_high_f32(t01.val[1]), vget_high_f32(t23.val[1]));
}

// p[0], p[1], q[0], q[1]: two neighbours from each place, a 64-bit load each,
// straight into NEON registers (as a double they would go through core ones).
inline F4 loadPairs(const float* p, const float* q) {
    return vcombine_f32(vld1_f32(p), vld1_f32(q));
}

// Lanes 0 and 2 of a, then of b; and lanes 1 and 3 likewise: pairs apart.
inline F4 evens(F4 a, F4 b) { return vuzpq_f32(a.v, b.v).val[0]; }
inline F4 odds(F4 a, F4 b) { return vuzpq_f32(a.v, b.v).val[1]; }
#else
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

// p[0], p[1], q[0], q[1]: two neighbours from each place, an 8-byte load each.
inline F4 loadPairs(const float* p, const float* q) {
    typedef double D2 __attribute__((vector_size(16)));
    double a, b;
    std::memcpy(&a, p, sizeof a);
    std::memcpy(&b, q, sizeof b);
    const D2 pairs{a, b};
    F4 v;
    std::memcpy(&v, &pairs, sizeof v);
    return v;
}

// Lanes 0 and 2 of a, then of b; and lanes 1 and 3 likewise: pairs apart.
inline F4 evens(F4 a, F4 b) { return DSP_SHUFFLE(a, b, 0, 2, 4, 6); }
inline F4 odds(F4 a, F4 b) { return DSP_SHUFFLE(a, b, 1, 3, 5, 7); }

#undef DSP_SHUFFLE
#endif

}  // namespace dsp::simd
