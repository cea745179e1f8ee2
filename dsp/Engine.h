// The audio engine: per-block controls, then each frame through drive, reverb,
// swirl, sampler emulation, tone, mix and volume.
#pragma once

#include <cstdint>

#include "dsp/OnChange.h"
#include "dsp/Reverb.h"
#include "dsp/Sampler.h"
#include "dsp/Smoother.h"
#include "dsp/Swirl.h"
#include "dsp/Tone.h"

namespace dsp {

// The ten parameters' plain values, in parameter index order.
struct PlainParams {
    float vol;
    float model;
    float tone;
    float verb;
    float drive;
    float size;
    float mix;
    float swirl;
    float bits;
    float rate;
};

struct SmootherTargets {
    float verb;
    float mix;
    float drive;
    float volume;
    float swirl;
};

SmootherTargets smootherTargets(const PlainParams& p);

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

    Reverb reverb;
    Swirl swirl;
    Sampler sampler;
    ToneFilter tone;
    Smoother verbSmoother;
    Smoother mixSmoother;
    Smoother driveSmoother;
    Smoother volumeSmoother;
    Smoother swirlSmoother;

private:
    static constexpr int kStretch = Reverb::kMaxBlock;
    static_assert(Swirl::kMaxBlock >= kStretch && Sampler::kMaxBlock >= kStretch,
                  "every stage takes a whole stretch");
    // A stretch on its way through the chain: its signal up to the filters,
    // and what its output needs. Sized to whole vectors.
    struct Stretch {
        alignas(16) float dryL[kStretch];
        alignas(16) float dryR[kStretch];
        alignas(16) float vL[kStretch];
        alignas(16) float vR[kStretch];
        alignas(16) float mix[kStretch];
        alignas(16) float volume[kStretch];
        int n = 0;
        int mixStep = 1;
        int volumeStep = 1;
        float* outL = nullptr;
        float* outR = nullptr;
    };
    // Everything up to the filters; the previous stretch's filters, if any,
    // run along inside the reverb.
    void front(const float* inL, const float* inR, Stretch& s, Stretch* previous);
    // The schedule's one choice: calls body with the lanes that carry the
    // filters this block runs over s, or with nothing to carry.
    template <typename Body>
    void withFilters(Stretch& s, Body&& body);
    void output(const Stretch& s);
    Stretch stretches_[2];

    OnChange<float> volume_;
    float volumeGain_ = 1.0f;
    bool prepared_ = false;
    double preparedRate_ = 0.0;
};

}  // namespace dsp
