// One-knob tone: a low-pass below a small dead zone around the centre, a
// high-pass above it, bypassed inside it.
#pragma once

#include "dsp/OnChange.h"
#include "dsp/PlainParams.h"
#include "dsp/Svf.h"

namespace dsp {

inline constexpr float kToneDamping = 1.505f;

class ToneFilter {
public:
    enum class Mode { Bypass, LowPass, HighPass };

    void prepare(float fs) {
        filterL.prepare(fs);
        filterR.prepare(fs);
        knob_.forget();
    }
    void reset() {
        filterL.reset();
        filterR.reset();
    }
    void setup(const PlainParams& p);

    Svf filterL;
    Svf filterR;
    Mode mode = Mode::Bypass;

private:
    // The knob value the coefficients (a pow and tangents) come from; prepare
    // changes the filters' rate and forgets it.
    OnChange<float> knob_;
};

}  // namespace dsp
