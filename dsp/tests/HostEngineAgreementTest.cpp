// The built plug-in against the independent reference engine, sample for
// sample and bit for bit. The driver acts as a host (rates, resume, programs,
// chunks, automation between blocks) and mirrors on the reference exactly the
// prepare and reset points the plug-in's block entry goes through.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "VstHost.h"
#include "dsp/tests/reference/ReferenceEngine.h"
#include "plugin/FpControl.h"

namespace {

using testhost::Random;

using Cells = std::array<float, reference::kNumParams>;

// Deterministic on every target, unlike the standard distributions.
enum class Signal { Sweep, Noise, Impulses, LoudThenSilence, FullScale, OverRange, Tiny };

struct Stereo {
    std::vector<float> l, r;
};

Stereo makeSignal(Signal s, double fs, int frames, std::uint64_t seed) {
    Stereo x{std::vector<float>(static_cast<size_t>(frames)),
             std::vector<float>(static_cast<size_t>(frames))};
    Random rng(seed);
    const double kTwoPi = 6.283185307179586;
    for (int i = 0; i < frames; ++i) {
        float l = 0.0f, r = 0.0f;
        switch (s) {
            case Signal::Sweep: {
                // Exponential sweep from 30 Hz to 0.45 fs; right a quarter cycle ahead.
                const double f0 = 30.0, f1 = 0.45 * fs, len = frames / fs, t = i / fs;
                const double k = std::log(f1 / f0);
                const double phase = kTwoPi * f0 * len / k * (std::exp(t / len * k) - 1.0);
                l = static_cast<float>(0.7 * std::sin(phase));
                r = static_cast<float>(0.7 * std::cos(phase));
                break;
            }
            case Signal::Noise:
                l = 0.9f * rng.bipolar();
                r = 0.9f * rng.bipolar();
                break;
            case Signal::Impulses:
                l = i % 2205 == 0 ? 1.0f : 0.0f;
                r = i % 2205 == 100 ? -0.8f : 0.0f;
                break;
            case Signal::LoudThenSilence:
                if (i < frames * 3 / 10) {
                    l = rng.bipolar();
                    r = rng.bipolar();
                }
                break;
            case Signal::FullScale:
                l = (i / 50) % 2 ? 1.0f : -1.0f;  // square wave at full scale
                r = i % 2 ? 1.0f : -1.0f;         // Nyquist
                break;
            case Signal::OverRange:
                l = 6.0f * rng.bipolar();
                r = 3.0f * rng.bipolar();
                if (i % 997 == 0) l = 1e6f;
                if (i % 1499 == 7) r = -1e30f;
                break;
            case Signal::Tiny:
                // Left near the subnormal boundary, where flush-to-zero decides;
                // right faint enough that the reverb's 1e-15 flushes act.
                l = 3e-38f * rng.bipolar();
                r = 2e-14f * rng.bipolar();
                break;
        }
        x.l[static_cast<size_t>(i)] = l;
        x.r[static_cast<size_t>(i)] = r;
    }
    return x;
}

std::string exact(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

// One plug-in instance and one reference engine, driven in step.
class Rig {
public:
    explicit Rig(testhost::Instance& fx) : fx_(fx) {}

    void setSampleRate(double rate) {
        fx_.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
        fs_ = rate;
        prepared_ = false;
    }
    // The plug-in re-prepares at its next block, though nothing depends on the size.
    void setBlockSize(int frames) {
        fx_.dispatch(effSetBlockSize, 0, frames);
        prepared_ = false;
    }
    void resume() {
        fx_.dispatch(effMainsChanged, 0, 1);
        const Cells c = cells();
        mpc::ScopedFlushToZero ftz;
        if (!prepared_) ref_.prepare(fs_, c.data());
        prepared_ = true;
        ref_.reset(c.data());
    }
    void selectProgram(int program) {
        fx_.dispatch(effSetProgram, 0, program);
        resetPending_ = true;
    }
    bool loadChunk(const std::vector<std::uint8_t>& bytes) {
        if (fx_.setChunk(bytes) != 1) return false;
        resetPending_ = true;
        return true;
    }
    void set(int index, float value) { fx_.set(index, value); }

    Cells cells() {
        Cells c;
        for (int i = 0; i < reference::kNumParams; ++i) c[static_cast<size_t>(i)] = fx_.get(i);
        return c;
    }

    // Runs one block through both; true when every sample agrees bit for bit.
    ::testing::AssertionResult block(const float* inL, const float* inR, int frames, long long at) {
        outL_.assign(static_cast<size_t>(frames), 0.0f);
        outR_.assign(static_cast<size_t>(frames), 0.0f);
        refL_.assign(static_cast<size_t>(frames), 0.0f);
        refR_.assign(static_cast<size_t>(frames), 0.0f);
        const Cells c = cells();
        fx_.processStereo(inL, inR, outL_.data(), outR_.data(), frames);
        {
            mpc::ScopedFlushToZero ftz;
            if (!prepared_) ref_.prepare(fs_, c.data());
            prepared_ = true;
            if (resetPending_) ref_.reset(c.data());
            resetPending_ = false;
            ref_.process(c.data(), fs_, inL, inR, refL_.data(), refR_.data(), frames);
        }
        compared_ += 2 * static_cast<long long>(frames);
        const size_t bytes = static_cast<size_t>(frames) * sizeof(float);
        if (std::memcmp(outL_.data(), refL_.data(), bytes) == 0 &&
            std::memcmp(outR_.data(), refR_.data(), bytes) == 0)
            return ::testing::AssertionSuccess();
        for (int i = 0; i < frames; ++i) {
            const size_t k = static_cast<size_t>(i);
            for (int ch = 0; ch < 2; ++ch) {
                const float lib = ch ? outR_[k] : outL_[k], ref = ch ? refR_[k] : refL_[k];
                if (std::memcmp(&lib, &ref, sizeof lib) != 0) {
                    std::string cellText;
                    for (float v : c) cellText += exact(v) + " ";
                    return ::testing::AssertionFailure()
                           << "frame " << at + i << (ch ? " right" : " left") << ": library "
                           << exact(lib) << " reference " << exact(ref) << " (block of " << frames
                           << ", cells " << cellText << ")";
                }
            }
        }
        return ::testing::AssertionFailure() << "mismatch not located";
    }

    long long compared() const { return compared_; }

private:
    testhost::Instance& fx_;
    reference::Engine ref_;
    double fs_ = 44100.0;
    bool prepared_ = false;
    bool resetPending_ = false;
    long long compared_ = 0;
    std::vector<float> outL_, outR_, refL_, refR_;
};

enum class Event { None, Program, Resume, SampleRate, BlockSize, Chunk };

constexpr int kRandomBlocks = 0;
constexpr int kDefaults = -1;

// A scripted parameter write at a fraction of the stream.
struct Step {
    double at;
    int index;
    float value;
};

struct Case {
    const char* name;
    double fs;         // 0: never announced, the plug-in's 44100 stands
    bool resumeFirst;  // effMainsChanged(1) before the first block
    int program;       // kDefaults: construction values
    int block;         // frames per block, or kRandomBlocks for 1 … 2000
    Signal signal;
    int changeEvery;  // blocks between random automation bursts; 0 for none
    Event event;      // once, halfway through
    double seconds;
    std::vector<Step> steps = {};
};

// Every factory program once, then each axis (rate, block pattern, signal,
// automation, mid-stream events) at least once; not the full product.
std::vector<Case> cases() {
    static const char* const kProgramNames[21] = {
        "MidnightJazz",  "BasementCrunch", "NinetyTwoFlava", "CrateDiggin",   "DustyHorns",
        "TwelveBitSoul", "SpGrit",         "DirtyVinyl",     "TunnelVision",  "GhostChops",
        "GoldenEra",     "StraightOffWax", "PaleKiln",       "Mpc60Basement", "S950Room",
        "ThinAndWet",    "BigHallHorn",    "EightBitSmash",  "SeasickTape",   "CathedralHorn",
        "CleanRoom"};
    const Signal signals[] = {Signal::Sweep,           Signal::Noise,     Signal::Impulses,
                              Signal::LoudThenSilence, Signal::FullScale, Signal::OverRange};
    const int blocks[] = {256, 64, kRandomBlocks, 512, 37, 2000, 128};
    std::vector<Case> list;
    list.push_back({"Defaults", 0, false, kDefaults, 256, Signal::Noise, 0, Event::None, 0.25});
    for (int p = 0; p < 21; ++p)
        list.push_back({kProgramNames[p], 0, p % 3 == 0, p, blocks[p % 7], signals[p % 6], 0,
                        Event::None, 0.25});
    const std::vector<Case> axes = {
        {"Rate22050", 22050, false, 9, 256, Signal::Sweep, 0, Event::None, 0.3},
        {"Rate48000", 48000, true, 1, kRandomBlocks, Signal::Noise, 0, Event::None, 0.25},
        {"Rate96000", 96000, false, 19, 512, Signal::Impulses, 0, Event::None, 0.2},
        {"Rate96000Sweep", 96000, true, 5, 333, Signal::Sweep, 0, Event::None, 0.2},
        {"SingleFrameBlocks", 0, false, 4, 1, Signal::Noise, 0, Event::None, 0.1},
        {"RandomBlocksDefaults", 0, false, kDefaults, kRandomBlocks, Signal::Sweep, 0, Event::None,
         0.3},
        {"AutomationEveryBlock", 0, false, kDefaults, 64, Signal::Noise, 1, Event::None, 0.3},
        {"AutomationRandomBlocks", 0, false, 12, kRandomBlocks, Signal::Sweep, 2, Event::None, 0.4},
        {"Automation22050", 22050, true, 17, 97, Signal::OverRange, 3, Event::None, 0.3},
        {"Automation96000", 96000, false, 7, kRandomBlocks, Signal::Noise, 2, Event::None, 0.2},
        {"TailIntoSubnormals", 0, false, 20, 512, Signal::LoudThenSilence, 0, Event::None, 0.5},
        {"TinySignal", 48000, false, 9, 256, Signal::Tiny, 0, Event::None, 0.15},
        {"FullScaleAutomated", 0, false, 18, 128, Signal::FullScale, 4, Event::None, 0.25},
        {"ProgramMidStream", 0, false, 19, 300, Signal::Noise, 0, Event::Program, 0.3},
        {"ResumeMidStream", 0, true, 8, kRandomBlocks, Signal::Sweep, 5, Event::Resume, 0.3},
        {"RateChangeMidStream", 44100, false, 2, 256, Signal::Noise, 0, Event::SampleRate, 0.3},
        {"BlockSizeMidStream", 0, false, 3, 400, Signal::Sweep, 0, Event::BlockSize, 0.3},
        {"ChunkMidStream", 0, false, 0, kRandomBlocks, Signal::Impulses, 0, Event::Chunk, 0.3},
        // Clean with reduced, fractional bits: quantizer without saturation or filter.
        {"CleanFractionalBits",
         0,
         false,
         kDefaults,
         200,
         Signal::Sweep,
         0,
         Event::None,
         0.25,
         {{0.0, 8, 0.3f}, {0.0, 9, 0.5f}, {0.5, 8, 0.61f}}},
        // The companding model at fractional depths and a rate above the host's.
        {"MuLawFractionalBits",
         22050,
         false,
         5,
         128,
         Signal::Noise,
         0,
         Event::None,
         0.3,
         {{0.0, 8, 0.37f}, {0.3, 9, 1.0f}, {0.6, 8, 0.05f}}},
        // Reverb and swirl frozen below their thresholds, then resumed; tone
        // through the dead zone into high-pass and back.
        {"FreezeAndResume",
         22050,
         false,
         12,
         160,
         Signal::Impulses,
         0,
         Event::None,
         0.8,
         {{0.2, 3, 0.0f},
          {0.2, 7, 0.0f},
          {0.3, 2, 0.5f},
          {0.5, 2, 0.9f},
          {0.7, 3, 0.6f},
          {0.7, 7, 0.8f},
          {0.8, 2, 0.1f}}},
        // Room changes in the middle of a tail, shorter then longer.
        {"RoomSwitchInTail",
         0,
         false,
         19,
         256,
         Signal::LoudThenSilence,
         0,
         Event::None,
         0.4,
         {{0.35, 5, 0.0f}, {0.55, 5, 0.6f}, {0.75, 5, 1.0f}}},
    };
    list.insert(list.end(), axes.begin(), axes.end());
    return list;
}

// Mostly ordinary automation, with the range ends and values beyond them
// (the setter clamps) mixed in.
void automate(Rig& rig, Random& rng) {
    const int count = 1 + rng.below(3);
    for (int k = 0; k < count; ++k) {
        const int index = rng.below(reference::kNumParams);
        float value = rng.unit();
        switch (rng.below(8)) {
            case 0:
                value = 0.0f;
                break;
            case 1:
                value = 1.0f;
                break;
            case 2:
                value = 1.3f;
                break;
            case 3:
                value = -0.2f;
                break;
            default:
                break;
        }
        rig.set(index, value);
    }
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EngineAgreement : public ::testing::TestWithParam<Case> {};

TEST_P(EngineAgreement, LibraryMatchesReferenceBitForBit) {
    const Case& c = GetParam();
    testhost::Instance fx;
    ASSERT_NE(fx.effect, nullptr);
    Rig rig(fx);
    if (c.fs > 0) rig.setSampleRate(c.fs);
    if (c.resumeFirst) rig.resume();
    if (c.program != kDefaults) rig.selectProgram(c.program);

    const double fs = c.fs > 0 ? c.fs : 44100.0;
    const int frames = static_cast<int>(c.seconds * fs);
    const Stereo in =
        makeSignal(c.signal, fs, frames, 7 + static_cast<std::uint64_t>(c.program + 1));
    std::uint64_t seed =
        14695981039346656037ull;  // FNV-1a of the name: the same stream on every target
    for (const char* ch = c.name; *ch; ++ch)
        seed = (seed ^ static_cast<unsigned char>(*ch)) * 1099511628211ull;
    Random rng(seed);

    bool eventDone = c.event == Event::None;
    size_t nextStep = 0;
    int pos = 0, blockIndex = 0;
    while (pos < frames) {
        for (; nextStep < c.steps.size() && pos >= c.steps[nextStep].at * frames; ++nextStep)
            rig.set(c.steps[nextStep].index, c.steps[nextStep].value);
        if (!eventDone && pos >= frames / 2) {
            eventDone = true;
            switch (c.event) {
                case Event::Program:
                    rig.selectProgram((c.program + 5) % 21);
                    break;
                case Event::Resume:
                    fx.dispatch(effMainsChanged, 0, 0);
                    rig.resume();
                    break;
                case Event::SampleRate:
                    rig.setSampleRate(48000.0);
                    break;
                case Event::BlockSize:
                    rig.setBlockSize(4096);
                    break;
                case Event::Chunk: {
                    // A state saved elsewhere, with automation on top of a program.
                    testhost::Instance other;
                    other.dispatch(effSetProgram, 0, 15);
                    other.set(2, 0.9f);
                    other.set(7, 0.0f);
                    ASSERT_TRUE(rig.loadChunk(other.chunk()));
                    break;
                }
                case Event::None:
                    break;
            }
        }
        if (c.changeEvery > 0 && blockIndex > 0 && blockIndex % c.changeEvery == 0)
            automate(rig, rng);
        int n = c.block == kRandomBlocks ? 1 + rng.below(2000) : c.block;
        if (n > frames - pos) n = frames - pos;
        const size_t at = static_cast<size_t>(pos);
        ASSERT_TRUE(rig.block(in.l.data() + at, in.r.data() + at, n, pos)) << c.name;
        pos += n;
        ++blockIndex;
    }
    RecordProperty("samplesCompared", std::to_string(rig.compared()));
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineAgreement, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
