/*
 * Picks the tone's filter mode from the knob and recomputes both filters' shared cutoff when the
 * knob value has changed.
 */
#include "dsp/Tone.h"

#include <cmath>

namespace dsp {

void ToneFilter::setup(const PlainParams& p) {
    const float tonePlain = p.tone;
    const float t = tonePlain * 0.01f;
    const Mode next = t < -0.03f ? Mode::LowPass : t > 0.03f ? Mode::HighPass : Mode::Bypass;
    mode = next;
    if (next == Mode::Bypass) return;
    if (!knob_.changed(tonePlain)) return;
    float cutoff;
    if (next == Mode::LowPass) {
        // At t = -1, x is 1 and the cutoff 300 Hz.
        const float x = (-0.03f - t) / 0.97f;
        cutoff = 20000.0f * powf(0.015f, x);
    } else {
        const float x = (t - 0.03f) / 0.97f;
        cutoff = 20.0f * powf(125.0f, x);
    }
    setCutoff(filterL, filterR, cutoff, kToneDamping);
}

}  // namespace dsp
