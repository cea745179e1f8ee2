// The effect class: its parameter table, the model coupling and how it guards
// the engine against unusable sample rates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "effect/PaleKiln.h"
#include "plugin/PluginExporter.h"

namespace {

// ---------------------------------------------------------------- identity and parameters

TEST(PaleKiln, ConstructionWritesNothingToStandardError) {
    // Capture starts before the inner scope and is read after it, so output from the destructor
    // counts as well as output from the constructor.
    testing::internal::CaptureStderr();
    { PaleKiln fx; }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PaleKiln, Identity) {
    PaleKiln fx;
    EXPECT_STREQ(fx.identity().name, "Pale Kiln");
    EXPECT_STREQ(fx.identity().vendor, "Wexal Audio");
    EXPECT_EQ(fx.identity().uniqueID, 0x4B763372);
    EXPECT_EQ(fx.identity().version, 1400);
    EXPECT_FALSE(fx.identity().isSynth);
    EXPECT_EQ(fx.identity().numInputs, 2);
    EXPECT_EQ(fx.identity().numOutputs, 2);
    EXPECT_FALSE(fx.identity().receivesMidi);
    EXPECT_FALSE(fx.identity().sendsMidi);
    EXPECT_EQ(fx.identity().initialDelay, 0);
    EXPECT_EQ(fx.identity().tailSize, 0);
    // Each of these exporters is a temporary around the same effect, with no host attached.
    // Nothing has set a rate, a block size or a program yet, so the answers are the starting
    // values, and asking for them must not prepare the engine.
    EXPECT_EQ(mpc::PluginExporter(fx, nullptr).numPrograms(), 21);
    EXPECT_EQ(mpc::PluginExporter(fx, nullptr).currentProgram(), 0);
    EXPECT_EQ(mpc::PluginExporter(fx, nullptr).sampleRate(), 44100.0);
    EXPECT_EQ(mpc::PluginExporter(fx, nullptr).blockSize(), 128);
    EXPECT_FALSE(mpc::PluginExporter(fx, nullptr).prepared());
    EXPECT_FALSE(fx.engineState().isPrepared());
}

// Adapters describe the effect to hosts from the tables, before any instance
// exists: what they say must be what an instance hears.
TEST(PaleKiln, TheTablesAnswerWhatAnInstanceHears) {
    // Given just a host pointer, the exporter supplies its own effect; the two-argument form wraps
    // an existing one.
    mpc::PluginExporter x(nullptr);
    ASSERT_TRUE(x.valid());
    EXPECT_STREQ(mpc::PluginExporter::describedIdentity().name, x.identity().name);
    EXPECT_EQ(mpc::PluginExporter::describedIdentity().uniqueID, x.identity().uniqueID);
    const auto parameters = mpc::PluginExporter::describedParameters();
    ASSERT_EQ(static_cast<std::int32_t>(parameters.size()), x.numParameters());
    // Read before any write, so these are the values of an untouched instance. heardValue turns a
    // table default into the form a cell holds, and the two must match exactly, with no tolerance
    // for rounding.
    float fresh[kNumPaleKilnParams];
    x.cellValues(fresh);
    for (std::int32_t i = 0; i < kNumPaleKilnParams; ++i) {
        const mpc::ParamDescriptor& d = parameters[std::size_t(i)];
        EXPECT_EQ(d.name, x.parameter(i).name);
        EXPECT_EQ(d.choices, x.parameter(i).choices);
        EXPECT_EQ(mpc::PluginExporter::heardValue(d, d.defaultValue), fresh[i]) << d.name;
    }
    const auto programs = mpc::PluginExporter::describedPrograms();
    ASSERT_EQ(static_cast<std::int32_t>(programs.size()), x.numPrograms());
    // One instance steps through the programs in turn, so a program that left a cell unset could
    // keep the value of the one before and differ from its table row.
    for (std::int32_t p = 0; p < x.numPrograms(); ++p) {
        x.setProgram(p);
        float heard[kNumPaleKilnParams];
        x.cellValues(heard);
        EXPECT_EQ(programs[std::size_t(p)].name, x.program(p).name);
        EXPECT_EQ(programs[std::size_t(p)].values, std::vector<float>(heard, heard + 10))
            << programs[std::size_t(p)].name;
    }
}

TEST(PaleKiln, ParameterTable) {
    using K = mpc::ParamKind;
    struct Row {
        const char* id;
        const char* name;
        const char* unit;
        K kind;
        float minValue, maxValue, defaultValue;
        std::int32_t decimals;
        // The default as a share of the range, (default - min) / (max - min). Volume gives (0 +
        // 24) / 30 = 0.8, Tone (-25 + 100) / 200 = 0.375 and Room 1 / 5 = 0.2.
        float normalised;
    };
    // Rows stand in index order, since the loop below pairs row i with parameter i; a reordered
    // parameter table fails here even if its entries are otherwise unchanged.
    const Row rows[] = {
        {"vol", "Volume", "dB", K::Continuous, -24.0f, 6.0f, 0.0f, 1, 0.8f},
        {"model", "Model", "", K::Choice, 0.0f, 7.0f, 0.0f, 2, 0.0f},
        {"tone", "Tone", "", K::Continuous, -100.0f, 100.0f, -25.0f, 0, 0.375f},
        {"verb", "Verb", "%", K::Continuous, 0.0f, 100.0f, 30.0f, 0, 0.3f},
        {"drive", "Drive", "%", K::Continuous, 0.0f, 100.0f, 30.0f, 0, 0.3f},
        {"size", "Room", "", K::Choice, 0.0f, 5.0f, 1.0f, 2, 0.2f},
        {"mix", "Mix", "%", K::Continuous, 0.0f, 100.0f, 100.0f, 0, 1.0f},
        {"swirl", "Swirl", "%", K::Continuous, 0.0f, 100.0f, 65.0f, 0, 0.65f},
        {"bits", "Bits", "bit", K::Continuous, 4.0f, 16.0f, 16.0f, 0, 1.0f},
        {"rate", "Rate", "kHz", K::Continuous, 4.0f, 44.1f, 44.1f, 1, 1.0f},
    };
    PaleKiln fx;
    ASSERT_EQ(fx.numParameters(), 10);
    for (std::int32_t i = 0; i < 10; ++i) {
        const Row& r = rows[i];
        const mpc::ParamDescriptor& d = fx.parameter(static_cast<std::size_t>(i));
        SCOPED_TRACE(r.id);
        EXPECT_EQ(d.id, r.id);
        EXPECT_EQ(d.name, r.name);
        EXPECT_EQ(d.unit, r.unit);
        EXPECT_EQ(d.kind, r.kind);
        EXPECT_EQ(d.minValue, r.minValue);
        EXPECT_EQ(d.maxValue, r.maxValue);
        EXPECT_EQ(d.defaultValue, r.defaultValue);
        EXPECT_EQ(d.decimals, r.decimals);
        EXPECT_EQ(d.skew, 1.0f);
        EXPECT_FALSE(d.logScale);
        EXPECT_TRUE(d.automatable);
        EXPECT_FLOAT_EQ(fx.parameterValue(i), r.normalised);
        if (r.kind == K::Continuous) {
            EXPECT_TRUE(d.choices.empty());
        }
    }
    // A choice's position in the list is its plain value, so eight names fit Model's range of 0 to
    // 7, and six fit Room's 0 to 5.
    EXPECT_EQ(fx.parameter(kModel).choices,
              (std::vector<std::string>{"Clean", "MPC60", "SP-1200", "S950", "MPC3000", "MPC2000XL",
                                        "ASR-10", "8-Bit"}));
    EXPECT_EQ(
        fx.parameter(kRoom).choices,
        (std::vector<std::string>{"Closet", "Basement", "Studio", "Hall", "Church", "Cathedral"}));
}

// ---------------------------------------------------------------- model coupling

// The effect's own moves, as the format's host hears of them.
struct Notice {
    std::int32_t index;
    float value;  // the cell's, when the host hears of it
};

// Acts as the host of the exporter it owns. Member order matters: notices must exist before x
// receives the host pointer it may call back through, and fx is taken from x.
struct Coupled final : mpc::Host {
    std::vector<Notice> notices;
    mpc::PluginExporter x{this};
    PaleKiln* fx = static_cast<PaleKiln*>(&x.plugin());
    void parameterMovedByEffect(std::int32_t index) override {
        // The value is read back through the exporter inside the callback, so a notice sent before
        // the cell was written would record the old value and fail the comparisons below.
        notices.push_back({index, x.parameterValue(index)});
    }
    void readTime(mpc::ProcessContext&) override {}
    float plain(std::int32_t index) const { return x.plainValue(index); }
};

TEST(ModelCoupling, SelectingAModelCopiesItsBitsAndRateAndTellsTheHost) {
    Coupled c;
    auto& notices = c.notices;
    // The write to Model comes from the host's side and brings no notice of its own; the two
    // notices are the effect's moves, Bits first and then Rate.
    c.x.setParameterPlain(kModel, 1.0f);  // MPC60
    EXPECT_NEAR(c.plain(kBits), 12.0f, 1e-5f);
    EXPECT_NEAR(c.plain(kRate), 40.0f, 1e-5f);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].index, kBits);
    EXPECT_EQ(notices[0].value, c.fx->parameterValue(kBits));
    EXPECT_EQ(notices[1].index, kRate);
    EXPECT_EQ(notices[1].value, c.fx->parameterValue(kRate));

    notices.clear();
    c.x.setParameterPlain(kModel, 1.0f);  // the same model again
    // 1/7 of the range 0 to 7 is plain value 1, so this is the same model by the normalised route.
    // Copying again on a repeat would overwrite what the user has set since.
    c.x.setParameterNormalised(kModel, 1.0f / 7.0f);
    EXPECT_TRUE(notices.empty());

    c.x.setParameterPlain(kBits, 6.0f);  // the user pushes it further
    EXPECT_TRUE(notices.empty());
    EXPECT_NEAR(c.plain(kBits), 6.0f, 1e-5f);
}

// Row order matters, as each count depends on the model the row before left selected. Models 4, 5
// and 6 share 16 bits and 44.1 kHz yet send two notices each, so a change of model triggers the
// copy, not a change of value. -3 lands on row 0, already selected, and sends none.
TEST(ModelCoupling, EveryModelRow) {
    struct Row {
        float model, bits, rate;
        std::size_t notices;
    };
    // clang-format off
    const Row rows[] = {
        {2, 12, 26.04f, 2}, {3, 12, 32, 2},  {4, 16, 44.1f, 2}, {5, 16, 44.1f, 2}, {6, 16, 44.1f, 2},
        {7, 8, 11, 2},      {12, 8, 11, 0},  // beyond the table: row 7 again, nothing to send
        {0, 16, 44.1f, 2},  {-3, 16, 44.1f, 0},
    };
    // clang-format on
    Coupled c;
    auto& notices = c.notices;
    for (const Row& r : rows) {
        notices.clear();
        // Called on the effect directly rather than through the exporter's setters, so 12 and -3
        // arrive as they are and the effect itself must bring them into the table.
        c.fx->parameterChanged(kModel, r.model);
        EXPECT_NEAR(c.plain(kBits), r.bits, 1e-5f) << r.model;
        EXPECT_NEAR(c.plain(kRate), r.rate, 1e-5f) << r.model;
        EXPECT_EQ(notices.size(), r.notices) << r.model;
    }
}

TEST(ModelCoupling, FirstModelWriteAlwaysCopiesEvenForClean) {
    Coupled c;
    auto& notices = c.notices;
    // Moves both cells off their defaults, which equal Clean's own 16 bits and 44.1 kHz; otherwise
    // the copy would leave no trace in the cells.
    c.x.setParameterPlain(kBits, 8.0f);
    c.x.setParameterPlain(kRate, 11.0f);
    notices.clear();
    c.x.setParameterPlain(kModel, 0.0f);  // Clean, already the model's value
    // 16 bits and 44.1 kHz are the tops of their ranges, hence 1.0 in normalised form.
    EXPECT_EQ(c.fx->parameterValue(kBits), 1.0f);
    EXPECT_EQ(c.fx->parameterValue(kRate), 1.0f);
    EXPECT_EQ(notices.size(), 2u);

    notices.clear();
    c.x.setParameterPlain(kModel, 0.0f);
    EXPECT_TRUE(notices.empty());
}

TEST(ModelCoupling, WithoutAHostTheParametersStillMove) {
    PaleKiln fx;
    mpc::PluginExporter x(fx, nullptr);
    // There is nobody to notify, but the copy must still happen, and the second change must
    // replace the first one's values: 8 bits, then 12.
    x.setParameterPlain(kModel, 7.0f);
    EXPECT_NEAR(x.plainValue(kBits), 8.0f, 1e-5f);
    x.setParameterPlain(kModel, 3.0f);
    EXPECT_NEAR(x.plainValue(kBits), 12.0f, 1e-5f);
    EXPECT_NEAR(x.plainValue(kRate), 32.0f, 1e-5f);
}

// ---------------------------------------------------------------- channel wiring

struct Block {
    std::vector<float> inL, inR, outL, outR;
    explicit Block(std::size_t n) : inL(n), inR(n), outL(n), outR(n) {
        // The fixed seed gives two blocks of the same length identical input, which the
        // comparisons between effects rely on. The arithmetic is unsigned, so its overflow wraps
        // as defined.
        std::uint32_t seed = 5;
        for (std::size_t i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Dropping the low 8 bits leaves 24, which a float holds exactly. Dividing by 2^24 =
            // 16777216 gives 0 to just under 1, and the shift centres that around zero.
            inL[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            // Scaled and offset from the left, roughly -0.15 to 0.35, so the two sides carry
            // different signals.
            inR[i] = -0.5f * inL[i] + 0.1f;
        }
    }
};

void processWith(PaleKiln& fx, float** ins, std::int32_t numIns, float** outs, std::int32_t numOuts,
                 std::int32_t frames, double rate = 44100.0) {
    // The context is built by hand and passed straight to process, so a test can choose channel
    // counts freely. Fields not set below stay zero.
    mpc::ProcessContext ctx{};
    ctx.inputs = ins;
    ctx.outputs = outs;
    ctx.numInputs = numIns;
    ctx.numOutputs = numOuts;
    ctx.numFrames = frames;
    ctx.sampleRate = rate;
    ctx.tempo = 120.0;
    float values[kNumPaleKilnParams];
    mpc::PluginExporter(fx, nullptr).cellValues(values);
    // Points at the local array, so the values are valid just for the duration of this call.
    ctx.parameters = values;
    fx.process(ctx);
}

TEST(PaleKilnProcess, OneInputChannelFeedsBothSides) {
    PaleKiln mono, stereo;
    mpc::PluginExporter(mono, nullptr).resume();
    mpc::PluginExporter(stereo, nullptr).resume();
    Block a(256), b(256);
    float* monoIn[1] = {a.inL.data()};
    float* monoOut[2] = {a.outL.data(), a.outR.data()};
    processWith(mono, monoIn, 1, monoOut, 2, 256);
    // Both inputs point at the same left data, which is what the mono run should amount to. Both
    // effects start from the same state, so the outputs can be compared exactly.
    float* stereoIn[2] = {b.inL.data(), b.inL.data()};
    float* stereoOut[2] = {b.outL.data(), b.outR.data()};
    processWith(stereo, stereoIn, 2, stereoOut, 2, 256);
    EXPECT_EQ(a.outL, b.outL);
    EXPECT_EQ(a.outR, b.outR);
}

TEST(PaleKilnProcess, OneOutputChannelHoldsTheRightResult) {
    PaleKiln one, two;
    mpc::PluginExporter(one, nullptr).resume();
    mpc::PluginExporter(two, nullptr).resume();
    Block a(256), b(256);
    float* inA[2] = {a.inL.data(), a.inR.data()};
    float* outA[1] = {a.outL.data()};
    processWith(one, inA, 2, outA, 1, 256);
    float* inB[2] = {b.inL.data(), b.inR.data()};
    float* outB[2] = {b.outL.data(), b.outR.data()};
    processWith(two, inB, 2, outB, 2, 256);
    // If both sides were equal, the next check would pass whichever of them the single buffer
    // received.
    ASSERT_NE(b.outL, b.outR);
    EXPECT_EQ(a.outL, b.outR);
}

// ---------------------------------------------------------------- unusable sample rates

// A block as a format hands it over, with the cells' values.
void block(const mpc::PluginExporter& x, float** ins, float** outs, std::int32_t frames) {
    float values[kNumPaleKilnParams];
    x.cellValues(values);
    // The const reference lets callers pass a temporary exporter, while processBlock needs a
    // non-const one. The cast is valid because the exporters passed here are not const objects
    // themselves.
    const_cast<mpc::PluginExporter&>(x).processBlock(ins, outs, frames, values);
}

// NaN makes every ordered comparison false, so a test such as rate <= 0 does not catch it, nor
// does it catch positive infinity.
const double kBadRates[] = {std::numeric_limits<double>::quiet_NaN(), 0.0, -1.0,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};

TEST(PaleKilnRate, WithoutAGoodPreparationTheOutputIsSilence) {
    for (double rate : kBadRates) {
        SCOPED_TRACE(rate);
        PaleKiln fx;
        mpc::PluginExporter x(fx, nullptr);
        x.setSampleRate(rate);
        // In place, so only the effect itself can clear the buffers.
        Block b(128);
        float* io[2] = {b.inL.data(), b.inR.data()};
        block(x, io, io, 128);
        EXPECT_FALSE(fx.engineState().isPrepared());
        for (std::size_t i = 0; i < 128; ++i) {
            ASSERT_EQ(b.inL[i], 0.0f) << i;
            ASSERT_EQ(b.inR[i], 0.0f) << i;
        }
    }
}

TEST(PaleKilnRate, AfterAGoodPreparationProcessingGoesOnAtTheOldRate) {
    for (double rate : kBadRates) {
        SCOPED_TRACE(rate);
        PaleKiln fx, steady;
        // The same warm-up leaves both effects with the same history in their delay lines. There
        // is no resume call: processing the first block prepares the engine.
        for (PaleKiln* p : {&fx, &steady}) {
            Block b(512);
            float* ins[2] = {b.inL.data(), b.inR.data()};
            float* outs[2] = {b.outL.data(), b.outR.data()};
            block(mpc::PluginExporter(*p, nullptr), ins, outs, 512);
        }
        ASSERT_TRUE(fx.engineState().isPrepared());

        mpc::PluginExporter(fx, nullptr).setSampleRate(rate);  // unprepared, as a rate change leaves it
        Block a(512), b(512);
        float* insA[2] = {a.inL.data(), a.inR.data()};
        float* outsA[2] = {a.outL.data(), a.outR.data()};
        block(mpc::PluginExporter(fx, nullptr), insA, outsA, 512);
        float* insB[2] = {b.inL.data(), b.inR.data()};
        float* outsB[2] = {b.outL.data(), b.outR.data()};
        block(mpc::PluginExporter(steady, nullptr), insB, outsB, 512);

        // The engine keeps its old rate and comb length. The equal outputs then show that its
        // history survived too, since a reset would have cut the reverb left by the warm-up.
        EXPECT_EQ(fx.engineState().preparedRate(), 44100.0);
        EXPECT_EQ(fx.engineState().reverb.combsL[0].capacity(), 1787);
        EXPECT_EQ(a.outL, b.outL);
        EXPECT_EQ(a.outR, b.outR);
        // Two silent outputs would also be equal, so the peak rules that out.
        float peak = 0.0f;
        for (float v : a.outL) peak = std::fmax(peak, std::fabs(v));
        EXPECT_GT(peak, 0.01f);
    }
}

}  // namespace
