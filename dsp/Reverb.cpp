/*
 * Sizes the reverb's memory for a sample rate, clears it, and turns a block's parameters into the
 * room, comb lengths, pre-delay distance and amount target that process then reads. Prepare comes
 * before reset, and setup before a block's process.
 */
#include "dsp/Reverb.h"

#include <algorithm>
#include <cmath>

#include "dsp/Cpu.h"
#include "dsp/Sizing.h"

namespace dsp {

bool Reverb::prepare(double sampleRate) {
    wide_ = wideLanesUsable();
    const double ratio = sampleRate / 44100.0;
    const std::int32_t spread = truncateToInt(ratio * kStereoSpread);
    for (int i = 0; i < kCombs; ++i) {
        // Capacity covers the longest room: 1116 * 1.6 gives 1785 at 44100 Hz, plus 2.
        const std::int32_t n = truncateToInt(ratio * kCombTuning[i] * kCombCapacityFactor);
        if (!combsL[i].prepare(sizeAdd(std::max(n, -1), 2)) ||
            !combsR[i].prepare(sizeAdd(std::max(sizeAdd(n, spread), -1), 2)))
            return false;
    }
    for (int j = 0; j < kAllpasses; ++j) {
        const std::int32_t n = truncateToInt(ratio * kAllpassTuning[j]);
        if (!allpassesL[j].prepare(std::max(n, 1)) ||
            !allpassesR[j].prepare(std::max(sizeAdd(n, spread), 1)))
            return false;
    }
    // 50 ms leaves space for the longest pre-delay, 40 ms.
    const std::int32_t m = truncateToInt(sampleRate * 0.05);
    amount.prepare(20.0f, static_cast<float>(sampleRate));
    // Comb lengths also follow the rate, so the next setup must derive them even for the same
    // room.
    roomIndex_.forget();
    return preDelay.prepare(sizeAdd(m, 2));
}

void Reverb::reset(const PlainParams& p) {
    for (int i = 0; i < kCombs; ++i) {
        combsL[i].reset();
        combsR[i].reset();
    }
    for (int j = 0; j < kAllpasses; ++j) {
        allpassesL[j].reset();
        allpassesR[j].reset();
    }
    preDelay.reset();
    roomIndex_.forget();
    amount.snap(amountOf(p));
}

void Reverb::setup(const PlainParams& p, float fs) {
    amount.setTarget(amountOf(p));
    const auto r = static_cast<std::int32_t>(lroundf(p.size));
    const std::int32_t row = std::clamp(r, 0, kRoomCount - 1);
    room_ = &kRooms[row];
    if (roomIndex_.changed(r)) {
        const double ratio = static_cast<double>(fs) / 44100.0;
        const std::int32_t spread = saturateToInt(ratio * kStereoSpread);
        for (int i = 0; i < kCombs; ++i) {
            const std::int32_t n =
                saturateToInt(ratio * kCombTuning[i] * static_cast<double>(room_->lengthScale));
            combsL[i].setActiveLength(n);
            // The spread follows the rate but not the room: Hall at 44100 Hz gives 1116 left and
            // 1139 right.
            combsR[i].setActiveLength(saturateToInt(static_cast<double>(n) + spread));
        }
    }
    // One frame, the slot just written, is the least distance: Closet's 0 ms becomes 1, while
    // Hall's 14 ms is about 617.4 at 44100 Hz.
    const float distance = std::max(room_->preDelayMs * fs * 0.001f, 1.0f);
    preDelayRead_ = std::min(distance, static_cast<float>(preDelay.maxDelay));
}

}  // namespace dsp
