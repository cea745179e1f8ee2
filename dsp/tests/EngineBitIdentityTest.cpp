// The engine against its frozen per-sample form in dsp/tests/oracle, bit for
// bit: every program, rate, block pattern, signal and automation path must give
// the same output words and leave the same state behind. The block entry always
// runs the engine under flush-to-zero, so both run that way here too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/Engine.h"
#include "dsp/tests/oracle/Engine.h"
#include "hostlib/Random.h"
#include "plugin/FpControl.h"

namespace {

using vsthost::Random;

// vol, model, tone, verb, drive, size, mix, swirl, bits, rate
using Row = dsp::PlainParams;

// clang-format off
const Row kDefaults = {0.0f, 0.0f, -25.0f, 30.0f, 30.0f, 1.0f, 100.0f, 65.0f, 16.0f, 44.1f};
// Other tests pick rows by position: NullChannels takes index 4 and Automation starts from the
// seed modulo the table's size, so moving or inserting a row changes what they run.
const Row kPrograms[] = {
    {0.0f, 4.0f, -45.0f, 45.0f, 15.0f, 3.0f, 100.0f, 35.0f, 16.0f, 44.1f},
    {0.0f, 7.0f, -45.0f, 45.0f, 55.0f, 1.0f, 100.0f, 65.0f, 8.0f,  10.4f},
    {0.0f, 1.0f, -15.0f, 20.0f, 45.0f, 1.0f, 100.0f, 15.0f, 12.0f, 40.0f},
    {0.0f, 3.0f, -35.0f, 30.0f, 30.0f, 2.0f, 100.0f, 35.0f, 12.0f, 32.0f},
    {0.0f, 2.0f, -35.0f, 55.0f, 40.0f, 4.0f, 100.0f, 70.0f, 12.0f, 26.04f},
    {0.0f, 1.0f, -25.0f, 40.0f, 25.0f, 3.0f, 100.0f, 40.0f, 12.0f, 40.0f},
    {0.0f, 2.0f, -35.0f, 15.0f, 45.0f, 0.0f, 100.0f, 0.0f,  12.0f, 26.04f},
    {0.0f, 3.0f, -50.0f, 25.0f, 55.0f, 0.0f, 100.0f, 45.0f, 12.0f, 22.0f},
    {0.0f, 2.0f, -65.0f, 60.0f, 35.0f, 4.0f, 100.0f, 55.0f, 12.0f, 26.04f},
    {0.0f, 5.0f,  45.0f, 65.0f, 15.0f, 5.0f, 100.0f, 60.0f, 16.0f, 44.1f},
    {0.0f, 2.0f, -30.0f, 45.0f, 35.0f, 3.0f, 100.0f, 50.0f, 12.0f, 26.04f},
    {0.0f, 4.0f, -10.0f, 15.0f, 20.0f, 2.0f, 100.0f, 20.0f, 16.0f, 44.1f},
    {0.0f, 2.0f, -25.0f, 30.0f, 30.0f, 2.0f, 100.0f, 20.0f, 12.0f, 26.04f},
    {0.0f, 1.0f, -40.0f, 45.0f, 25.0f, 1.0f, 100.0f, 25.0f, 12.0f, 40.0f},
    {0.0f, 3.0f, -30.0f, 40.0f, 25.0f, 2.0f, 100.0f, 30.0f, 12.0f, 32.0f},
    {0.0f, 1.0f,  35.0f, 50.0f, 20.0f, 3.0f, 100.0f, 40.0f, 12.0f, 40.0f},
    {0.0f, 4.0f, -15.0f, 55.0f, 20.0f, 3.0f, 100.0f, 35.0f, 16.0f, 44.1f},
    {0.0f, 7.0f, -30.0f, 20.0f, 60.0f, 0.0f, 100.0f, 0.0f,  8.0f,  11.0f},
    {0.0f, 6.0f, -35.0f, 40.0f, 40.0f, 2.0f, 100.0f, 90.0f, 16.0f, 44.1f},
    {0.0f, 5.0f, -30.0f, 50.0f, 35.0f, 5.0f, 100.0f, 55.0f, 16.0f, 44.1f},
    {0.0f, 0.0f,   0.0f, 35.0f, 0.0f,  2.0f, 100.0f, 0.0f,  16.0f, 44.1f},
};
// Corners the programs do not reach: stages off, thresholds, range ends.
const Row kCorners[] = {
    {0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   1.0f, 100.0f, 0.0f,   16.0f, 44.1f},  // everything off
    {6.0f,   1.0f,   2.0f,   100.0f, 100.0f, 5.0f, 50.0f,  100.0f, 16.0f, 44.1f},  // mu-law at full bits
    {-24.0f, 0.0f,   100.0f, 0.01f,  0.0f,   0.0f, 0.0f,   0.1f,   4.0f,  4.0f},   // at the thresholds
    {0.0f,   7.4f,  -100.0f, 100.0f, 100.0f, 7.0f, 100.0f, 100.0f, 4.5f,  44.1f},  // beyond the tables
    {-3.0f,  0.0f,  -3.5f,   60.0f,  50.0f, -1.0f, 75.0f,  30.0f,  16.0f, 5.5f},
};
// clang-format on

const double kRates[] = {22050.0, 44100.0, 48000.0, 96000.0, 192000.0};

// Failure texts give the signal as a number, from Noise = 0 to NonFinite = 6.
enum class Signal { Noise, Sweep, Impulses, LoudThenSilence, OverRange, Tiny, NonFinite };
const Signal kSignals[] = {Signal::Noise,           Signal::Sweep,     Signal::Impulses,
                           Signal::LoudThenSilence, Signal::OverRange, Signal::Tiny,
                           Signal::NonFinite};

struct Stereo {
    std::vector<float> l, r;
};

// The seed fixes the random signals, so a failing case can be repeated. Each frame draws left
// before right; changing the number or order of draws changes the samples that follow.
Stereo makeSignal(Signal s, double fs, int frames, std::uint64_t seed) {
    Stereo x{std::vector<float>(static_cast<std::size_t>(frames)),
             std::vector<float>(static_cast<std::size_t>(frames))};
    Random rng(seed);
    double phase = 0.0;
    for (int i = 0; i < frames; ++i) {
        float l = 0.0f, r = 0.0f;
        switch (s) {
            case Signal::Noise:
                l = 0.5f * rng.bipolar();
                r = 0.5f * rng.bipolar();
                break;
            case Signal::Sweep: {
                // The frequency climbs from 20 Hz towards 18020 Hz, passing 9020 Hz halfway, and
                // the right channel runs at 1.5 times that. 18000.0 * i is already a double when
                // it is divided, so the fraction is not truncated. At 22050 Hz the upper part lies
                // past half the sample rate and folds back.
                phase += 6.283185307179586 * (20.0 + 18000.0 * i / frames) / fs;
                l = static_cast<float>(0.8 * std::sin(phase));
                r = static_cast<float>(0.8 * std::cos(1.5 * phase));
                break;
            }
            case Signal::Impulses:
                // Left fires at frames 0, 997, 1994 and so on, right at 5, 1306, 2607; at the
                // lengths used here the two never fall on the same frame.
                if (i % 997 == 0) l = 1.0f;
                if (i % 1301 == 5) r = -1.0f;
                break;
            case Signal::LoudThenSilence:
                // Past the first third the input is exact zeros, so what the engines put out then
                // comes from their own state, such as reverb and delay tails.
                if (i < frames / 3) {
                    l = rng.bipolar();
                    r = rng.bipolar();
                }
                break;
            case Signal::OverRange:
                l = 8.0f * rng.bipolar();
                r = 3.0f * rng.bipolar();
                break;
            case Signal::Tiny:
                l = 1e-17f * rng.bipolar();
                // 3e-38 is just above the smallest normal float, about 1.18e-38, and -1e-40 is
                // subnormal, so odd and even frames lie on either side of the flush-to-zero limit.
                r = (i & 1) ? 3e-38f : -1e-40f;
                break;
            case Signal::NonFinite:
                l = 0.5f * rng.bipolar();
                r = 0.5f * rng.bipolar();
                // The values are replaced after the draws, so the noise around them stays the
                // same. The infinity has half the run to spread through the state; the NaN arrives
                // with 40 frames left, so a shorter signal would not contain it.
                if (i == frames / 2) l = std::numeric_limits<float>::infinity();
                if (i == frames - 40) r = std::numeric_limits<float>::quiet_NaN();
                break;
        }
        x.l[static_cast<std::size_t>(i)] = l;
        x.r[static_cast<std::size_t>(i)] = r;
    }
    return x;
}

// Block sizes cycle through this pattern, from a given offset.
const int kBlockPattern[] = {1, 64, 3, 512, 17, 4096, 2, 255, 128, 5, 1000, 7, 31, 33};

// The two engines under comparison. prepare sets the rate and then resets, so one Pair can serve
// many cases at different rates.
struct Pair {
    std::unique_ptr<dsp::Engine> fast = std::make_unique<dsp::Engine>();
    std::unique_ptr<oracle::Engine> plain = std::make_unique<oracle::Engine>();

    void prepare(double fs, const Row& p) {
        fast->prepare(fs);
        plain->prepare(fs);
        reset(p);
    }
    void reset(const Row& p) {
        fast->reset(p);
        oracle::PlainParams q;
        std::memcpy(&q, &p, sizeof q);
        plain->reset(q);
    }
};

// The records are separate types, so the values cross as bytes. The assertion covers the size
// only: a field moved in one record must move in the other too, or the engines get different
// parameters.
oracle::PlainParams asOracle(const Row& p) {
    oracle::PlainParams q;
    static_assert(sizeof q == sizeof p, "same parameter record");
    std::memcpy(&q, &p, sizeof q);
    return q;
}

// Runs both engines over a signal block by block; reports the first differing
// frame. `automate` may change the parameters before each block.
template <typename Automate>
void runAndCompare(Pair& e, double fs, const Stereo& x, int patternOffset, Automate automate,
                   const char* what) {
    const int frames = static_cast<int>(x.l.size());
    std::vector<float> fl(x.l.size()), fr(x.l.size()), pl(x.l.size()), pr(x.l.size());
    int pos = 0;
    int b = patternOffset;
    Row p{};
    int blockIndex = 0;
    while (pos < frames) {
        // Offset 5 starts with 4096, 2, 255. A full cycle is 14 blocks and 6154 frames, and the
        // last block is cut to what remains.
        const int want = kBlockPattern[b++ % static_cast<int>(std::size(kBlockPattern))];
        const int n = std::min(want, frames - pos);
        // Runs once before either engine processes the block, so both get the same parameters and
        // any reset lands at the same frame. It sees the index before the increment: the in-place
        // blocks are its 3, 7, 11 and so on.
        automate(blockIndex++, p, e);
        const auto z = static_cast<std::size_t>(pos);
        // Every fourth block in place, as hosts may do.
        if (blockIndex % 4 == 0) {
            // Each engine needs its own copy of the input here, because it overwrites what it
            // reads; with a shared buffer the second engine would process the first one's output.
            std::memcpy(&fl[z], &x.l[z], sizeof(float) * static_cast<std::size_t>(n));
            std::memcpy(&fr[z], &x.r[z], sizeof(float) * static_cast<std::size_t>(n));
            std::memcpy(&pl[z], &x.l[z], sizeof(float) * static_cast<std::size_t>(n));
            std::memcpy(&pr[z], &x.r[z], sizeof(float) * static_cast<std::size_t>(n));
            e.fast->process(p, static_cast<float>(fs), &fl[z], &fr[z], &fl[z], &fr[z], n);
            e.plain->process(asOracle(p), static_cast<float>(fs), &pl[z], &pr[z], &pl[z], &pr[z],
                             n);
        } else {
            e.fast->process(p, static_cast<float>(fs), &x.l[z], &x.r[z], &fl[z], &fr[z], n);
            e.plain->process(asOracle(p), static_cast<float>(fs), &x.l[z], &x.r[z], &pl[z], &pr[z],
                             n);
        }
        pos += n;
    }
    for (std::size_t i = 0; i < x.l.size(); ++i) {
        // Bytes are compared, not values: == would accept +0 for -0 and would reject two identical
        // NaNs, which the NonFinite signal can produce.
        if (std::memcmp(&fl[i], &pl[i], sizeof(float)) != 0 ||
            std::memcmp(&fr[i], &pr[i], sizeof(float)) != 0) {
            // The stream prints six significant digits by default, so a difference in the last
            // bits can show as two equal numbers. The failure is not fatal: the caller goes on to
            // compareState and the next case.
            ADD_FAILURE() << what << " at " << fs << " Hz: first difference at frame " << i << ": ("
                          << fl[i] << ", " << fr[i] << ") instead of (" << pl[i] << ", " << pr[i]
                          << ")";
            return;
        }
    }
}

// The state the stages' own tests read must agree as well, so block and
// per-sample paths can be mixed freely.
void compareState(const Pair& e, const char* what) {
    // Positions and indices are compared as integers, floats by their four bytes. Outputs alone
    // could agree while a stored value that has not been read yet differs.
    const dsp::Reverb& a = e.fast->reverb;
    const oracle::Reverb& b = e.plain->reverb;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a.combsL[i].position, b.combsL[i].position) << what;
        EXPECT_EQ(a.combsR[i].position, b.combsR[i].position) << what;
        EXPECT_EQ(0, std::memcmp(&a.combsL[i].dampingState, &b.combsL[i].dampingState, 4)) << what;
        // The length comes from the oracle's storage, so the engine's must be at least as long.
        EXPECT_EQ(0, std::memcmp(a.combsL[i].storage.data(), b.combsL[i].storage.data(),
                                 4 * b.combsL[i].storage.size()))
            << what;
    }
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(a.allpassesL[j].position, b.allpassesL[j].position) << what;
        EXPECT_EQ(a.allpassesR[j].position, b.allpassesR[j].position) << what;
    }
    EXPECT_EQ(a.preDelay.writeIndex, b.preDelay.writeIndex) << what;
    EXPECT_EQ(e.fast->swirl.delayL.writeIndex, e.plain->swirl.delayL.writeIndex) << what;
    // Swirl may reach this phase through phaseRun, which jumps several steps at a time inside a
    // binade. Equal bits show that it ends where single steps would.
    EXPECT_EQ(0, std::memcmp(&e.fast->swirl.lfo1.phase, &e.plain->swirl.lfo1.phase, 4)) << what;
    EXPECT_EQ(0, std::memcmp(&e.fast->sampler.holdPhase, &e.plain->sampler.holdPhase, 4)) << what;
    EXPECT_EQ(0, std::memcmp(&e.fast->tone.filterL.s1, &e.plain->tone.filterL.s1, 4)) << what;
}

// There are 27 rows at 5 rates, so 135 cases, and the case index also picks the signal, the seed
// and the first block size. Case 12 is row 2 (the second program) at 48000 Hz with signal 12 % 7 =
// 5, Tiny, starting with a block of 31.
TEST(EngineBitIdentity, EveryProgramAndCornerAtEveryRate) {
    mpc::ScopedFlushToZero ftz;
    std::vector<Row> rows{kDefaults};
    rows.insert(rows.end(), std::begin(kPrograms), std::end(kPrograms));
    rows.insert(rows.end(), std::begin(kCorners), std::end(kCorners));
    // One pair serves every case, so prepare also has to clear what the last case left, including
    // infinities and NaNs.
    Pair e;
    int caseIndex = 0;
    for (const Row& row : rows) {
        for (double fs : kRates) {
            const Signal s = kSignals[static_cast<std::size_t>(caseIndex) % std::size(kSignals)];
            // Long enough for the largest block and for the combs to wrap a few times.
            const int frames = 6000 + static_cast<int>(fs / 20.0);
            // The lengths run from 7102 frames at 22050 Hz to 15600 at 192000 Hz, so even the
            // shortest covers a full cycle of the block pattern from any offset.
            const Stereo x = makeSignal(s, fs, frames, static_cast<std::uint64_t>(caseIndex));
            e.prepare(fs, row);
            char what[64];
            // The 5 is the number of entries in kRates and must follow it, or the row reported is
            // wrong. Row 0 is kDefaults, then come the programs and the corners.
            std::snprintf(what, sizeof what, "row %d signal %d", caseIndex / 5,
                          static_cast<int>(s));
            runAndCompare(
                e, fs, x, caseIndex, [&](int, Row& p, Pair&) { p = row; }, what);
            compareState(e, what);
            ++caseIndex;
        }
    }
}

// Parameters move between blocks, as host automation does: smoothers glide
// across the stage thresholds, rooms and models switch mid-tail, the tone
// crosses its dead zone, and now and then a reset lands mid-stream.
TEST(EngineBitIdentity, Automation) {
    mpc::ScopedFlushToZero ftz;
    Pair e;
    // The seed runs from 1 to 15 and sets the signal, the moves, the starting program and the
    // block offset, so the number in the failure text identifies the case.
    std::uint64_t seed = 1;
    for (double fs : kRates) {
        for (Signal s : {Signal::Noise, Signal::Sweep, Signal::LoudThenSilence}) {
            const int frames = 20000;
            const Stereo x = makeSignal(s, fs, frames, seed);
            // A seed of its own, 36 for the first case, keeps the moves apart from the draws that
            // made the noise.
            Random rng(seed * 31 + 5);
            Row start = kPrograms[seed % std::size(kPrograms)];
            e.prepare(fs, start);
            Row current = start;
            // current carries the moved parameters from block to block. Block 0 keeps the values
            // prepare was given, so the run starts settled.
            auto automate = [&](int block, Row& p, Pair& pair) {
                if (block > 0) {
                    const int moves = rng.below(3);
                    for (int m = 0; m < moves; ++m) {
                        // Treats the record as ten floats in a row starting at vol; the 10 must
                        // match the field count.
                        float* field = &current.vol + rng.below(10);
                        // Drawn for every field, used or not. For the tone, kind 0 gives 2, so t =
                        // 0.02, inside the 0.03 dead zone: the filter is bypassed.
                        const int kind = rng.below(5);
                        // One kind switches the stage off and another sets it barely on. A swirl
                        // of 0.005 is a depth of 0.00005, below kStill at 0.001, so once the
                        // smoother settles there Swirl only writes its delay lines.
                        if (field == &current.verb || field == &current.swirl)
                            *field = kind == 0 ? 0.0f : kind == 1 ? 0.005f : 100.0f * rng.unit();
                        else if (field == &current.model)
                            *field = static_cast<float>(rng.below(9)) - 0.4f + 0.2f * rng.unit();
                        else if (field == &current.size)
                            *field = static_cast<float>(rng.below(7));
                        else if (field == &current.tone)
                            *field = kind == 0 ? 2.0f : 200.0f * rng.unit() - 100.0f;
                        else if (field == &current.bits)
                            *field = 4.0f + 12.0f * rng.unit();
                        else if (field == &current.rate)
                            *field = kind == 0 ? 44.1f : 4.0f + 40.1f * rng.unit();
                        else if (field == &current.vol)
                            *field = -24.0f + 30.0f * rng.unit();
                        else
                            *field = 100.0f * rng.unit();
                    }
                    // Both engines reset to the parameters this block is about to use, including
                    // the moves just made.
                    if (rng.below(40) == 0) pair.reset(current);
                }
                p = current;
            };
            char what[64];
            std::snprintf(what, sizeof what, "automation seed %d", static_cast<int>(seed));
            runAndCompare(e, fs, x, static_cast<int>(seed), automate, what);
            compareState(e, what);
            ++seed;
        }
    }
}

// A null input is silence and a null output is skipped, on both paths alike.
TEST(EngineBitIdentity, NullChannels) {
    mpc::ScopedFlushToZero ftz;
    Pair e;
    const Stereo x = makeSignal(Signal::Noise, 48000.0, 3000, 9);
    e.prepare(48000.0, kPrograms[4]);
    std::vector<float> a(3000), b(3000);
    // Bit 0 of k drops the left input and bit 1 the right, so k = 3 is silence on both. The
    // lengths 700 to 703 leave 0 to 3 frames after groups of four. State carries over between
    // passes, since nothing resets it.
    for (int k = 0; k < 4; ++k) {
        const float* inL = k & 1 ? nullptr : x.l.data();
        const float* inR = k & 2 ? nullptr : x.r.data();
        // The left output is null in every pass, so only the right channel is written and
        // compared.
        e.fast->process(kPrograms[4], 48000.0f, inL, inR, nullptr, a.data(), 700 + k);
        e.plain->process(asOracle(kPrograms[4]), 48000.0f, inL, inR, nullptr, b.data(), 700 + k);
        EXPECT_EQ(
            0, std::memcmp(a.data(), b.data(), sizeof(float) * static_cast<std::size_t>(700 + k)))
            << "input pattern " << k;
    }
    compareState(e, "null channels");
}

}  // namespace
