// Slow pitch wobble: each channel is mixed with a copy of itself from a short
// delay swept by two oscillators, the left delay growing as the right shrinks.
#pragma once

#include "dsp/DelayLine.h"
#include "dsp/Lfo.h"
#include "dsp/PlainParams.h"
#include "dsp/Simd.h"
#include "dsp/Smoother.h"

namespace dsp {

class Swirl {
public:
    bool prepare(double sampleRate);  // false: out of memory
    void reset(const PlainParams& p);
    void setup(const PlainParams& p, float fs) {
        depth.setTarget(depthOf(p));
        unit_ = fs * 0.001f;
        centre_ = unit_ * 7.0f;
        maxL_ = static_cast<float>(delayL.maxDelay);
        maxR_ = static_cast<float>(delayR.maxDelay);
    }
    // A stretch of at most kMaxBlock frames, in place.
    static constexpr int kMaxBlock = 64;
    void process(float* vL, float* vR, int n);

    Smoother depth;
    DelayLine delayL;
    DelayLine delayR;
    Lfo lfo1;
    Lfo lfo2;

private:
    template <bool InRange>
    void run(const float* s, float* vL, float* vR, int n);
    // One frame after its writes: both oscillators step, and each channel
    // mixes with its line read at the swept distance.
    template <bool InRange, typename Line>
    void sweepFrame(float s, float& p1, float& p2, const Line& l, const Line& r, float& vL,
                    float& vR) const;
    // Both channels of one frame, or four, mixed with their lines' reads at the
    // swept distances, from the oscillators' outputs o1, o2 and the depth s.
    // The block's distances in samples, in lanes of T; taken into locals
    // before a loop, since the loop's stores could alias the members.
    template <typename T>
    struct Span {
        T unit, centre, maxL, maxR;
    };
    template <typename T>
    Span<T> span() const {
        return {simd::broadcast<T>(unit_), simd::broadcast<T>(centre_), simd::broadcast<T>(maxL_),
                simd::broadcast<T>(maxR_)};
    }
    template <typename T, typename ReadL, typename ReadR>
    static void wobble(const Span<T>& k, T s, T o1, T o2, T& vL, T& vR, ReadL readL, ReadR readR);
    void runVector(const float* s, float* vL, float* vR, int n);
    static float depthOf(const PlainParams& p) { return p.swirl * 0.01f; }
    // At or below this depth the swirl leaves the signal as it is.
    static constexpr float kStill = 0.001f;
    static bool still(float s) { return s <= kStill; }
    // The read distance kept inside the line, in each lane.
    template <typename T>
    static T limit(T d, T maxDelay) {
        const T one = simd::broadcast<T>(1.0f);
        return simd::select(d < one, one, simd::select(d > maxDelay, maxDelay, d));
    }
    float unit_ = 44.1f;
    float centre_ = 308.7f;
    float maxL_ = 0.0f;
    float maxR_ = 0.0f;
};

}  // namespace dsp
