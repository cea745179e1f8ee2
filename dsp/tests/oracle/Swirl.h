// Slow pitch wobble: each channel is mixed with a copy of itself from a short
// delay swept by two oscillators, the left delay growing as the right shrinks.
#pragma once

#include "dsp/tests/oracle/DelayLine.h"
#include "dsp/tests/oracle/Lfo.h"

namespace oracle {

class Swirl {
public:
    void prepare(double sampleRate);
    void reset();
    void setup(float fs) {
        unit_ = fs * 0.001f;
        centre_ = unit_ * 7.0f;
        maxL_ = static_cast<float>(delayL.maxDelay);
        maxR_ = static_cast<float>(delayR.maxDelay);
    }
    // s is this sample's smoothed depth.
    void tick(float s, float& vL, float& vR) {
        delayL.write(vL);
        delayR.write(vR);
        if (s <= 0.001f) return;  // the lines keep filling; the oscillators wait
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

}  // namespace oracle

// ---- out-of-line members, kept inline so the oracle needs no build entry ----

#include "dsp/tests/oracle/Sizing.h"

namespace oracle {

inline void Swirl::prepare(double sampleRate) {
    const std::int32_t d = truncateToInt(sampleRate * 0.03);
    delayL.size(d);
    delayR.size(d);
    const auto fs = static_cast<float>(sampleRate);
    lfo1.configure(0.45f, fs);
    lfo2.configure(0.13f, fs);
}

inline void Swirl::reset() {
    delayL.clear();
    delayR.clear();
    lfo1.setPhase(0.0f);
    lfo2.setPhase(0.25f);
}

}  // namespace oracle
