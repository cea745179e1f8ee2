// A second, deliberately plain rendering of the audio engine, kept apart from
// the library's sources and never derived from them. The agreement
// tests run it beside the built plug-in and demand identical samples, so any
// arithmetic the library reorders, fuses or skips shows up as a mismatch.
//
// It starts from the ten normalised value cells, exactly what the plug-in's
// engine reads, and leaves the model coupling to the plug-in: callers read the
// cells back from the plug-in and pass them in.
#pragma once

#include <vector>

namespace reference {

constexpr int kNumParams = 10;

class Engine {
public:
    // Sizes every line for fs and ends with a reset, as the plug-in does.
    void prepare(double fs, const float cells[kNumParams]);
    void reset(const float cells[kNumParams]);
    // inL/inR may alias outL/outR; every frame is read before it is written.
    void process(const float cells[kNumParams], double fs, const float* inL, const float* inR,
                 float* outL, float* outR, int frames);

private:
    struct Smoother {
        float current = 0.0f, target = 0.0f, coeff = 1.0f;
        float tick();
        void snap(float v) { current = target = v; }
        void setTime(float ms, float fs);
    };
    struct Svf {
        float sampleRate = 44100.0f, maxCutoff = 21609.0f;
        float g = 0.1f, k = 1.0f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f, s1 = 0.0f, s2 = 0.0f;
        void setRate(float fs);
        void setCoefficients(float w, float damping);
        void tick(float x, float& low, float& high);
    };
    struct Lfo {
        float increment = 1.0f / 44100.0f, phase = 0.0f;
        void configure(float rate, float fs);
        float tick();
    };
    struct DelayLine {
        std::vector<float> data;
        int mask = 0, maxDelay = 0, writeIndex = 0;
        void size(int maximum);
        void clear();
        void write(float x);
        float read(float d) const;
    };
    struct Comb {
        std::vector<float> data;
        int position = 0, active = 1;
        float damp = 0.0f;
        void size(int capacity);
        void setActive(int n);
        float tick(float input, float feedback, float damping);
    };
    struct Allpass {
        std::vector<float> data;
        int position = 0;
        void size(int length);
        float tick(float input);
    };

    struct Plain {
        float vol, model, tone, verb, drive, size, mix, swirl, bits, rate;
    };
    static Plain toPlain(const float cells[kNumParams]);
    struct Targets {
        float verb, mix, drive, volume, swirl;
    };
    static Targets targets(const Plain& p);

    int lastRoom_ = -1;
    Svf modelL_, modelR_, toneL_, toneR_;
    DelayLine preDelay_, swirlL_, swirlR_;
    Comb combL_[8], combR_[8];
    Allpass apL_[4], apR_[4];
    Smoother verb_, mix_, drive_, volume_, swirl_;
    Lfo lfo1_, lfo2_;
    float holdPhase_ = 1.0f, heldL_ = 0.0f, heldR_ = 0.0f;
};

}  // namespace reference
