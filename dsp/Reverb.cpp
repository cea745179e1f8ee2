#include "dsp/Reverb.h"

#include <algorithm>
#include <cmath>

#include "dsp/Sizing.h"

namespace dsp {

void Reverb::prepare(double sampleRate) {
    const double ratio = sampleRate / 44100.0;
    const std::int32_t spread = truncateToInt(ratio * kStereoSpread);
    for (int i = 0; i < 8; ++i) {
        const std::int32_t n = truncateToInt(ratio * kCombTuning[i] * kCombCapacityFactor);
        combsL[i].size(sizeAdd(std::max(n, -1), 2));
        combsR[i].size(sizeAdd(std::max(sizeAdd(n, spread), -1), 2));
    }
    for (int j = 0; j < 4; ++j) {
        const std::int32_t n = truncateToInt(ratio * kAllpassTuning[j]);
        allpassesL[j].size(std::max(n, 1));
        allpassesR[j].size(std::max(sizeAdd(n, spread), 1));
    }
    const std::int32_t m = truncateToInt(sampleRate * 0.05);
    preDelay.size(sizeAdd(m, 2));
    appliedRoom = -1;
}

void Reverb::reset() {
    for (int i = 0; i < 8; ++i) {
        combsL[i].clear();
        combsR[i].clear();
    }
    for (int j = 0; j < 4; ++j) {
        allpassesL[j].clear();
        allpassesR[j].clear();
    }
    preDelay.clear();
    appliedRoom = -1;
}

void Reverb::setup(float roomPlain, float fs) {
    const auto r = static_cast<std::int32_t>(lroundf(roomPlain));
    const std::int32_t row = std::clamp(r, 0, 5);
    room_ = &kRooms[row];
    if (r != appliedRoom) {
        appliedRoom = r;
        const double ratio = static_cast<double>(fs) / 44100.0;
        const std::int32_t spread = saturateToInt(ratio * kStereoSpread);
        for (int i = 0; i < 8; ++i) {
            const std::int32_t n =
                saturateToInt(ratio * kCombTuning[i] * static_cast<double>(room_->lengthScale));
            combsL[i].setActiveLength(n);
            combsR[i].setActiveLength(saturateToInt(static_cast<double>(n) + spread));
        }
    }
    const float distance = std::max(room_->preDelayMs * fs * 0.001f, 1.0f);
    preDelayRead_ = std::min(distance, static_cast<float>(preDelay.maxDelay));
}

}  // namespace dsp
