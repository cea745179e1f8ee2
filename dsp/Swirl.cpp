#include "dsp/Swirl.h"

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

}  // namespace dsp
