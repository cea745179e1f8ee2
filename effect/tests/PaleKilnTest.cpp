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
#include "plugin/Boundary.h"

namespace {

// ---------------------------------------------------------------- identity and parameters

TEST(PaleKiln, ConstructionWritesNothingToStandardError) {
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
    EXPECT_EQ(mpc::Boundary(fx).numPrograms(), 21);
    EXPECT_EQ(mpc::Boundary(fx).currentProgram(), 0);
    EXPECT_EQ(mpc::Boundary(fx).sampleRate(), 44100.0);
    EXPECT_EQ(mpc::Boundary(fx).blockSize(), 128);
    EXPECT_FALSE(mpc::Boundary(fx).prepared());
    EXPECT_EQ(mpc::Boundary(fx).effect(), nullptr);
    EXPECT_EQ(mpc::Boundary(fx).hostCallback(), nullptr);
    EXPECT_FALSE(fx.engineState().isPrepared());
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
        float normalised;
    };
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
    EXPECT_EQ(fx.parameter(kModel).choices,
              (std::vector<std::string>{"Clean", "MPC60", "SP-1200", "S950", "MPC3000", "MPC2000XL",
                                        "ASR-10", "8-Bit"}));
    EXPECT_EQ(
        fx.parameter(kRoom).choices,
        (std::vector<std::string>{"Closet", "Basement", "Studio", "Hall", "Church", "Cathedral"}));
}

// ---------------------------------------------------------------- model coupling

struct Notice {
    AEffect* effect;
    VstInt32 opcode;
    VstInt32 index;
    float value;
};
std::vector<Notice> notices;

VstIntPtr recordingHost(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr, void*,
                        float opt) {
    notices.push_back({effect, opcode, index, opt});
    return 0;
}

struct Coupled {
    AEffect record{};
    std::unique_ptr<PaleKiln> fx = std::make_unique<PaleKiln>();
    Coupled() {
        notices.clear();
        mpc::Boundary(*fx).attach(&record, recordingHost);
    }
    float plain(std::int32_t index) const {
        return fx->parameter(static_cast<std::size_t>(index)).toPlain(fx->parameterValue(index));
    }
};

TEST(ModelCoupling, SelectingAModelCopiesItsBitsAndRateAndTellsTheHost) {
    Coupled c;
    mpc::Boundary(*c.fx).setParameterPlain(kModel, 1.0f);  // MPC60
    EXPECT_NEAR(c.plain(kBits), 12.0f, 1e-5f);
    EXPECT_NEAR(c.plain(kRate), 40.0f, 1e-5f);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].effect, &c.record);
    EXPECT_EQ(notices[0].opcode, audioMasterAutomate);
    EXPECT_EQ(notices[0].index, kBits);
    EXPECT_EQ(notices[0].value, c.fx->parameterValue(kBits));
    EXPECT_EQ(notices[1].opcode, audioMasterAutomate);
    EXPECT_EQ(notices[1].index, kRate);
    EXPECT_EQ(notices[1].value, c.fx->parameterValue(kRate));

    notices.clear();
    mpc::Boundary(*c.fx).setParameterPlain(kModel, 1.0f);  // the same model again
    mpc::Boundary(*c.fx).setParameterNormalised(kModel, 1.0f / 7.0f);
    EXPECT_TRUE(notices.empty());

    mpc::Boundary(*c.fx).setParameterPlain(kBits, 6.0f);  // the user pushes it further
    EXPECT_TRUE(notices.empty());
    EXPECT_NEAR(c.plain(kBits), 6.0f, 1e-5f);
}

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
    for (const Row& r : rows) {
        notices.clear();
        c.fx->parameterChanged(kModel, r.model);
        EXPECT_NEAR(c.plain(kBits), r.bits, 1e-5f) << r.model;
        EXPECT_NEAR(c.plain(kRate), r.rate, 1e-5f) << r.model;
        EXPECT_EQ(notices.size(), r.notices) << r.model;
    }
}

TEST(ModelCoupling, FirstModelWriteAlwaysCopiesEvenForClean) {
    Coupled c;
    mpc::Boundary(*c.fx).setParameterPlain(kBits, 8.0f);
    mpc::Boundary(*c.fx).setParameterPlain(kRate, 11.0f);
    notices.clear();
    mpc::Boundary(*c.fx).setParameterPlain(kModel, 0.0f);  // Clean, already the model's value
    EXPECT_EQ(c.fx->parameterValue(kBits), 1.0f);
    EXPECT_EQ(c.fx->parameterValue(kRate), 1.0f);
    EXPECT_EQ(notices.size(), 2u);

    notices.clear();
    mpc::Boundary(*c.fx).setParameterPlain(kModel, 0.0f);
    EXPECT_TRUE(notices.empty());
}

TEST(ModelCoupling, WithoutAHostTheParametersStillMove) {
    Coupled c;
    mpc::Boundary(*c.fx).attach(&c.record, nullptr);
    mpc::Boundary(*c.fx).setParameterPlain(kModel, 7.0f);
    EXPECT_NEAR(c.plain(kBits), 8.0f, 1e-5f);

    mpc::Boundary(*c.fx).attach(nullptr, recordingHost);
    mpc::Boundary(*c.fx).setParameterPlain(kModel, 3.0f);
    EXPECT_NEAR(c.plain(kBits), 12.0f, 1e-5f);
    EXPECT_NEAR(c.plain(kRate), 32.0f, 1e-5f);
    EXPECT_TRUE(notices.empty());
}

// ---------------------------------------------------------------- channel wiring

struct Block {
    std::vector<float> inL, inR, outL, outR;
    explicit Block(std::size_t n) : inL(n), inR(n), outL(n), outR(n) {
        std::uint32_t seed = 5;
        for (std::size_t i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            inL[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            inR[i] = -0.5f * inL[i] + 0.1f;
        }
    }
};

void processWith(PaleKiln& fx, float** ins, std::int32_t numIns, float** outs, std::int32_t numOuts,
                 std::int32_t frames, double rate = 44100.0) {
    mpc::ProcessContext ctx{};
    ctx.inputs = ins;
    ctx.outputs = outs;
    ctx.numInputs = numIns;
    ctx.numOutputs = numOuts;
    ctx.numFrames = frames;
    ctx.sampleRate = rate;
    ctx.tempo = 120.0;
    fx.process(ctx);
}

TEST(PaleKilnProcess, OneInputChannelFeedsBothSides) {
    PaleKiln mono, stereo;
    mono.prepare(44100.0, 256);
    stereo.prepare(44100.0, 256);
    Block a(256), b(256);
    float* monoIn[1] = {a.inL.data()};
    float* monoOut[2] = {a.outL.data(), a.outR.data()};
    processWith(mono, monoIn, 1, monoOut, 2, 256);
    float* stereoIn[2] = {b.inL.data(), b.inL.data()};
    float* stereoOut[2] = {b.outL.data(), b.outR.data()};
    processWith(stereo, stereoIn, 2, stereoOut, 2, 256);
    EXPECT_EQ(a.outL, b.outL);
    EXPECT_EQ(a.outR, b.outR);
}

TEST(PaleKilnProcess, OneOutputChannelHoldsTheRightResult) {
    PaleKiln one, two;
    one.prepare(44100.0, 256);
    two.prepare(44100.0, 256);
    Block a(256), b(256);
    float* inA[2] = {a.inL.data(), a.inR.data()};
    float* outA[1] = {a.outL.data()};
    processWith(one, inA, 2, outA, 1, 256);
    float* inB[2] = {b.inL.data(), b.inR.data()};
    float* outB[2] = {b.outL.data(), b.outR.data()};
    processWith(two, inB, 2, outB, 2, 256);
    ASSERT_NE(b.outL, b.outR);
    EXPECT_EQ(a.outL, b.outR);
}

// ---------------------------------------------------------------- unusable sample rates

const double kBadRates[] = {std::numeric_limits<double>::quiet_NaN(), 0.0, -1.0,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};

TEST(PaleKilnRate, WithoutAGoodPreparationTheOutputIsSilence) {
    for (double rate : kBadRates) {
        SCOPED_TRACE(rate);
        PaleKiln fx;
        mpc::Boundary(fx).setSampleRate(rate);
        // In place, so only the effect itself can clear the buffers.
        Block b(128);
        float* io[2] = {b.inL.data(), b.inR.data()};
        mpc::Boundary(fx).processBlock(io, io, 128);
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
        for (PaleKiln* p : {&fx, &steady}) {
            Block b(512);
            float* ins[2] = {b.inL.data(), b.inR.data()};
            float* outs[2] = {b.outL.data(), b.outR.data()};
            mpc::Boundary(*p).processBlock(ins, outs, 512);
        }
        ASSERT_TRUE(fx.engineState().isPrepared());

        mpc::Boundary(fx).setSampleRate(rate);  // unprepared, as a rate change leaves it
        Block a(512), b(512);
        float* insA[2] = {a.inL.data(), a.inR.data()};
        float* outsA[2] = {a.outL.data(), a.outR.data()};
        mpc::Boundary(fx).processBlock(insA, outsA, 512);
        float* insB[2] = {b.inL.data(), b.inR.data()};
        float* outsB[2] = {b.outL.data(), b.outR.data()};
        mpc::Boundary(steady).processBlock(insB, outsB, 512);

        EXPECT_EQ(fx.engineState().preparedRate(), 44100.0);
        EXPECT_EQ(fx.engineState().reverb.combsL[0].capacity(), 1787);
        EXPECT_EQ(a.outL, b.outL);
        EXPECT_EQ(a.outR, b.outR);
        float peak = 0.0f;
        for (float v : a.outL) peak = std::fmax(peak, std::fabs(v));
        EXPECT_GT(peak, 0.01f);
    }
}

}  // namespace
