// The engine's stages and the processing pass: sizes, room lengths, what each
// stage does to a signal, and the engine's handling of odd input and buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/Engine.h"
#include "dsp/FilterLanes.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The parameter defaults a freshly constructed effect starts with.
dsp::PlainParams defaults() {
    // reset() snaps the smoothed values to these settings, so the reverb amount starts at 0.3 for
    // verb 30 and the swirl depth at 0.65 for swirl 65.
    dsp::PlainParams p;
    p.vol = 0.0f;
    p.model = 0.0f;
    p.tone = -25.0f;
    p.verb = 30.0f;
    p.drive = 30.0f;
    p.size = 1.0f;
    p.mix = 100.0f;
    p.swirl = 65.0f;
    p.bits = 16.0f;
    p.rate = 44.1f;
    return p;
}

// Every stage at its neutral setting: what comes out is softClip of the input.
dsp::PlainParams neutral() {
    // Model 0, 16 bits and 44.1 kHz come from defaults() and keep the sampler off, while tone 0
    // lies in the tone filter's dead zone. Tests that compare against softClip(input) bit for bit
    // depend on this whole set.
    dsp::PlainParams p = defaults();
    p.tone = 0.0f;
    p.verb = 0.0f;
    p.drive = 0.0f;
    p.swirl = 0.0f;
    return p;
}

// Only the tone knob set (the tone stage reads nothing else).
dsp::PlainParams toneAt(float tone) {
    dsp::PlainParams p = neutral();
    p.tone = tone;
    return p;
}

// prepare() sizes the buffers for the rate and has to come before reset(). reset(p) then puts the
// smoothed values straight at p, so the first processed frame already has its final gains. A test
// that wants to see a glide changes p after this call.
std::unique_ptr<dsp::Engine> preparedEngine(const dsp::PlainParams& p, double fs = 44100.0) {
    auto e = std::make_unique<dsp::Engine>();
    e->prepare(fs);
    e->reset(p);
    return e;
}

// Deterministic noise in -0.5 .. 0.5.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Stages driven as the engine drives them, over a stretch or a single frame:
// their own block steps, and the filters in the lanes the engine runs them in.
template <bool HighPass>
void filterPair(dsp::Svf& l, dsp::Svf& r, float* vL, float* vR, int n) {
    // The two null slots leave half of the lanes without a filter, since one stereo pair is driven
    // at a time. The states in l and r are read by the tests once finish() has run.
    dsp::FilterLanes<false, HighPass> lanes(&l, &r, nullptr, nullptr, vL, vR, n);
    lanes.finish();
}

// The arrays hold whole vectors: n rounded up to a multiple of 4.
void samplerStretch(dsp::Sampler& s, float* vL, float* vR, int n) {
    // Capture, quantizing and hold come first, and the reconstruction filter then works in place
    // on the held signal. With model 0 filtering() is false, so the quantized values come out
    // unfiltered and the filter states stay as they were.
    s.process(vL, vR, n);
    if (s.filtering()) filterPair<false>(s.filterL, s.filterR, vL, vR, n);
}

void samplerFrame(dsp::Sampler& s, float& vL, float& vR) {
    // The block step works on whole aligned vectors of four floats, so a single frame sits in the
    // first slot with zeros behind it. Passing n = 1 still advances the hold phase by just one
    // frame.
    alignas(16) float l[4] = {vL, 0.0f, 0.0f, 0.0f}, r[4] = {vR, 0.0f, 0.0f, 0.0f};
    samplerStretch(s, l, r, 1);
    vL = l[0];
    vR = r[0];
}

void swirlFrame(dsp::Swirl& sw, float depth, float& vL, float& vR) {
    alignas(16) float l[4] = {vL, 0.0f, 0.0f, 0.0f}, r[4] = {vR, 0.0f, 0.0f, 0.0f};
    // Snapping puts the depth at its value without a glide, so the single frame runs at exactly
    // the depth the caller asked for.
    sw.depth.snap(depth);
    sw.process(l, r, 1);
    vL = l[0];
    vR = r[0];
}

void toneFrame(dsp::ToneFilter& t, float& vL, float& vR) {
    // In Bypass neither branch runs: the samples and both filter states stay untouched, which
    // DeadZonePassesTheSignalAndKeepsTheStates checks.
    if (t.mode == dsp::ToneFilter::Mode::LowPass)
        filterPair<false>(t.filterL, t.filterR, &vL, &vR, 1);
    else if (t.mode == dsp::ToneFilter::Mode::HighPass)
        filterPair<true>(t.filterL, t.filterR, &vL, &vR, 1);
}

// The unsigned state wraps modulo 2^32. Its upper 24 bits fit a float exactly, so dividing by 2^24
// gives 0 up to just under 1, and the result lies in -0.5 up to just under 0.5. The same seed
// repeats the same sequence, which lets two engines get identical input; different seeds give the
// two channels different signals.
std::vector<float> noise(std::size_t n, std::uint32_t seed = 1) {
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(std::size_t n) : left(n), right(n) {}
};

// The frame count is taken from inL, so inR must be at least as long. State carries over in e, so
// successive calls continue one signal, and fs must match the rate the engine was prepared for.
Stereo run(dsp::Engine& e, const dsp::PlainParams& p, const std::vector<float>& inL,
           const std::vector<float>& inR, float fs = 44100.0f) {
    Stereo out(inL.size());
    e.process(p, fs, inL.data(), inR.data(), out.left.data(), out.right.data(),
              static_cast<std::int32_t>(inL.size()));
    return out;
}

// Feeding zeros advances the engine without adding signal: it lets a glide settle, or shows what
// tail is left in the buffers.
Stereo runSilence(dsp::Engine& e, const dsp::PlainParams& p, std::size_t n) {
    const std::vector<float> zeros(n, 0.0f);
    return run(e, p, zeros, zeros);
}

std::vector<float> impulse(std::size_t n, float value = 0.5f) {
    std::vector<float> v(n, 0.0f);
    // n must be at least 1, since the first slot is written without a check.
    v[0] = value;
    return v;
}

// The copy is a snapshot that stays unchanged while the engine goes on writing to its buffer, so
// before and after can be compared element by element.
std::vector<float> contents(const dsp::Buffer& b) { return {b.begin(), b.end()}; }

// An empty vector gives 0. std::fmax returns its other argument when one is NaN, so the result
// reflects the numeric samples.
float peak(const std::vector<float>& v) {
    float m = 0.0f;
    for (float x : v) m = std::fmax(m, std::fabs(x));
    return m;
}

// Cutoff in Hz that an Svf's integrator gain stands for.
double cutoffOf(const dsp::Svf& f) {
    // Inverts g = tan(pi * cutoff / sampleRate). For example g = 1 at 44100 Hz gives atan(1) / pi
    // = 1/4 of the rate, 11025 Hz.
    return std::atan(static_cast<double>(f.g)) * static_cast<double>(f.sampleRate) / kPi;
}

// The active length is the part of a comb the current room uses; the capacity is what prepare()
// allocated. At 44100 Hz the first left comb uses 1785 slots in the largest room and has 1787.
std::vector<std::int32_t> activeLengths(const dsp::Comb (&combs)[dsp::kCombs]) {
    std::vector<std::int32_t> v;
    for (const auto& c : combs) v.push_back(c.activeLength);
    return v;
}

std::vector<std::int32_t> capacities(const dsp::Comb (&combs)[dsp::kCombs]) {
    std::vector<std::int32_t> v;
    for (const auto& c : combs) v.push_back(c.capacity());
    return v;
}

std::vector<std::int32_t> sizes(const dsp::Allpass (&allpasses)[dsp::kAllpasses]) {
    std::vector<std::int32_t> v;
    for (const auto& a : allpasses) v.push_back(static_cast<std::int32_t>(a.storage.size()));
    return v;
}

// ---------------------------------------------------------------- preparation

TEST(EnginePrepare, SizesAt44100) {
    auto e = preparedEngine(defaults());
    const dsp::Reverb& r = e->reverb;
    // Each left capacity is the longest room's length plus 2, for example 1785 + 2 = 1787. The
    // right channel's combs and allpasses are 23 slots longer than the left ones at this rate.
    EXPECT_EQ(capacities(r.combsL),
              (std::vector<std::int32_t>{1787, 1902, 2045, 2171, 2277, 2387, 2493, 2589}));
    EXPECT_EQ(capacities(r.combsR),
              (std::vector<std::int32_t>{1810, 1925, 2068, 2194, 2300, 2410, 2516, 2612}));
    EXPECT_EQ(sizes(r.allpassesL), (std::vector<std::int32_t>{556, 441, 341, 225}));
    EXPECT_EQ(sizes(r.allpassesR), (std::vector<std::int32_t>{579, 464, 364, 248}));

    // 0.0011331 is 1 - exp(-1 / 882), and 882 samples are 20 ms at 44100 Hz. The mix, drive and
    // volume must have the identical float. The swirl depth moves more slowly: 1 - exp(-1 / 1323)
    // = 0.00075557, or 30 ms.
    EXPECT_NEAR(e->reverb.amount.coefficient, 0.0011331f, 2e-7f);
    EXPECT_EQ(e->output.mix.coefficient, e->reverb.amount.coefficient);
    EXPECT_EQ(e->drive.gain.coefficient, e->reverb.amount.coefficient);
    EXPECT_EQ(e->output.volume.coefficient, e->reverb.amount.coefficient);
    EXPECT_NEAR(e->swirl.depth.coefficient, 0.00075557f, 2e-7f);

    // A phase counts cycles from 0 to 1, so the increment is the frequency over the rate: 0.45 Hz
    // and 0.13 Hz. The comparison is exact, so the division has to be done in float.
    EXPECT_EQ(e->swirl.lfo1.increment, 0.45f / 44100.0f);
    EXPECT_EQ(e->swirl.lfo2.increment, 0.13f / 44100.0f);
    for (const dsp::Svf* f :
         {&e->sampler.filterL, &e->sampler.filterR, &e->tone.filterL, &e->tone.filterR}) {
        EXPECT_EQ(f->sampleRate, 44100.0f);
        // The ceiling is 0.49 times the rate: 0.49 * 44100 = 21609 Hz, just below Nyquist. At
        // 22050 Hz the same rule gives the 10804.5 Hz that the cutoff tests expect.
        EXPECT_EQ(f->maxCutoff, 21609.0f);
    }
}

TEST(EnginePrepare, SizesFollowTheRate) {
    struct Case {
        double fs;
        // A firstCombL of 0 means that none of the four comb capacities is checked for that rate.
        std::int32_t firstCombL, lastCombL, firstCombR, lastCombR;
        std::vector<std::int32_t> allpassL, allpassR;  // empty: not checked
        // The slot counts are powers of two, which lets an index wrap with a mask. The largest
        // pre-delay is 50 ms plus 2 samples, 2205 + 2 = 2207 at 44100 Hz, and the next power of
        // two above it is 4096. The swirl's limit is 30 ms, 1323 samples, held in 2048 slots.
        std::size_t preDelaySlots;
        std::int32_t preDelayMax;
        std::size_t swirlSlots;
        std::int32_t swirlMax;
    };
    // clang-format off
    const Case cases[] = {
        {44100.0, 1787, 2589, 1810, 2612, {556, 441, 341, 225}, {579, 464, 364, 248}, 4096, 2207, 2048, 1323},
        {48000.0, 1945, 2818, 1970, 2843, {605, 480, 371, 244}, {630, 505, 396, 269}, 4096, 2402, 2048, 1440},
        {96000.0, 0, 0, 0, 0, {}, {}, 8192, 4802, 4096, 2880},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        auto e = preparedEngine(defaults(), c.fs);
        const dsp::Reverb& r = e->reverb;
        if (c.firstCombL) {
            // Lengths scale with the rate and are truncated. For the first left comb at 48000 Hz,
            // 1116 * 1.6 * 48000 / 44100 = 1943.5 becomes 1943, plus 2 is 1945. The right
            // channel's offset scales as well: 23 * 48000 / 44100 = 25.03 becomes 25, giving 1970.
            EXPECT_EQ(r.combsL[0].capacity(), c.firstCombL);
            EXPECT_EQ(r.combsL[7].capacity(), c.lastCombL);
            EXPECT_EQ(r.combsR[0].capacity(), c.firstCombR);
            EXPECT_EQ(r.combsR[7].capacity(), c.lastCombR);
        }
        if (!c.allpassL.empty()) {
            EXPECT_EQ(sizes(r.allpassesL), c.allpassL);
            EXPECT_EQ(sizes(r.allpassesR), c.allpassR);
        }
        EXPECT_EQ(r.preDelay.storage.size(), c.preDelaySlots);
        EXPECT_EQ(r.preDelay.maxDelay, c.preDelayMax);
        for (const dsp::DelayLine* d : {&e->swirl.delayL, &e->swirl.delayR}) {
            EXPECT_EQ(d->storage.size(), c.swirlSlots);
            EXPECT_EQ(d->maxDelay, c.swirlMax);
        }
    }
}

// ---------------------------------------------------------------- reverb

TEST(Reverb, RoomSetsCombLengthsAt44100) {
    struct Case {
        float room;
        std::vector<std::int32_t> left;
    };
    // The rows are the Hall lengths times a room factor, truncated: 0.4 for Closet gives 1116 *
    // 0.4 = 446.4, so 446, and 1.6 for Cathedral gives 1785.6, so 1785. A size past the last row
    // must not index beyond the table.
    const Case cases[] = {
        {0.0f, {446, 475, 510, 542, 568, 596, 622, 646}},          // Closet
        {3.0f, {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617}},  // Hall
        {5.0f, {1785, 1900, 2043, 2169, 2275, 2385, 2491, 2587}},  // Cathedral
        {9.0f, {1785, 1900, 2043, 2169, 2275, 2385, 2491, 2587}},  // beyond the table: last row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        dsp::PlainParams p = defaults();
        p.size = c.room;
        auto e = preparedEngine(p);
        // With no frames the null buffers are not touched, but the room is still applied, and that
        // is all this test needs.
        e->process(p, 44100.0f, nullptr, nullptr, nullptr, nullptr, 0);
        std::vector<std::int32_t> right = c.left;
        // The right offset is added after the room factor and is not shrunk with it: the first
        // right comb in Closet has 446 + 23 = 469 slots.
        for (auto& n : right) n += 23;
        EXPECT_EQ(activeLengths(e->reverb.combsL), c.left);
        EXPECT_EQ(activeLengths(e->reverb.combsR), right);
    }
}

// The first comb receives the pre-delayed mono sum directly, so the slots it
// writes during its first pass show where the impulse arrives.
TEST(Reverb, PreDelayDistance) {
    dsp::PlainParams p = neutral();
    // Set before preparedEngine(), so the reverb amount is at 1 from the first frame and the combs
    // run from the start.
    p.verb = 100.0f;

    p.size = 0.0f;  // Closet: no pre-delay, the current frame reaches the combs
    {
        auto e = preparedEngine(p);
        run(*e, p, impulse(200), std::vector<float>(200, 0.0f));
        const auto& s = e->reverb.combsL[0].storage;
        EXPECT_NE(s[0], 0.0f);
        // 200 frames are fewer than the first comb's 446 slots in Closet, so no slot is written
        // twice and no feedback returns. Slot k therefore shows the input of frame k.
        for (std::size_t k = 1; k < 200; ++k) EXPECT_EQ(s[k], 0.0f) << k;
    }

    p.size = 1.0f;  // Basement: 3 ms is a distance of 132.3, a delay of 131.3 samples
    {
        auto e = preparedEngine(p);
        run(*e, p, impulse(300), impulse(300));
        const auto& s = e->reverb.combsL[0].storage;
        // A delay of 131.3 samples falls between two frames, so linear interpolation splits the
        // impulse: 0.7 of it lands in slot 131 and 0.3 in slot 132.
        for (std::size_t k = 0; k < 300; ++k)
            if (k != 131 && k != 132) {
                EXPECT_EQ(s[k], 0.0f) << k;
            }
        // The ratio cancels whatever gain the impulse picked up on its way to the comb and leaves
        // the interpolation weights. The assertion keeps the division away from zero.
        ASSERT_NE(s[132], 0.0f);
        EXPECT_NEAR(s[131] / s[132], 0.7f / 0.3f, 1e-4f);
    }
}

TEST(Reverb, RoomChangeKeepsTheTail) {
    dsp::PlainParams p = neutral();
    p.verb = 100.0f;
    p.size = 5.0f;
    auto e = preparedEngine(p);
    run(*e, p, impulse(12000), impulse(12000));  // long enough to spread the tail over every slot

    // Both the contents and the positions are copied before the room changes, because the next
    // process() call updates the combs themselves.
    std::vector<std::vector<float>> storageBefore;
    std::vector<std::int32_t> positionsBefore;
    for (const auto& c : e->reverb.combsL) {
        storageBefore.push_back(contents(c.storage));
        positionsBefore.push_back(c.position);
    }

    p.size = 0.0f;  // Closet, in the middle of the tail
    // No frames are processed, so any difference found below could come from the room change alone
    // and not from new audio being written.
    e->process(p, 44100.0f, nullptr, nullptr, nullptr, nullptr, 0);
    const std::vector<std::int32_t> closet{446, 475, 510, 542, 568, 596, 622, 646};
    for (std::size_t i = 0; i < 8; ++i) {
        const auto& c = e->reverb.combsL[i];
        EXPECT_EQ(c.activeLength, closet[i]);
        // Shortening a comb changes its active length and leaves all its slots alone, including
        // those beyond the new end.
        EXPECT_EQ(contents(c.storage), storageBefore[i]) << i;
        // A position past the new end would index outside the active part, so it restarts at 0;
        // any other is kept. After 12000 frames both cases occur: the first comb stands at 12000
        // mod 1785 = 1290, beyond 446, while the sixth stands at 12000 mod 2385 = 75, within 596.
        EXPECT_EQ(c.position, positionsBefore[i] < closet[i] ? positionsBefore[i] : 0) << i;
    }
    const Stereo tail = runSilence(*e, p, 2000);
    EXPECT_GT(peak(tail.left), 1e-4f);
    EXPECT_GT(peak(tail.right), 1e-4f);
}

TEST(Reverb, FrozenAtVerbZeroAndResumedWhenItRises) {
    dsp::PlainParams p = neutral();
    p.verb = 100.0f;
    p.size = 3.0f;
    // Both engines go through the same history and differ later by a single reset(), so the second
    // one shows what the output is when the tail has been cleared.
    auto frozen = preparedEngine(p);
    auto wasReset = preparedEngine(p);
    for (auto* e : {frozen.get(), wasReset.get()}) {
        run(*e, p, impulse(2000), impulse(2000));
        p.verb = 0.0f;
        runSilence(*e, p, 20000);  // the amount glides down and settles at 0
        // p is shared by both passes of the loop, so verb goes back to 100 here; otherwise the
        // second engine would get its impulse with the reverb turned down.
        p.verb = 100.0f;
    }
    // The freeze depends on the amount being exactly 0 and not just small, so the snapshots below
    // are taken after this has been confirmed.
    ASSERT_EQ(frozen->reverb.amount.current, 0.0f);

    p.verb = 0.0f;
    const std::vector<float> storage = contents(frozen->reverb.combsL[3].storage);
    const std::int32_t position = frozen->reverb.combsL[3].position;
    const std::int32_t allpassPosition = frozen->reverb.allpassesR[2].position;
    const std::int32_t preDelayIndex = frozen->reverb.preDelay.writeIndex;
    // A running reverb would advance its positions and rewrite its slots even on silent input.
    // Unchanged contents, positions and write index show that the whole stage, pre-delay included,
    // stood still.
    const Stereo still = runSilence(*frozen, p, 5000);
    EXPECT_EQ(peak(still.left), 0.0f);
    EXPECT_EQ(contents(frozen->reverb.combsL[3].storage), storage);
    EXPECT_EQ(frozen->reverb.combsL[3].position, position);
    EXPECT_EQ(frozen->reverb.allpassesR[2].position, allpassPosition);
    EXPECT_EQ(frozen->reverb.preDelay.writeIndex, preDelayIndex);

    p.verb = 100.0f;
    // Resetting with verb at 100 puts the amount at 1 at once, so the silence of this engine below
    // comes from cleared buffers and not from a closed reverb.
    wasReset->reset(p);
    EXPECT_GT(peak(runSilence(*frozen, p, 3000).left), 1e-4f);
    EXPECT_EQ(peak(runSilence(*wasReset, p, 3000).left), 0.0f);
}

TEST(Reverb, ChannelsAreIndependentAfterTheSharedInput) {
    dsp::PlainParams p = neutral();
    p.verb = 100.0f;
    p.size = 2.0f;
    auto untouched = preparedEngine(p);
    auto rightCleared = preparedEngine(p);
    for (auto* e : {untouched.get(), rightCleared.get()})
        run(*e, p, impulse(6000), impulse(6000, 0.25f));
    // Clearing the right side by hand leaves the left buffers and the shared pre-delay identical
    // in both engines. The left outputs must then match exactly; any feed from right to left would
    // make them differ.
    for (auto& c : rightCleared->reverb.combsR) c.reset();
    for (auto& a : rightCleared->reverb.allpassesR) a.reset();

    const Stereo a = runSilence(*untouched, p, 4000);
    const Stereo b = runSilence(*rightCleared, p, 4000);
    EXPECT_EQ(a.left, b.left);
    EXPECT_GT(peak(a.left), 1e-4f);
    EXPECT_NE(a.right, b.right);
}

// ---------------------------------------------------------------- swirl

// Fills a swirl line so that a read at distance d returns d - 1: the slot
// n samples behind the next write holds n.
void encodeDistances(dsp::DelayLine& d) {
    // The swirl writes its frame before reading, which moves the write index on by one; that is
    // where d - 1 comes from. The mask also wraps negative differences: with the write index at 5,
    // slot 7 and mask 2047, -2 becomes 2046.
    for (std::int32_t s = 0; s <= d.mask; ++s)
        d.storage[static_cast<std::size_t>(s)] = static_cast<float>((d.writeIndex - s) & d.mask);
}

struct SwirlReads {
    float left, right;
};

// Distances read by one swirl tick at full depth; the direct signal is 0, so
// the output is half the delayed copy.
SwirlReads swirlDistances(dsp::Swirl& sw, float depth) {
    // Both lines are encoded again for each measurement, because a tick overwrites one slot and
    // moves the write index.
    encodeDistances(sw.delayL);
    encodeDistances(sw.delayR);
    float vL = 0.0f, vR = 0.0f;
    swirlFrame(sw, depth, vL, vR);
    // Undoes the mix gain and the offset of one. At depth 1 and distance 308.7 the output is 0.5 *
    // 307.7 = 153.85, and 153.85 / 0.5 + 1 gives 308.7 back. The depth must be above the swirl's
    // threshold of 0.001, or the delayed copy is not mixed in.
    return {vL / (depth * 0.5f) + 1.0f, vR / (depth * 0.5f) + 1.0f};
}

TEST(Swirl, FirstSampleAfterResetReadsAtHalfTheModulation) {
    dsp::PlainParams p = neutral();
    p.swirl = 100.0f;
    auto e = preparedEngine(p);
    EXPECT_EQ(e->swirl.lfo1.phase, 0.0f);
    EXPECT_EQ(e->swirl.lfo2.phase, 0.25f);
    // setup() has to run before the tick, since it works out the centre and modulation depth in
    // samples for this rate: 7 ms is 308.7 and 4 ms is 176.4.
    e->swirl.setup(p, 44100.0f);
    const float s = e->swirl.depth.tick();
    ASSERT_EQ(s, 1.0f);
    // Centre 308.7 and depth 176.4 samples; the oscillators give 0 and 1, so mod = 0.5.
    const SwirlReads d = swirlDistances(e->swirl, s);
    // The modulation is the first oscillator plus half the second, here 0 + 0.5 * 1. Left adds it
    // and right subtracts it, so the reads are at 396.9 and 220.5.
    EXPECT_NEAR(d.left, 308.7f + 0.5f * 176.4f, 1e-3f);
    EXPECT_NEAR(d.right, 308.7f - 0.5f * 176.4f, 1e-3f);
}

TEST(Swirl, FullDepthSwingsBetweenItsExtremes) {
    struct Case {
        float phase1, phase2, left, right;
    };
    // With both oscillators at a peak the modulation is 1 + 0.5 = 1.5, so the reads lie 1.5 *
    // 176.4 = 264.6 samples either side of the centre: 573.3 and 44.1. The farthest read is well
    // within the line's limit of 1323.
    const Case cases[] = {
        {0.25f, 0.25f, 573.3f, 44.1f},  // mod = +1.5
        {0.75f, 0.75f, 44.1f, 573.3f},  // mod = -1.5
        {0.0f, 0.0f, 308.7f, 308.7f},   // mod = 0: the centre, 7 ms
    };
    auto e = preparedEngine(neutral());
    dsp::Swirl& sw = e->swirl;
    sw.setup(neutral(), 44100.0f);
    for (const Case& c : cases) {
        sw.lfo1.reset(c.phase1);
        sw.lfo2.reset(c.phase2);
        const SwirlReads d = swirlDistances(sw, 1.0f);
        EXPECT_NEAR(d.left, c.left, 1e-3f) << c.phase1;
        EXPECT_NEAR(d.right, c.right, 1e-3f) << c.phase1;
    }
}

TEST(Swirl, MixesHalfDirectHalfDelayedAtFullDepth) {
    auto e = preparedEngine(neutral());
    dsp::Swirl& sw = e->swirl;
    sw.setup(neutral(), 44100.0f);
    sw.lfo1.reset(0.0f);
    sw.lfo2.reset(0.0f);  // distance 308.7 on both sides
    encodeDistances(sw.delayL);
    encodeDistances(sw.delayR);
    // Opposite direct signals tell the two halves apart: the direct half changes sign between the
    // channels and the delayed half does not. The results are 203.85 on the left and 103.85 on the
    // right. The frame just written lies far from the slots being read, so it does not disturb the
    // delayed value.
    float vL = 100.0f, vR = -100.0f;
    swirlFrame(sw, 1.0f, vL, vR);
    EXPECT_NEAR(vL, 0.5f * 100.0f + 0.5f * 307.7f, 1e-3f);
    EXPECT_NEAR(vR, 0.5f * -100.0f + 0.5f * 307.7f, 1e-3f);
}

TEST(Swirl, DepthThreshold) {
    auto e = preparedEngine(neutral());
    dsp::Swirl& sw = e->swirl;
    sw.setup(neutral(), 44100.0f);
    // Fills both lines with 1 while the oscillators stay at their reset phases. The left read is
    // then at 396.9 samples, which 400 frames cover, so the delayed value of 1 differs clearly
    // from the direct -1 used below.
    for (int i = 0; i < 400; ++i) {
        float vL = 1.0f, vR = 1.0f;
        swirlFrame(sw, 0.0f, vL, vR);
    }
    const float phase1 = sw.lfo1.phase, phase2 = sw.lfo2.phase;
    float vL = -1.0f, vR = 0.5f;
    // The threshold itself still counts as off: at 0.001 the frame passes bit for bit and the
    // oscillators hold, while at 0.0011 the copy is mixed in and they step.
    swirlFrame(sw, 0.001f, vL, vR);
    EXPECT_EQ(vL, -1.0f);
    EXPECT_EQ(vR, 0.5f);
    EXPECT_EQ(sw.lfo1.phase, phase1);
    EXPECT_EQ(sw.lfo2.phase, phase2);

    swirlFrame(sw, 0.0011f, vL, vR);
    EXPECT_NE(vL, -1.0f);
    EXPECT_NE(sw.lfo1.phase, phase1);
}

TEST(Swirl, NegligibleDepthPassesTheSignalAndHoldsTheOscillators) {
    dsp::PlainParams p = neutral();
    p.swirl = 65.0f;
    auto e = preparedEngine(p);
    const std::vector<float> in = noise(512);
    run(*e, p, in, in);
    p.swirl = 0.0f;
    // reset() would have cleared the lines and the phases, so the depth is brought down by a
    // glide, as when the knob is turned during playback.
    runSilence(*e, p, 30000);  // glides from 0.65 down to 0
    ASSERT_LE(e->swirl.depth.current, 0.001f);

    const float phase1 = e->swirl.lfo1.phase, phase2 = e->swirl.lfo2.phase;
    const std::int32_t writeIndex = e->swirl.delayL.writeIndex;
    const std::vector<float> inL = noise(1000, 7), inR = noise(1000, 8);
    const Stereo out = run(*e, p, inL, inR);
    for (std::size_t i = 0; i < inL.size(); ++i) {
        // The comparison can be exact because a depth at or below the threshold skips the mix
        // altogether, and the other stages are neutral.
        ASSERT_EQ(out.left[i], dsp::softClip(inL[i])) << i;
        ASSERT_EQ(out.right[i], dsp::softClip(inR[i])) << i;
    }
    EXPECT_EQ(e->swirl.lfo1.phase, phase1);
    EXPECT_EQ(e->swirl.lfo2.phase, phase2);
    // The lines keep filling, so the delayed copy is valid when the depth returns.
    EXPECT_EQ(e->swirl.delayL.writeIndex, (writeIndex + 1000) & e->swirl.delayL.mask);
    // Distance 1 is the most recently written frame. The line holds the saturated signal because
    // softClip comes before the swirl.
    EXPECT_EQ(e->swirl.delayL.read(1.0f), dsp::softClip(inL.back()));
}

// A stretch at a time must step the oscillators and read the lines exactly as
// frame by frame does: through wraps, across every binade the phase passes on
// its way up from zero, and with increments that fall exactly halfway between
// the phase's float neighbours (where rounding to even alternates).
TEST(Swirl, StretchesMatchFrameByFrameBitForBit) {
    struct Case {
        double rate;
        float increment1, increment2;  // 0: the oscillators' own
        float phase1, phase2;
        int frames;
    };
    // Floats in [0.5, 1) are 2^-24 apart and those in [1/16, 1/8) are 2^-27 apart, so each of
    // these increments is one and a half steps there. Rounding to even then moves the phase two
    // steps from an even significand and one from an odd one, which a product of frame count and
    // increment would not reproduce.
    const float tieHigh = 1.5f * std::ldexp(1.0f, -24);  // halfway in [0.5, 1)
    const float tieLow = 3.0f * std::ldexp(1.0f, -28);   // halfway in [1/16, 1/8)
    const float belowOne = std::nextafter(1.0f, 0.0f);
    // The runs at the oscillators' own speeds are longer than one cycle of the 0.45 Hz one, so its
    // phase wraps: 44100 / 0.45 is 98000 frames, and that case runs 110000. The case starting just
    // below 1 wraps on its first steps.
    const Case cases[] = {
        {8000.0, 0.0f, 0.0f, 0.0f, 0.25f, 20000},
        {44100.0, 0.0f, 0.0f, 0.0f, 0.25f, 110000},
        {48000.0, 0.0f, 0.0f, belowOne, 0.5f, 120000},
        {192000.0, 0.0f, 0.0f, 0.0f, 0.25f, 460000},
        {48000.0, tieHigh, tieLow, 0.5f, 0.0625f, 20000},
        {48000.0, tieHigh, tieLow, belowOne, 0.12f, 20000},
        {48000.0, 0.5f, 0.0f, 0.5f, 0.3f, 5000},
        {48000.0, 1.0f / 1024.0f, 1.0f / 64.0f, 0.5f, 0.0f, 5000},  // lands on 1 exactly
        {48000.0, 0.3333f, 1e-30f, 0.0f, 1e-38f, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz, phases " << c.phase1 << ", " << c.phase2);
        dsp::Swirl block, frame;
        for (dsp::Swirl* sw : {&block, &frame}) {
            sw->prepare(c.rate);
            sw->reset(neutral());
            sw->setup(neutral(), static_cast<float>(c.rate));
            // The overrides follow prepare(), reset() and setup(): the increments belong to the
            // prepared rate, and reset() would put the phases back to 0 and 0.25.
            if (c.increment1 != 0.0f) sw->lfo1.increment = c.increment1;
            if (c.increment2 != 0.0f) sw->lfo2.increment = c.increment2;
            sw->lfo1.reset(c.phase1);
            sw->lfo2.reset(c.phase2);
        }
        const std::vector<float> inL = noise(static_cast<std::size_t>(c.frames), 3);
        const std::vector<float> inR = noise(static_cast<std::size_t>(c.frames), 4);
        block.depth.snap(0.8f);
        float bL[dsp::Swirl::kMaxBlock], bR[dsp::Swirl::kMaxBlock];
        for (int at = 0, stretch = 0; at < c.frames; at += stretch) {
            // The lengths cycle through 61, 62, 63 and 64, so each possible remainder after whole
            // vectors of four occurs, and the last stretch takes what is left. kMaxBlock has to be
            // at least 64 for this.
            stretch = std::min(c.frames - at, 61 + (at / 61) % 4);  // whole vectors and not
            for (int i = 0; i < stretch; ++i) {
                bL[i] = inL[static_cast<std::size_t>(at + i)];
                bR[i] = inR[static_cast<std::size_t>(at + i)];
            }
            block.process(bL, bR, stretch);
            for (int i = 0; i < stretch; ++i) {
                float fL = inL[static_cast<std::size_t>(at + i)];
                float fR = inR[static_cast<std::size_t>(at + i)];
                swirlFrame(frame, 0.8f, fL, fR);
                ASSERT_TRUE(sameBits(bL[i], fL) && sameBits(bR[i], fR)) << "frame " << at + i;
            }
            // Comparing the phases after each stretch catches a state that has drifted even where
            // the audio still agrees.
            ASSERT_TRUE(sameBits(block.lfo1.phase, frame.lfo1.phase)) << "after frame " << at;
            ASSERT_TRUE(sameBits(block.lfo2.phase, frame.lfo2.phase)) << "after frame " << at;
        }
    }
}

// ---------------------------------------------------------------- sampler

dsp::PlainParams samplerAt(float model, float bits, float rate) {
    dsp::PlainParams p = neutral();
    p.model = model;
    p.bits = bits;
    p.rate = rate;
    return p;
}

// Builds the stage on its own, without an engine. fs goes to both prepare() and setup(), because
// the capture step and the filter cutoff depend on it.
dsp::Sampler sampler(float model, float bits, float rate, float fs = 44100.0f) {
    dsp::Sampler s;
    s.prepare(fs);
    s.reset();
    s.setup(samplerAt(model, bits, rate), fs);
    return s;
}

TEST(Sampler, CleanAtFullResolutionPassesUnchanged) {
    dsp::Sampler s = sampler(0.0f, 16.0f, 44.1f);
    for (float x : {0.123456f, -0.7f, 1.7f, -3.0f, 1e-9f}) {
        float vL = x, vR = -x;
        samplerFrame(s, vL, vR);
        EXPECT_EQ(vL, x);
        EXPECT_EQ(vR, -x);
    }
    // A held value still at 0 shows that the stage was skipped and not merely transparent. That is
    // also why 1.7 and -3 come through without being limited.
    EXPECT_EQ(s.heldL, 0.0f);
    EXPECT_EQ(s.filterL.s2, 0.0f);
}

TEST(Sampler, CleanWithFewerBitsOnlyQuantizes) {
    dsp::Sampler s = sampler(0.0f, 12.0f, 44.1f);
    // The range -1 to 1 is split into 2^12 steps. The step is a power of two, so dividing by it is
    // exact and the grid check below needs no tolerance. Rounding to the nearest level limits the
    // error to half a step.
    const float q = 2.0f / 4096.0f;
    const std::vector<float> in = noise(200, 3);
    for (float x : in) {
        float vL = 1.8f * x, vR = -1.8f * x;  // up to 0.9: no saturation may bend it
        samplerFrame(s, vL, vR);
        EXPECT_LE(std::fabs(vL - 1.8f * x), 0.5f * q) << x;
        EXPECT_EQ(vL / q, std::floor(vL / q)) << x;  // on the 12-bit grid
        EXPECT_LE(std::fabs(vR + 1.8f * x), 0.5f * q) << x;
    }
    EXPECT_EQ(s.holdPhase, 1.0f);   // every sample captured
    EXPECT_EQ(s.filterL.s2, 0.0f);  // no reconstruction filter
}

TEST(Sampler, UniformQuantizerAtFourBits) {
    struct Case {
        float x, expected;
    };
    // The step at 4 bits is 2 / 16 = 0.125. Halfway values round upwards: 0.3125 is 2.5 steps and
    // goes to 3, 0.375, while -2.5 steps go to -2, -0.25. Values beyond full scale are limited to
    // 1 and -1.
    const Case cases[] = {
        {0.3f, 0.25f}, {0.3125f, 0.375f}, {-0.3125f, -0.25f}, {0.0624f, 0.0f},
        {1.7f, 1.0f},  {-1.7f, -1.0f},    {1.0f, 1.0f},       {-1.0f, -1.0f},
    };
    dsp::Sampler s = sampler(0.0f, 4.0f, 44.1f);
    for (const Case& c : cases) {
        float vL = c.x, vR = c.x;
        samplerFrame(s, vL, vR);
        EXPECT_EQ(vL, c.expected) << c.x;
    }
}

// u = ln(1 + 255|y|) / ln 256: mu-law levels are equally spaced in u.
double muLawLevel(float y, float q) {
    // Gives the level number of |y|, which is close to a whole number when y lies on a mu-law
    // level. Full scale gives u = 1, so with 16 bits its number is 1 / q = 32768.
    return std::log1p(255.0 * std::fabs(static_cast<double>(y))) / std::log(256.0) / q;
}

TEST(Sampler, MuLawModelQuantizesEvenAtFullResolution) {
    const float q = 2.0f / 65536.0f;
    // A level far below the uniform 16-bit step still survives mu-law coding.
    const float small = 2e-6f;
    dsp::Sampler mpc60 = sampler(1.0f, 16.0f, 44.1f);
    float vL = small, vR = -small;
    samplerFrame(mpc60, vL, vR);
    ASSERT_NE(mpc60.heldL, 0.0f);
    // The held value is checked and not the output, since this model's reconstruction filter has
    // already changed vL. The tolerance is wide because levels near zero are coarse in relative
    // terms.
    EXPECT_NEAR(mpc60.heldL, small, 0.2f * small);
    EXPECT_EQ(mpc60.heldR, -mpc60.heldL);
    EXPECT_NEAR(muLawLevel(mpc60.heldL, q), std::round(muLawLevel(mpc60.heldL, q)), 0.01);

    for (float x : {0.01f, 0.2f, 0.6f}) {
        vL = vR = x;
        samplerFrame(mpc60, vL, vR);
        EXPECT_NEAR(muLawLevel(mpc60.heldL, q), std::round(muLawLevel(mpc60.heldL, q)), 0.01) << x;
    }

    // The same rate and depth without companding leave the stage off.
    dsp::Sampler mpc3000 = sampler(4.0f, 16.0f, 44.1f);
    vL = vR = small;
    samplerFrame(mpc3000, vL, vR);
    EXPECT_EQ(mpc3000.heldL, 0.0f);
    // One bit fewer switches the uniform quantizer on. Its step is 2 / 32768 = 6.1e-5, so the
    // small value rounds to 0, unlike with mu-law coding.
    dsp::Sampler clean15 = sampler(0.0f, 15.0f, 44.1f);
    vL = vR = small;
    samplerFrame(clean15, vL, vR);
    EXPECT_EQ(vL, 0.0f);
}

// A stretch at a time must capture, quantize and hold exactly as frame by
// frame does, for both quantizers, depths with and without the remembered
// mu-law levels, and the odd inputs: over-range values, signed zeros, tiny
// values and a NaN, which is held as a NaN.
TEST(Sampler, StretchesMatchFrameByFrameBitForBit) {
    struct Case {
        float model, bits, rate;
    };
    const Case cases[] = {
        {1.0f, 12.0f, 40.0f},   // mu-law, remembered levels
        {1.0f, 14.5f, 26.0f},   // mu-law, levels beyond the remembered ones
        {1.0f, 4.3f, 44.1f},    // mu-law, a fractional depth
        {2.0f, 12.0f, 26.04f},  // uniform, whole depth
        {3.0f, 9.7f, 32.0f},    // uniform, fractional depth
        {7.0f, 8.0f, 11.0f},    // 8-bit
        {0.0f, 6.0f, 48.0f},    // clean with fewer bits
    };
    std::vector<float> in = noise(3000, 11);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] *= 3.0f;  // past full scale too
    const float specials[] = {0.0f, -0.0f, 1e-30f, -1e-30f, 1.0f, -1.0f, 7.0f, -7.0f};
    for (std::size_t i = 0; i < 8; ++i) in[100 + 37 * i] = specials[i];
    in[2900] = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "model " << c.model << ", " << c.bits << " bits, " << c.rate << " kHz");
        dsp::Sampler block = sampler(c.model, c.bits, c.rate, 48000.0f);
        dsp::Sampler frame = sampler(c.model, c.bits, c.rate, 48000.0f);
        // The three extra slots leave room for rounding a stretch up to whole vectors, as
        // samplerStretch() requires.
        float bL[dsp::Sampler::kMaxBlock + 3], bR[dsp::Sampler::kMaxBlock + 3];
        const int frames = static_cast<int>(in.size());
        for (int at = 0, stretch = 0; at < frames; at += stretch) {
            // The lengths run from 57 to 64 frames, so stretches end on a vector boundary as well
            // as one, two and three frames short of it.
            stretch = std::min(frames - at, 57 + (at / 57) % 8);
            // Clearing the buffers keeps samples of the previous stretch out of the padding, which
            // is then zero just as in samplerFrame().
            std::fill(bL, bL + dsp::Sampler::kMaxBlock + 3, 0.0f);
            std::fill(bR, bR + dsp::Sampler::kMaxBlock + 3, 0.0f);
            for (int i = 0; i < stretch; ++i) {
                bL[i] = in[static_cast<std::size_t>(at + i)];
                // The right channel runs backwards at half size and with its sign flipped, so the
                // channels differ and meet the special values at different times: the NaN arrives
                // on the right at frame 99 and on the left at frame 2900.
                bR[i] = -0.5f * in[static_cast<std::size_t>(frames - 1 - at - i)];
            }
            samplerStretch(block, bL, bR, stretch);
            for (int i = 0; i < stretch; ++i) {
                float fL = in[static_cast<std::size_t>(at + i)];
                float fR = -0.5f * in[static_cast<std::size_t>(frames - 1 - at - i)];
                samplerFrame(frame, fL, fR);
                // Bits are compared because == would treat 0 and -0 as equal and a NaN as
                // different from itself.
                ASSERT_TRUE(sameBits(bL[i], fL) && sameBits(bR[i], fR)) << "frame " << at + i;
            }
            ASSERT_TRUE(sameBits(block.heldL, frame.heldL) && sameBits(block.heldR, frame.heldR))
                << "after frame " << at;
            ASSERT_TRUE(sameBits(block.holdPhase, frame.holdPhase)) << "after frame " << at;
        }
    }
}

TEST(Sampler, RateAboveTheHostRateCapturesEverySample) {
    dsp::Sampler s = sampler(0.0f, 16.0f, 40.0f, 22050.0f);
    for (int i = 0; i < 64; ++i) {
        const float x = (i % 2) ? 0.5f : -0.25f;
        float vL = x, vR = x;
        samplerFrame(s, vL, vR);
        EXPECT_EQ(vL, x) << i;
        // 40 kHz at a 22050 Hz host would be about 1.8 captures per frame. The step is limited to
        // one, so the phase stays at 1 and does not build up. Both test values lie on the 16-bit
        // grid and pass unchanged.
        EXPECT_EQ(s.holdPhase, 1.0f) << i;
    }
}

TEST(Sampler, EightBitCapturesAboutEveryFourthSampleOnItsGrid) {
    dsp::Sampler s = sampler(7.0f, 8.0f, 11.0f);
    const std::vector<float> in = noise(44100, 5);
    int captures = 0, sinceLast = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float before = s.holdPhase;
        float vL = 1.5f * in[i], vR = in[i];
        samplerFrame(s, vL, vR);
        ++sinceLast;
        // The phase grows by 11000 / 44100, about 0.249, per frame and drops when a capture takes
        // place, so a fall marks a capture. The spacing averages 4.009 frames, which means 4 most
        // of the time and now and then 5.
        if (s.holdPhase < before) {
            // The first capture follows the reset and has no earlier one to measure a distance
            // from.
            if (captures > 0) {
                EXPECT_TRUE(sinceLast == 4 || sinceLast == 5) << i << ": " << sinceLast;
            }
            ++captures;
            sinceLast = 0;
            EXPECT_EQ(s.heldL * 128.0f, std::floor(s.heldL * 128.0f)) << i;  // steps of 2/256
            EXPECT_EQ(s.heldR * 128.0f, std::floor(s.heldR * 128.0f)) << i;
        } else if (i == 0) {
            ADD_FAILURE() << "the first sample after a reset must be captured";
        }
    }
    EXPECT_NEAR(captures, 11000, 2);  // one second at 11 kHz
    EXPECT_NEAR(cutoffOf(s.filterL), 4800.0, 0.05);
}

TEST(Sampler, ModelCutoffIsHeldBelowNyquist) {
    struct Case {
        float model, fs;
        double cutoff;
    };
    // The cutoff is the smaller of the model's own value and 0.49 times the host rate: 0.49 * 8000
    // = 3920 is below model 7's 4800, while model 1 keeps its 15000 at 44100 Hz.
    const Case cases[] = {
        {5.0f, 22050.0f, 10804.5},  // MPC2000XL's 19000 at 22050
        {5.0f, 44100.0f, 19000.0},
        {1.0f, 44100.0f, 15000.0},
        {7.0f, 8000.0f, 3920.0},
    };
    for (const Case& c : cases) {
        dsp::Sampler s = sampler(c.model, 16.0f, 44.1f, c.fs);
        EXPECT_NEAR(cutoffOf(s.filterL), c.cutoff, 0.05) << c.model << " at " << c.fs;
        EXPECT_NEAR(cutoffOf(s.filterR), c.cutoff, 0.05) << c.model << " at " << c.fs;
        EXPECT_FLOAT_EQ(s.filterL.k, 1.7624f);
    }
}

TEST(Sampler, CleanLeavesTheModelFiltersAlone) {
    dsp::Sampler s = sampler(2.0f, 12.0f, 26.04f);
    for (float x : noise(100)) {
        float vL = x, vR = x;
        samplerFrame(s, vL, vR);
    }
    // The filter is copied by value after it has collected some state. The clean model must
    // neither retune nor run it.
    const dsp::Svf before = s.filterL;
    s.setup(samplerAt(0.0f, 12.0f, 26.04f), 44100.0f);
    for (float x : noise(100, 2)) {
        float vL = x, vR = x;
        samplerFrame(s, vL, vR);
    }
    EXPECT_EQ(s.filterL.g, before.g);
    EXPECT_EQ(s.filterL.s1, before.s1);
    EXPECT_EQ(s.filterL.s2, before.s2);
}

// ---------------------------------------------------------------- tone

TEST(Tone, CutoffFollowsTheKnob) {
    struct Case {
        float tone;
        dsp::ToneFilter::Mode mode;
        double cutoff, tolerance;
    };
    using M = dsp::ToneFilter::Mode;
    // With t = (|tone| - 3) / 97, the low-pass cutoff is 20000 * 0.015^t and the high-pass cutoff
    // is 20 * 125^t. At -50, t is 47 / 97 = 0.4845, which gives 2614 Hz; at 50 it gives about 208
    // Hz.
    const Case cases[] = {
        {-100.0f, M::LowPass, 300.0, 0.05},  {-50.0f, M::LowPass, 2614.0, 0.5},
        {-3.5f, M::LowPass, 19572.0, 0.5},   {-25.0f, M::LowPass, 7715.0, 0.5},
        {100.0f, M::HighPass, 2500.0, 0.05}, {50.0f, M::HighPass, 208.0, 0.5},
        {3.5f, M::HighPass, 20.5, 0.01},
    };
    for (const Case& c : cases) {
        dsp::ToneFilter t;
        t.prepare(44100.0f);
        t.setup(toneAt(c.tone));
        EXPECT_EQ(t.mode, c.mode) << c.tone;
        EXPECT_NEAR(cutoffOf(t.filterL), c.cutoff, c.tolerance) << c.tone;
        EXPECT_NEAR(cutoffOf(t.filterR), c.cutoff, c.tolerance) << c.tone;
        EXPECT_FLOAT_EQ(t.filterL.k, 1.505f);
    }
}

TEST(Tone, CutoffIsHeldAtTheMaximumAtLowRates) {
    dsp::ToneFilter t;
    t.prepare(22050.0f);
    t.setup(toneAt(-4.0f));  // asks for about 19153 Hz
    EXPECT_EQ(t.mode, dsp::ToneFilter::Mode::LowPass);
    EXPECT_NEAR(cutoffOf(t.filterL), 10804.5, 0.05);
}

TEST(Tone, DeadZonePassesTheSignalAndKeepsTheStates) {
    dsp::ToneFilter t;
    t.prepare(44100.0f);
    t.setup(toneAt(-60.0f));
    for (float x : noise(300)) {
        float vL = x, vR = -x;
        toneFrame(t, vL, vR);
    }
    const dsp::Svf before = t.filterL;
    // With states still at zero, the checks that they are kept would prove nothing.
    ASSERT_NE(before.s2, 0.0f);
    // Both ends of the dead zone, -3 and 3, belong to it; the first cutoffs on either side are
    // tested at 3.5.
    for (float tone : {-3.0f, -1.0f, 0.0f, 2.5f, 3.0f}) {
        t.setup(toneAt(tone));
        EXPECT_EQ(t.mode, dsp::ToneFilter::Mode::Bypass) << tone;
        for (float x : noise(50, 9)) {
            float vL = x, vR = -x;
            toneFrame(t, vL, vR);
            EXPECT_EQ(vL, x);
            EXPECT_EQ(vR, -x);
        }
        EXPECT_EQ(t.filterL.s1, before.s1);
        EXPECT_EQ(t.filterL.s2, before.s2);
        EXPECT_EQ(t.filterL.g, before.g);
    }
    // Leaving the dead zone on the other side keeps the memory too.
    t.setup(toneAt(40.0f));
    EXPECT_EQ(t.filterL.s1, before.s1);
    EXPECT_EQ(t.filterL.s2, before.s2);
}

TEST(Tone, HighPassBlocksAConstantAndLowPassKeepsIt) {
    for (float tone : {60.0f, -60.0f}) {
        dsp::ToneFilter t;
        t.prepare(44100.0f);
        t.setup(toneAt(tone));
        float vL = 0.0f, vR = 0.0f;
        for (int i = 0; i < 40000; ++i) {
            // toneFrame() writes its result over the inputs, so the constant is set again for each
            // frame. Otherwise the filter would be fed its own output.
            vL = vR = 0.5f;
            toneFrame(t, vL, vR);
        }
        EXPECT_NEAR(vL, tone > 0 ? 0.0f : 0.5f, 1e-4f) << tone;
    }
}

// ---------------------------------------------------------------- processing pass

TEST(EngineProcess, ZeroFramesStillAppliesTheRoomAndTheTargets) {
    dsp::PlainParams p = defaults();
    auto e = preparedEngine(p);
    p.size = 3.0f;
    p.verb = 80.0f;
    p.vol = -6.0f;
    // The value 7 is a marker that the engine would not produce here, so any write to the outputs
    // would show.
    float outL[1] = {7.0f}, outR[1] = {7.0f};
    const float in[1] = {0.5f};
    e->process(p, 44100.0f, in, in, outL, outR, 0);
    EXPECT_EQ(outL[0], 7.0f);
    EXPECT_EQ(outR[0], 7.0f);
    EXPECT_EQ(e->reverb.combsL[0].activeLength, 1116);
    EXPECT_FLOAT_EQ(e->reverb.amount.target, 0.8f);
    EXPECT_FLOAT_EQ(e->reverb.amount.current, 0.3f);  // only the target moves
    // -6 dB is 10^(-6 / 20) = 0.5011872. The change was made after reset(), so the current gain
    // still stands at 1.
    EXPECT_NEAR(e->output.volume.target, 0.5011872f, 1e-6f);
    EXPECT_EQ(e->output.volume.current, 1.0f);
}

TEST(EngineProcess, NoMixGivesTheUntouchedInputTimesTheVolumeOnceSettled) {
    dsp::PlainParams p = defaults();
    // These settings would change the processed signal strongly, so any trace of it left in the
    // output would be noticed.
    p.model = 7.0f;
    p.verb = 100.0f;
    p.drive = 100.0f;
    auto e = preparedEngine(p);
    p.mix = 0.0f;
    p.vol = -6.0f;
    runSilence(*e, p, 20000);
    // The mix must be exactly 0 for the later comparison to hold bit for bit. The gain is likewise
    // read from the engine, since the settled value can differ slightly from the target.
    ASSERT_EQ(e->output.mix.current, 0.0f);
    // Near 0.5 a float glide stops a few 1e-5 short of the target.
    const float gain = e->output.volume.current;
    EXPECT_NEAR(gain, 0.5011872f, 5e-5f);
    const std::vector<float> inL = noise(2000, 11), inR = noise(2000, 12);
    const Stereo out = run(*e, p, inL, inR);
    for (std::size_t i = 0; i < inL.size(); ++i) {
        ASSERT_EQ(out.left[i], inL[i] * gain) << i;
        ASSERT_EQ(out.right[i], inR[i] * gain) << i;
    }
}

TEST(EngineProcess, VolumeGain) {
    struct Case {
        float db, gain;
    };
    const Case cases[] = {
        {-24.0f, 0.0630957f}, {6.0f, 1.9952623f}, {0.0f, 1.0f}, {-6.0f, 0.5011872f}};
    for (const Case& c : cases) {
        dsp::PlainParams p = neutral();
        // Mix and volume are set before preparedEngine(), so no glide is involved and even the
        // first frame has the full gain. At 6 dB the sample of 1 leaves as about 1.995: nothing
        // limits the signal after the volume.
        p.mix = 0.0f;
        p.vol = c.db;
        auto e = preparedEngine(p);
        const Stereo out = run(*e, p, {0.25f, -0.5f}, {0.125f, 1.0f});
        EXPECT_NEAR(out.left[0], 0.25f * c.gain, 1e-6f) << c.db;
        EXPECT_NEAR(out.right[1], 1.0f * c.gain, 4e-6f) << c.db;
    }
}

TEST(EngineProcess, NoDriveStillSaturates) {
    const dsp::PlainParams p = neutral();
    auto e = preparedEngine(p);
    // 6 and 4.971 must give exactly 1, not just a value near it. At 0.5 the curve is close to
    // tanh(0.5) = 0.46211716.
    const std::vector<float> inL{6.0f, -100.0f, 0.5f, 4.971f, 0.0f};
    const std::vector<float> inR{-6.0f, 100.0f, -0.5f, -0.25f, 1e-3f};
    const Stereo out = run(*e, p, inL, inR);
    const std::vector<float> expectL{1.0f, -1.0f, dsp::softClip(0.5f), 1.0f, 0.0f};
    const std::vector<float> expectR{-1.0f, 1.0f, dsp::softClip(-0.5f), dsp::softClip(-0.25f),
                                     dsp::softClip(1e-3f)};
    EXPECT_EQ(out.left, expectL);
    EXPECT_EQ(out.right, expectR);
    EXPECT_NEAR(out.left[2], 0.46211716f, 1e-7f);
}

// A non-finite input sample costs its own frame and nothing more: every later
// frame is what a finite stand-in would have given. An infinity drives
// softClip to the same limit as a large value; a NaN reaches the stages as 0,
// and its own frame is lost through the dry term.
TEST(EngineProcess, NonFiniteInputCostsOnlyItsOwnFrame) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float bad, standIn;
    } cases[] = {{inf, 100.0f}, {-inf, -100.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& c : cases) {
        dsp::PlainParams p = defaults();
        p.model = 1.0f;
        p.verb = 80.0f;
        auto a = preparedEngine(p);
        auto b = preparedEngine(p);
        std::vector<float> inL = noise(3000, 21), inR = noise(3000, 22);
        std::vector<float> finiteL = inL;
        // One left sample is changed and the right input stays the same in both engines. So the
        // right output must agree even at frame 100, while the left output there is replaced by 0.
        inL[100] = c.bad;
        finiteL[100] = c.standIn;
        const Stereo outA = run(*a, p, inL, inR);
        const Stereo outB = run(*b, p, finiteL, inR);
        EXPECT_EQ(outA.left[100], 0.0f) << c.bad;
        EXPECT_EQ(outA.right[100], outB.right[100]) << c.bad;
        for (std::size_t i = 101; i < inL.size(); ++i) {
            ASSERT_EQ(outA.left[i], outB.left[i]) << c.bad << ", frame " << i;
            ASSERT_EQ(outA.right[i], outB.right[i]) << c.bad << ", frame " << i;
        }
        // Two silent outputs would also agree, so this makes sure that a signal was there to
        // compare.
        EXPECT_GT(peak(outA.left), 0.01f);
    }
}

TEST(EngineProcess, ResetRightAfterPrepareEqualsOneReset) {
    const dsp::PlainParams p = defaults();
    auto once = preparedEngine(p);
    auto twice = preparedEngine(p);
    // Earlier use at 44100 Hz leaves buffers, phases and filter states filled, and prepare() for a
    // new rate has to replace them all.
    for (auto* e : {once.get(), twice.get()}) run(*e, p, noise(500, 41), noise(500, 42));
    once->prepare(48000.0);
    once->reset(p);
    twice->prepare(48000.0);
    twice->reset(p);
    twice->reset(p);
    const std::vector<float> inL = noise(4000, 43), inR = noise(4000, 44);
    const Stereo a = run(*once, p, inL, inR, 48000.0f);
    const Stereo b = run(*twice, p, inL, inR, 48000.0f);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(EngineProcess, ResetSilencesTailsWhilePositionsKeepRunning) {
    dsp::PlainParams p = defaults();
    p.verb = 100.0f;
    p.model = 7.0f;
    auto e = preparedEngine(p);
    run(*e, p, noise(1000, 51), noise(1000, 52));

    std::vector<std::int32_t> combPositions, allpassPositions;
    for (const auto& c : e->reverb.combsR) combPositions.push_back(c.position);
    for (const auto& a : e->reverb.allpassesL) allpassPositions.push_back(a.position);
    // If the position were 0 here, keeping it and clearing it would look the same below.
    ASSERT_NE(combPositions[0], 0);

    e->reset(p);
    e->process(p, 44100.0f, nullptr, nullptr, nullptr, nullptr, 0);  // re-applies the same room
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(e->reverb.combsR[i].position, combPositions[i]) << i;
        EXPECT_EQ(e->reverb.combsR[i].dampingState, 0.0f) << i;
        // Since the buffers are all zero after reset(), it does not matter where a comb or allpass
        // continues, so its position can stay. The pre-delay index does return to 0.
        EXPECT_EQ(peak(contents(e->reverb.combsR[i].storage)), 0.0f) << i;
    }
    for (std::size_t j = 0; j < 4; ++j)
        EXPECT_EQ(e->reverb.allpassesL[j].position, allpassPositions[j]) << j;
    EXPECT_EQ(e->reverb.preDelay.writeIndex, 0);
    EXPECT_EQ(e->swirl.lfo1.phase, 0.0f);
    EXPECT_EQ(e->swirl.lfo2.phase, 0.25f);
    EXPECT_EQ(e->sampler.holdPhase, 1.0f);

    const Stereo out = runSilence(*e, p, 4000);
    EXPECT_EQ(peak(out.left), 0.0f);
    EXPECT_EQ(peak(out.right), 0.0f);
}

TEST(EngineProcess, OneOutputBufferHoldsTheRightResult) {
    const dsp::PlainParams p = defaults();
    auto shared = preparedEngine(p);
    auto separate = preparedEngine(p);
    const std::vector<float> inL = noise(1000, 61), inR = noise(1000, 62);
    std::vector<float> buffer(inL.size());
    // Both output pointers name one buffer, so what remains depends on the order of writing: the
    // right channel has to be written after the left in each frame.
    shared->process(p, 44100.0f, inL.data(), inR.data(), buffer.data(), buffer.data(), 1000);
    const Stereo reference = run(*separate, p, inL, inR);
    ASSERT_NE(reference.left, reference.right);
    EXPECT_EQ(buffer, reference.right);
}

TEST(EngineProcess, InPlaceEqualsSeparateBuffers) {
    const dsp::PlainParams p = defaults();
    auto inPlace = preparedEngine(p);
    auto separate = preparedEngine(p);
    std::vector<float> left = noise(1000, 71), right = noise(1000, 72);
    // The reference is computed first, because the in-place call overwrites the input it shares.
    // In place works as long as each input is read before its slot is written.
    const Stereo reference = run(*separate, p, left, right);
    inPlace->process(p, 44100.0f, left.data(), right.data(), left.data(), right.data(), 1000);
    EXPECT_EQ(left, reference.left);
    EXPECT_EQ(right, reference.right);
}

TEST(EngineProcess, NullInputIsSilenceAndNullOutputIsSkipped) {
    const dsp::PlainParams p = defaults();
    auto a = preparedEngine(p);
    auto b = preparedEngine(p);
    // Both engines must process the same number of frames from here on, since the comparisons
    // continue from the state each call leaves behind.
    for (auto* e : {a.get(), b.get()}) run(*e, p, noise(800, 81), noise(800, 82));  // leave tails

    const std::vector<float> zeros(1500, 0.0f);
    std::vector<float> outR(zeros.size());
    // A missing left output must not keep the right channel from being computed or the engine's
    // state from advancing; the second comparison below would show it.
    a->process(p, 44100.0f, nullptr, nullptr, nullptr, outR.data(), 1500);
    const Stereo reference = run(*b, p, zeros, zeros);
    EXPECT_EQ(outR, reference.right);
    EXPECT_GT(peak(outR), 1e-4f);

    // Long enough for the right input to reach the left side through the reverb.
    const std::vector<float> in = noise(3000, 83);
    std::vector<float> outL(in.size());
    a->process(p, 44100.0f, in.data(), nullptr, outL.data(), nullptr, 3000);
    const Stereo reference2 = run(*b, p, in, std::vector<float>(3000, 0.0f));
    EXPECT_EQ(outL, reference2.left);
}

}  // namespace
