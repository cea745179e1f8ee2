// The audio engine: per-block controls, then each frame through drive, reverb,
// swirl, sampler emulation, tone, mix and volume.
#pragma once

#include <cstdint>

#include "dsp/Drive.h"
#include "dsp/Output.h"
#include "dsp/PlainParams.h"
#include "dsp/Reverb.h"
#include "dsp/Sampler.h"
#include "dsp/Swirl.h"
#include "dsp/Tone.h"

namespace dsp {

class Engine {
public:
    // Sizes all signal memory for a sample rate; a reset must follow. False
    // when storage cannot be had, leaving the engine unprepared.
    bool prepare(double sampleRate);
    void reset(const PlainParams& p);
    // Inputs may be null (silence); a null output is skipped. Input and output
    // may share memory: each frame reads both inputs before writing.
    void process(const PlainParams& p, float fs, const float* inL, const float* inR, float* outL,
                 float* outR, std::int32_t numFrames);

    bool isPrepared() const { return prepared_; }
    double preparedRate() const { return preparedRate_; }

    // The stages in the order of the chain.
    Drive drive;
    Reverb reverb;
    Swirl swirl;
    Sampler sampler;
    ToneFilter tone;
    Output output;

private:
    static constexpr int kStretch = Reverb::kMaxBlock;
    static_assert(Drive::kMaxBlock >= kStretch && Swirl::kMaxBlock >= kStretch &&
                      Sampler::kMaxBlock >= kStretch && Output::kMaxBlock >= kStretch,
                  "every stage takes a whole stretch");
    // A stretch on its way through the chain: its input, its signal up to the
    // filters, and where its output goes. Sized to whole vectors.
    struct Stretch {
        alignas(16) float dryL[kStretch];
        alignas(16) float dryR[kStretch];
        alignas(16) float vL[kStretch];
        alignas(16) float vR[kStretch];
        int n = 0;
        float* outL = nullptr;
        float* outR = nullptr;
    };
    // Everything up to the filters; the previous stretch's filters, if any,
    // run along inside the reverb.
    void setup(const PlainParams& p, float fs);
    void front(const float* inL, const float* inR, Stretch& s, Stretch* previous);
    // The schedule's one choice: calls body with the lanes that carry the
    // filters this block runs over s, or with nothing to carry.
    template <typename Body>
    void withFilters(Stretch& s, Body&& body);
    void writeOutput(const Stretch& s);
    Stretch stretches_[2];

    bool prepared_ = false;
    double preparedRate_ = 0.0;
};

}  // namespace dsp
