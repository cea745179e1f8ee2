// The record a host receives, and the parameter callbacks, through the built library.
#include <gtest/gtest.h>

#include <cstring>

#include "VstHost.h"

using testhost::Instance;

namespace {
// Answers 2400, the number for VST 2.4, to the version question and 0 to any other opcode, so the
// plug-in can be created while the host itself writes nothing into the record.
VstIntPtr versionOnlyHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}
}  // namespace

TEST(HostRecord, FreshRecordHasTheEffectsIdentityAndLayout) {
    testhost::BareInstance fx(versionOnlyHost);  // whose host leaves the record's user field be
    ASSERT_NE(fx.effect, nullptr);
    const AEffect& e = *fx.effect;
    EXPECT_EQ(e.magic, 0x56737450);
    // 0x30 is effFlagsCanReplacing (1 << 4) plus effFlagsProgramChunks (1 << 5); the clear
    // double-replacing bit agrees with the null processDoubleReplacing checked below.
    EXPECT_EQ(e.flags, 0x30);
    EXPECT_EQ(e.ioRatio, 1.0f);
    EXPECT_EQ(e.numParams, 10);
    EXPECT_EQ(e.numPrograms, 21);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    EXPECT_EQ(e.initialDelay, 0);
    EXPECT_EQ(e.uniqueID, 0x4B763372);
    EXPECT_EQ(e.version, 1400);
    EXPECT_EQ(e.process, nullptr);
    EXPECT_EQ(e.processDoubleReplacing, nullptr);
    EXPECT_NE(e.dispatcher, nullptr);
    EXPECT_NE(e.setParameter, nullptr);
    EXPECT_NE(e.getParameter, nullptr);
    EXPECT_NE(e.processReplacing, nullptr);
    EXPECT_NE(e.object, nullptr);
    EXPECT_EQ(e.user, nullptr);
    EXPECT_EQ(e.resvd1, 0);
    EXPECT_EQ(e.resvd2, 0);
    EXPECT_EQ(e.realQualities, 0);
    EXPECT_EQ(e.offQualities, 0);
    const char zeros[sizeof(e.future)] = {};
    EXPECT_EQ(std::memcmp(e.future, zeros, sizeof(zeros)), 0);
}

TEST(HostRecord, AsksTheHostsVersionOnceAndRefusesAHostAnsweringZero) {
    Instance fx;
    const auto asks = fx.recorder.callsWith(audioMasterVersion);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].index, 0);
    EXPECT_EQ(asks[0].value, 0);
    EXPECT_EQ(asks[0].opt, 0.0f);

    Instance refused(false);
    refused.close();
    // The answer becomes 0 before create(true), and the count of one further down holds only if
    // the recorder took no version question from the instance made before it.
    refused.recorder.versionAnswer = 0;
    EXPECT_FALSE(refused.create(true));
    EXPECT_EQ(refused.recorder.callsWith(audioMasterVersion).size(), 1u);
}

TEST(HostRecord, WorksWithoutAHostCallback) {
    Instance fx(false);
    ASSERT_NE(fx.effect, nullptr);
    fx.set(1, 1.0f);  // the model moves bits and rate, with nobody to tell
    EXPECT_EQ(fx.get(1), 1.0f);
    // Only in[0] is 0.5; the rest of the array is zero, so the block is a single impulse sent to
    // both channels.
    float in[64] = {0.5f}, out[2][64];
    fx.processStereo(in, in, out[0], out[1], 64);
    EXPECT_TRUE(fx.recorder.calls.empty());
}

TEST(HostRecord, ParametersStartAtTheirDefaults) {
    Instance fx;
    const float expected[10] = {0.8f, 0.0f, 0.375f, 0.3f, 0.3f, 0.2f, 1.0f, 0.65f, 1.0f, 1.0f};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(fx.get(i), expected[i]) << "parameter " << i;
}

TEST(HostRecord, SetterClampsAndIgnoresBadIndicesAndNaN) {
    Instance fx;
    // The rows run in order on one instance: the row of minus infinity leaves parameter 3 at 0,
    // which is what the NaN row then reads back. Moving the NaN row changes its expected value.
    struct Case {
        int index;
        float written;
        float readBack;
    } cases[] = {
        {6, 2.0f, 1.0f},
        {6, -3.0f, 0.0f},
        {3, 0.25f, 0.25f},
        {3, std::numeric_limits<float>::infinity(), 1.0f},
        {3, -std::numeric_limits<float>::infinity(), 0.0f},
        {3, std::numeric_limits<float>::quiet_NaN(), 0.0f},  // ignored: stays at 0
    };
    for (const auto& c : cases) {
        fx.set(c.index, c.written);
        EXPECT_EQ(fx.get(c.index), c.readBack) << c.index << " <- " << c.written;
    }
    fx.set(-1, 0.5f);
    fx.set(10, 0.5f);
    EXPECT_EQ(fx.get(-1), 0.0f);
    EXPECT_EQ(fx.get(10), 0.0f);
    // Parameter 0 still holds its default, so the writes to -1 and 10 did not land on it, for
    // instance by clamping the index.
    EXPECT_EQ(fx.get(0), 0.8f);
}

TEST(HostRecord, ObjectsOfSeparateInstancesAreIndependent) {
    Instance a, b;
    a.set(4, 0.9f);
    // 0.3 is the default of parameter 4, so the write to a reached no state that b reads.
    EXPECT_EQ(b.get(4), 0.3f);
    EXPECT_NE(a.effect->object, b.effect->object);
}
