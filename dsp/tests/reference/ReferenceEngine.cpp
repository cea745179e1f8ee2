// Plain scalar arithmetic, one operation at a time, left to right; fmaf
// appears only where a step must round once.
#include "ReferenceEngine.h"

#include <math.h>

#include <cmath>

#include "dsp/Reverb.h"
#include "dsp/Sampler.h"

namespace reference {
namespace {

constexpr float kPi = 3.1415927f;
// The tables are the product's own: constant data, written once.
using dsp::kAllpassTuning;
using dsp::kCombTuning;
using dsp::kModels;
using dsp::kRooms;
constexpr int kSpread = dsp::kStereoSpread;
using Room = dsp::RoomSpec;
using Model = dsp::ModelSpec;

constexpr float kModelDamping = 1.7624f;
constexpr float kToneDamping = 1.505f;
// This is 1 / ln(256), so an input of magnitude 1 compresses to ln(1 + 255) * kMuLawScale = 1.
constexpr float kMuLawScale = 0.18033688f;

// Clamps a normalised cell to 0..1, then maps it linearly onto lo..hi with a single rounding. A
// tone cell of 0.375 gives 0.375 * 200 - 100 = -25.
float continuous(float n, float lo, float hi) {
    if (n > 1.0f) n = 1.0f;
    if (n < 0.0f) n = 0.0f;
    return fmaf(n, hi - lo, lo);
}

float choice(float n, int count) {
    if (n > 1.0f) n = 1.0f;
    if (n < 0.0f) n = 0.0f;
    long r = lroundf(n * static_cast<float>(count - 1));
    if (r < 0) r = 0;
    if (r > count - 1) r = count - 1;
    return static_cast<float>(r);
}

// A rational approximation of tanh. The quotient reaches about 0.9999993 at 4.97 and would grow
// like x / 28 far beyond it, so the cut-offs pin it to 1 where the join is inaudible.
float softClip(float x) {
    if (x > 4.97f) return 1.0f;
    if (x < -4.97f) return -1.0f;
    const float q = x * x;
    const float num = 135135.0f + q * (17325.0f + q * (378.0f + q));
    const float den = 135135.0f + q * (62370.0f + q * (3150.0f + 28.0f * q));
    return x * num / den;
}

float limitUnit(float x) {
    if (x > 1.0f) return 1.0f;
    if (x < -1.0f) return -1.0f;
    return x;
}

// Rounds to the nearest multiple of q, halves upwards; inverse must be 1 / q. With q = 0.125, an
// input of 0.3 gives floor(2.4 + 0.5) = 2 and so 0.25.
float quantizeUniform(float x, float q, float inverse) {
    return q * floorf(fmaf(x, inverse, 0.5f));
}

// Compresses logarithmically, rounds in the compressed domain, then expands, which makes the steps
// finer near zero. With q = 0.125, x = 0.1 compresses to about 0.591, rounds to 0.625 and expands
// to (32 - 1) / 255, about 0.1216. The sign is taken off before each curve and put back after it.
float quantizeMuLaw(float x, float q, float inverse) {
    float u = logf(1.0f + 255.0f * fabsf(x)) * kMuLawScale;
    if (x < 0.0f) u = -u;
    const float w = q * floorf(u * inverse + 0.5f);
    float y = (expf(fabsf(w) / kMuLawScale) - 1.0f) / 255.0f;
    if (w < 0.0f) y = -y;
    return y;
}

int roundIndex(float v) { return static_cast<int>(lroundf(v)); }

}  // namespace

float Engine::Smoother::tick() {
    float next = current + coeff * (target - current);
    // A one-pole glide only approaches its target, so the last millionth is jumped and the value
    // settles exactly.
    if (fabsf(target - next) < 0.000001f) next = target;
    current = next;
    return next;
}

// Turns a time constant in ms into a per-sample coefficient: 20 ms at 44100 Hz is 882 samples,
// giving about 0.00113. At one sample or less the coefficient is 1 and tick lands on the target at
// once.
void Engine::Smoother::setTime(float ms, float fs) {
    const float t = fs * (ms * 0.001f);
    coeff = t > 1.0f ? 1.0f - expf(-1.0f / t) : 1.0f;
}

void Engine::Svf::setRate(float fs) {
    sampleRate = fs;
    // Keeps the argument of tanf in setCoefficients below pi / 2, where the tangent would blow up.
    maxCutoff = 0.49f * fs;
}

// Expects w as pi times the cutoff in Hz, and setRate to have run first. The integrator states s1
// and s2 are left alone, so process can retune each block without cutting the sound.
void Engine::Svf::setCoefficients(float w, float damping) {
    g = tanf(w / sampleRate);
    k = damping;
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

// One step of a trapezoidal state-variable filter. Both band and low must be computed from the old
// s1 and s2 before either is updated; high is what remains of the input after the damped band and
// the low part.
void Engine::Svf::tick(float x, float& low, float& high) {
    const float d = x - s2;
    const float band = a1 * s1 + a2 * d;
    low = s2 + a2 * s1 + a3 * d;
    s1 = 2.0f * band - s1;
    s2 = 2.0f * low - s2;
    high = x - k * band - low;
}

void Engine::Lfo::configure(float rate, float fs) {
    increment = rate / fs;
    if (increment < 0.0f) increment = 0.0f;
    // With at most half a cycle per sample, one subtraction in tick is enough to bring the phase
    // back below 1.
    if (increment > 0.5f) increment = 0.5f;
}

// Approximates a sine with two parabolas and returns the value before advancing the phase. Phase 0
// gives 0, phase 0.25 gives b = 0.5 and 4 * 0.5 * 0.5 = 1, and phase 0.75 gives -1.
float Engine::Lfo::tick() {
    const float p = phase - floorf(phase);
    const float b = 1.0f - 2.0f * p;
    const float out = 4.0f * b * (1.0f - fabsf(b));
    phase = phase + increment;
    if (phase >= 1.0f) phase = phase - 1.0f;
    return out;
}

// Rounds up to a power of two so that a mask can wrap the indices. The two extra slots leave room
// for the neighbour that read needs at the full delay; a maximum of 1323 gets 2048 slots.
void Engine::DelayLine::size(int maximum) {
    int n = 16;
    while (n < maximum + 2) n = 2 * n;
    data.assign(static_cast<size_t>(n), 0.0f);
    mask = n - 1;
    maxDelay = maximum;
    writeIndex = 0;
}

void Engine::DelayLine::clear() {
    data.assign(data.size(), 0.0f);
    writeIndex = 0;
}

void Engine::DelayLine::write(float x) {
    data[static_cast<size_t>(writeIndex)] = x;
    // The index now names the next slot to fill, so the newest sample sits at delay 1, not 0.
    writeIndex = (writeIndex + 1) & mask;
}

// Interpolates linearly between the samples floor(d) and floor(d) + 1 writes back: d = 7.25 takes
// 0.75 of the first and 0.25 of the second. Callers keep d within 1..maxDelay; the mask also wraps
// negative differences.
float Engine::DelayLine::read(float d) const {
    const int n = static_cast<int>(d);
    const int i = (writeIndex - n) & mask;
    const int j = (i - 1) & mask;
    const float a = data[static_cast<size_t>(i)];
    const float b = data[static_cast<size_t>(j)];
    return a + (d - static_cast<float>(n)) * (b - a);
}

void Engine::Comb::size(int capacity) {
    data.assign(static_cast<size_t>(capacity), 0.0f);
    active = capacity;
    position = 0;
    damp = 0.0f;
}

// Changes the loop length within the storage that size allocated, so process can switch rooms
// without allocating. The position is pulled back if it would fall outside the shorter loop.
void Engine::Comb::setActive(int n) {
    const int capacity = static_cast<int>(data.size());
    active = n < 1 ? 1 : (n < capacity ? n : capacity);
    if (position >= active) position = 0;
}

// Reads the oldest sample before overwriting it, so the delay is exactly active samples. The
// feedback passes through a one-pole low-pass held in damp, which makes high frequencies fade
// sooner.
float Engine::Comb::tick(float input, float feedback, float damping) {
    const float out = data[static_cast<size_t>(position)];
    damp = out * (1.0f - damping) + damping * damp;
    // Flushes tiny values so that a dying tail does not linger in slow denormal arithmetic.
    if (fabsf(damp) < 1e-15f) damp = 0.0f;
    data[static_cast<size_t>(position)] = damp * feedback + input;
    position = position + 1;
    if (position == active) position = 0;
    return out;
}

void Engine::Allpass::size(int length) {
    data.assign(static_cast<size_t>(length), 0.0f);
    position = 0;
}

// Feeds the delayed sample back at 0.5 into the line but returns it minus the raw input, using the
// value read before the overwrite.
float Engine::Allpass::tick(float input) {
    const float b = data[static_cast<size_t>(position)];
    float stored = input + 0.5f * b;
    if (fabsf(stored) < 1e-15f) stored = 0.0f;
    data[static_cast<size_t>(position)] = stored;
    position = position + 1;
    if (position == static_cast<int>(data.size())) position = 0;
    return b - input;
}

// The cell order is the parameter index order of the plug-in, and the ranges and choice counts
// must match its parameter table.
Engine::Plain Engine::toPlain(const float c[kNumParams]) {
    Plain p;
    p.vol = continuous(c[0], -24.0f, 6.0f);
    p.model = choice(c[1], 8);
    p.tone = continuous(c[2], -100.0f, 100.0f);
    p.verb = continuous(c[3], 0.0f, 100.0f);
    p.drive = continuous(c[4], 0.0f, 100.0f);
    p.size = choice(c[5], 6);
    p.mix = continuous(c[6], 0.0f, 100.0f);
    p.swirl = continuous(c[7], 0.0f, 100.0f);
    p.bits = continuous(c[8], 4.0f, 16.0f);
    p.rate = continuous(c[9], 4.0f, 44.1f);
    return p;
}

Engine::Targets Engine::targets(const Plain& p) {
    Targets t;
    t.verb = p.verb * 0.01f;
    t.mix = p.mix * 0.01f;
    // Maps drive 0..100 to a gain of 1..6, rounding the final step once; 30 gives 2.5.
    t.drive = fmaf(p.drive * 5.0f, 0.01f, 1.0f);
    // Decibels to linear gain: 0 dB gives 1 and -24 dB about 0.063.
    t.volume = powf(10.0f, p.vol * 0.05f);
    t.swirl = p.swirl * 0.01f;
    return t;
}

// Sizes all storage from the rate, with lengths tuned for 44100 Hz scaled by ratio, then resets.
// It must run before process, whose comb and allpass ticks index their lines without checking for
// empty storage.
void Engine::prepare(double fs, const float cells[kNumParams]) {
    const double ratio = fs / 44100.0;
    const int spread = static_cast<int>(ratio * kSpread);
    for (int i = 0; i < 8; ++i) {
        // Reserves 1.6 times the tuned length for rooms that stretch the combs; setActive cuts
        // anything longer to this capacity.
        const int n = static_cast<int>(ratio * kCombTuning[i] * 1.6);
        combL_[i].size((n > -1 ? n : -1) + 2);
        combR_[i].size((n + spread > -1 ? n + spread : -1) + 2);
    }
    for (int j = 0; j < 4; ++j) {
        const int n = static_cast<int>(ratio * kAllpassTuning[j]);
        apL_[j].size(n > 1 ? n : 1);
        apR_[j].size(n + spread > 1 ? n + spread : 1);
    }
    const float fsf = static_cast<float>(fs);
    for (Svf* f : {&modelL_, &modelR_, &toneL_, &toneR_}) f->setRate(fsf);
    preDelay_.size(static_cast<int>(fs * 0.05) + 2);
    lastRoom_ = -1;
    const int swirlMax = static_cast<int>(fs * 0.03);
    swirlL_.size(swirlMax);
    swirlR_.size(swirlMax);
    lfo1_.configure(0.45f, fsf);
    lfo2_.configure(0.13f, fsf);
    for (Smoother* s : {&verb_, &mix_, &drive_, &volume_}) s->setTime(20.0f, fsf);
    swirl_.setTime(30.0f, fsf);
    reset(cells);
}

// Clears the audio state and snaps the smoothers, so the first frame starts at the given settings
// with no glide. Comb and allpass positions may stay where they are because their lines now hold
// only zeros.
void Engine::reset(const float cells[kNumParams]) {
    for (int i = 0; i < 8; ++i) {
        for (Comb* c : {&combL_[i], &combR_[i]}) {
            c->data.assign(c->data.size(), 0.0f);
            c->damp = 0.0f;
        }
    }
    for (int j = 0; j < 4; ++j) {
        apL_[j].data.assign(apL_[j].data.size(), 0.0f);
        apR_[j].data.assign(apR_[j].data.size(), 0.0f);
    }
    for (Svf* f : {&modelL_, &modelR_, &toneL_, &toneR_}) f->s1 = f->s2 = 0.0f;
    swirlL_.clear();
    swirlR_.clear();
    preDelay_.clear();
    lfo1_.phase = 0.0f;
    // Starts a quarter cycle ahead of the first oscillator.
    lfo2_.phase = 0.25f;
    // No room index equals -1, so the next process call sets the comb lengths again.
    lastRoom_ = -1;
    const Targets t = targets(toPlain(cells));
    swirl_.snap(t.swirl);
    verb_.snap(t.verb);
    mix_.snap(t.mix);
    drive_.snap(t.drive);
    volume_.snap(t.volume);
    // A full phase makes the very first frame capture a sample instead of repeating the zeros in
    // heldL_ and heldR_.
    holdPhase_ = 1.0f;
    heldL_ = heldR_ = 0.0f;
}

// Works out the block's fixed values first, then runs each frame through drive, reverb, swirl,
// saturation, sample hold, model filter, tone and mix. Only the smoothed controls move within a
// block.
void Engine::process(const float cells[kNumParams], double sampleRate, const float* inL,
                     const float* inR, float* outL, float* outR, int frames) {
    const float fs = static_cast<float>(sampleRate);
    const Plain p = toPlain(cells);
    const Targets t = targets(p);
    verb_.target = t.verb;
    mix_.target = t.mix;
    drive_.target = t.drive;
    volume_.target = t.volume;
    swirl_.target = t.swirl;

    // Reverb block values.
    const int r = roundIndex(p.size);
    const Room& room = kRooms[r < 0 ? 0 : (r > 5 ? 5 : r)];
    if (r != lastRoom_) {
        lastRoom_ = r;
        const double ratio = static_cast<double>(fs) / 44100.0;
        const int spread = static_cast<int>(ratio * kSpread);
        for (int i = 0; i < 8; ++i) {
            const int n =
                static_cast<int>(ratio * kCombTuning[i] * static_cast<double>(room.lengthScale));
            combL_[i].setActive(n);
            combR_[i].setActive(n + spread);
        }
    }
    float preDistance = room.preDelayMs * fs * 0.001f;
    // A delay of 1 is the sample just written, the shortest that DelayLine::read can give.
    if (preDistance < 1.0f) preDistance = 1.0f;
    const float preMax = static_cast<float>(preDelay_.maxDelay);
    const float preRead = preDistance < preMax ? preDistance : preMax;

    // Sampler block values.
    const int m = roundIndex(p.model);
    const Model& model = kModels[m < 0 ? 0 : (m > 7 ? 7 : m)];
    const bool modelActive = m >= 1;
    const float levels = exp2f(p.bits);
    // Divides the span from -1 to 1 into 2^bits steps; 12 bits give 2 / 4096. Fractional bit
    // values are allowed.
    const float q = 2.0f / levels;
    const float inverse = 1.0f / q;
    const float rateHz = p.rate * 1000.0f;
    // The hold stage is skipped only when bits and rate are both near their maximum and the model
    // has no mu-law flag.
    const bool holdOn = (p.bits < 15.95f || rateHz < 44000.0f) ? true : (model.muLaw & 1) != 0;
    // Captures per output frame: 26.04 kHz at 44.1 kHz gives about 0.59. Clamped to 1, the hold
    // takes a new sample every frame.
    float holdStep = rateHz / fs;
    if (holdStep < 0.0f) holdStep = 0.0f;
    if (holdStep > 1.0f) holdStep = 1.0f;
    if (modelActive) {
        for (Svf* f : {&modelL_, &modelR_}) {
            const float cutoff = model.cutoffHz < f->maxCutoff ? model.cutoffHz : f->maxCutoff;
            f->setCoefficients(kPi * cutoff, kModelDamping);
        }
    }
    const float satGain = model.saturationGain;
    const float satInverse = 1.0f / satGain;

    // Tone block values.
    enum { Bypass, LowPass, HighPass } toneMode = Bypass;
    // Tone settings from -3 to 3 bypass the filter. Below that, the low-pass falls exponentially
    // from 20 kHz to 300 Hz at -100; above it, the high-pass climbs from 20 Hz to 2.5 kHz at 100.
    const float tt = p.tone * 0.01f;
    float toneCutoff = 0.0f;
    if (tt < -0.03f) {
        toneMode = LowPass;
        toneCutoff = 20000.0f * powf(0.015f, (-0.03f - tt) / 0.97f);
    } else if (tt > 0.03f) {
        toneMode = HighPass;
        toneCutoff = 20.0f * powf(125.0f, (tt - 0.03f) / 0.97f);
    }
    if (toneMode != Bypass) {
        for (Svf* f : {&toneL_, &toneR_}) {
            // The constant is 5 * pi, a 5 Hz floor carrying the same factor of pi as the other
            // branch.
            const float w = toneCutoff < 5.0f
                                ? 15.707964f
                                : (toneCutoff < f->maxCutoff ? toneCutoff : f->maxCutoff) * kPi;
            f->setCoefficients(w, kToneDamping);
        }
    }

    const float swirlMax = static_cast<float>(swirlL_.maxDelay);
    for (int i = 0; i < frames; ++i) {
        const float dryL = inL[i], dryR = inR[i];

        const float g = drive_.tick();
        const float makeup = 1.0f + 0.25f * (g - 1.0f);
        // A NaN sample enters the stages as silence; the dry term still carries it.
        const float driveL = std::isnan(dryL) ? 0.0f : dryL;
        const float driveR = std::isnan(dryR) ? 0.0f : dryR;
        // Dividing by g restores the level of quiet signals, so drive adds mainly saturation;
        // makeup then lifts the result, by 1.375 at g = 2.5.
        float vL = makeup * (softClip(driveL * g) / g);
        float vR = makeup * (softClip(driveR * g) / g);

        const float vb = verb_.tick();
        // Below the threshold the reverb is not ticked, so its lines keep their contents until
        // verb rises again.
        if (vb > 0.0001f) {
            preDelay_.write(vL + vR);
            const float x = preDelay_.read(preRead);
            const float feed = room.inputGain * (x * 0.015f);
            float outs[2][8];
            for (int c = 0; c < 8; ++c) {
                outs[0][c] = combL_[c].tick(feed, room.feedback, room.damping);
                outs[1][c] = combR_[c].tick(feed, room.feedback, room.damping);
            }
            // The combs are added strictly from first to last, because another order could round
            // differently and break sample equality.
            float sumL = outs[0][0], sumR = outs[1][0];
            for (int c = 1; c < 8; ++c) {
                sumL = sumL + outs[0][c];
                sumR = sumR + outs[1][c];
            }
            for (int j = 0; j < 4; ++j) {
                sumL = apL_[j].tick(sumL);
                sumR = apR_[j].tick(sumR);
            }
            vL = vL + 2.5f * (vb * sumL);
            vR = vR + 2.5f * (vb * sumR);
        }

        const float s = swirl_.tick();
        // Written even when the swirl is off, so that turning it on finds recent audio in the
        // lines.
        swirlL_.write(vL);
        swirlR_.write(vR);
        if (s > 0.001f) {
            const float o1 = lfo1_.tick();
            const float o2 = lfo2_.tick();
            // This stays within -1.5..1.5, so at full swirl the delays run between 1 and 13 ms
            // around the 7 ms centre, with left and right moving in opposite directions.
            const float mod = o2 * 0.5f + o1;
            const float unit = fs * 0.001f;
            const float centre = unit * 7.0f;
            const float depth = unit * (s * 4.0f);
            float dL = centre + depth * mod;
            float dR = centre - depth * mod;
            if (dL < 1.0f) dL = 1.0f;
            if (dL > swirlMax) dL = swirlMax;
            if (dR < 1.0f) dR = 1.0f;
            if (dR > swirlMax) dR = swirlMax;
            const float wet = s * 0.5f;
            vL = vL * (1.0f - wet) + wet * swirlL_.read(dL);
            vR = vR * (1.0f - wet) + wet * swirlR_.read(dR);
        }

        if (modelActive) {
            vL = satInverse * softClip(satGain * vL);
            vR = satInverse * softClip(satGain * vR);
        }
        if (holdOn) {
            // An accumulator that captures whenever it passes 1 and carries the remainder over, so
            // uneven rate ratios average out. Frames in between repeat the held pair.
            holdPhase_ = holdPhase_ + holdStep;
            if (holdPhase_ >= 1.0f) {
                holdPhase_ = holdPhase_ - 1.0f;
                const float xL = limitUnit(vL), xR = limitUnit(vR);
                if (model.muLaw & 1) {
                    heldL_ = quantizeMuLaw(xL, q, inverse);
                    heldR_ = quantizeMuLaw(xR, q, inverse);
                } else {
                    heldL_ = quantizeUniform(xL, q, inverse);
                    heldR_ = quantizeUniform(xR, q, inverse);
                }
            }
            vL = heldL_;
            vR = heldR_;
        }
        float low, high;
        if (modelActive) {
            modelL_.tick(vL, low, high);
            vL = low;
            modelR_.tick(vR, low, high);
            vR = low;
        }

        if (toneMode != Bypass) {
            toneL_.tick(vL, low, high);
            vL = toneMode == LowPass ? low : high;
            toneR_.tick(vR, low, high);
            vR = toneMode == LowPass ? low : high;
        }

        const float mix = mix_.tick();
        const float gain = volume_.tick();
        // With mix at 0 this is exactly the dry sample times the gain.
        float yL = ((vL - dryL) * mix + dryL) * gain;
        float yR = ((vR - dryR) * mix + dryR) * gain;
        // Catches a NaN or infinity from any term, including the dry one, so the output is finite.
        if (!std::isfinite(yL)) yL = 0.0f;
        if (!std::isfinite(yR)) yR = 0.0f;
        outL[i] = yL;
        outR[i] = yR;
    }
}

}  // namespace reference
