// The yardstick: the textbook public-domain stereo reverb, written plainly in
// scalar C++ the way most people know it. Eight damped combs and four allpasses
// per channel, the classic tunings scaled to the sample rate, a 23-sample
// spread, input gain 0.015, the denormal guard in every feedback store, and the
// wet/dry output mix. Built into the benchmark with the project's own flags and
// called from the same timing loop over the same buffers as the plug-in, so
// the ratio of the two is the figure to read.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace yardstick {

inline float undenormalise(float s) {
    std::uint32_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    return (bits & 0x7f800000u) == 0 ? 0.0f : s;
}

class Comb {
public:
    void setBuffer(int size) {
        buffer_.assign(static_cast<std::size_t>(size), 0.0f);
        bufIdx_ = 0;
        filterStore_ = 0.0f;
    }
    void setDamp(float v) {
        damp1_ = v;
        damp2_ = 1.0f - v;
    }
    void setFeedback(float v) { feedback_ = v; }
    float process(float input) {
        float output = buffer_[static_cast<std::size_t>(bufIdx_)];
        filterStore_ = undenormalise(output * damp2_ + filterStore_ * damp1_);
        buffer_[static_cast<std::size_t>(bufIdx_)] = input + filterStore_ * feedback_;
        if (++bufIdx_ >= static_cast<int>(buffer_.size())) bufIdx_ = 0;
        return output;
    }

private:
    std::vector<float> buffer_;
    int bufIdx_ = 0;
    float filterStore_ = 0.0f;
    float feedback_ = 0.0f;
    float damp1_ = 0.0f, damp2_ = 0.0f;
};

class Allpass {
public:
    void setBuffer(int size) {
        buffer_.assign(static_cast<std::size_t>(size), 0.0f);
        bufIdx_ = 0;
    }
    float process(float input) {
        const float bufout = buffer_[static_cast<std::size_t>(bufIdx_)];
        const float output = -input + bufout;
        buffer_[static_cast<std::size_t>(bufIdx_)] = undenormalise(input + bufout * feedback_);
        if (++bufIdx_ >= static_cast<int>(buffer_.size())) bufIdx_ = 0;
        return output;
    }

private:
    std::vector<float> buffer_;
    int bufIdx_ = 0;
    float feedback_ = 0.5f;
};

class Reverb {
public:
    static constexpr int kCombs = 8;
    static constexpr int kAllpasses = 4;

    explicit Reverb(double sampleRate) {
        static constexpr int kCombTuning[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        static constexpr int kAllpassTuning[kAllpasses] = {556, 441, 341, 225};
        const double ratio = sampleRate / 44100.0;
        const int spread = static_cast<int>(23 * ratio);
        for (int i = 0; i < kCombs; ++i) {
            const int n = static_cast<int>(kCombTuning[i] * ratio);
            combL_[i].setBuffer(n);
            combR_[i].setBuffer(n + spread);
        }
        for (int i = 0; i < kAllpasses; ++i) {
            const int n = static_cast<int>(kAllpassTuning[i] * ratio);
            allpassL_[i].setBuffer(n);
            allpassR_[i].setBuffer(n + spread);
        }
        // The textbook's initial settings: room 0.5, damp 0.5, wet 1/3, dry 0, width 1.
        const float roomSize = 0.5f * 0.28f + 0.7f;
        const float damp = 0.5f * 0.4f;
        for (int i = 0; i < kCombs; ++i) {
            combL_[i].setFeedback(roomSize);
            combR_[i].setFeedback(roomSize);
            combL_[i].setDamp(damp);
            combR_[i].setDamp(damp);
        }
        const float wet = (1.0f / 3.0f) * 3.0f;
        wet1_ = wet * (1.0f / 2.0f + 0.5f);
        wet2_ = wet * ((1.0f - 1.0f) / 2.0f);
        dry_ = 0.0f;
    }

    void process(const float* inL, const float* inR, float* outL, float* outR, int frames) {
        for (int s = 0; s < frames; ++s) {
            float accL = 0.0f, accR = 0.0f;
            const float input = (inL[s] + inR[s]) * gain_;
            for (int i = 0; i < kCombs; ++i) {
                accL += combL_[i].process(input);
                accR += combR_[i].process(input);
            }
            for (int i = 0; i < kAllpasses; ++i) {
                accL = allpassL_[i].process(accL);
                accR = allpassR_[i].process(accR);
            }
            outL[s] = accL * wet1_ + accR * wet2_ + inL[s] * dry_;
            outR[s] = accR * wet1_ + accL * wet2_ + inR[s] * dry_;
        }
    }

private:
    Comb combL_[kCombs], combR_[kCombs];
    Allpass allpassL_[kAllpasses], allpassR_[kAllpasses];
    float gain_ = 0.015f;
    float wet1_ = 0.0f, wet2_ = 0.0f, dry_ = 0.0f;
};

}  // namespace yardstick
