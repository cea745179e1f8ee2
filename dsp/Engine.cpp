#include "dsp/Engine.h"

#include <algorithm>

#include "dsp/FilterLanes.h"
#include "dsp/ReverbProcess.h"

namespace dsp {

bool Engine::prepare(double sampleRate) {
    prepared_ = false;
    const auto fs = static_cast<float>(sampleRate);
    if (!reverb.prepare(sampleRate) || !sampler.prepare(fs) || !swirl.prepare(sampleRate))
        return false;
    drive.prepare(fs);
    tone.prepare(fs);
    output.prepare(fs);
    prepared_ = true;
    preparedRate_ = sampleRate;
    return true;
}

// The stages clear their memories and bring their smoothed controls to the
// values p gives.
void Engine::reset(const PlainParams& p) {
    drive.reset(p);
    reverb.reset(p);
    swirl.reset(p);
    sampler.reset();
    tone.reset();
    output.reset(p);
}

void Engine::setup(const PlainParams& p, float fs) {
    drive.setup(p);
    reverb.setup(p, fs);
    swirl.setup(p, fs);
    sampler.setup(p, fs);
    tone.setup(p);
    output.setup(p);
}

void Engine::process(const PlainParams& p, float fs, const float* inL, const float* inR,
                     float* outL, float* outR, std::int32_t numFrames) {
    setup(p, fs);

    // The schedule: each stretch's filters run inside the next stretch's comb
    // loop (front), and its output is written after that; the last stretch's
    // filters run alone. The same bits come from running them alone after the
    // sampler, with fewer instructions but more time (bench/README.md): the
    // filters' chain of dependent operations then waits by itself instead of
    // while the combs' chains run. Blocks of 64 frames are one stretch and
    // gain nothing.
    Stretch* previous = nullptr;
    int next = 0;
    for (std::int32_t done = 0; done < numFrames;) {
        Stretch& s = stretches_[next];
        next ^= 1;
        s.n = static_cast<int>(std::min<std::int32_t>(numFrames - done, kStretch));
        s.outL = outL ? outL + done : nullptr;
        s.outR = outR ? outR + done : nullptr;
        front(inL ? inL + done : nullptr, inR ? inR + done : nullptr, s, previous);
        if (previous) writeOutput(*previous);
        previous = &s;
        done += s.n;
    }
    if (previous) {
        withFilters(*previous, [](auto& lanes) { lanes.finish(); });
        writeOutput(*previous);
    }
}

// The chain stage by stage over a short stretch: every stage sees the same
// samples in the same order as frame by frame, since no stage feeds back into
// an earlier one, and each smoother is ticked once per frame either way. For
// the same reason a stretch's filters may run while the next stretch is in its
// reverb, as long as its output is written after them.
void Engine::front(const float* inL, const float* inR, Stretch& s, Stretch* previous) {
    const int n = s.n;
    // The vector loops round n up to whole vectors; the lanes past n are
    // computed and never used, but must stay finite and quiet.
    for (int i = n; i < ((n + 3) & ~3); ++i) s.dryL[i] = s.dryR[i] = 0.0f;
    for (int i = 0; i < n; ++i) {
        s.dryL[i] = inL ? inL[i] : 0.0f;
        s.dryR[i] = inR ? inR[i] : 0.0f;
    }
    drive.process(s.dryL, s.dryR, s.vL, s.vR, n);
    auto reverbWith = [&](auto& lanes) {
        // Two of the filters' frames per call of the comb loop, which calls
        // about n / 2 times; finish() runs whatever is left.
        reverb.process(s.vL, s.vR, n, [&lanes] {
            lanes.step();
            lanes.step();
        });
        lanes.finish();
    };
    if (previous) {
        withFilters(*previous, reverbWith);
    } else {
        NoLanes none;
        reverbWith(none);
    }
    swirl.process(s.vL, s.vR, n);
    // The sampler's reconstruction filter runs with the tone filter, not here.
    sampler.process(s.vL, s.vR, n);
}

template <typename Body>
void Engine::withFilters(Stretch& s, Body&& body) {
    const bool toneOn = tone.mode != ToneFilter::Mode::Bypass;
    const bool highPass = tone.mode == ToneFilter::Mode::HighPass;
    Svf* const mL = &sampler.filterL;
    Svf* const mR = &sampler.filterR;
    if (sampler.filtering() && toneOn) {
        if (highPass) {
            FilterLanes<true, true> lanes(mL, mR, &tone.filterL, &tone.filterR, s.vL, s.vR, s.n);
            body(lanes);
        } else {
            FilterLanes<true, false> lanes(mL, mR, &tone.filterL, &tone.filterR, s.vL, s.vR, s.n);
            body(lanes);
        }
    } else if (sampler.filtering()) {
        FilterLanes<false, false> lanes(mL, mR, nullptr, nullptr, s.vL, s.vR, s.n);
        body(lanes);
    } else if (toneOn && highPass) {
        FilterLanes<false, true> lanes(&tone.filterL, &tone.filterR, nullptr, nullptr, s.vL, s.vR,
                                       s.n);
        body(lanes);
    } else if (toneOn) {
        FilterLanes<false, false> lanes(&tone.filterL, &tone.filterR, nullptr, nullptr, s.vL, s.vR,
                                        s.n);
        body(lanes);
    } else {
        NoLanes lanes;
        body(lanes);
    }
}

void Engine::writeOutput(const Stretch& s) {
    output.process(s.dryL, s.dryR, s.vL, s.vR, s.outL, s.outR, s.n);
}

}  // namespace dsp
