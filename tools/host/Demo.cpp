/*
 * Synthesises the demo signal by adding notes into one interleaved stereo buffer. makeDemoSignal
 * lays out a two-bar pattern and repeats it until the length is covered. Each note goes through
 * Voice::add, which calls a shape function once per frame and mixes the result in. All notes share
 * one Noise generator, so changing the order of the notes changes the samples the drums get.
 * Scaling and the end fade come last because they need the finished mix.
 */
#include "Demo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace host {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Same noise on every run and every machine.
struct Noise {
    // Must not be zero: the shifts and exclusive ors in next() would then give zero for ever.
    std::uint32_t state = 0x9E3779B9u;
    double previous = 0.0;
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Maps the state to the range from -1 to just under 1; a state of 2147483648 gives 0.
        return double(state) / 2147483648.0 - 1.0;
    }
};

struct Voice {
    // The caller's buffer, already at its final size: add() mixes into it and never grows it.
    std::vector<float>& out;  // interleaved stereo
    int rate;
    void add(double start, double length, double pan, double (*shape)(double t, double f, Noise&),
             double freq, double gain, Noise& noise) {
        const auto first = std::int64_t(start * rate);
        const auto count = std::int64_t(length * rate);
        const auto frames = std::int64_t(out.size() / 2);
        // Equal-power panning: the squares of the two gains sum to 1. Pan 0 is left, 1 is right,
        // and 0.5 gives both sides about 0.707.
        const double left = std::cos(pan * kPi / 2), right = std::sin(pan * kPi / 2);
        // A note that runs past the end is cut there, and one that starts past it adds nothing.
        for (std::int64_t i = 0; i < count && first + i < frames; ++i) {
            const double v = gain * shape(double(i) / rate, freq, noise);
            out[std::size_t(2 * (first + i))] += float(v * left);
            out[std::size_t(2 * (first + i) + 1)] += float(v * right);
        }
    }
};

double kick(double t, double, Noise&) {
    // The integral of a pitch that falls from 135 Hz to 45 Hz, 45 + 90 * exp(-30t), so the sweep
    // has no jumps in phase.
    const double phase = 2 * kPi * (45 * t + 90 * (1 - std::exp(-t * 30)) / 30);
    return std::sin(phase) * std::exp(-t * 7);
}

double snare(double t, double, Noise& n) {
    return 0.6 * n.next() * std::exp(-t * 18) +
           0.5 * std::sin(2 * kPi * 190 * t) * std::exp(-t * 25);
}

double hat(double t, double, Noise& n) {
    // A first difference makes the noise bright.
    const double x = n.next();
    const double v = x - n.previous;
    n.previous = x;
    return 0.5 * v * std::exp(-t * 60);
}

double keys(double t, double f, Noise&) {
    // Rises over the first 5 ms (0.005 * 200 = 1), so the note does not start with a click.
    const double attack = std::min(1.0, t * 200);
    return attack * std::exp(-t * 2.2) *
           (std::sin(2 * kPi * f * t) + 0.35 * std::sin(4 * kPi * f * t) +
            0.12 * std::sin(6 * kPi * f * t));
}

double bass(double t, double f, Noise&) {
    const double attack = std::min(1.0, t * 150);
    // The tanh flattens the sine's peaks to about 0.905, which adds harmonics.
    return attack * std::exp(-t * 3) * std::tanh(1.5 * std::sin(2 * kPi * f * t));
}

double midi(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

}  // namespace

std::vector<float> makeDemoSignal(int sampleRate, double seconds) {
    const auto frames = std::int64_t(seconds * sampleRate);
    std::vector<float> out(std::size_t(frames) * 2, 0.0f);
    Voice v{out, sampleRate};
    Noise noise;

    const double step = 60.0 / 92.0 / 4.0;  // sixteenth notes at 92 BPM
    const int kicks[] = {0, 7, 10, 16, 23, 26, 27};
    const int snares[] = {4, 12, 20, 28};
    // Two chords a bar: E flat major seventh, then F minor ninth.
    const int chords[2][4] = {{51, 55, 58, 62}, {53, 56, 60, 67}};
    const int bassNotes[] = {39, 39, 41, 41, 43, 41};

    // Rounds up to cover the last partial bar. A bar lasts about 2.61 s, so 10 s gives int(3.83) +
    // 1 = 4 bars; Voice::add drops what falls past the end.
    const int bars = int(seconds / (16 * step)) + 1;
    for (int bar = 0; bar < bars; bar += 2) {
        const double t0 = bar * 16 * step;
        for (int s : kicks) v.add(t0 + s * step, 0.6, 0.5, kick, 0, 0.9, noise);
        for (int s : snares) v.add(t0 + s * step, 0.4, 0.45, snare, 0, 0.55, noise);
        // Hats on every fourth step are louder, 0.4 against 0.25 between them.
        for (int s = 0; s < 32; s += 2)
            v.add(t0 + s * step, 0.12, 0.65, hat, 0, s % 4 ? 0.25 : 0.4, noise);
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                v.add(t0 + c * 8 * step, 8 * step, 0.35 + 0.1 * k, keys, midi(chords[c % 2][k]),
                      0.12, noise);
        // The bass starts on steps 0, 7, 10, 17, 20 and 27: odd notes come two steps late.
        for (int b = 0; b < 6; ++b)
            v.add(t0 + b * 5 * step + (b % 2) * 2 * step, 3 * step, 0.5, bass, midi(bassNotes[b]),
                  0.45, noise);
    }

    float peak = 0.0f;
    for (float x : out) peak = std::max(peak, std::fabs(x));
    // A silent or empty buffer is left alone, as its peak would be a division by zero.
    if (peak > 0.0f) {
        const float gain = float(std::pow(10.0, -3.0 / 20.0)) / peak;
        for (float& x : out) x *= gain;
    }
    // A short fade keeps the cut at the end from clicking.
    const auto fade = std::min<std::int64_t>(frames, sampleRate / 50);
    // Counts back from the last frame, which gets gain 0, over 20 ms or the whole signal if that
    // is shorter. At 48000 Hz that is 960 frames.
    for (std::int64_t i = 0; i < fade; ++i) {
        const float g = float(i) / float(fade);
        out[std::size_t(2 * (frames - 1 - i))] *= g;
        out[std::size_t(2 * (frames - 1 - i) + 1)] *= g;
    }
    return out;
}

}  // namespace host
