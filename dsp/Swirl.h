// Slow pitch wobble: each channel is mixed with a copy of itself from a short
// delay swept by two oscillators, the left delay growing as the right shrinks.
#pragma once

#include "dsp/DelayLine.h"
#include "dsp/Lfo.h"

namespace dsp {

class Swirl {
public:
    bool prepare(double sampleRate);  // false: out of memory
    void reset();
    void setup(float fs) {
        unit_ = fs * 0.001f;
        centre_ = unit_ * 7.0f;
        maxL_ = static_cast<float>(delayL.maxDelay);
        maxR_ = static_cast<float>(delayR.maxDelay);
    }
    // A stretch of at most kMaxBlock frames with their smoothed depths; constant
    // says they are all equal. Same result as tick per frame.
    static constexpr int kMaxBlock = 64;
    void processBlock(const float* s, bool constant, float* vL, float* vR, int n);
    // s is this sample's smoothed depth.
    void tick(float s, float& vL, float& vR) {
        delayL.write(vL);
        delayR.write(vR);
        if (still(s)) return;  // the lines keep filling; the oscillators wait
        const float o1 = lfo1.tick();
        const float o2 = lfo2.tick();
        const float mod = o2 * 0.5f + o1;
        const float depth = unit_ * (s * 4.0f);
        const float dL = limit(centre_ + depth * mod, maxL_);
        const float dR = limit(centre_ - depth * mod, maxR_);
        const float wet = s * 0.5f;
        vL = vL * (1.0f - wet) + wet * delayL.read(dL);
        vR = vR * (1.0f - wet) + wet * delayR.read(dR);
    }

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
