// Long glides against the frozen per-sample engine, bit for bit: a glide may
// stall short of its target and hold there for ever, cross the reverb's freeze
// threshold or the swirl's stillness threshold inside a stretch, or start
// again from a stalled value. Every case runs long past the point where the
// smoothers settle or stall.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/Engine.h"
#include "dsp/tests/oracle/Engine.h"
#include "plugin/FpControl.h"

namespace {

// vol, model, tone, verb, drive, size, mix, swirl, bits, rate
using Row = dsp::PlainParams;

struct Case {
    const char* what;
    double fs;
    int block;
    Row from;   // the engine is reset to this
    Row to;     // then runs on this
    Row later;  // and switches to this halfway
};

// clang-format off
const Case kCases[] = {
    {"verb up to 100 % stalls, Cathedral", 48000.0, 512,
     {0.0f, 0.0f, -25.0f, 30.0f, 30.0f, 5.0f, 100.0f, 65.0f, 16.0f, 44.1f},
     {0.0f, 0.0f, -25.0f, 100.0f, 30.0f, 5.0f, 100.0f, 65.0f, 16.0f, 44.1f},
     {0.0f, 0.0f, -25.0f, 100.0f, 30.0f, 5.0f, 100.0f, 65.0f, 16.0f, 44.1f}},
    {"every smoother to a stall, then back", 44100.0, 64,
     {-20.0f, 2.0f, -35.0f, 5.0f, 0.0f, 3.0f, 10.0f, 5.0f, 12.0f, 26.04f},
     {6.0f, 2.0f, -35.0f, 100.0f, 100.0f, 3.0f, 100.0f, 100.0f, 12.0f, 26.04f},
     {-20.0f, 2.0f, -35.0f, 5.0f, 0.0f, 3.0f, 10.0f, 5.0f, 12.0f, 26.04f}},
    {"verb and swirl fade through their thresholds", 96000.0, 333,
     {0.0f, 1.0f, 40.0f, 80.0f, 50.0f, 1.0f, 60.0f, 80.0f, 12.0f, 40.0f},
     {0.0f, 1.0f, 40.0f, 0.0f, 50.0f, 1.0f, 60.0f, 0.0f, 12.0f, 40.0f},
     {0.0f, 1.0f, 40.0f, 0.02f, 50.0f, 1.0f, 60.0f, 0.15f, 12.0f, 40.0f}},
    {"verb rises from frozen, odd blocks", 22050.0, 37,
     {0.0f, 7.0f, -60.0f, 0.0f, 80.0f, 0.0f, 100.0f, 0.0f, 8.0f, 11.0f},
     {0.0f, 7.0f, -60.0f, 0.03f, 80.0f, 0.0f, 100.0f, 0.3f, 8.0f, 11.0f},
     {0.0f, 7.0f, -60.0f, 97.0f, 80.0f, 0.0f, 100.0f, 97.0f, 8.0f, 11.0f}},
    {"slow glides at a high rate", 192000.0, 4096,
     {0.0f, 4.0f, -10.0f, 10.0f, 10.0f, 2.0f, 90.0f, 20.0f, 16.0f, 44.1f},
     {-3.0f, 4.0f, -10.0f, 99.0f, 90.0f, 2.0f, 30.0f, 99.0f, 16.0f, 44.1f},
     {3.0f, 4.0f, -10.0f, 1.0f, 20.0f, 2.0f, 99.0f, 1.0f, 16.0f, 44.1f}},
};
// clang-format on

oracle::PlainParams asOracle(const Row& p) {
    oracle::PlainParams q;
    static_assert(sizeof q == sizeof p, "same parameter record");
    std::memcpy(&q, &p, sizeof q);
    return q;
}

TEST(EngineGlideIdentity, StalledAndCrossingGlidesMatchThePlainEngine) {
    mpc::ScopedFlushToZero ftz;
    for (const Case& c : kCases) {
        auto fast = std::make_unique<dsp::Engine>();
        auto plain = std::make_unique<oracle::Engine>();
        fast->prepare(c.fs);
        plain->prepare(c.fs);
        fast->reset(c.from);
        plain->reset(asOracle(c.from));
        // Long enough for a 30 ms glide to stall: about 1.5 s.
        const int frames = static_cast<int>(c.fs * 1.5);
        std::vector<float> inL(static_cast<std::size_t>(frames)), inR(inL.size());
        std::uint64_t state = 0x2545F4914F6CDD1Dull;
        for (std::size_t i = 0; i < inL.size(); ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            inL[i] = static_cast<float>(static_cast<std::int32_t>(state >> 32)) * 2e-10f;
            inR[i] = static_cast<float>(static_cast<std::int32_t>(state)) * 2e-10f;
            if (i > inL.size() * 3 / 4) inL[i] = inR[i] = 0.0f;  // a tail at the end
        }
        std::vector<float> fl(inL.size()), fr(inL.size()), pl(inL.size()), pr(inL.size());
        for (int pos = 0; pos < frames; pos += c.block) {
            const int n = std::min(c.block, frames - pos);
            const Row& p = pos < frames / 2 ? c.to : c.later;
            const auto z = static_cast<std::size_t>(pos);
            fast->process(p, static_cast<float>(c.fs), &inL[z], &inR[z], &fl[z], &fr[z], n);
            plain->process(asOracle(p), static_cast<float>(c.fs), &inL[z], &inR[z], &pl[z], &pr[z],
                           n);
        }
        bool same = true;
        for (std::size_t i = 0; i < inL.size() && same; ++i) {
            same = std::memcmp(&fl[i], &pl[i], 4) == 0 && std::memcmp(&fr[i], &pr[i], 4) == 0;
            EXPECT_TRUE(same) << c.what << ": first difference at frame " << i;
        }
        EXPECT_EQ(0, std::memcmp(&fast->verbSmoother.current, &plain->verbSmoother.current, 4))
            << c.what;
        EXPECT_EQ(0, std::memcmp(&fast->swirlSmoother.current, &plain->swirlSmoother.current, 4))
            << c.what;
        EXPECT_EQ(0, std::memcmp(&fast->swirl.lfo2.phase, &plain->swirl.lfo2.phase, 4)) << c.what;
        EXPECT_EQ(0, std::memcmp(&fast->sampler.heldR, &plain->sampler.heldR, 4)) << c.what;
        EXPECT_EQ(0, std::memcmp(&fast->sampler.filterR.s2, &plain->sampler.filterR.s2, 4))
            << c.what;
        EXPECT_EQ(0, std::memcmp(&fast->tone.filterR.s2, &plain->tone.filterR.s2, 4)) << c.what;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(0, std::memcmp(&fast->reverb.combsR[i].dampingState,
                                     &plain->reverb.combsR[i].dampingState, 4))
                << c.what;
    }
}

// The quantizer right at its rounding edges: inputs a few steps of float
// either side of every level's midpoint, for whole and fractional bit depths,
// through the block path and the frozen per-sample path.
TEST(EngineGlideIdentity, QuantizerEdgesMatchThePlainSampler) {
    mpc::ScopedFlushToZero ftz;
    // model, bits, rate (kHz); model 0 keeps saturation and filter out of it.
    const float kSettings[][3] = {
        {0.0f, 4.0f, 44.1f},   {0.0f, 4.37f, 44.1f}, {0.0f, 7.91f, 30.0f},
        {0.0f, 12.0f, 44.1f},  {0.0f, 13.3f, 44.1f}, {0.0f, 15.99f, 44.1f},
        {2.0f, 12.0f, 26.04f}, {7.0f, 8.0f, 11.0f},  {7.0f, 5.55f, 44.1f}};
    for (const auto& setting : kSettings) {
        dsp::Sampler fast;
        oracle::Sampler plain;
        fast.prepare(44100.0f);
        plain.prepare(44100.0f);
        fast.reset();
        plain.reset();
        fast.setup(setting[0], setting[1], setting[2], 44100.0f);
        plain.setup(setting[0], setting[1], setting[2], 44100.0f);
        const float inverse = 1.0f / (2.0f / exp2f(setting[1]));
        std::vector<float> x;
        for (int level = -static_cast<int>(inverse) - 1; level <= static_cast<int>(inverse) + 1;
             ++level) {
            const float edge = (static_cast<float>(level) - 0.5f) / inverse;
            float below = edge, above = edge;
            for (int k = 0; k < 3; ++k) {
                x.push_back(below);
                x.push_back(above);
                below = std::nextafter(below, -2.0f);
                above = std::nextafter(above, 2.0f);
            }
        }
        for (float v :
             {0.0f, -0.0f, 1e-30f, -1e-30f, 1e-40f, 1.0f, -1.0f, 1.5f, -7.0f,
              std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
            x.push_back(v);
        while (x.size() % 64 != 0) x.push_back(0.3f);
        std::vector<float> l = x, r(x.rbegin(), x.rend());
        for (std::size_t at = 0; at < x.size(); at += 64) fast.processBlock(&l[at], &r[at], 64);
        for (std::size_t i = 0; i < x.size(); ++i) {
            float pl = x[i], pr = x[x.size() - 1 - i];
            plain.tick(pl, pr);
            if (std::memcmp(&pl, &l[i], 4) != 0 || std::memcmp(&pr, &r[i], 4) != 0) {
                ADD_FAILURE() << "bits " << setting[1] << ": input " << x[i] << " gives " << l[i]
                              << " instead of " << pl;
                break;
            }
        }
    }
}

// The stall the fast path relies on is real: at 48 kHz a glide up to 1 stops
// short of it and never moves again, and no snapping rescues it.
TEST(EngineGlideIdentity, AGlideUpToOneStallsShortOfIt) {
    dsp::Smoother s;
    s.setTime(20.0f, 48000.0f);
    s.snap(0.3f);
    s.setTarget(1.0f);
    float last = 0.0f;
    for (int i = 0; i < 48000; ++i) last = s.tick();
    EXPECT_LT(last, 1.0f);
    EXPECT_GT(1.0f - last, 0.000001f);
    EXPECT_EQ(last, s.tick());
}

}  // namespace
