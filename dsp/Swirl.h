// Slow pitch wobble: each channel is mixed with a copy of itself from a short
// delay swept by two oscillators, the left delay growing as the right shrinks.
#pragma once

#include "dsp/DelayLine.h"
#include "dsp/Lfo.h"
#include "dsp/PlainParams.h"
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
    void runVector(const float* s, float* vL, float* vR, int n);
    static float depthOf(const PlainParams& p) { return p.swirl * 0.01f; }
    static bool still(float s) { return s <= 0.001f; }
    static float limit(float d, float maxDelay) {
        if (d < 1.0f) return 1.0f;
        if (d > maxDelay) return maxDelay;
        return d;
    }
    float unit_ = 44.1f;
    float centre_ = 308.7f;
    float maxL_ = 0.0f;
    float maxR_ = 0.0f;
};

}  // namespace dsp
