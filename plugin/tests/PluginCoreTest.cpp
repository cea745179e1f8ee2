// The core object's own duties, driven through a recording effect.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "plugin/Boundary.h"
#include "plugin/FpControl.h"

namespace {

struct Recording : mpc::Plugin {
    struct Prepared {
        double rate;
        std::int32_t block;
    };
    std::vector<Prepared> prepares;
    std::vector<std::pair<std::int32_t, float>> changes;
    std::vector<mpc::MidiEvent> lastEvents;
    mpc::ProcessContext lastContext{};
    int resets = 0;
    int processes = 0;
    int failPrepares = 0;          // the next n prepares find no memory
    std::vector<float> inputSeen;  // first input channel when process starts
    std::vector<float> outputSeen;

    static constexpr mpc::Identity kRecording{"Recording", "", 0, 0, 2, 2};
    mpc::Boundary host{*this};  // the side the entry point and the dispatcher see
    using mpc::Plugin::addProgram;

    Recording() : mpc::Plugin(kRecording) {
        mpc::ParamDescriptor volume;
        volume.id = "vol";
        volume.minValue = -24.0f;
        volume.maxValue = 6.0f;
        addParameter(volume);
        addParameter(mpc::makeChoiceParam("room", "Room", {"A", "B", "C"}, 1));
    }
    bool prepare(double rate, std::int32_t block) override {
        if (failPrepares > 0) {
            --failPrepares;
            return false;
        }
        prepares.push_back({rate, block});
        return true;
    }
    void reset() override { ++resets; }
    void parameterChanged(std::int32_t index, float plain) override {
        changes.emplace_back(index, plain);
    }
    void process(mpc::ProcessContext& c) override {
        ++processes;
        lastContext = c;
        lastEvents.assign(c.events, c.events + c.numEvents);
        if (c.outputs && c.outputs[0]) outputSeen.assign(c.outputs[0], c.outputs[0] + c.numFrames);
    }
};

struct MidiList {
    std::vector<VstMidiEvent> midi;
    std::vector<VstEvent*> pointers;
    std::vector<VstIntPtr> storage;  // pointer-aligned room for the header and the list

    void add(std::int32_t frame, unsigned char status, std::int32_t type = kVstMidiType) {
        VstMidiEvent e{};
        e.type = type;
        e.byteSize = sizeof(VstMidiEvent);
        e.deltaFrames = frame;
        e.midiData[0] = static_cast<char>(status);
        e.midiData[1] = 0x40;
        e.midiData[2] = 0x7F;
        midi.push_back(e);
    }
    const VstEvents* events() {
        pointers.clear();
        for (auto& e : midi) pointers.push_back(reinterpret_cast<VstEvent*>(&e));
        storage.assign(
            (sizeof(VstEvents) + pointers.size() * sizeof(VstEvent*)) / sizeof(VstIntPtr) + 1, 0);
        auto* list = reinterpret_cast<VstEvents*>(storage.data());
        list->numEvents = static_cast<VstInt32>(pointers.size());
        // The list runs past the two slots the record declares.
        std::memcpy(reinterpret_cast<unsigned char*>(list) + offsetof(VstEvents, events),
                    pointers.data(), pointers.size() * sizeof(VstEvent*));
        return list;
    }
};

void runBlock(Recording& p, std::int32_t frames) {
    std::vector<float> l(static_cast<std::size_t>(frames)), r(l);
    float* outs[2] = {l.data(), r.data()};
    p.host.processBlock(nullptr, outs, frames);
}

}  // namespace

TEST(PluginCore, SetParameterNormalisedClampsStoresAndNotifies) {
    Recording p;
    p.host.setParameterNormalised(0, 1.5f);
    EXPECT_EQ(p.parameterValue(0), 1.0f);
    p.host.setParameterNormalised(0, -0.2f);
    EXPECT_EQ(p.parameterValue(0), 0.0f);
    ASSERT_EQ(p.changes.size(), 2u);
    EXPECT_EQ(p.changes[0].second, 6.0f);
    EXPECT_EQ(p.changes[1].second, -24.0f);

    p.changes.clear();
    p.host.setParameterNormalised(2, 0.5f);
    p.host.setParameterNormalised(-1, 0.5f);
    p.host.setParameterNormalised(0, std::numeric_limits<float>::quiet_NaN());
    p.host.setParameterPlain(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(p.changes.empty());
    EXPECT_EQ(p.parameterValue(0), 0.0f);

    p.host.setParameterPlain(0, 10.0f);  // beyond the range: clamps to its top
    EXPECT_EQ(p.parameterValue(0), 1.0f);
    p.host.setParameterPlain(1, 1.6f);  // a fractional index stays fractional until mapped back
    EXPECT_EQ(p.parameterValue(1), 0.8f);
    EXPECT_EQ(p.changes.back().second, 2.0f);
}

TEST(PluginCore, ResumePreparesOnceThenOnlyResetsAndDropsQueuedEvents) {
    Recording p;
    MidiList list;
    list.add(0, 0x90);
    p.host.queueEvents(list.events());
    p.host.resume();
    ASSERT_EQ(p.prepares.size(), 1u);
    EXPECT_EQ(p.prepares[0].rate, 44100.0);
    EXPECT_EQ(p.prepares[0].block, 128);
    EXPECT_EQ(p.resets, 1);
    EXPECT_EQ(p.host.numQueuedEvents(), 0);
    p.host.resume();
    EXPECT_EQ(p.prepares.size(), 1u);
    EXPECT_EQ(p.resets, 2);
}

TEST(PluginCore, FirstBlockPreparesWithTheAnnouncedSizeThenOnlyGrowsIt) {
    Recording p;
    runBlock(p, 256);
    ASSERT_EQ(p.prepares.size(), 1u);
    EXPECT_EQ(p.prepares[0].block, 128);
    EXPECT_EQ(p.host.blockSize(), 256);
    runBlock(p, 512);
    EXPECT_EQ(p.prepares.size(), 1u);
    EXPECT_EQ(p.host.blockSize(), 512);
    runBlock(p, 32);
    EXPECT_EQ(p.host.blockSize(), 512);

    Recording zeroBlock;
    zeroBlock.host.setBlockSize(0);
    runBlock(zeroBlock, 64);
    ASSERT_EQ(zeroBlock.prepares.size(), 1u);
    EXPECT_EQ(zeroBlock.prepares[0].block, 64);
}

TEST(PluginCore, ARequestedResetHappensOnceBeforeTheNextBlock) {
    Recording p;
    runBlock(p, 16);
    const int before = p.resets;
    // Two requests before one block: a program selection and a chunk load.
    p.addProgram("Only", {0.0f});
    p.host.setProgram(0);
    const std::uint8_t empty[12] = {'M', 'P', 'C', 'P', 2};
    ASSERT_TRUE(p.host.loadState(empty, sizeof(empty)));
    runBlock(p, 16);
    EXPECT_EQ(p.resets, before + 1);
    runBlock(p, 16);
    EXPECT_EQ(p.resets, before + 1);
}

TEST(PluginCore, QueuedEventsAreSizedFromTheirStatusAndCapped) {
    Recording p;
    MidiList list;
    struct Case {
        unsigned char status;
        std::uint8_t size;
    } cases[] = {{0xC3, 2}, {0xD0, 2}, {0x93, 3}, {0x40, 3}, {0xF8, 1},
                 {0xF2, 3}, {0xF1, 2}, {0xF3, 2}, {0xFF, 1}};
    for (const auto& c : cases) list.add(-5, c.status);
    list.add(0, 0xF0, kVstSysExType);  // ignored
    p.host.queueEvents(list.events());
    ASSERT_EQ(p.host.numQueuedEvents(), static_cast<std::int32_t>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(p.host.queuedEvents()[i].size, cases[i].size) << std::hex << int(cases[i].status);
        EXPECT_EQ(p.host.queuedEvents()[i].frame, 0);
    }

    Recording full;
    MidiList many;
    for (int i = 0; i < 1030; ++i) many.add(i, 0x90);
    full.host.queueEvents(many.events());
    EXPECT_EQ(full.host.numQueuedEvents(), 1024);
    EXPECT_EQ(full.host.queuedEvents()[1023].frame, 1023);
    full.host.queueEvents(nullptr);
    EXPECT_EQ(full.host.numQueuedEvents(), 1024);
}

TEST(PluginCore, EventsReachTheBlockSortedStablyAndLimitedToIt) {
    Recording p;
    MidiList list;
    list.add(10, 0x90);
    list.add(3, 0x91);
    list.add(3, 0x92);
    p.host.queueEvents(list.events());
    runBlock(p, 8);
    ASSERT_EQ(p.lastEvents.size(), 3u);
    EXPECT_EQ(p.lastEvents[0].frame, 3);
    EXPECT_EQ(p.lastEvents[0].data[0], 0x91);
    EXPECT_EQ(p.lastEvents[1].frame, 3);
    EXPECT_EQ(p.lastEvents[1].data[0], 0x92);
    EXPECT_EQ(p.lastEvents[2].frame, 7);
    EXPECT_EQ(p.host.numQueuedEvents(), 0);
    runBlock(p, 8);
    EXPECT_TRUE(p.lastEvents.empty());
}

namespace {

VstTimeInfo* gTime = nullptr;
VstIntPtr timeHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterGetTime ? reinterpret_cast<VstIntPtr>(gTime) : 0;
}

}  // namespace

TEST(PluginCore, TimeInformationIsReadByItsValidityFlags) {
    AEffect record{};
    VstTimeInfo info{};
    info.samplePos = 4096.0;
    info.tempo = 93.0;
    info.ppqPos = 12.5;
    info.barStartPos = 12.0;
    info.cycleStartPos = 8.0;
    info.cycleEndPos = 16.0;
    info.timeSigNumerator = 7;
    info.timeSigDenominator = 8;
    gTime = &info;

    struct Case {
        const char* name;
        bool withHost;
        bool answer;
        VstInt32 flags;
    } cases[] = {
        {"no host", false, true, kVstTransportPlaying},
        {"null answer", true, false, kVstTransportPlaying},
        {"playing only", true, true, kVstTransportPlaying},
        {"everything", true, true,
         kVstTransportPlaying | kVstTransportRecording | kVstTransportCycleActive | kVstTempoValid |
             kVstPpqPosValid | kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid},
    };
    for (const auto& c : cases) {
        Recording p;
        if (c.withHost) {
            p.host.attach(&record, timeHost);
        }
        gTime = c.answer ? &info : nullptr;
        info.flags = c.flags;
        runBlock(p, 4);
        const mpc::ProcessContext& t = p.lastContext;
        const bool has = c.withHost && c.answer;
        const bool all = has && (c.flags & kVstTempoValid);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.hasTimeInfo, has);
        EXPECT_EQ(t.playing, has);
        EXPECT_EQ(t.recording, all);
        EXPECT_EQ(t.cycleActive, all);
        EXPECT_EQ(t.tempoValid, all);
        EXPECT_EQ(t.ppqValid, all);
        EXPECT_EQ(t.tempo, all ? 93.0 : 120.0);
        EXPECT_EQ(t.ppqPosition, all ? 12.5 : 0.0);
        EXPECT_EQ(t.barStartPosition, all ? 12.0 : 0.0);
        EXPECT_EQ(t.cycleStartPosition, all ? 8.0 : 0.0);
        EXPECT_EQ(t.cycleEndPosition, all ? 16.0 : 0.0);
        EXPECT_EQ(t.timeSigNumerator, all ? 7 : 4);
        EXPECT_EQ(t.timeSigDenominator, all ? 8 : 4);
        EXPECT_EQ(t.samplePosition, has ? 4096.0 : 0.0);
        EXPECT_EQ(t.sampleRate, 44100.0);
        EXPECT_EQ(t.numFrames, 4);
    }
    gTime = nullptr;
}

TEST(PluginCore, SeparateOutputsStartSilentAndInPlaceOnesKeepTheirInput) {
    Recording p;
    std::vector<float> a(8, 0.5f), b(8, 0.25f), outL(8, 9.0f), outR(8, 9.0f);
    float* ins[2] = {a.data(), b.data()};
    float* inPlace[2] = {a.data(), outR.data()};
    p.host.processBlock(ins, inPlace, 8);
    EXPECT_EQ(p.outputSeen, std::vector<float>(8, 0.5f));
    EXPECT_EQ(outR, std::vector<float>(8, 0.0f));

    float* separate[2] = {outL.data(), nullptr};
    p.host.processBlock(nullptr, separate, 8);  // no inputs: every output is cleared
    EXPECT_EQ(outL, std::vector<float>(8, 0.0f));
    p.host.processBlock(ins, nullptr, 8);  // no outputs at all: nothing to clear or crash on
    EXPECT_EQ(p.processes, 3);
}

TEST(PluginCore, AFailedPrepareSilencesTheBlockAndIsRetried) {
    Recording p;
    p.failPrepares = 1;
    const mpc::FpControlWord before = mpc::readFpMode();
    std::vector<float> in(8, 0.5f), out(8, 9.0f);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), in.data()};
    p.host.processBlock(ins, outs, 8);
    EXPECT_EQ(p.processes, 0);
    EXPECT_FALSE(p.host.prepared());
    EXPECT_EQ(out, std::vector<float>(8, 0.0f));
    EXPECT_EQ(in, std::vector<float>(8, 0.0f));  // in place too: nothing unprocessed leaks out
    EXPECT_EQ(mpc::readFpMode(), before);

    p.host.processBlock(ins, outs, 8);
    EXPECT_EQ(p.processes, 1);
    EXPECT_TRUE(p.host.prepared());
}

TEST(PluginCore, ProgramsApplyInIndexOrderAndRequestOneReset) {
    Recording p;
    p.addProgram("Loud", {6.0f, 2.0f});
    p.addProgram("Short", {-24.0f});
    p.host.setProgram(0);
    EXPECT_EQ(p.host.currentProgram(), 0);
    EXPECT_EQ(p.parameterValue(0), 1.0f);
    EXPECT_EQ(p.parameterValue(1), 1.0f);
    EXPECT_TRUE(p.host.resetPending());
    p.host.setProgram(1);  // a short program sets only its leading parameters
    EXPECT_EQ(p.parameterValue(0), 0.0f);
    EXPECT_EQ(p.parameterValue(1), 1.0f);
    for (std::int32_t bad : {-1, 2, 1000}) {
        runBlock(p, 8);  // takes the pending reset
        p.host.setProgram(bad);
        EXPECT_EQ(p.host.currentProgram(), 1);
        EXPECT_FALSE(p.host.resetPending());
    }
}
