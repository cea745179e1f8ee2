// End-to-end properties of the audio path, through the built plug-in: what
// must hold whatever the stages compute.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "VstHost.h"

namespace {

using testhost::Instance;

constexpr int kVolume = 0, kModel = 1, kTone = 2, kVerb = 3, kMix = 6, kSwirl = 7, kBits = 8,
              kRate = 9;

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(int frames = 0)
        : l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames)) {}
    float* left(int at = 0) { return l.data() + at; }
    float* right(int at = 0) { return r.data() + at; }
};

Stereo noise(int frames, std::uint32_t seed) {
    Stereo x(frames);
    for (int i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x.l[static_cast<size_t>(i)] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        seed = seed * 1664525u + 1013904223u;
        x.r[static_cast<size_t>(i)] = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Renders `in` in blocks of `block` frames (the last one shorter).
Stereo render(Instance& fx, Stereo& in, int block) {
    const int frames = static_cast<int>(in.l.size());
    Stereo out(frames);
    for (int at = 0; at < frames; at += block) {
        const int n = std::min(block, frames - at);
        fx.processStereo(in.left(at), in.right(at), out.left(at), out.right(at), n);
    }
    return out;
}

TEST(HostEngine, InPlaceEqualsSeparateBuffers) {
    for (int program : {4, 17, 19}) {
        Instance separate, inPlace;
        separate.dispatch(effSetProgram, 0, program);
        inPlace.dispatch(effSetProgram, 0, program);
        Stereo in = noise(9000, 3);
        const Stereo expected = render(separate, in, 333);
        Stereo buffer = in;
        for (int at = 0; at < 9000; at += 333) {
            const int n = std::min(333, 9000 - at);
            inPlace.processStereo(buffer.left(at), buffer.right(at), buffer.left(at),
                                  buffer.right(at), n);
        }
        EXPECT_TRUE(sameBits(buffer.l, expected.l) && sameBits(buffer.r, expected.r))
            << "program " << program;
    }
}

TEST(HostEngine, BlockSizeDoesNotChangeTheResult) {
    Instance whole;
    whole.dispatch(effSetProgram, 0, 10);
    Stereo in = noise(6000, 9);
    const Stereo expected = render(whole, in, 6000);
    for (int block : {1, 7, 64, 1000}) {
        Instance fx;
        fx.dispatch(effSetProgram, 0, 10);
        const Stereo out = render(fx, in, block);
        EXPECT_TRUE(sameBits(out.l, expected.l) && sameBits(out.r, expected.r))
            << "blocks of " << block;
    }
}

// Whatever the other stages are set to, mix 0 leaves the dry input scaled by
// the volume alone once both glides have settled.
TEST(HostEngine, MixZeroGivesInputTimesVolumeOnceSettled) {
    struct Row {
        int program;
        float volume;  // normalised
    };
    for (const Row& row : {Row{17, 0.6f}, Row{4, 1.0f}, Row{9, 0.0f}}) {
        Instance fx;
        fx.dispatch(effSetProgram, 0, row.program);
        const int frames = 17000,
                  settled = 15000;  // both 20 ms glides rest after about 12300 frames
        Stereo in = noise(frames, 5);
        in.l[settled] = 1.0f;
        Stereo preRoll = noise(1000, 12);
        render(fx, preRoll, 512);  // the glides start from the program's own mix and volume
        fx.set(kMix, 0.0f);
        fx.set(kVolume, row.volume);
        const Stereo out = render(fx, in, 512);
        const float gain = out.l[settled];
        // A float glide stops moving once its step falls below half an ulp,
        // which leaves it resting a few 1e-5 short of the target.
        const double dB = -24.0 + 30.0 * static_cast<double>(row.volume);
        EXPECT_NEAR(gain, std::pow(10.0, dB / 20.0), 1e-4 * std::pow(10.0, dB / 20.0))
            << "program " << row.program;
        bool exact = true;
        for (size_t i = settled; i < static_cast<size_t>(frames); ++i)
            exact = exact && out.l[i] == in.l[i] * gain && out.r[i] == in.r[i] * gain;
        EXPECT_TRUE(exact) << "program " << row.program;
    }
}

// A program selection or a state load empties every memory before the next
// block; without one the tail of the same history rings on.
TEST(HostEngine, ProgramSelectionOrStateLoadSilencesTailsAtTheNextBlock) {
    enum class Action { None, SameProgram, OtherProgram, OwnChunk };
    for (Action action :
         {Action::None, Action::SameProgram, Action::OtherProgram, Action::OwnChunk}) {
        Instance fx;
        fx.dispatch(effSetProgram, 0, 19);
        Stereo loud = noise(8000, 1);
        render(fx, loud, 512);
        switch (action) {
            case Action::None:
                break;
            case Action::SameProgram:
                fx.dispatch(effSetProgram, 0, 19);
                break;
            case Action::OtherProgram:
                fx.dispatch(effSetProgram, 0, 9);
                break;
            case Action::OwnChunk:
                ASSERT_EQ(fx.setChunk(fx.chunk()), 1);
                break;
        }
        Stereo silence(2048);
        const Stereo out = render(fx, silence, 2048);
        bool allZero = true;
        for (size_t i = 0; i < out.l.size(); ++i)
            allZero = allZero && out.l[i] == 0.0f && out.r[i] == 0.0f;
        EXPECT_EQ(allZero, action != Action::None) << "action " << static_cast<int>(action);
    }
}

TEST(HostEngine, InfiniteInputSilencesOnlyItsOwnFrame) {
    Instance fx;
    fx.dispatch(effSetProgram, 0, 12);
    Stereo in = noise(4000, 2);
    in.l[1000] = std::numeric_limits<float>::infinity();
    in.r[2500] = -std::numeric_limits<float>::infinity();
    const Stereo out = render(fx, in, 256);
    EXPECT_EQ(out.l[1000], 0.0f);
    EXPECT_EQ(out.r[2500], 0.0f);
    int silent = 0;
    for (size_t i = 0; i < out.l.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << "frame " << i;
        silent += (out.l[i] == 0.0f) + (out.r[i] == 0.0f);
    }
    EXPECT_LE(silent, 4);  // the two poisoned samples, and rare exact zeros at most
}

// One NaN from upstream costs its own frame and nothing more: with no reset,
// every later frame is what a 0 in its place would have given, and the effect
// keeps sounding.
TEST(HostEngine, NanInputCostsOnlyItsFrameWithoutAReset) {
    constexpr int kDefaults = -1;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Defaults, a mu-law model, 8-bit, tone high-pass, the longest room.
    for (int program : {kDefaults, 13, 1, 9, 12, 19}) {
        for (bool bothSides : {false, true}) {
            Instance withNan, withZero;
            if (program != kDefaults)
                for (Instance* fx : {&withNan, &withZero}) fx->dispatch(effSetProgram, 0, program);
            Stereo in = noise(12000, 4), zeroed = noise(12000, 4);
            in.l[3000] = nan;
            zeroed.l[3000] = 0.0f;
            if (bothSides) {
                in.r[3000] = nan;
                zeroed.r[3000] = 0.0f;
            }
            const Stereo out = render(withNan, in, 500);
            const Stereo expected = render(withZero, zeroed, 500);
            const std::string what =
                "program " + std::to_string(program) + (bothSides ? ", both sides" : ", left");
            EXPECT_EQ(out.l[3000], 0.0f) << what;
            EXPECT_EQ(out.r[3000], bothSides ? 0.0f : expected.r[3000]) << what;
            for (size_t i = 0; i < out.l.size(); ++i) {
                if (i == 3000) continue;
                ASSERT_EQ(std::memcmp(&out.l[i], &expected.l[i], sizeof(float)), 0)
                    << what << ", left frame " << i;
                ASSERT_EQ(std::memcmp(&out.r[i], &expected.r[i], sizeof(float)), 0)
                    << what << ", right frame " << i;
            }
            int sounding = 0;
            for (size_t i = 10000; i < out.l.size(); ++i)
                sounding += out.l[i] != 0.0f && out.r[i] != 0.0f;
            EXPECT_GT(sounding, 1900) << what;
        }
    }
}

// With every stage that keeps memory idle (no model, no reduction, tone in the
// dead zone, reverb and swirl at 0), a NaN costs exactly its own frame.
TEST(HostEngine, NanInputWithAllMemoryIdleCostsOnlyItsFrame) {
    Instance fx;
    const std::pair<int, float> idle[] = {{kModel, 0.0f}, {kTone, 0.5f}, {kVerb, 0.0f},
                                          {kSwirl, 0.0f}, {kBits, 1.0f}, {kRate, 1.0f}};
    for (const auto& [index, value] : idle) fx.set(index, value);
    Stereo in = noise(3000, 6);
    in.l[1500] = in.r[1500] = std::numeric_limits<float>::quiet_NaN();
    const Stereo out = render(fx, in, 256);
    for (size_t i = 0; i < out.l.size(); ++i) {
        if (i == 1500) {
            EXPECT_EQ(out.l[i], 0.0f);
            EXPECT_EQ(out.r[i], 0.0f);
        } else {
            ASSERT_TRUE(out.l[i] != 0.0f && std::isfinite(out.l[i])) << "frame " << i;
        }
    }
}

TEST(HostEngine, NullInputArrayReadsAsSilence) {
    Instance withNull, withZeros;
    for (Instance* fx : {&withNull, &withZeros}) fx->dispatch(effSetProgram, 0, 4);
    Stereo in = noise(3000, 7);
    render(withNull, in, 1000);
    render(withZeros, in, 1000);

    Stereo zeros(1000), expected(1000), out(1000);
    for (float& v : out.l) v = 5.0f;
    withZeros.processStereo(zeros.left(), zeros.right(), expected.left(), expected.right(), 1000);
    float* outs[2] = {out.left(), out.right()};
    withNull.process(nullptr, outs, 1000);
    EXPECT_TRUE(sameBits(out.l, expected.l) && sameBits(out.r, expected.r));
    EXPECT_NE(expected.l[10], 0.0f);  // a tail was still ringing
}

TEST(HostEngine, NullOutputChannelIsSkipped) {
    for (int missing : {0, 1}) {
        Instance full, partial;
        for (Instance* fx : {&full, &partial}) fx->dispatch(effSetProgram, 0, 18);
        Stereo in = noise(4000, 10);
        const Stereo expected = render(full, in, 500);
        Stereo out(4000);
        for (int at = 0; at < 4000; at += 500) {
            float* ins[2] = {in.left(at), in.right(at)};
            float* outs[2] = {out.left(at), out.right(at)};
            outs[missing] = nullptr;
            partial.process(ins, outs, 500);
        }
        const std::vector<float>& kept = missing ? out.l : out.r;
        EXPECT_TRUE(sameBits(kept, missing ? expected.l : expected.r))
            << "missing channel " << missing;
        const std::vector<float>& skipped = missing ? out.r : out.l;
        for (float v : skipped) ASSERT_EQ(v, 0.0f);
    }
}

}  // namespace
