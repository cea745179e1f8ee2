// The model filter and the tone filter of both channels as lanes of one
// recursion, run a frame at a time so that another stage's loop can carry it:
// each frame of these filters waits on a chain of dependent operations of the
// last, and run inside a loop that does other work those waits cost little.
//
// Chain: lanes 0 and 1 take frame t through the model filters while lanes 2
// and 3 take the model's output of frame t - 1 through the tone filters; the
// first pass has no tone frame yet and the last no model frame, so those lanes
// keep their state. Pair: one filter per channel in lanes 0 and 1. Each lane
// does exactly its own filter's tick. HighPass: the tone lanes (the pair's
// lanes) give the high-pass output.
#pragma once

#include "dsp/Simd.h"
#include "dsp/Svf.h"

namespace dsp {

template <bool Chain, bool HighPass>
class FilterLanes {
public:
    using F4 = simd::F4;
    using I4 = simd::I4;

    // Chain: models m0, m1 and tones t0, t1. Pair: filters m0, m1 (t0, t1 null).
    // Runs over v[0..n) in place, n >= 1; finish() must follow.
    FilterLanes(Svf* m0, Svf* m1, Svf* t0, Svf* t1, float* vL, float* vR, int n)
        : filters_{m0, m1, t0, t1}, vL_(vL), vR_(vR), n_(n) {
        const Svf idle;  // lanes without a filter: zero state, zero input
        const Svf& a = *m0;
        const Svf& b = *m1;
        const Svf& c = Chain ? *t0 : idle;
        const Svf& d = Chain ? *t1 : idle;
        a1_ = F4{a.a1, b.a1, c.a1, d.a1};
        a2_ = F4{a.a2, b.a2, c.a2, d.a2};
        a3_ = F4{a.a3, b.a3, c.a3, d.a3};
        k_ = F4{a.k, b.k, c.k, d.k};
        s1_ = F4{a.s1, b.s1, Chain ? c.s1 : 0.0f, Chain ? d.s1 : 0.0f};
        s2_ = F4{a.s2, b.s2, Chain ? c.s2 : 0.0f, Chain ? d.s2 : 0.0f};
        if (Chain) {
            // The first pass: no tone frame yet, so the tone lanes keep their state.
            F4 n1, n2;
            out_ = tick(F4{vL[0], vR[0], 0.0f, 0.0f}, n1, n2);
            const I4 model{-1, -1, 0, 0};
            s1_ = simd::select(model, n1, s1_);
            s2_ = simd::select(model, n2, s2_);
            t_ = 1;
        }
    }

    // One frame, if any is left.
    void step() {
        if (t_ < n_) advance();
    }

    void finish() {
        while (t_ < n_) advance();
        if (Chain) {
            F4 n1, n2;
            out_ = tick(F4{0.0f, 0.0f, out_[0], out_[1]}, n1, n2);
            vL_[n_ - 1] = out_[2];
            vR_[n_ - 1] = out_[3];
            const I4 model{-1, -1, 0, 0};
            s1_ = simd::select(model, s1_, n1);
            s2_ = simd::select(model, s2_, n2);
        }
        const int lanes = Chain ? 4 : 2;
        for (int i = 0; i < lanes; ++i) {
            filters_[i]->s1 = s1_[i];
            filters_[i]->s2 = s2_[i];
        }
    }

private:
    // The filters' step in lanes; n1 and n2 receive the advanced states.
    F4 tick(F4 x, F4& n1, F4& n2) const {
        n1 = s1_;
        n2 = s2_;
        SvfOut<F4> o;
        svfStep(x, n1, n2, a1_, a2_, a3_, o);
        if (!HighPass) return o.low;
        // The pair's unused lanes may give either.
        if (!Chain) return svfHigh(x, k_, o);
        return simd::select(I4{0, 0, -1, -1}, svfHigh(x, k_, o), o.low);
    }

    void advance() {
        const int t = t_++;
        if (!Chain) {
            out_ = tick(F4{vL_[t], vR_[t], 0.0f, 0.0f}, s1_, s2_);
            vL_[t] = out_[0];
            vR_[t] = out_[1];
        } else {
            out_ = tick(F4{vL_[t], vR_[t], out_[0], out_[1]}, s1_, s2_);
            vL_[t - 1] = out_[2];
            vR_[t - 1] = out_[3];
        }
    }

    Svf* filters_[4];
    float* vL_;
    float* vR_;
    int n_;
    int t_ = 0;
    F4 a1_, a2_, a3_, k_, s1_, s2_;
    F4 out_{0.0f, 0.0f, 0.0f, 0.0f};
};

// Nothing to carry.
struct NoLanes {
    void step() {}
    void finish() {}
};

}  // namespace dsp
