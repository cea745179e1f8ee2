// Stereo reverb of the Schroeder-Moorer kind: a pre-delayed mono sum feeds
// eight damped combs per channel, each channel's sum runs through four
// allpasses in series, and the return is added to the signal.
#pragma once

#include <cstdint>
#include <iterator>

#include "dsp/Allpass.h"
#include "dsp/Comb.h"
#include "dsp/DelayLine.h"
#include "dsp/OnChange.h"
#include "dsp/PlainParams.h"
#include "dsp/Smoother.h"

namespace dsp {

struct RoomSpec {
    float lengthScale;
    float feedback;
    float damping;
    float preDelayMs;
    float inputGain;
};

// clang-format off
inline constexpr RoomSpec kRooms[] = {
    // scale  feedback  damping  pre-delay  input gain
    {0.4f,    0.68f,    0.3f,    0.0f,      1.25f},  // Closet
    {0.62f,   0.8f,     0.58f,   3.0f,      1.1f},   // Basement
    {0.82f,   0.83f,    0.35f,   6.0f,      1.0f},   // Studio
    {1.0f,    0.89f,    0.4f,    14.0f,     0.95f},  // Hall
    {1.3f,    0.93f,    0.48f,   24.0f,     0.85f},  // Church
    {1.6f,    0.96f,    0.52f,   40.0f,     0.75f},  // Cathedral
};
inline constexpr std::int32_t kCombTuning[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
inline constexpr std::int32_t kAllpassTuning[] = {556, 441, 341, 225};
// clang-format on
inline constexpr std::int32_t kRoomCount = std::size(kRooms);
inline constexpr int kCombs = std::size(kCombTuning);         // per channel
inline constexpr int kAllpasses = std::size(kAllpassTuning);  // per channel
inline constexpr std::int32_t kStereoSpread = 23;
inline constexpr double kCombCapacityFactor = 1.6;  // the largest room's length scale

class Reverb {
public:
    bool prepare(double sampleRate);  // false: out of memory
    void reset(const PlainParams& p);
    // Block head: the amount's target, a room change and the block's constants.
    void setup(const PlainParams& p, float fs);
    // A stretch of at most kMaxBlock frames, v += the return scaled by the
    // smoothed amount. The combs' loop calls alongside() once per vector step
    // of each of its two passes, about n / 2 times in all (fewer where combs
    // wrap, none in frozen frames): the caller's work scheduled there. Defined
    // in dsp/ReverbProcess.h.
    static constexpr int kMaxBlock = 64;
    template <typename Alongside>
    void process(float* vL, float* vR, int n, Alongside alongside);

    Smoother amount;
    DelayLine preDelay;
    Comb combsL[kCombs];
    Comb combsR[kCombs];
    Allpass allpassesL[kAllpasses];
    Allpass allpassesR[kAllpasses];

private:
    // A stretch in which every amount vb[i] is above the freeze threshold.
    template <typename Alongside>
    void run(const float* vb, float* vL, float* vR, int n, Alongside alongside);
    // The kernels with the allpasses in the lanes given; runWide is them
    // compiled for AVX2.
    template <typename Alongside>
    void runWide(const float* vb, float* vL, float* vR, int n, Alongside alongside);
    template <typename AllpassLanes, typename Alongside>
    void runLanes(const float* vb, float* vL, float* vR, int n, Alongside alongside);
    static float amountOf(const PlainParams& p) { return p.verb * 0.01f; }
    // At or below this amount the reverb is frozen: it takes no input and
    // keeps its memories as they are.
    static constexpr float kFrozen = 0.0001f;
    static bool frozen(float vb) { return vb <= kFrozen; }

    bool wide_ = false;                 // the AVX2 clone; chosen in prepare
    OnChange<std::int32_t> roomIndex_;  // the combs' lengths follow it
    const RoomSpec* room_ = &kRooms[1];
    float preDelayRead_ = 1.0f;
};

}  // namespace dsp
