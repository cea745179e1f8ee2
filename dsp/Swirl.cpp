#include "dsp/Swirl.h"

#include <cmath>
#include <cstdint>

#include "dsp/Sizing.h"

namespace dsp {

void Swirl::prepare(double sampleRate) {
    const std::int32_t d = truncateToInt(sampleRate * 0.03);
    delayL.size(d);
    delayR.size(d);
    const auto fs = static_cast<float>(sampleRate);
    lfo1.configure(0.45f, fs);
    lfo2.configure(0.13f, fs);
}

void Swirl::reset() {
    delayL.clear();
    delayR.clear();
    lfo1.setPhase(0.0f);
    lfo2.setPhase(0.25f);
}

namespace {

// The delay line's write and interpolated read with the ring's fields held in
// registers for the stretch.
struct Ring {
    float* data;
    std::int32_t mask;
    std::int32_t index;
    void write(float x) {
        data[index] = x;
        index = (index + 1) & mask;
    }
    float read(float d) const {
        const auto n = static_cast<std::int32_t>(d);
        const std::int32_t i = (index - n) & mask;
        const std::int32_t j = (i - 1) & mask;
        const float a = data[i];
        const float b = data[j];
        return a + (d - static_cast<float>(n)) * (b - a);
    }
};

// The oscillator's tick; while the phase is known to lie in [0, 1) the floor
// of it is 0 and drops out.
template <bool InRange>
float lfoTick(float& phase, float increment) {
    const float p = InRange ? phase : phase - floorf(phase);
    const float b = 1.0f - 2.0f * p;
    const float out = 4.0f * b * (1.0f - std::fabs(b));
    phase = phase + increment;
    if (phase >= 1.0f) phase = phase - 1.0f;
    return out;
}

// A phase in [0, 1) advanced by an increment in [0, 0.5] stays in [0, 1).
bool inRange(const Lfo& o) {
    return o.phase >= 0.0f && o.phase < 1.0f && o.increment >= 0.0f && o.increment <= 0.5f;
}

}  // namespace

template <bool InRange>
void Swirl::run(const float* s, float* vL, float* vR, int n) {
    Ring l{delayL.storage.data(), delayL.mask, delayL.writeIndex};
    Ring r{delayR.storage.data(), delayR.mask, delayR.writeIndex};
    float p1 = lfo1.phase, p2 = lfo2.phase;
    const float i1 = lfo1.increment, i2 = lfo2.increment;
    for (int t = 0; t < n; ++t) {
        l.write(vL[t]);
        r.write(vR[t]);
        if (still(s[t])) continue;
        const float o1 = lfoTick<InRange>(p1, i1);
        const float o2 = lfoTick<InRange>(p2, i2);
        const float mod = o2 * 0.5f + o1;
        const float depth = unit_ * (s[t] * 4.0f);
        const float dL = limit(centre_ + depth * mod, maxL_);
        const float dR = limit(centre_ - depth * mod, maxR_);
        const float wet = s[t] * 0.5f;
        vL[t] = vL[t] * (1.0f - wet) + wet * l.read(dL);
        vR[t] = vR[t] * (1.0f - wet) + wet * r.read(dR);
    }
    delayL.writeIndex = l.index;
    delayR.writeIndex = r.index;
    lfo1.phase = p1;
    lfo2.phase = p2;
}

void Swirl::processBlock(const float* s, bool constant, float* vL, float* vR, int n) {
    if (constant && still(s[0])) {
        Ring l{delayL.storage.data(), delayL.mask, delayL.writeIndex};
        Ring r{delayR.storage.data(), delayR.mask, delayR.writeIndex};
        for (int t = 0; t < n; ++t) {
            l.write(vL[t]);
            r.write(vR[t]);
        }
        delayL.writeIndex = l.index;
        delayR.writeIndex = r.index;
    } else if (inRange(lfo1) && inRange(lfo2)) {
        run<true>(s, vL, vR, n);
    } else {
        run<false>(s, vL, vR, n);
    }
}

}  // namespace dsp
