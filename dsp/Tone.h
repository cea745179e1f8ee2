// One-knob tone: a low-pass below a small dead zone around the centre, a
// high-pass above it, bypassed inside it.
#pragma once

#include <cstdint>

#include "dsp/Svf.h"

namespace dsp {

inline constexpr float kToneDamping = 1.505f;

class ToneFilter {
public:
    enum class Mode { Bypass, LowPass, HighPass };

    void prepare(float fs) {
        filterL.setRate(fs);
        filterR.setRate(fs);
        cooked_ = false;
    }
    void reset() {
        filterL.clear();
        filterR.clear();
    }
    void setup(float tonePlain);

    Svf filterL;
    Svf filterR;
    Mode mode = Mode::Bypass;

private:
    // The knob value the filters' coefficients were last cooked from: the
    // same value cooks the same coefficients, so a block with it skips the
    // pow and the tangents. prepare changes the rate and forgets it.
    bool cooked_ = false;
    std::uint32_t cookedTone_ = 0;
};

}  // namespace dsp
