// The signal-processing building blocks, each exercised alone.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "dsp/Allpass.h"
#include "dsp/Comb.h"
#include "dsp/DelayLine.h"
#include "dsp/Lfo.h"
#include "dsp/OnChange.h"
#include "dsp/Simd.h"
#include "dsp/Smoother.h"
#include "dsp/SoftClip.h"
#include "dsp/Svf.h"

namespace {

// Drives the signal-processing blocks one at a time and checks them against hand-worked values,
// closed formulas or a scalar reference. The stateful blocks keep their state in public fields,
// which the tests read and sometimes set directly. The usual path is a prepare with a rate or
// length, a target, cutoff or length setting, then one sample per call through a small helper that
// hands the fields to the block's step function. The last tests compare four-lane vector
// operations with the scalar ones, bit for bit where signed zeros or NaNs would hide a difference.
constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------- Smoother

TEST(Smoother, CoefficientOneReachesTheTargetInOneTick) {
    // There is no prepare call here, so the one-tick jump rests on the coefficient a new Smoother
    // starts with.
    dsp::Smoother s;
    s.snap(0.25f);
    s.setTarget(-3.0f);
    EXPECT_EQ(s.tick(), -3.0f);
    EXPECT_EQ(s.current, -3.0f);
}

// The landing has to be exact because the loop ends only on a value equal to 0. The fall is also
// strict on every tick: floats grow finer towards 0, so this glide does not stall the way one
// towards 1 does.
TEST(Smoother, GlideTowardsZeroLandsExactlyOnIt) {
    dsp::Smoother s;
    s.prepare(20.0f, 44100.0f);
    s.snap(1.0f);
    s.setTarget(0.0f);
    float previous = 1.0f;
    int ticks = 0;
    // The cap ends the loop if the glide never lands, and the upper bound on ticks then reports
    // it.
    while (s.current != 0.0f && ticks < 100000) {
        const float v = s.tick();
        ASSERT_LT(v, previous);
        ASSERT_GE(v, 0.0f);
        previous = v;
        ++ticks;
    }
    // About ln(1e6) time constants of 882 samples, where a plain exponential never ends.
    EXPECT_GT(ticks, 11000);
    EXPECT_LT(ticks, 13000);
}

// The stall the engine's constant-stretch path relies on is real: at 48 kHz a
// glide up to 1 stops short of it and never moves again, and no snapping
// rescues it.
TEST(Smoother, AGlideUpToOneStallsShortOfIt) {
    dsp::Smoother s;
    s.prepare(20.0f, 48000.0f);
    s.snap(0.3f);
    s.setTarget(1.0f);
    float last = 0.0f;
    // 48000 ticks are 50 time constants of 960 samples, so by arithmetic alone the 0.7 to travel
    // would be long gone. What remains is rounding: just below 1 half an ulp is about 3e-8, and a
    // step of gap / 960 drops under that at a gap of about 2.9e-5.
    for (int i = 0; i < 48000; ++i) last = s.tick();
    EXPECT_LT(last, 1.0f);
    // The gap must exceed the one-millionth snap window, or the smoother would have landed on 1
    // instead of stalling.
    EXPECT_GT(1.0f - last, 0.000001f);
    // One more tick returns the same value, which shows that the glide has stopped and is not
    // merely slow.
    EXPECT_EQ(last, s.tick());
}

// What a stretch of ticks records: constant where a tick would change nothing
// (at the target, or stalled short of it), unity only at exactly 1; a gliding
// stretch holds its ticks and 1 in the lanes up to the next whole vector.
TEST(Smoother, TicksRecordWhetherTheStretchIsConstantAndUnity) {
    // This smoother supplies both the stalled value for the table and the 48 kHz coefficient that
    // every case copies.
    dsp::Smoother stalled;
    stalled.prepare(20.0f, 48000.0f);
    stalled.snap(0.3f);
    stalled.setTarget(1.0f);
    for (int i = 0; i < 48000; ++i) stalled.tick();
    struct Case {
        const char* what;
        float current, target;
        bool constant, unity;
    };
    // "stalled below 1" is the case that separates the two flags: no tick changes it, so it is
    // constant, yet its value is not exactly 1, so it is not unity.
    const Case cases[] = {
        {"at 1", 1.0f, 1.0f, true, true},
        {"at 0.5", 0.5f, 0.5f, true, false},
        {"stalled below 1", stalled.current, 1.0f, true, false},
        {"gliding", 0.3f, 1.0f, false, false},
    };
    for (const Case& c : cases) {
        dsp::Smoother s = stalled;
        s.current = c.current;
        s.target = c.target;
        // The copy is taken before tickInto moves s, so ticking it one frame at a time gives the
        // reference for both the recorded values and the final state.
        dsp::Smoother expected = s;
        dsp::Ticks<8> t;
        // Six frames in a buffer of eight leave lanes 6 and 7 over, which are the ones checked for
        // the padding value 1 when the stretch glides.
        s.tickInto(t, 6, dsp::Fill::EveryFrame);
        EXPECT_EQ(t.constant, c.constant) << c.what;
        EXPECT_EQ(t.unity, c.unity) << c.what;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(t.value[i], expected.tick()) << c.what << " " << i;
        EXPECT_EQ(s.current, expected.current) << c.what;
        if (!c.constant) {
            EXPECT_EQ(t.value[6], 1.0f) << c.what;
            EXPECT_EQ(t.value[7], 1.0f) << c.what;
        }
    }
}

// A stage that does nothing at or below a level asks whether the whole stretch
// is (settled there) or no frame is.
TEST(Smoother, TicksAgainstALevel) {
    dsp::Smoother s;
    s.snap(0.0005f);
    dsp::Ticks<4> t;
    s.tickInto(t, 4, dsp::Fill::FirstVector);
    EXPECT_TRUE(t.settledAtOrBelow(0.001f));
    EXPECT_FALSE(t.noneAtOrBelow(0.001f));
    // A NaN differs from itself, yet the stretch must still count as constant. Since NaN <= level
    // is false, it is neither settled below the level nor has a frame there, so it answers like a
    // value above the level.
    s.snap(NAN);
    s.tickInto(t, 4, dsp::Fill::FirstVector);
    EXPECT_TRUE(t.constant);
    EXPECT_FALSE(t.settledAtOrBelow(0.001f));
    EXPECT_TRUE(t.noneAtOrBelow(0.001f));
    // 1 ms at 48 kHz is 48 samples, so four ticks take 0.002 down only to about 0.00184, still
    // above the level. The stretch is gliding and therefore cannot be settled, whatever its values
    // are.
    s.prepare(1.0f, 48000.0f);
    s.snap(0.002f);
    s.setTarget(0.0f);
    s.tickInto(t, 4, dsp::Fill::FirstVector);
    ASSERT_FALSE(t.constant);
    EXPECT_FALSE(t.settledAtOrBelow(0.001f));
    // The glide falls, so its last frame is the lowest, and that frame alone decides whether any
    // frame is at or below the level.
    EXPECT_EQ(t.noneAtOrBelow(0.001f), t.value[3] > 0.001f);
}

// The comparison with the previous value allows equality because a glide up to 1 stalls before it
// arrives. The final tolerance of 1e-4 leaves room for that gap, about 2.6e-5 with a time constant
// of 882 samples.
TEST(Smoother, GlideUpwardsNeverOvershoots) {
    dsp::Smoother s;
    s.prepare(20.0f, 44100.0f);
    s.snap(0.0f);
    s.setTarget(1.0f);
    float previous = 0.0f;
    for (int n = 0; n < 30000; ++n) {
        const float v = s.tick();
        ASSERT_GE(v, previous);
        ASSERT_LE(v, 1.0f);
        previous = v;
    }
    EXPECT_NEAR(s.current, 1.0f, 1e-4f);
}

// A coefficient of 0.5 halves the distance on each tick, and the window applies to what is left
// after the move. From 1.5e-6 away 0.75e-6 remains, which snaps; from 4e-6 away 2e-6 remains,
// which does not.
TEST(Smoother, WithinOneMillionthOfTheTargetSnapsToIt) {
    dsp::Smoother s;
    s.coefficient = 0.5f;
    s.target = 0.5f;
    s.current = 0.5f - 0.0000015f;  // half the distance left is inside the window
    EXPECT_EQ(s.tick(), 0.5f);

    s.current = 0.5f - 0.000004f;  // half the distance left is still outside it
    EXPECT_NEAR(s.tick(), 0.5f - 0.000002f, 1e-7f);
    EXPECT_LT(s.current, 0.5f);
}

TEST(Smoother, CoefficientFromTimeAndRate) {
    struct Case {
        float ms, fs, expected, tolerance;
    };
    // The coefficient is 1 - exp(-1 / samples): 20 ms at 44100 Hz is 882 samples, giving
    // 0.0011331. The tolerance of 2e-7 is tight enough to reject the simpler 1 / 882 = 0.0011338.
    // In the low-rate rows, 20 ms at 49 Hz is 0.98 of a sample, and the coefficient must be
    // exactly 1.
    const Case cases[] = {
        {20.0f, 44100.0f, 0.0011331f, 2e-7f},
        {30.0f, 44100.0f, 0.00075557f, 2e-7f},
        // At very low rates the time is under one sample: no glide at all.
        {20.0f, 49.0f, 1.0f, 0.0f},
        {20.0f, 25.0f, 1.0f, 0.0f},
        {30.0f, 33.0f, 1.0f, 0.0f},
        {20.0f, 0.5f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        dsp::Smoother s;
        s.prepare(c.ms, c.fs);
        EXPECT_NEAR(s.coefficient, c.expected, c.tolerance) << c.ms << " ms at " << c.fs;
    }
}

// ---------------------------------------------------------------- softClip

TEST(SoftClip, KnownPoints) {
    struct Case {
        float x, expected, tolerance;
    };
    // The limit lies between 4.97 and 4.971. At 4.97 the curve still gives 0.9999994, and the
    // tolerance of 1e-7 tells that from 1; past the limit the result must be exactly 1, hence the
    // tolerance of 0.
    const Case cases[] = {
        {4.97f, 0.9999994f, 1e-7f}, {-4.97f, -0.9999994f, 1e-7f}, {4.971f, 1.0f, 0.0f},
        {-5.0f, -1.0f, 0.0f},       {0.5f, 0.46211716f, 1e-7f},   {0.0f, 0.0f, 0.0f},
        {1e30f, 1.0f, 0.0f},        {-1e30f, -1.0f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(dsp::softClip(c.x), c.expected, c.tolerance) << c.x;
    EXPECT_EQ(dsp::softClip(std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ(dsp::softClip(-std::numeric_limits<float>::infinity()), -1.0f);
    // Limiting must not turn a NaN into an ordinary number; it comes out as a NaN.
    EXPECT_TRUE(std::isnan(dsp::softClip(std::numeric_limits<float>::quiet_NaN())));
}

TEST(SoftClip, FollowsTanhOddAndRisingUpToTheLimits) {
    // The sweep starts at -5, beyond the lower limit, where the output is already -1, so the first
    // comparison holds with equality.
    float previous = -1.0f;
    for (int i = -5000; i <= 5000; ++i) {
        const float x = 0.001f * static_cast<float>(i);
        const float y = dsp::softClip(x);
        // Symmetry is required exactly, not within a tolerance, so both signs must go through the
        // same rounding.
        EXPECT_EQ(y, -dsp::softClip(-x)) << x;
        EXPECT_GE(y, previous) << x;
        EXPECT_LE(std::fabs(y), 1.0f) << x;
        // The widest gap to allow for is near the limits: at 4.97 the true tanh is about 0.99990
        // while softClip gives 0.9999994, roughly 1e-4 apart.
        EXPECT_NEAR(y, std::tanh(static_cast<double>(x)), 2e-4) << x;
        previous = y;
    }
}

// ---------------------------------------------------------------- OnChange

// Bits, not values: a -0 after a 0 or a NaN after itself must not be taken
// for the value already derived from.
TEST(OnChange, ComparesBitsAndForgetsOnRequest) {
    dsp::OnChange<float> gate;
    // The first call must report a change even for 0, so a fresh gate cannot be mistaken for one
    // that already holds 0. A call that reports a change also remembers the value, which is why
    // the repeat below is false.
    EXPECT_TRUE(gate.changed(0.0f));
    EXPECT_FALSE(gate.changed(0.0f));
    EXPECT_TRUE(gate.changed(-0.0f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(gate.changed(nan));
    // Compared as values, a NaN would differ from itself and report a change on every call.
    EXPECT_FALSE(gate.changed(nan));
    gate.forget();
    EXPECT_TRUE(gate.changed(nan));
}

// ---------------------------------------------------------------- Svf

// One step of a filter on its own states, as the engine's lanes run it.
dsp::SvfOut<float> step(dsp::Svf& f, float x) {
    // svfStep updates s1 and s2 in place, so each call moves the filter on by one sample.
    dsp::SvfOut<float> out;
    dsp::svfStep(x, f.s1, f.s2, f.a1, f.a2, f.a3, out);
    return out;
}
float lowOf(dsp::Svf& f, float x) { return step(f, x).low; }
// Both helpers advance the filter, so calling lowOf and highOf on the same one for a single input
// would feed it that input twice. Tests that need both outputs use two filters or call step once.
float highOf(dsp::Svf& f, float x) { return dsp::svfHigh(x, f.k, step(f, x)); }

// Response of a filter at a frequency, from its impulse response.
std::complex<double> responseAt(const std::vector<float>& impulse, double f, double fs) {
    // This is the Fourier sum at a single frequency. It is accurate only if the impulse response
    // has died away within the vector; at f = 0 it is the plain sum of the samples, the gain for a
    // constant input.
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < impulse.size(); ++n)
        sum += static_cast<double>(impulse[n]) *
               std::polar(1.0, -2.0 * kPi * f / fs * static_cast<double>(n));
    return sum;
}

TEST(Svf, ConstantInputSettlesToLowEqualInputAndHighZero) {
    dsp::Svf f;
    f.prepare(44100.0f);
    f.setCutoff(2000.0f, 1.505f);
    dsp::SvfOut<float> out{};
    // Starting at 1 keeps the final check for 0 from passing on the initial value.
    float high = 1.0f;
    for (int i = 0; i < 20000; ++i) {
        out = step(f, 0.75f);
        high = dsp::svfHigh(0.75f, f.k, out);
    }
    EXPECT_NEAR(out.low, 0.75f, 1e-5f);
    EXPECT_NEAR(high, 0.0f, 1e-5f);

    // The copy brings the coefficients along and reset clears only its states, so the low-pass
    // settles afresh on an input of the other sign.
    dsp::Svf lowOnly = f;
    lowOnly.reset();
    float low = 0.0f;
    for (int i = 0; i < 20000; ++i) low = lowOf(lowOnly, -0.5f);
    EXPECT_NEAR(low, -0.5f, 1e-5f);
}

TEST(Svf, SettingCoefficientsKeepsTheStatesAndResetZeroesThem) {
    dsp::Svf f;
    f.prepare(48000.0f);
    EXPECT_FLOAT_EQ(f.maxCutoff, 0.49f * 48000.0f);
    f.setCutoff(1000.0f, 1.0f);
    for (int i = 0; i < 10; ++i) step(f, 1.0f);
    const float s1 = f.s1, s2 = f.s2;
    // Without a non-zero state, the comparisons after setCutoff would pass even if it cleared the
    // states.
    ASSERT_NE(s2, 0.0f);
    // Changing the cutoff in the middle of a signal must leave s1 and s2 alone, since they carry
    // the signal so far. Only the coefficients move, here to g = tan(pi * 5000 / 48000), about
    // 0.339.
    f.setCutoff(5000.0f, 1.7624f);
    EXPECT_EQ(f.s1, s1);
    EXPECT_EQ(f.s2, s2);
    EXPECT_NEAR(f.g, std::tan(kPi * 5000.0 / 48000.0), 1e-6);
    f.reset();
    EXPECT_EQ(f.s1, 0.0f);
    EXPECT_EQ(f.s2, 0.0f);
}

// Cutoffs outside 5 Hz .. 0.49 x the rate (and a NaN) give the coefficients
// of the nearer limit (of the top).
TEST(Svf, CutoffIsHeldBetweenFiveHertzAndJustBelowNyquist) {
    struct Case {
        float hz, heldAt;
    };
    // The top limit at 48 kHz is 23520 Hz, so 23520.5 lies just beyond it.
    const Case cases[] = {{30000.0f, 0.49f * 48000.0f},
                          {23520.5f, 0.49f * 48000.0f},
                          {4.0f, 5.0f},
                          {-100.0f, 5.0f},
                          {NAN, 0.49f * 48000.0f}};
    // The reference filter is set to the limit itself at the same rate, so both run the same
    // arithmetic and the coefficients can be compared for equality.
    for (const Case& c : cases) {
        dsp::Svf f, limit;
        f.prepare(48000.0f);
        limit.prepare(48000.0f);
        f.setCutoff(c.hz, 1.0f);
        limit.setCutoff(c.heldAt, 1.0f);
        EXPECT_EQ(f.g, limit.g) << c.hz;
        EXPECT_EQ(f.a1, limit.a1) << c.hz;
    }
}

// The trapezoidal SVF is the bilinear transform of 1 / (s^2 + k s + 1) with the
// cutoff prewarped, so its response is known exactly at every frequency.
TEST(Svf, MagnitudeResponseMatchesTheAnalyticTwoPole) {
    struct Case {
        double fs, cutoff, k;
    };
    const Case cases[] = {
        {44100.0, 1000.0, std::sqrt(2.0)}, {44100.0, 5000.0, 1.505}, {48000.0, 15000.0, 1.7624}};
    for (const Case& c : cases) {
        dsp::Svf low, high;
        low.prepare(static_cast<float>(c.fs));
        low.setCutoff(static_cast<float>(c.cutoff), static_cast<float>(c.k));
        // The copy is made before any input, so both filters share coefficients and start from
        // zero states, yet advance separately.
        high = low;
        std::vector<float> hLow(8192), hHigh(8192);
        for (std::size_t n = 0; n < hLow.size(); ++n) {
            const float x = n == 0 ? 1.0f : 0.0f;
            hLow[n] = lowOf(low, x);
            hHigh[n] = highOf(high, x);
        }
        const double g = std::tan(kPi * c.cutoff / c.fs);
        for (double f : {50.0, 0.5 * c.cutoff, c.cutoff, 2.0 * c.cutoff, 0.45 * c.fs}) {
            // Twice the 15000 Hz cutoff is 30000 Hz, above the 24000 Hz Nyquist limit of its 48
            // kHz rate, so that point is skipped.
            if (f >= 0.5 * c.fs) continue;
            // w is the frequency relative to the cutoff after the tangent warping. At the cutoff w
            // = 1, the denominator is just j * k, and both magnitudes are 1 / k, which is about
            // 0.664 for k = 1.505.
            const double w = std::tan(kPi * f / c.fs) / g;
            const std::complex<double> den(1.0 - w * w, c.k * w);
            const double expectLow = 1.0 / std::abs(den);
            const double expectHigh = w * w / std::abs(den);
            EXPECT_NEAR(std::abs(responseAt(hLow, f, c.fs)), expectLow, 1e-4)
                << "low-pass, cutoff " << c.cutoff << " at " << f;
            EXPECT_NEAR(std::abs(responseAt(hHigh, f, c.fs)), expectHigh, 1e-4)
                << "high-pass, cutoff " << c.cutoff << " at " << f;
        }
    }
}

TEST(Svf, ButterworthDampingIsThreeDecibelsDownAtCutoff) {
    dsp::Svf f;
    f.prepare(44100.0f);
    f.setCutoff(2000.0f, static_cast<float>(std::sqrt(2.0)));
    std::vector<float> h(4096);
    for (std::size_t n = 0; n < h.size(); ++n) h[n] = lowOf(f, n == 0 ? 1.0f : 0.0f);
    // With k = sqrt(2) the gain at the cutoff is 1 / sqrt(2), and 20 * log10 of that is -3.0103
    // dB.
    EXPECT_NEAR(20.0 * std::log10(std::abs(responseAt(h, 2000.0, 44100.0))), -3.0103, 0.01);
    EXPECT_NEAR(std::abs(responseAt(h, 0.0, 44100.0)), 1.0, 1e-4);
}

// ---------------------------------------------------------------- Lfo

TEST(Lfo, ParabolicSinePoints) {
    struct Case {
        float phase, expected;
    };
    // lfoStep returns the value for the phase it is given and only then advances it, so the phase
    // set by reset maps straight to the expected point.
    const Case cases[] = {{0.0f, 0.0f}, {0.25f, 1.0f}, {0.5f, 0.0f}, {0.75f, -1.0f}};
    for (const Case& c : cases) {
        dsp::Lfo lfo;
        lfo.reset(c.phase);
        EXPECT_EQ(dsp::lfoStep(lfo.phase, lfo.increment), c.expected) << c.phase;
    }
}

TEST(Lfo, StaysCloseToASineOverACycle) {
    dsp::Lfo lfo;
    lfo.prepare(1.0f, 1000.0f);
    for (int n = 0; n < 1000; ++n) {
        const double phase = n / 1000.0;
        // The tolerance is for the shape, not for rounding: a parabola through the zeros and peaks
        // of a sine strays from it by up to about 0.056.
        EXPECT_NEAR(dsp::lfoStep(lfo.phase, lfo.increment), std::sin(2.0 * kPi * phase), 0.06) << n;
        EXPECT_GE(lfo.phase, 0.0f);
        EXPECT_LT(lfo.phase, 1.0f);
    }
}

// 0.75 + 0.25 is exactly 1 in binary, so this hits the edge of the wrap. The phase must stay below
// 1, and the next step must start the new cycle at 0.
TEST(Lfo, PhaseReachingExactlyOneWrapsToZero) {
    dsp::Lfo lfo;
    lfo.increment = 0.25f;
    lfo.reset(0.75f);
    EXPECT_EQ(dsp::lfoStep(lfo.phase, lfo.increment), -1.0f);
    EXPECT_EQ(lfo.phase, 0.0f);
    EXPECT_EQ(dsp::lfoStep(lfo.phase, lfo.increment), 0.0f);
}

TEST(Lfo, IncrementIsLimitedToHalfACycle) {
    struct Case {
        float rate, fs, expected;
    };
    // 30000 / 44100 would be about 0.68 of a cycle per sample and is held at 0.5; a negative rate
    // is held at 0, so the phase never runs backwards.
    const Case cases[] = {
        {0.45f, 44100.0f, 0.45f / 44100.0f}, {30000.0f, 44100.0f, 0.5f}, {-1.0f, 44100.0f, 0.0f}};
    for (const Case& c : cases) {
        dsp::Lfo lfo;
        lfo.prepare(c.rate, c.fs);
        EXPECT_EQ(lfo.increment, c.expected) << c.rate;
    }
}

// ---------------------------------------------------------------- DelayLine

TEST(DelayLine, PrepareSizesThePowerOfTwoWithTwoSlotsOfHeadroom) {
    struct Case {
        std::int32_t maxDelay;
        std::size_t slots;
    };
    // The slot count is the smallest power of two that holds maxDelay + 2, and at least 16. So 30
    // needs 32 and fits exactly, while 31 needs 33 and goes to 64.
    const Case cases[] = {{14, 16},     {0, 16},      {30, 32},    {31, 64},
                          {1323, 2048}, {2207, 4096}, {4802, 8192}};
    for (const Case& c : cases) {
        dsp::DelayLine d;
        d.prepare(c.maxDelay);
        EXPECT_EQ(d.storage.size(), c.slots) << c.maxDelay;
        // Slots minus one works as a wrap mask only because the slot count is a power of two.
        EXPECT_EQ(d.mask, static_cast<std::int32_t>(c.slots) - 1);
        EXPECT_EQ(d.maxDelay, c.maxDelay);
        EXPECT_EQ(d.writeIndex, 0);
    }
}

TEST(DelayLine, FractionalReadInterpolatesBetweenNeighbours) {
    dsp::DelayLine d;
    d.prepare(14);
    // Enough writes to wrap the ring several times; sample k has value k.
    for (int k = 0; k < 100; ++k) d.write(static_cast<float>(k));
    // The newest sample is 99 at distance 1, so the expected value is 100 - distance. The
    // fractions are halves and quarters, which floats hold exactly, so the reads can be compared
    // for equality.
    struct Case {
        float distance, expected;
    };
    // clang-format off
    const Case cases[] = {
        {1.0f, 99.0f},    // the sample just written
        {2.0f, 98.0f},
        {2.5f, 97.5f},    // mean of one and two samples back
        {1.25f, 98.75f},
        {7.75f, 92.25f},
        {14.0f, 86.0f},   // the full maximum delay
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(d.read(c.distance), c.expected) << c.distance;
}

TEST(DelayLine, ResetZeroesAndRestartsAtSlotZero) {
    dsp::DelayLine d;
    d.prepare(14);
    for (int k = 0; k < 5; ++k) d.write(1.0f);
    d.reset();
    EXPECT_EQ(d.writeIndex, 0);
    for (float v : d.storage) EXPECT_EQ(v, 0.0f);
    // The write after a reset is the only sample in the line, so distance 2 must read a cleared
    // slot and not one of the earlier ones.
    d.write(3.0f);
    EXPECT_EQ(d.read(1.0f), 3.0f);
    EXPECT_EQ(d.read(2.0f), 0.0f);
}

// ---------------------------------------------------------------- Comb

// The per-sample path: the kernel's own frame step over the comb's fields.
float tick(dsp::Comb& c, float input, float feedback, float damping) {
    // The two damping weights add up to 1, so the filter in the loop passes a constant unchanged.
    // The step moves position and dampingState on in the comb itself.
    return dsp::combFrame(c.storage.data(), c.position, c.activeLength, c.dampingState, input,
                          feedback, 1.0f - damping, damping);
}

TEST(Comb, PrepareGivesFullActiveLengthAndImpulseRepeatsWithFeedbackDecay) {
    dsp::Comb c;
    c.prepare(5);
    EXPECT_EQ(c.capacity(), 5);
    EXPECT_EQ(c.activeLength, 5);
    EXPECT_EQ(c.position, 0);
    std::vector<float> out;
    for (int n = 0; n < 21; ++n) out.push_back(tick(c, n == 0 ? 1.0f : 0.0f, 0.5f, 0.0f));
    for (int n = 0; n < 21; ++n) {
        // The output is what the slot held before this input, so the impulse first appears after a
        // full length: 1 at n = 5, then 0.5, 0.25 and 0.125 at 10, 15 and 20.
        const float expected = (n > 0 && n % 5 == 0) ? std::ldexp(1.0f, -(n / 5 - 1)) : 0.0f;
        EXPECT_EQ(out[static_cast<std::size_t>(n)], expected) << n;
    }
}

TEST(Comb, ConstantInputSettlesToTheLoopGainWhateverTheDamping) {
    for (float damping : {0.0f, 0.3f, 0.9f}) {
        dsp::Comb c;
        c.prepare(7);
        float out = 0.0f;
        for (int n = 0; n < 5000; ++n) out = tick(c, 1.0f, 0.8f, damping);
        // Once settled, the output is the input plus 0.8 of itself, hence 5. Damping shapes only
        // what changes, so it affects how the level is reached and not the level.
        EXPECT_NEAR(out, 5.0f, 1e-4f) << damping;  // 1 / (1 - 0.8)
    }
}

TEST(Comb, DecayingLoopFlushesToExactZero) {
    dsp::Comb c;
    c.prepare(3);
    tick(c, 1.0f, 0.5f, 0.2f);
    // 200 trips round a loop of 3 slots at feedback 0.5 shrink the impulse far below any float,
    // and both the storage and the damping state must end at exactly 0.
    for (int n = 0; n < 3 * 200; ++n) tick(c, 0.0f, 0.5f, 0.2f);
    EXPECT_EQ(c.dampingState, 0.0f);
    for (float v : c.storage) EXPECT_EQ(v, 0.0f);
}

TEST(Comb, ShorteningKeepsStorageBeyondTheLengthForWhenItGrows) {
    dsp::Comb c;
    c.prepare(8);
    // With feedback 0 each slot simply stores its input, so the contents can be followed by
    // number.
    for (int n = 1; n <= 6; ++n) tick(c, static_cast<float>(n), 0.0f, 0.0f);  // slots 0..5 = 1..6
    ASSERT_EQ(c.position, 6);

    c.setActiveLength(4);  // below the position: restart at slot 0
    EXPECT_EQ(c.activeLength, 4);
    EXPECT_EQ(c.position, 0);
    std::vector<float> out;
    // These zero inputs also overwrite slots 0 to 3 as they are read, so the fifth tick, back at
    // slot 0, finds 0.
    for (int n = 0; n < 5; ++n) out.push_back(tick(c, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4, 0}));  // wraps at 4
    EXPECT_EQ(c.position, 1);

    c.setActiveLength(8);  // position inside the new length: it stays
    EXPECT_EQ(c.position, 1);
    out.clear();
    for (int n = 0; n < 7; ++n) out.push_back(tick(c, 0.0f, 0.0f, 0.0f));
    // Reading resumes at slot 1: three slots cleared above, then the 5 and 6 that waited in slots
    // 4 and 5, then two never written.
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 5, 6, 0, 0}));
}

// Position 4 is one past the last slot of a length of 4, so an equal position has to restart just
// like a larger one, or the next tick would read outside the active part.
TEST(Comb, PositionAtTheNewLengthRestartsToo) {
    dsp::Comb c;
    c.prepare(8);
    for (int n = 1; n <= 4; ++n) tick(c, static_cast<float>(n), 0.0f, 0.0f);
    ASSERT_EQ(c.position, 4);
    c.setActiveLength(4);
    EXPECT_EQ(c.position, 0);
    EXPECT_EQ(tick(c, 0.0f, 0.0f, 0.0f), 1.0f);
}

TEST(Comb, ActiveLengthIsLimitedToOneAndTheCapacity) {
    struct Case {
        std::int32_t requested, active;
    };
    // The lower limit of 1 keeps at least one slot in the loop; the upper limit is the capacity
    // given to prepare.
    const Case cases[] = {{0, 1}, {-7, 1}, {1, 1}, {5, 5}, {9, 9}, {10, 9}, {1000000, 9}};
    for (const Case& k : cases) {
        dsp::Comb c;
        c.prepare(9);
        c.setActiveLength(k.requested);
        EXPECT_EQ(c.activeLength, k.active) << k.requested;
    }
}

TEST(Comb, ResetKeepsPositionAndActiveLength) {
    dsp::Comb c;
    c.prepare(9);
    c.setActiveLength(6);
    // Ten ticks round a length of 6 leave the position at 4, so a reset that returned it to 0
    // would be noticed. This differs from DelayLine, whose reset does restart at slot 0.
    for (int n = 0; n < 10; ++n) tick(c, 1.0f, 0.7f, 0.3f);
    const std::int32_t position = c.position;
    c.reset();
    EXPECT_EQ(c.position, position);
    EXPECT_EQ(c.activeLength, 6);
    EXPECT_EQ(c.dampingState, 0.0f);
    for (float v : c.storage) EXPECT_EQ(v, 0.0f);
}

// ---------------------------------------------------------------- Allpass

float tick(dsp::Allpass& a, float input) {
    // An allpass has no active length of its own; the loop is the whole storage.
    return dsp::allpassFrame(a.storage.data(), a.position,
                             static_cast<std::int32_t>(a.storage.size()), input);
}

TEST(Allpass, ImpulseResponseHalvesAtEachMultipleOfItsLength) {
    for (std::int32_t length : {1, 3, 7}) {
        dsp::Allpass a;
        a.prepare(length);
        for (int n = 0; n < 8 * length; ++n) {
            // The impulse passes straight through inverted as -1, comes back as 1 after one
            // length, and halves on each trip after that: 0.5 at two lengths, 0.25 at three.
            const float y = tick(a, n == 0 ? 1.0f : 0.0f);
            float expected = 0.0f;
            if (n == 0)
                expected = -1.0f;
            else if (n % length == 0)
                expected = std::ldexp(1.0f, -(n / length - 1));
            EXPECT_EQ(y, expected) << "length " << length << ", sample " << n;
        }
    }
}

TEST(Allpass, DecayFlushesToExactZeroAndResetKeepsThePosition) {
    dsp::Allpass a;
    a.prepare(5);
    tick(a, 1.0f);
    for (int n = 0; n < 5 * 60; ++n) tick(a, 0.0f);  // 0.5^60 is far below 1e-15
    for (float v : a.storage) EXPECT_EQ(v, 0.0f);

    // After 301 ticks the position is 1 of 5, and two more take it to 3, so keeping the position
    // can be told from restarting at 0.
    tick(a, 1.0f);
    tick(a, 1.0f);
    const std::int32_t position = a.position;
    a.reset();
    EXPECT_EQ(a.position, position);
    for (float v : a.storage) EXPECT_EQ(v, 0.0f);
}

// ---------------------------------------------------------------- vector decay guard

// The lanes' guard must flush exactly what the scalar |x| < 1e-15 flushes,
// around the threshold, across signs, and with a NaN or infinity kept.
TEST(FlushTiny, AgreesWithTheScalarGuardLaneByLane) {
    const float limit = 1e-15f;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The limit itself must be kept, since the guard is a strict less-than, while its neighbour
    // nearer 0 must be flushed. The list fills four whole vectors.
    const std::vector<float> values = {0.0f,
                                       -0.0f,
                                       limit,
                                       -limit,
                                       std::nextafter(limit, 0.0f),
                                       -std::nextafter(limit, 0.0f),
                                       std::nextafter(limit, 1.0f),
                                       1e-40f,
                                       -1e-30f,
                                       0.5f,
                                       -3.0e38f,
                                       inf,
                                       -inf,
                                       nan,
                                       -nan,
                                       std::numeric_limits<float>::denorm_min()};
    for (std::size_t i = 0; i < values.size(); i += 4) {
        float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (std::size_t k = 0; k < 4 && i + k < values.size(); ++k) lanes[k] = values[i + k];
        float out[4];
        dsp::simd::store(out, dsp::simd::flushTiny(dsp::simd::load(lanes)));
        for (std::size_t k = 0; k < 4; ++k) {
            // Flushing always gives +0, so an input of -0 loses its sign. A NaN fails the
            // comparison and is kept as it is.
            const float expected = std::fabs(lanes[k]) < 1e-15f ? 0.0f : lanes[k];
            std::uint32_t want, got;
            // Bits are compared because a float comparison would treat -0 as 0 and would never
            // find a NaN equal to itself.
            std::memcpy(&want, &expected, sizeof want);
            std::memcpy(&got, &out[k], sizeof got);
            EXPECT_EQ(got, want) << "input " << lanes[k];
        }
    }
}

// ---------------------------------------------------------------- vector compares

// Each lane's mask must be the scalar compare's answer, for every ordered pair
// of a table that holds signed zeros, neighbours, infinities and NaNs (a NaN
// compares false, != true). Subnormals are left out: NEON flushes them, which
// the effect's flush-to-zero makes the scalar compare do too.
TEST(LaneCompares, AgreeWithTheScalarComparesForEveryPair) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> values = {0.0f,
                                       -0.0f,
                                       1.0f,
                                       -1.0f,
                                       std::nextafter(1.0f, 2.0f),
                                       std::nextafter(-1.0f, 0.0f),
                                       4.97f,
                                       -4.97f,
                                       std::numeric_limits<float>::min(),
                                       3.0e38f,
                                       inf,
                                       -inf,
                                       nan,
                                       -nan};
    using dsp::simd::F4;
    using dsp::simd::I4;
    // Each row pairs a vector compare with its scalar twin. The lambdas capture nothing, so they
    // convert to plain function pointers.
    struct Case {
        const char* name;
        I4 (*lanes)(F4, F4);
        bool (*scalar)(float, float);
    };
    const Case cases[] = {
        {"<", [](F4 a, F4 b) { return a < b; }, [](float a, float b) { return a < b; }},
        {">", [](F4 a, F4 b) { return a > b; }, [](float a, float b) { return a > b; }},
        {"<=", [](F4 a, F4 b) { return a <= b; }, [](float a, float b) { return a <= b; }},
        {">=", [](F4 a, F4 b) { return a >= b; }, [](float a, float b) { return a >= b; }},
        {"==", [](F4 a, F4 b) { return a == b; }, [](float a, float b) { return a == b; }},
        {"!=", [](F4 a, F4 b) { return a != b; }, [](float a, float b) { return a != b; }},
    };
    for (const Case& c : cases) {
        for (float a : values) {
            // b runs over the table four lanes at a time, the last vector padded with a.
            for (std::size_t i = 0; i < values.size(); i += 4) {
                float bs[4] = {a, a, a, a};
                for (std::size_t k = 0; k < 4 && i + k < values.size(); ++k) bs[k] = values[i + k];
                const I4 m = c.lanes(dsp::simd::splat(a), dsp::simd::load(bs));
                // A true lane has all its bits set, which reads as -1 in a signed integer. Padded
                // lanes compare a with itself, so they are checked like the others.
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(m[k], c.scalar(a, bs[k]) ? -1 : 0)
                        << a << ' ' << c.name << ' ' << bs[k];
            }
        }
    }
}

// Each lane's quotient must be the scalar one bit for bit, lanes kept apart
// (a different divisor and dividend in every lane), zeros, infinities and NaNs
// included.
TEST(LaneDivision, EachLaneIsTheScalarQuotient) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> values = {1.0f,   -3.0f, 0.1f,   7.0e-3f, 135135.0f, -2.5e37f,
                                       1e-37f, 0.0f,  -0.0f,  inf,     -inf,      nan,
                                       3.0f,   0.7f,  -11.0f, 4.97f};
    for (std::size_t i = 0; i < values.size(); ++i) {
        float a[4], b[4], out[4];
        for (std::size_t k = 0; k < 4; ++k) {
            // Dividend and divisor come from table positions 4k + 3 apart, so each lane has its
            // own pair and a result placed in the wrong lane shows up. Stepping i through the
            // whole table puts every value in every lane.
            a[k] = values[(i + k) % values.size()];
            b[k] = values[(i + 5 * k + 3) % values.size()];
        }
        dsp::simd::store(out, dsp::simd::load(a) / dsp::simd::load(b));
        for (std::size_t k = 0; k < 4; ++k) {
            const float expected = a[k] / b[k];
            // Only a NaN differs from itself. For those quotients the lane just has to be a NaN
            // too, because its sign and payload bits are not compared.
            if (expected != expected) {
                EXPECT_NE(out[k], out[k]) << a[k] << " / " << b[k];
                continue;
            }
            std::uint32_t want, got;
            std::memcpy(&want, &expected, sizeof want);
            std::memcpy(&got, &out[k], sizeof got);
            EXPECT_EQ(got, want) << a[k] << " / " << b[k];
        }
    }
}

}  // namespace
