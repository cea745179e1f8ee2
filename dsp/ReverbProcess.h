// The reverb's stretch kernel, a template over the work its comb loop carries
// along: included by the one unit that chooses that work, the engine's.
#pragma once

#include <algorithm>

#include "dsp/Reverb.h"
#include "dsp/RingRuns.h"
#include "dsp/Simd.h"

namespace dsp {

namespace reverb_detail {
// Local to the including unit, as they were to the reverb's own: calls to them
// then spill only the registers they use.
namespace {

using simd::F4;

// Combs in quartets over a stretch of frames, Q quartets side by side. Four
// frames at a time the combs' reads are contiguous, so each comb loads one
// vector over time; the vectors are transposed so each lane runs one comb's
// damping recursion, and transposed back for the stores. The recursion is a
// chain of dependent operations, so the quartets run interleaved to overlap
// their latencies. Frames in which any comb would wrap inside a vector go one
// by one. acc[q] collects quartet q's outputs in comb order, after what an
// earlier quartet left there unless bit q of FirstMask is set. Each vector step
// also calls alongside: work the caller schedules here so that its own chain of
// dependent operations overlaps these.
template <int Q, unsigned FirstMask, typename Alongside>
void combQuartets(Comb* const (&c)[Q], const float* feed, float* const (&acc)[Q], int n,
                  float feedback, float damping, Alongside alongside) {
    float* st[Q][4];
    std::int32_t len[Q][4], pos[Q][4];
    F4 ds[Q];
    for (int q = 0; q < Q; ++q) {
        for (int k = 0; k < 4; ++k) {
            st[q][k] = c[q][k].storage.data();
            len[q][k] = c[q][k].activeLength;
            pos[q][k] = c[q][k].position;
        }
        ds[q] = F4{c[q][0].dampingState, c[q][1].dampingState, c[q][2].dampingState,
                   c[q][3].dampingState};
    }
    const float keep = 1.0f - damping;
    const F4 keepV = simd::splat(keep), dampV = simd::splat(damping), fbV = simd::splat(feedback);
    const auto room = [&](int) {
        std::int32_t r = len[0][0] - pos[0][0];
        for (int q = 0; q < Q; ++q)
            for (int k = 0; k < 4; ++k) r = std::min(r, len[q][k] - pos[q][k]);
        return r;
    };
    const auto vectors = [&](int t, int end) {
        float* p[Q][4];
        for (int q = 0; q < Q; ++q)
            for (int k = 0; k < 4; ++k) p[q][k] = st[q][k] + pos[q][k];
        for (; t < end; t += 4) {
            const F4 in = simd::load(feed + t);
            for (int q = 0; q < Q; ++q) {
                const bool First = (FirstMask >> q) & 1u;
                F4 o0 = simd::load(p[q][0]), o1 = simd::load(p[q][1]);
                F4 o2 = simd::load(p[q][2]), o3 = simd::load(p[q][3]);
                F4 sum = First ? o0 : simd::load(acc[q] + t) + o0;
                sum = sum + o1;
                sum = sum + o2;
                sum = sum + o3;
                simd::store(acc[q] + t, sum);
                simd::transpose(o0, o1, o2, o3);
                o0 = ds[q] = combDamp(o0, ds[q], keepV, dampV);
                o1 = ds[q] = combDamp(o1, ds[q], keepV, dampV);
                o2 = ds[q] = combDamp(o2, ds[q], keepV, dampV);
                o3 = ds[q] = combDamp(o3, ds[q], keepV, dampV);
                simd::transpose(o0, o1, o2, o3);
                simd::store(p[q][0], combFeed(o0, fbV, in));
                simd::store(p[q][1], combFeed(o1, fbV, in));
                simd::store(p[q][2], combFeed(o2, fbV, in));
                simd::store(p[q][3], combFeed(o3, fbV, in));
                for (int k = 0; k < 4; ++k) p[q][k] += 4;
            }
            alongside();
        }
        for (int q = 0; q < Q; ++q)
            for (int k = 0; k < 4; ++k) {
                pos[q][k] = static_cast<std::int32_t>(p[q][k] - st[q][k]);
                if (pos[q][k] == len[q][k]) pos[q][k] = 0;
            }
    };
    // A frame in which some comb wraps.
    const auto frame = [&](int t) {
        for (int q = 0; q < Q; ++q) {
            const bool First = (FirstMask >> q) & 1u;
            float d4[4] = {ds[q][0], ds[q][1], ds[q][2], ds[q][3]};
            float sum = First ? 0.0f : acc[q][t];
            for (int k = 0; k < 4; ++k) {
                const float out = combFrame(st[q][k], pos[q][k], len[q][k], d4[k], feed[t],
                                            feedback, keep, damping);
                sum = (First && k == 0) ? out : sum + out;
            }
            ds[q] = F4{d4[0], d4[1], d4[2], d4[3]};
            acc[q][t] = sum;
        }
    };
    ringRuns<4>(n, room, vectors, frame);
    for (int q = 0; q < Q; ++q)
        for (int k = 0; k < 4; ++k) {
            c[q][k].position = pos[q][k];
            c[q][k].dampingState = ds[q][k];
        }
}

// A channel's allpasses in series over a stretch, in place, in lanes of T.
// Within a delay's length frames are independent, so a lane's worth of frames
// at a time run as one vector over time through all of them; frames in
// which any of them wraps, or all of them if one is shorter than a vector, go
// one by one.
template <typename T, int J>
void allpassChain(Allpass (&a)[J], float* io, int n) {
    constexpr int W = simd::kLanes<T>;
    float* st[J];
    std::int32_t len[J], pos[J];
    for (int j = 0; j < J; ++j) {
        st[j] = a[j].storage.data();
        len[j] = static_cast<std::int32_t>(a[j].storage.size());
        pos[j] = a[j].position;
    }
    const auto room = [&](int) {
        std::int32_t r = len[0] - pos[0];
        for (int j = 1; j < J; ++j) r = std::min(r, len[j] - pos[j]);
        return r;
    };
    const auto vectors = [&](int t, int end) {
        float* p[J];
        for (int j = 0; j < J; ++j) p[j] = st[j] + pos[j];
        for (; t < end; t += W) {
            T x = simd::loadAs<T>(io + t);
            for (int j = 0; j < J; ++j) {
                const T b = simd::loadAs<T>(p[j]);
                simd::store(p[j], allpassFeed(x, b));
                x = allpassOut(x, b);
                p[j] += W;
            }
            simd::store(io + t, x);
        }
        for (int j = 0; j < J; ++j) {
            pos[j] = static_cast<std::int32_t>(p[j] - st[j]);
            if (pos[j] == len[j]) pos[j] = 0;
        }
    };
    // A frame in which some allpass wraps.
    const auto frame = [&](int t) {
        float x = io[t];
        for (int j = 0; j < J; ++j) x = allpassFrame(st[j], pos[j], len[j], x);
        io[t] = x;
    };
    ringRuns<W>(n, room, vectors, frame);
    for (int j = 0; j < J; ++j) a[j].position = pos[j];
}

// What the combs take from the pre-delay's tap, in each lane ...
template <typename T>
[[gnu::always_inline]] inline T combInput(T tap, T gain) {
    return gain * (tap * simd::broadcast<T>(0.015f));
}
// ... and the signal with the reverb's return added at the amount vb.
template <typename T>
[[gnu::always_inline]] inline T withReturn(T v, T vb, T sum) {
    return v + simd::broadcast<T>(2.5f) * (vb * sum);
}

// The pre-delay's writes and reads over a stretch. With the read distance
// fixed for the block, the stretch's writes can all go first as long as the
// reads never reach the slots they overwrite; the reads then walk the ring in
// step with the frames, four at a time wherever neither tap wraps.
void preDelayRun(DelayLine& preDelay, float d, const float* vL, const float* vR, float* feed, int n,
                 float gain) {
    const auto whole = static_cast<std::int32_t>(d);
    const std::int32_t mask = preDelay.mask;
    if (mask - whole < n) {
        for (int t = 0; t < n; ++t) {
            preDelay.write(vL[t] + vR[t]);
            feed[t] = combInput(preDelay.read(d), gain);
        }
        return;
    }
    float* const data = preDelay.storage.data();
    const std::int32_t w0 = preDelay.writeIndex;
    preDelay.writeStretch(n, [vL, vR](auto lane, int t) {
        using T = decltype(lane);
        return simd::loadAs<T>(vL + t) + simd::loadAs<T>(vR + t);
    });
    const float fraction = d - static_cast<float>(whole);
    const F4 fv = simd::splat(fraction), gv = simd::splat(gain);
    // The read taps of frame t are slots i and i - 1.
    const auto tap = [&](int t) { return (w0 + t + 1 - whole) & mask; };
    ringRuns<4>(
        n, [&](int t) { return tap(t) == 0 ? 0 : mask + 1 - tap(t); },
        [&](int t, int end) {
            const float* at = data + tap(t);
            for (; t < end; t += 4, at += 4)
                simd::store(feed + t,
                            combInput(interpolate(simd::load(at), simd::load(at - 1), fv), gv));
        },
        [&](int t) {
            const std::int32_t i = tap(t);
            feed[t] = combInput(interpolate(data[i], data[(i - 1) & mask], fraction), gain);
        });
}

}  // namespace
}  // namespace reverb_detail

template <typename Alongside>
void Reverb::process(float* vL, float* vR, int n, Alongside alongside) {
    Ticks<kMaxBlock> ticks;
    amount.tickInto(ticks, n, Fill::EveryFrame);
    const float* const vb = ticks.value;
    if (ticks.settledAtOrBelow(kFrozen)) return;
    if (ticks.constant) {
        run(vb, vL, vR, n, alongside);
        return;
    }
    // A frozen frame leaves the reverb untouched, so the frames between frozen
    // ones run as stretches of their own.
    for (int a = 0; a < n;) {
        while (a < n && frozen(vb[a])) ++a;
        int b = a;
        while (b < n && !frozen(vb[b])) ++b;
        if (b > a) run(vb + a, vL + a, vR + a, b - a, alongside);
        a = b;
    }
}

template <typename Alongside>
void Reverb::run(const float* vb, float* vL, float* vR, int n, Alongside alongside) {
#if DSP_SIMD_WIDE
    if (wide_) {
        runWide(vb, vL, vR, n, alongside);
        return;
    }
#endif
    runLanes<reverb_detail::F4>(vb, vL, vR, n, alongside);
}

#if DSP_SIMD_WIDE
// The same steps compiled for AVX2. Everything it calls is inlined into it, so
// all of it is compiled for that target (in its three-operand forms, which
// save the copies two-operand SSE needs), and nothing compiled for it is left
// where the generic path could call it. The allpasses run eight frames at a
// time. The combs stay in quartets: a channel's eight combs in eight lanes
// (an 8 x 8 transpose each way) give the same bits, but their wrap frames grow
// longer than the transposes save, and a processor that splits 256-bit
// operations in two crosses the halves slowly (figures in bench/README.md).
template <typename Alongside>
[[gnu::target("avx2"), gnu::flatten]] void Reverb::runWide(const float* vb, float* vL, float* vR,
                                                           int n, Alongside alongside) {
    runLanes<simd::F8>(vb, vL, vR, n, alongside);
}
#endif

template <typename AllpassLanes, typename Alongside>
void Reverb::runLanes(const float* vb, float* vL, float* vR, int n, Alongside alongside) {
    using reverb_detail::F4;
    alignas(16) float feed[kMaxBlock];
    alignas(16) float sumL[kMaxBlock];
    alignas(16) float sumR[kMaxBlock];
    const float gain = room_->inputGain;
    reverb_detail::preDelayRun(preDelay, preDelayRead_, vL, vR, feed, n, gain);
    const float fb = room_->feedback;
    const float damp = room_->damping;
    static_assert(kCombs == 8, "each channel's combs are two quartets");
    Comb* const first[2] = {&combsL[0], &combsR[0]};
    Comb* const second[2] = {&combsL[4], &combsR[4]};
    float* const sums[2] = {sumL, sumR};
    reverb_detail::combQuartets<2, 0b11u>(first, feed, sums, n, fb, damp, alongside);
    reverb_detail::combQuartets<2, 0b00u>(second, feed, sums, n, fb, damp, alongside);
    reverb_detail::allpassChain<AllpassLanes>(allpassesL, sumL, n);
    reverb_detail::allpassChain<AllpassLanes>(allpassesR, sumR, n);
    int t = 0;
    for (; t + 4 <= n; t += 4) {
        const F4 v = simd::load(vb + t);
        simd::store(vL + t, reverb_detail::withReturn(simd::load(vL + t), v, simd::load(sumL + t)));
        simd::store(vR + t, reverb_detail::withReturn(simd::load(vR + t), v, simd::load(sumR + t)));
    }
    for (; t < n; ++t) {
        vL[t] = reverb_detail::withReturn(vL[t], vb[t], sumL[t]);
        vR[t] = reverb_detail::withReturn(vR[t], vb[t], sumR[t]);
    }
}

}  // namespace dsp
