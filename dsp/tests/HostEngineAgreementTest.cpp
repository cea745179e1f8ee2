// The built plug-in against the independent reference engine, sample for
// sample and bit for bit. The driver acts as a host (rates, resume, programs,
// chunks, automation between blocks) and mirrors on the reference exactly the
// prepare and reset points the plug-in's block entry goes through.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "VstHost.h"
#include "dsp/SoftClip.h"
#include "dsp/tests/reference/ReferenceEngine.h"
#include "plugin/FpControl.h"

namespace {

using testhost::Random;

using Cells = std::array<float, reference::kNumParams>;

enum class Signal { Sweep, Noise, Impulses, LoudThenSilence, FullScale, OverRange, Tiny, NonFinite };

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
            case Signal::NonFinite:
                // Single infinite and NaN samples amid noise, on each side.
                l = 0.5f * rng.bipolar();
                r = 0.5f * rng.bipolar();
                if (i == frames / 2) l = std::numeric_limits<float>::infinity();
                if (i == frames / 3) r = -std::numeric_limits<float>::infinity();
                if (i == frames - 40) r = std::numeric_limits<float>::quiet_NaN();
                if (i == frames / 4) l = std::numeric_limits<float>::quiet_NaN();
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

// How a block's buffers reach the plug-in: in place (outputs are the
// inputs' copies), or with null input or output channels.
struct Wiring {
    bool inPlace = false;
    bool nullIn[2] = {false, false};
    bool nullOut[2] = {false, false};
};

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
    // A reset mid-stream, as a host's stop and start gives one.
    void restart() {
        fx_.dispatch(effMainsChanged, 0, 0);
        resume();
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

    ::testing::AssertionResult block(const float* inL, const float* inR, int frames, long long at) {
        return block(inL, inR, frames, at, Wiring{});
    }
    // Runs one block through both; true when every sample agrees bit for bit.
    ::testing::AssertionResult block(const float* inL, const float* inR, int frames, long long at,
                                     const Wiring& wiring) {
        const size_t n = static_cast<size_t>(frames);
        outL_.assign(n, 0.0f);
        outR_.assign(n, 0.0f);
        refL_.assign(n, 0.0f);
        refR_.assign(n, 0.0f);
        silence_.assign(n, 0.0f);
        const Cells c = cells();
        const float* in[2] = {wiring.nullIn[0] ? nullptr : inL, wiring.nullIn[1] ? nullptr : inR};
        float* out[2] = {outL_.data(), outR_.data()};
        if (wiring.inPlace) {
            for (int ch = 0; ch < 2; ++ch) {
                if (in[ch]) std::memcpy(out[ch], in[ch], n * sizeof(float));
                in[ch] = out[ch];
            }
        }
        float* ins[2] = {const_cast<float*>(in[0]), const_cast<float*>(in[1])};
        float* outs[2] = {wiring.nullOut[0] ? nullptr : out[0],
                          wiring.nullOut[1] ? nullptr : out[1]};
        fx_.process(ins, outs, frames);
        {
            // A null input is silence; a null output is not compared.
            const float* refIn[2] = {wiring.nullIn[0] ? silence_.data() : inL,
                                     wiring.nullIn[1] ? silence_.data() : inR};
            if (wiring.inPlace) {
                std::memcpy(refL_.data(), refIn[0], n * sizeof(float));
                std::memcpy(refR_.data(), refIn[1], n * sizeof(float));
                refIn[0] = refL_.data();
                refIn[1] = refR_.data();
            }
            mpc::ScopedFlushToZero ftz;
            if (!prepared_) ref_.prepare(fs_, c.data());
            prepared_ = true;
            if (resetPending_) ref_.reset(c.data());
            resetPending_ = false;
            ref_.process(c.data(), fs_, refIn[0], refIn[1], refL_.data(), refR_.data(), frames);
        }
        for (int ch = 0; ch < 2; ++ch)
            if (wiring.nullOut[ch]) (ch ? refR_ : refL_) = (ch ? outR_ : outL_);
        compared_ += 2 * static_cast<long long>(frames);
        const size_t bytes = n * sizeof(float);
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
    std::vector<float> outL_, outR_, refL_, refR_, silence_;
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

// The engine's whole range against the reference: every program and a few
// corners, at every rate, over ragged block patterns with every fourth block in
// place; automation with resets; null channels; long glides that stall or
// cross the stage thresholds; the quantizer at its rounding edges.

// A setting in plain values, placed in the cells by the parameters' ranges.
struct Plain {
    float vol, model, tone, verb, drive, size, mix, swirl, bits, rate;
};
Cells cellsOf(const Plain& p) {
    return {(p.vol + 24.0f) / 30.0f, p.model / 7.0f,   (p.tone + 100.0f) / 200.0f,
            p.verb / 100.0f,         p.drive / 100.0f, p.size / 5.0f,
            p.mix / 100.0f,          p.swirl / 100.0f, (p.bits - 4.0f) / 12.0f,
            (p.rate - 4.0f) / 40.1f};
}
// The model first: choosing one moves bits and rate, which come after it.
void applyCells(Rig& rig, const Cells& c) {
    rig.set(1, c[1]);
    for (int i = 0; i < reference::kNumParams; ++i)
        if (i != 1) rig.set(i, c[static_cast<size_t>(i)]);
}

const double kRates[] = {22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
// Block sizes cycle through this pattern, from a given offset.
const int kBlockPattern[] = {1, 64, 3, 512, 17, 4096, 2, 255, 128, 5, 1000, 7, 31, 33};

// Runs a signal through the rig in the block pattern; between(block) may act
// before each block.
template <typename Between>
void runPattern(Rig& rig, const Stereo& in, int offset, Between between, const std::string& what) {
    const int frames = static_cast<int>(in.l.size());
    int b = offset;
    for (int pos = 0, index = 0; pos < frames; ++index) {
        between(index);
        const int want = kBlockPattern[static_cast<size_t>(b++) % std::size(kBlockPattern)];
        const int n = std::min(want, frames - pos);
        Wiring wiring;
        wiring.inPlace = index % 4 == 3;
        const size_t at = static_cast<size_t>(pos);
        ASSERT_TRUE(rig.block(in.l.data() + at, in.r.data() + at, n, pos, wiring)) << what;
        pos += n;
    }
}

TEST(EngineAgreementRange, EveryProgramAndCornerAtEveryRate) {
    struct Setting {
        std::string name;
        int program;  // kDefaults for the cells below or the construction values
        bool hasCells;
        Cells cells;
    };
    std::vector<Setting> settings{{"defaults", kDefaults, false, {}}};
    for (int p = 0; p < 21; ++p) settings.push_back({"program " + std::to_string(p), p, false, {}});
    // Corners the programs do not reach: stages off, thresholds, range ends.
    const Plain corners[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 100.0f, 0.0f, 16.0f, 44.1f},       // all off
        {6.0f, 1.0f, 2.0f, 100.0f, 100.0f, 5.0f, 50.0f, 100.0f, 16.0f, 44.1f},  // mu-law, 16 bits
        {-24.0f, 0.0f, 100.0f, 0.01f, 0.0f, 0.0f, 0.0f, 0.1f, 4.0f, 4.0f},      // thresholds
        {0.0f, 7.0f, -100.0f, 100.0f, 100.0f, 5.0f, 100.0f, 100.0f, 4.5f, 44.1f},  // range ends
        {-3.0f, 0.0f, -3.5f, 60.0f, 50.0f, 0.0f, 75.0f, 30.0f, 16.0f, 5.5f},
    };
    for (const Plain& c : corners)
        settings.push_back(
            {"corner " + std::to_string(settings.size() - 22), kDefaults, true, cellsOf(c)});
    const Signal signals[] = {Signal::Noise,           Signal::Sweep,     Signal::Impulses,
                              Signal::LoudThenSilence, Signal::OverRange, Signal::Tiny,
                              Signal::NonFinite,       Signal::FullScale};
    int caseIndex = 0;
    for (const Setting& setting : settings) {
        for (double fs : kRates) {
            testhost::Instance fx;
            Rig rig(fx);
            rig.setSampleRate(fs);
            if (setting.program != kDefaults) rig.selectProgram(setting.program);
            if (setting.hasCells) applyCells(rig, setting.cells);
            rig.resume();
            const Signal s = signals[static_cast<size_t>(caseIndex) % std::size(signals)];
            // Long enough for the largest block and for the combs to wrap a few times.
            const int frames = 6000 + static_cast<int>(fs / 20.0);
            const Stereo in = makeSignal(s, fs, frames, static_cast<std::uint64_t>(caseIndex));
            const std::string what = setting.name + " at " + std::to_string(fs) + " Hz, signal " +
                                     std::to_string(static_cast<int>(s));
            runPattern(
                rig, in, caseIndex, [](int) {}, what);
            ++caseIndex;
        }
    }
}

// Parameters move between blocks, as host automation does: smoothers glide
// across the stage thresholds, rooms and models switch mid-tail, the tone
// crosses its dead zone, and now and then a reset lands mid-stream.
TEST(EngineAgreementRange, AutomationWithResets) {
    std::uint64_t seed = 1;
    for (double fs : kRates) {
        for (Signal s : {Signal::Noise, Signal::Sweep, Signal::LoudThenSilence}) {
            testhost::Instance fx;
            Rig rig(fx);
            rig.setSampleRate(fs);
            rig.selectProgram(static_cast<int>(seed % 21));
            rig.resume();
            Random rng(seed * 31 + 5);
            const Stereo in = makeSignal(s, fs, 20000, seed);
            auto automateBlock = [&](int block) {
                if (block == 0) return;
                for (int moves = rng.below(3); moves > 0; --moves) {
                    const int index = rng.below(reference::kNumParams);
                    const int kind = rng.below(5);
                    float value = rng.unit();
                    if (index == 3 || index == 7)  // verb, swirl: off, below the threshold
                        value = kind == 0 ? 0.0f : kind == 1 ? 0.00005f : value;
                    else if (index == 1)  // model, beyond the ends now and then
                        value =
                            (static_cast<float>(rng.below(9)) - 0.4f + 0.2f * rng.unit()) / 7.0f;
                    else if (index == 5)  // room
                        value = static_cast<float>(rng.below(7)) / 5.0f;
                    else if (index == 2 && kind == 0)  // tone in the dead zone
                        value = 0.51f;
                    else if (index == 9 && kind == 0)  // rate at the host's
                        value = 1.0f;
                    rig.set(index, value);
                }
                if (rng.below(40) == 0) rig.restart();
            };
            runPattern(rig, in, static_cast<int>(seed), automateBlock,
                       "automation seed " + std::to_string(seed));
            ++seed;
        }
    }
}

// A null input is silence and a null output is skipped.
TEST(EngineAgreementRange, NullChannels) {
    testhost::Instance fx;
    Rig rig(fx);
    rig.setSampleRate(48000.0);
    rig.selectProgram(4);
    rig.resume();
    const Stereo in = makeSignal(Signal::Noise, 48000.0, 6000, 9);
    int pos = 0;
    for (int k = 0; k < 8; ++k) {
        Wiring wiring;
        wiring.nullIn[0] = (k & 1) != 0;
        wiring.nullIn[1] = (k & 2) != 0;
        wiring.nullOut[k < 4 ? 0 : 1] = true;
        wiring.inPlace = (k & 4) != 0;
        const int n = 700 + k;
        const size_t at = static_cast<size_t>(pos);
        ASSERT_TRUE(rig.block(in.l.data() + at, in.r.data() + at, n, pos, wiring))
            << "wiring " << k;
        pos += n;
    }
}

// Long glides: a glide may stall short of its target and hold there for ever,
// cross the reverb's freeze threshold or the swirl's stillness threshold inside
// a block, or start again from a stalled value. Every case runs long past the
// point where the smoothers settle or stall.
TEST(EngineAgreementRange, StalledAndCrossingGlides) {
    struct Glide {
        const char* what;
        double fs;
        int block;
        Plain from;   // reset to this
        Plain to;     // then run on this
        Plain later;  // and switch to this halfway
    };
    // clang-format off
    const Glide glides[] = {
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
    for (const Glide& g : glides) {
        testhost::Instance fx;
        Rig rig(fx);
        rig.setSampleRate(g.fs);
        applyCells(rig, cellsOf(g.from));
        rig.resume();
        applyCells(rig, cellsOf(g.to));
        // Long enough for a 30 ms glide to stall: about 1.5 s, with a tail at the end.
        const int frames = static_cast<int>(g.fs * 1.5);
        std::vector<float> inL(static_cast<size_t>(frames)), inR(inL.size());
        std::uint64_t state = 0x2545F4914F6CDD1Dull;
        for (size_t i = 0; i < inL.size(); ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            inL[i] = static_cast<float>(static_cast<std::int32_t>(state >> 32)) * 2e-10f;
            inR[i] = static_cast<float>(static_cast<std::int32_t>(state)) * 2e-10f;
            if (i > inL.size() * 3 / 4) inL[i] = inR[i] = 0.0f;
        }
        bool switched = false;
        for (int pos = 0; pos < frames; pos += g.block) {
            if (!switched && pos >= frames / 2) {
                applyCells(rig, cellsOf(g.later));
                switched = true;
            }
            const int n = std::min(g.block, frames - pos);
            const size_t at = static_cast<size_t>(pos);
            ASSERT_TRUE(rig.block(inL.data() + at, inR.data() + at, n, pos)) << g.what;
        }
    }
}

// The least input whose soft clip reaches y, found by bisection.
float inputReaching(float y) {
    float lo = -4.97f, hi = 4.97f;
    for (int k = 0; k < 200; ++k) {
        const float mid = lo + (hi - lo) * 0.5f;
        if (mid == lo || mid == hi) break;
        (dsp::softClip(mid) >= y ? hi : lo) = mid;
    }
    return hi;
}

// The quantizer right at its rounding edges: with every other stage out of
// the way, inputs whose soft clip lands a few steps of float either side of
// every level's midpoint, for whole and fractional bit depths.
TEST(EngineAgreementRange, QuantizerEdges) {
    // model, bits, rate (kHz); model 0 keeps saturation and filter out of it.
    const Plain kSettings[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 100.0f, 0.0f, 4.0f, 44.1f},
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 100.0f, 0.0f, 4.37f, 44.1f},
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 100.0f, 0.0f, 7.91f, 30.0f},
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 100.0f, 0.0f, 12.0f, 44.1f},
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 100.0f, 0.0f, 13.3f, 44.1f},
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 100.0f, 0.0f, 15.99f, 44.1f},
        {0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 1.0f, 100.0f, 0.0f, 12.0f, 26.04f},
        {0.0f, 7.0f, 0.0f, 0.0f, 0.0f, 1.0f, 100.0f, 0.0f, 8.0f, 11.0f},
        {0.0f, 7.0f, 0.0f, 0.0f, 0.0f, 1.0f, 100.0f, 0.0f, 5.55f, 44.1f},
        {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 100.0f, 0.0f, 6.2f, 44.1f},
    };
    for (const Plain& setting : kSettings) {
        testhost::Instance fx;
        Rig rig(fx);
        rig.setSampleRate(44100.0);
        const Cells cells = cellsOf(setting);
        applyCells(rig, cells);
        rig.resume();
        const float bits = rig.cells()[8] * 12.0f + 4.0f;
        const float inverse = exp2f(bits) * 0.5f;
        std::vector<float> x;
        for (int level = -static_cast<int>(inverse) - 1; level <= static_cast<int>(inverse) + 1;
             ++level) {
            const float edge = (static_cast<float>(level) - 0.5f) / inverse;
            if (!(edge > -1.0f && edge < 1.0f)) continue;
            float below = inputReaching(edge), above = below;
            for (int k = 0; k < 3; ++k) {
                below = std::nextafter(below, -5.0f);
                x.push_back(below);
                x.push_back(above);
                above = std::nextafter(above, 5.0f);
            }
        }
        for (float v :
             {0.0f, -0.0f, 1e-30f, -1e-30f, 1e-40f, 1.0f, -1.0f, 1.5f, -7.0f,
              std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
            x.push_back(v);
        const std::vector<float> l = x, r(x.rbegin(), x.rend());
        const std::string what = "bits " + exact(setting.bits) + ", model " + exact(setting.model);
        for (size_t at = 0; at < x.size(); at += 64) {
            const int n = static_cast<int>(std::min<size_t>(64, x.size() - at));
            ASSERT_TRUE(rig.block(&l[at], &r[at], n, static_cast<long long>(at))) << what;
        }
    }
}

}  // namespace
