// Sampler emulation: model saturation, a sample-and-hold that lowers the rate,
// a quantizer that lowers the bit depth (uniform or mu-law), and the model's
// reconstruction low-pass.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "dsp/Buffer.h"
#include "dsp/OnChange.h"
#include "dsp/PlainParams.h"
#include "dsp/Simd.h"
#include "dsp/SoftClip.h"
#include "dsp/Svf.h"

namespace dsp {

struct ModelSpec {
    float bits;
    float rateKHz;
    float cutoffHz;
    float saturationGain;
    std::int32_t muLaw;  // only the lowest bit counts
};

// clang-format off
inline constexpr ModelSpec kModels[] = {
    // bits   rate     cutoff     gain    mu-law
    {16.0f,  44.1f,    0.0f,     1.0f,   0},  // Clean (cutoff and gain unused)
    {12.0f,  40.0f,    15000.0f, 1.3f,   1},  // MPC60
    {12.0f,  26.04f,   11500.0f, 1.4f,   0},  // SP-1200
    {12.0f,  32.0f,    13500.0f, 1.25f,  0},  // S950
    {16.0f,  44.1f,    18000.0f, 1.35f,  0},  // MPC3000
    {16.0f,  44.1f,    19000.0f, 1.15f,  0},  // MPC2000XL
    {16.0f,  44.1f,    17000.0f, 1.3f,   0},  // ASR-10
    {8.0f,   11.0f,    4800.0f,  1.5f,   0},  // 8-Bit
};
// clang-format on
inline constexpr std::int32_t kModelCount = std::size(kModels);
inline constexpr float kModelFilterDamping = 1.7624f;

// Index of the model row for a plain model value: rounded, limited to the rows.
inline std::int32_t modelRow(float plain) {
    long m = lroundf(plain);
    if (m < 0) m = 0;
    if (m > kModelCount - 1) m = kModelCount - 1;
    return static_cast<std::int32_t>(m);
}

// x * inverse + 0.5 with the multiply-add fused, as the uniform quantizer's
// floor needs it. In lanes the product is done in double, exact there, and the
// sum rounded once to double and once to float: the sum is exact in double
// unless |x * inverse| < 1/32, where the float lands between 15/32 and 17/32
// either way and the floor is 0, so the floors agree with fmaf's.
[[gnu::always_inline]] inline float fusedHalf(float x, float inverse) {
    return fmaf(x, inverse, 0.5f);
}
[[gnu::always_inline]] inline simd::F4 fusedHalf(simd::F4 x, float inverse) {
    typedef float F2 __attribute__((vector_size(8)));
    typedef double D2 __attribute__((vector_size(16)));
    const D2 inv = {inverse, inverse};
    const D2 half = {0.5, 0.5};
    const F2 xlo = {x[0], x[1]};
    const F2 xhi = {x[2], x[3]};
    const F2 flo = __builtin_convertvector(__builtin_convertvector(xlo, D2) * inv + half, F2);
    const F2 fhi = __builtin_convertvector(__builtin_convertvector(xhi, D2) * inv + half, F2);
    return simd::F4{flo[0], flo[1], fhi[0], fhi[1]};
}

// Limited to -1..1 by comparisons, so a NaN passes on rather than being pinned
// to a level. The float one as plain branches: in the mu-law captures AArch64
// runs those in fewer instructions than the lane form.
[[gnu::always_inline]] inline simd::F4 limitUnit(simd::F4 x) {
    const simd::F4 one = simd::splat(1.0f);
    return simd::select(x > one, one, simd::select(x < -one, -one, x));
}
inline float limitUnit(float x) {
    if (x > 1.0f) return 1.0f;
    if (x < -1.0f) return -1.0f;
    return x;
}

// The uniform quantizer, q * floor(x * inverse + 0.5), fused; in lanes the
// floor must lie inside int32. With a whole bit depth (PowerOfTwo: the inverse
// is a power of two at least 1) the product is exact in float already and the
// fused sum is the plain one.
template <bool PowerOfTwo = false, typename T>
[[gnu::always_inline]] inline T quantizeUniform(T x, float q, float inverse) {
    const T f = PowerOfTwo ? x * simd::broadcast<T>(inverse) + simd::broadcast<T>(0.5f)
                           : fusedHalf(x, inverse);
    return simd::broadcast<T>(q) * simd::floor(f);
}

// The mu-law quantizer's steps, each written once: the compressor's logarithm
// (one float at a time), the level it rounds to (in lanes; a vector's levels
// must lie inside int32), and the expansion of |w|, w = q * level, which then
// takes w's sign.
inline constexpr float kInvLn256 = 0.18033688f;
[[gnu::always_inline]] inline float muLawLog(float x) { return logf(1.0f + 255.0f * std::fabs(x)); }
template <typename T>
[[gnu::always_inline]] inline T muLawLevel(T x, T logarithm, T inverse) {
    T u = logarithm * simd::broadcast<T>(kInvLn256);
    u = simd::select(x < simd::broadcast<T>(0.0f), -u, u);
    return simd::floor(u * inverse + simd::broadcast<T>(0.5f));
}
[[gnu::always_inline]] inline float muLawExpand(float w) {
    return (expf(std::fabs(w) / kInvLn256) - 1.0f) / 255.0f;
}

class Sampler {
public:
    // False when the expansion table cannot be had.
    bool prepare(float fs) {
        filterL.prepare(fs);
        filterR.prepare(fs);
        if (!expansion_.assign(kExpansionLevels, kUnknown)) return false;
        expansionLevels_ = static_cast<float>(kExpansionLevels);
        expansionStep_ = 0.0f;
        filterRow_.forget();
        return true;
    }
    void reset() {
        filterL.reset();
        filterR.reset();
        holdPhase = 1.0f;
        heldL = heldR = 0.0f;
    }
    void setup(const PlainParams& p, float fs);
    // Stretches of at most kMaxBlock frames run in place, at most 3 frames
    // short of a whole number of vectors: the arrays must hold finite values up
    // to the next multiple of 4.
    static constexpr int kMaxBlock = 64;
    // The block step up to the reconstruction filter; the caller runs the
    // filters (filterL, filterR) over the stretch when filtering() says so.
    void process(float* vL, float* vR, int n);
    bool filtering() const { return active_; }

    Svf filterL;
    Svf filterR;
    float holdPhase = 1.0f;
    float heldL = 0.0f;
    float heldR = 0.0f;

private:
    // The hold over a stretch: the phase steps every frame, and a capture
    // (capture(t, left, right)) replaces the held pair before frame t reads it.
    template <typename Capture>
    void holdBlock(float* vL, float* vR, int n, Capture capture) {
        float phase = holdPhase, hl = heldL, hr = heldR;
        const float step = holdStep_;
        for (int t = 0; t < n; ++t) {
            phase = phase + step;
            if (phase >= 1.0f) {
                phase = phase - 1.0f;
                capture(t, hl, hr);
            }
            vL[t] = hl;
            vR[t] = hr;
        }
        holdPhase = phase;
        heldL = hl;
        heldR = hr;
    }

    // mu-law expansion, the costly half of the mu-law quantizer, remembered
    // per level for the block's step: the expanded value depends only on the
    // level index, so a remembered one is the very float expf would give.
    // Enough levels for up to 13 bits (16 KiB); deeper settings compute.
    static constexpr std::size_t kExpansionLevels = 4098;
    static constexpr float kUnknown = -1.0f;  // never an expansion, which is >= 0
    float quantizeMuLawRemembered(float x);
    // The signed expansion of w = q * level, remembered where the table holds
    // the level.
    float expansion(float level, float w);
    // The hold with mu-law captures over a stretch, the captures' arithmetic
    // batched: their logarithms in a loop of their own, levels in lanes.
    void muLawHold(float* vL, float* vR, int n);
    Buffer expansion_;
    float expansionLevels_ = 0.0f;  // how many levels are remembered, as a float
    float expansionStep_ = 0.0f;    // the step the remembered levels belong to

    // The depth the levels come from (exp2) and the row the filters' tangents
    // come from; prepare changes the filters' rate and forgets the row.
    OnChange<float> bits_;
    OnChange<std::int32_t> filterRow_;

    bool active_ = false;
    bool holding_ = false;
    bool muLaw_ = false;
    float q_ = 2.0f / 65536.0f;
    float inverse_ = 32768.0f;
    bool wholeDepth_ = true;  // the inverse is a power of two, at least 1
    float holdStep_ = 1.0f;
    float gain_ = 1.0f;
    float inverseGain_ = 1.0f;
};

}  // namespace dsp
