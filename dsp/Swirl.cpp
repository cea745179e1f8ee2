#include "dsp/Swirl.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/Simd.h"
#include "dsp/Sizing.h"

namespace dsp {

bool Swirl::prepare(double sampleRate) {
    const std::int32_t d = truncateToInt(sampleRate * 0.03);
    if (!delayL.prepare(d) || !delayR.prepare(d)) return false;
    const auto fs = static_cast<float>(sampleRate);
    lfo1.prepare(0.45f, fs);
    lfo2.prepare(0.13f, fs);
    depth.prepare(30.0f, fs);
    return true;
}

void Swirl::reset(const PlainParams& p) {
    delayL.reset();
    delayR.reset();
    lfo1.reset(0.0f);
    lfo2.reset(0.25f);
    depth.snap(depthOf(p));
}

namespace {

// The delay line's fields held in registers for the stretch.
struct Ring {
    float* data;
    std::int32_t mask;
    std::int32_t index;
    void write(float x) { ringWrite(data, mask, index, x); }
    float read(float d) const { return ringRead(data, mask, index, d); }
};

// A phase in [0, 1) advanced by an increment in [0, 0.5] stays in [0, 1).
bool inRange(const Lfo& o) {
    return o.phase >= 0.0f && o.phase < 1.0f && o.increment >= 0.0f && o.increment <= 0.5f;
}

using simd::F4;
using simd::I4;

// Four interpolated reads at once; index holds each frame's write index just
// after its own write. Each frame's two taps are neighbours unless the ring
// wraps between them, so one 8-byte load fetches both; the rest is in lanes.
inline __attribute__((always_inline)) F4 readV(const float* data, std::int32_t mask, I4 index,
                                               F4 d) {
    const I4 whole = simd::truncate(d);
    const F4 fraction = d - simd::toFloat(whole);
    const I4 m = simd::splat32(mask);
    const I4 i = (index - whole) & m;
    const std::int32_t i0 = i[0], i1 = i[1], i2 = i[2], i3 = i[3];
    F4 a, b;
    if (i0 != 0 && i1 != 0 && i2 != 0 && i3 != 0) {
        // Each pair of taps sits side by side: one 8-byte load per frame.
        const F4 ba01 = simd::loadPairs(data + i0 - 1, data + i1 - 1);
        const F4 ba23 = simd::loadPairs(data + i2 - 1, data + i3 - 1);
        a = simd::odds(ba01, ba23);
        b = simd::evens(ba01, ba23);
    } else {
        const I4 j = (i - simd::splat32(1)) & m;
        a = F4{data[i0], data[i1], data[i2], data[i3]};
        b = F4{data[j[0]], data[j[1]], data[j[2]], data[j[3]]};
    }
    return interpolate(a, b, fraction);
}

// The phases an oscillator in range (see inRange) takes over a stretch: out[t]
// is the phase frame t reads, and phase is left as after the last step.
//
// Each step is phase + increment rounded, less 1 on a wrap: a serial chain. But
// while the phase stays inside one binade [2^e, 2^(e+1)), every rounded sum
// lands on that binade's grid (spacing u) at the same distance D from where it
// started, the increment rounded to the grid, unless the increment lies
// exactly halfway between grid points (then the rounding to even depends on
// the phase). So a run of steps inside a binade is phase + k D, and those
// values are exact in float; the serial step covers wraps, binade changes and
// the halfway case.
void phaseRun(float& phase, float increment, float* out, int n) {
    float p = phase;
    std::int32_t binade = -1;  // the exponent D belongs to
    float d = 0.0f, top = 0.0f;
    bool exact = false;  // whether phase + k D is exact in the current binade
    int t = 0;
    while (t < n) {
        std::uint32_t b;
        std::memcpy(&b, &p, sizeof b);
        const auto e = static_cast<std::int32_t>(b >> 23);  // sign 0: phase >= 0
        if (e != binade) {
            binade = e;
            exact = false;
            if (e > 0 && e < 127) {  // normal, below 1
                // The grid spacing u = 2^(e - 150); increment / u, exact in double.
                const std::uint64_t scaleBits = static_cast<std::uint64_t>(150 - e + 1023) << 52;
                double scale;
                std::memcpy(&scale, &scaleBits, sizeof scale);
                const double steps = static_cast<double>(increment) * scale;
                // From 2^52 up every double is whole; below it the truncation is exact.
                const bool halfway =
                    steps < 0x1p52 &&
                    steps - static_cast<double>(static_cast<std::int64_t>(steps)) == 0.5;
                const float q = p + increment;
                const std::uint32_t topBits = static_cast<std::uint32_t>(e + 1) << 23;
                std::memcpy(&top, &topBits, sizeof top);
                if (!halfway && q < top) {
                    d = q - p;  // exact: both lie in the binade
                    exact = true;
                }
            }
        }
        if (exact) {
            // Each sum below is exact while it stays under top, and one that
            // does not ends the run, so nothing inexact is ever stored.
            const float step = 4.0f * d;
            F4 run = simd::splat(p) + F4{0.0f, 1.0f, 2.0f, 3.0f} * simd::splat(d);
            float next = p + step;
            const int t0 = t;
            for (; t + 4 <= n && next < top; t += 4) {
                simd::store(out + t, run);
                run = run + simd::splat(step);
                p = next;
                next = next + step;
            }
            if (t != t0) continue;
        }
        out[t] = p;
        p = lfoAdvance(p, increment);
        ++t;
    }
    phase = p;
}

}  // namespace

// All writes of the stretch first, then the reads four frames at a time: a
// read never reaches back as far as the slots the later writes of the stretch
// overwrite (checked by the caller), so it sees what the frame-by-frame order
// shows it.
void Swirl::runVector(const float* s, float* vL, float* vR, int n) {
    const std::int32_t w0L = delayL.writeIndex, w0R = delayR.writeIndex;
    float* const dataL = delayL.storage.data();
    float* const dataR = delayR.storage.data();
    delayL.writeStretch(n, [vL](auto lane, int t) { return simd::loadAs<decltype(lane)>(vL + t); });
    delayR.writeStretch(n, [vR](auto lane, int t) { return simd::loadAs<decltype(lane)>(vR + t); });
    alignas(16) float ph1[kMaxBlock], ph2[kMaxBlock];
    const float i1 = lfo1.increment, i2 = lfo2.increment;
    const int whole = n & ~3;
    float p1 = lfo1.phase, p2 = lfo2.phase;
    phaseRun(p1, i1, ph1, whole);
    phaseRun(p2, i2, ph2, whole);
    const Span<F4> k = span<F4>();
    const std::int32_t maskL = delayL.mask, maskR = delayR.mask;
    const I4 step = {1, 2, 3, 4};
    int t = 0;
    for (; t < whole; t += 4) {
        const I4 at = simd::splat32(t) + step;
        F4 l = simd::load(vL + t), r = simd::load(vR + t);
        wobble(
            k, simd::load(s + t), lfoShape(simd::load(ph1 + t)), lfoShape(simd::load(ph2 + t)), l,
            r, [&](F4 d) { return readV(dataL, maskL, simd::splat32(w0L) + at, d); },
            [&](F4 d) { return readV(dataR, maskR, simd::splat32(w0R) + at, d); });
        simd::store(vL + t, l);
        simd::store(vR + t, r);
    }
    for (; t < n; ++t) {
        const Ring l{dataL, delayL.mask, (w0L + t + 1) & delayL.mask};
        const Ring r{dataR, delayR.mask, (w0R + t + 1) & delayR.mask};
        sweepFrame<true>(s[t], p1, p2, l, r, vL[t], vR[t]);
    }
    lfo1.phase = p1;
    lfo2.phase = p2;
}

template <typename T, typename ReadL, typename ReadR>
void Swirl::wobble(const Span<T>& k, T s, T o1, T o2, T& vL, T& vR, ReadL readL, ReadR readR) {
    using simd::broadcast;
    const T mod = o2 * broadcast<T>(0.5f) + o1;
    const T reach = k.unit * (s * broadcast<T>(4.0f));
    const T dL = limit(k.centre + reach * mod, k.maxL);
    const T dR = limit(k.centre - reach * mod, k.maxR);
    const T wet = s * broadcast<T>(0.5f);
    const T dry = broadcast<T>(1.0f) - wet;
    vL = vL * dry + wet * readL(dL);
    vR = vR * dry + wet * readR(dR);
}

template <bool InRange, typename Line>
void Swirl::sweepFrame(float s, float& p1, float& p2, const Line& l, const Line& r, float& vL,
                       float& vR) const {
    const float o1 = lfoStep<InRange>(p1, lfo1.increment);
    const float o2 = lfoStep<InRange>(p2, lfo2.increment);
    wobble(
        span<float>(), s, o1, o2, vL, vR, [&l](float d) { return l.read(d); },
        [&r](float d) { return r.read(d); });
}

template <bool InRange>
void Swirl::run(const float* s, float* vL, float* vR, int n) {
    Ring l{delayL.storage.data(), delayL.mask, delayL.writeIndex};
    Ring r{delayR.storage.data(), delayR.mask, delayR.writeIndex};
    float p1 = lfo1.phase, p2 = lfo2.phase;
    for (int t = 0; t < n; ++t) {
        l.write(vL[t]);
        r.write(vR[t]);
        if (!still(s[t])) sweepFrame<InRange>(s[t], p1, p2, l, r, vL[t], vR[t]);
    }
    delayL.writeIndex = l.index;
    delayR.writeIndex = r.index;
    lfo1.phase = p1;
    lfo2.phase = p2;
}

void Swirl::process(float* vL, float* vR, int n) {
    Ticks<kMaxBlock> s;
    depth.tickInto(s, n, Fill::EveryFrame);
    if (s.settledAtOrBelow(kStill)) {
        delayL.writeStretch(
            n, [vL](auto lane, int t) { return simd::loadAs<decltype(lane)>(vL + t); });
        delayR.writeStretch(
            n, [vR](auto lane, int t) { return simd::loadAs<decltype(lane)>(vR + t); });
    } else if (inRange(lfo1) && inRange(lfo2)) {
        // The reads of the stretch must stay clear of the slots its writes reach.
        const bool clear = delayL.mask - delayL.maxDelay >= n && delayR.mask - delayR.maxDelay >= n;
        if (clear && s.noneAtOrBelow(kStill))
            runVector(s.value, vL, vR, n);
        else
            run<true>(s.value, vL, vR, n);
    } else {
        run<false>(s.value, vL, vR, n);
    }
}

}  // namespace dsp
