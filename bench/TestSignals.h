// Stereo test material, generated once before any timing. Deterministic, so
// every run feeds the effect the same samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace benchsignal {

struct Stereo {
    std::vector<float> left, right;
    std::size_t frames() const { return left.size(); }
};

class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed ? seed : 1u) {}
    // Uniform in [-1, 1).
    float white() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<float>(state_) * (2.0f / 4294967296.0f) - 1.0f;
    }

private:
    std::uint32_t state_;
};

// White noise through three summed one-pole lows: close enough to -3 dB per
// octave over the audio band to exercise every stage like real material.
class Pink {
public:
    explicit Pink(std::uint32_t seed) : noise_(seed) {}
    float next() {
        const float w = noise_.white();
        b0_ = 0.99765f * b0_ + w * 0.0990460f;
        b1_ = 0.96300f * b1_ + w * 0.2965164f;
        b2_ = 0.57000f * b2_ + w * 1.0526913f;
        return b0_ + b1_ + b2_ + w * 0.1848f;
    }

private:
    Noise noise_;
    float b0_ = 0, b1_ = 0, b2_ = 0;
};

inline void normalisePeak(Stereo& s, float peak) {
    float m = 0;
    for (std::size_t i = 0; i < s.frames(); ++i)
        m = std::max({m, std::fabs(s.left[i]), std::fabs(s.right[i])});
    if (m <= 0) return;
    const float g = peak / m;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        s.left[i] *= g;
        s.right[i] *= g;
    }
}

// Pink noise with a shared centre and independent sides, like a wide mix.
inline Stereo pinkNoise(std::size_t frames, float peak) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    Pink mid(0x1234567u), sideL(0x89abcdeu), sideR(0x2468aceu);
    for (std::size_t i = 0; i < frames; ++i) {
        const float m = mid.next();
        s.left[i] = 0.8f * m + 0.6f * sideL.next();
        s.right[i] = 0.8f * m + 0.6f * sideR.next();
    }
    normalisePeak(s, peak);
    return s;
}

// A loop at 92 BPM: plucked three-note chords with decaying harmonics, a
// pitch-dropping kick on the beats and a noise hat on the off-beats.
inline Stereo musicLoop(std::size_t frames, double sampleRate, float peak) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    const double kTwoPi = 6.283185307179586;
    const double beat = 60.0 / 92.0;
    const double chords[4][3] = {{220.0, 261.63, 329.63},
                                 {174.61, 220.0, 261.63},
                                 {196.0, 246.94, 293.66},
                                 {164.81, 207.65, 246.94}};
    Noise hat(0x51ed5eedu);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double inBar = std::fmod(t, 4 * beat);
        const int bar = static_cast<int>(t / (4 * beat));
        const double inBeat = std::fmod(t, beat);
        const double inHalf = std::fmod(t + beat / 2, beat);

        double chord = 0;
        const double* notes = chords[bar % 4];
        for (int n = 0; n < 3; ++n)
            for (int k = 1; k <= 6; ++k)
                chord += std::sin(kTwoPi * notes[n] * k * inBar) / k * std::exp(-inBar * (1.0 + k));
        const double kickFreq = 45.0 + 90.0 * std::exp(-inBeat * 30.0);
        const double kick = std::sin(kTwoPi * kickFreq * inBeat) * std::exp(-inBeat * 9.0);
        const double h = hat.white() * std::exp(-inHalf * 60.0);

        s.left[i] = static_cast<float>(0.55 * chord + 0.9 * kick + 0.25 * h);
        s.right[i] = static_cast<float>(0.45 * chord + 0.9 * kick + 0.35 * h);
    }
    normalisePeak(s, peak);
    return s;
}

}  // namespace benchsignal
