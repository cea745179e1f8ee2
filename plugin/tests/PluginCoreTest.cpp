// The core object's own duties, driven through a recording effect.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "plugin/PluginExporter.h"
#include "plugin/FpControl.h"

namespace {

// An effect that does no audio work but notes each call it gets. Tests act as the format through
// host, which calls back into prepare, reset, parameterChanged and process here, and then read
// what was recorded. The two parameters have different shapes, a continuous range and a list of
// choices, so both mappings between plain and normalised values are exercised.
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
    // The first output as process finds it. Since process writes nothing, this shows what was
    // cleared or left in place before the call.
    std::vector<float> outputSeen;

    static constexpr mpc::Identity kRecording{"Recording", "", 0, 0, 2, 2};
    // Built before the constructor body runs, so it is handed an effect that has no parameters
    // yet.
    mpc::PluginExporter host{*this, nullptr};  // the side a format adapter sees
    using mpc::Plugin::addProgram;

    // A block as a format hands it over, with the cells' values.
    void block(float** ins, float** outs, std::int32_t frames) {
        // One value for each parameter; a third parameter needs a larger array here and in the
        // tests that pass their own.
        float values[2];
        host.cellValues(values);
        host.processBlock(ins, outs, frames, values);
    }

    // Plain values map linearly: for the volume, -24 is 0 and 6 is 1; for the room, the indices 0,
    // 1 and 2 are 0, 0.5 and 1.
    Recording() : mpc::Plugin(kRecording) {
        mpc::ParamDescriptor volume;
        volume.id = "vol";
        volume.minValue = -24.0f;
        volume.maxValue = 6.0f;
        addParameter(volume);
        addParameter(mpc::makeChoiceParam("room", "Room", {"A", "B", "C"}, 1));
    }
    // A failed call is not recorded, so the size of prepares counts successes only.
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
        // Copies the pointers, not what they point to. Read through them after the block only
        // while the arrays given to processBlock still exist; the events are copied in full for
        // that reason.
        lastContext = c;
        lastEvents.assign(c.events, c.events + c.numEvents);
        if (c.outputs && c.outputs[0]) outputSeen.assign(c.outputs[0], c.outputs[0] + c.numFrames);
    }
};

// Hands over three bytes whatever the status, so the stored size has to come from the status
// alone.
void queue(Recording& p, std::int32_t frame, std::uint8_t status) {
    const std::uint8_t data[3] = {status, 0x40, 0x7F};
    p.host.queueMidi(frame, data);
}

// Runs without inputs, for tests that look at calls and events rather than audio.
void runBlock(Recording& p, std::int32_t frames) {
    std::vector<float> l(static_cast<std::size_t>(frames)), r(l);
    float* outs[2] = {l.data(), r.data()};
    p.block(nullptr, outs, frames);
}

}  // namespace

TEST(PluginCore, SetParameterNormalisedClampsStoresAndNotifies) {
    Recording p;
    p.host.setParameterNormalised(0, 1.5f);
    EXPECT_EQ(p.parameterValue(0), 1.0f);
    p.host.setParameterNormalised(0, -0.2f);
    EXPECT_EQ(p.parameterValue(0), 0.0f);
    // Both calls are reported, each with its clamped value in plain units: 1.5 becomes 1, which is
    // 6, and -0.2 becomes 0, which is -24.
    ASSERT_EQ(p.changes.size(), 2u);
    EXPECT_EQ(p.changes[0].second, 6.0f);
    EXPECT_EQ(p.changes[1].second, -24.0f);

    p.changes.clear();
    // Index 2 is one past the last parameter. Bad indices and NaN are ignored without a
    // notification, and the stored value stays.
    p.host.setParameterNormalised(2, 0.5f);
    p.host.setParameterNormalised(-1, 0.5f);
    p.host.setParameterNormalised(0, std::numeric_limits<float>::quiet_NaN());
    p.host.setParameterPlain(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(p.changes.empty());
    EXPECT_EQ(p.parameterValue(0), 0.0f);

    p.host.setParameterPlain(0, 10.0f);  // beyond the range: clamps to its top
    EXPECT_EQ(p.parameterValue(0), 1.0f);
    // 1.6 of a top index of 2 is stored as 0.8. Mapped back it is 1.6 again, which rounds to 2,
    // the value the effect is told.
    p.host.setParameterPlain(1, 1.6f);  // a fractional index stays fractional until mapped back
    EXPECT_EQ(p.parameterValue(1), 0.8f);
    EXPECT_EQ(p.changes.back().second, 2.0f);
}

TEST(PluginCore, ResumePreparesOnceThenOnlyResetsAndDropsQueuedEvents) {
    Recording p;
    // Queued before the resume, so it belongs to the time before the effect was switched on and
    // must not sound afterwards.
    queue(p, 0, 0x90);
    p.host.resume();
    ASSERT_EQ(p.prepares.size(), 1u);
    // Nothing was announced, so these are the defaults.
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
    // The first prepare gets the default size of 128 although 256 frames arrive. The larger size
    // is only remembered, and the later growth to 512 brings no second prepare.
    EXPECT_EQ(p.prepares[0].block, 128);
    EXPECT_EQ(p.host.blockSize(), 256);
    runBlock(p, 512);
    EXPECT_EQ(p.prepares.size(), 1u);
    EXPECT_EQ(p.host.blockSize(), 512);
    runBlock(p, 32);
    EXPECT_EQ(p.host.blockSize(), 512);

    // With an announced size of 0 there is nothing to prepare for, so the length of the first
    // block is used instead.
    Recording zeroBlock;
    zeroBlock.host.setBlockSize(0);
    runBlock(zeroBlock, 64);
    ASSERT_EQ(zeroBlock.prepares.size(), 1u);
    EXPECT_EQ(zeroBlock.prepares[0].block, 64);
}

TEST(PluginCore, ARequestedResetHappensOnceBeforeTheNextBlock) {
    Recording p;
    runBlock(p, 16);
    // Counted after a first block, so a reset that belongs to the initial prepare is not mistaken
    // for a requested one.
    const int before = p.resets;
    // Two requests before one block: a program selection and a chunk load.
    p.addProgram("Only", {0.0f});
    p.host.setProgram(0);
    // The remaining bytes are zero, which makes the entry count 0: a valid state that sets no
    // parameter but still asks for a reset.
    const std::uint8_t empty[12] = {'M', 'P', 'C', 'P', 2};
    ASSERT_TRUE(p.host.loadState(empty, sizeof(empty)));
    runBlock(p, 16);
    EXPECT_EQ(p.resets, before + 1);
    runBlock(p, 16);
    EXPECT_EQ(p.resets, before + 1);
}

TEST(PluginCore, QueuedEventsAreSizedFromTheirStatusAndCapped) {
    Recording p;
    struct Case {
        unsigned char status;
        std::uint8_t size;
    } cases[] = {{0xC3, 2}, {0xD0, 2}, {0x93, 3}, {0x40, 3}, {0xF8, 1},
                 {0xF2, 3}, {0xF1, 2}, {0xF3, 2}, {0xFF, 1}};
    // The negative frame checks the lower limit as well: each event is stored at frame 0. 0x40 is
    // not a status byte and keeps all three bytes.
    for (const auto& c : cases) queue(p, -5, c.status);
    ASSERT_EQ(p.host.numQueuedEvents(), static_cast<std::int32_t>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(p.host.queuedEvents()[i].size, cases[i].size) << std::hex << int(cases[i].status);
        EXPECT_EQ(p.host.queuedEvents()[i].frame, 0);
    }

    Recording full;
    // The last six do not fit. Frame 1023 in the final slot shows that the newest events are
    // dropped and the oldest kept.
    for (int i = 0; i < 1030; ++i) queue(full, i, 0x90);
    EXPECT_EQ(full.host.numQueuedEvents(), 1024);
    EXPECT_EQ(full.host.queuedEvents()[1023].frame, 1023);
}

TEST(PluginCore, EventsReachTheBlockSortedStablyAndLimitedToIt) {
    Recording p;
    queue(p, 10, 0x90);
    queue(p, 3, 0x91);
    queue(p, 3, 0x92);
    // Events at 10, 3 and 3 arrive as 3, 3 and 7: sorted by frame, with 10 pulled back to the last
    // frame of the 8. The two at frame 3 keep the order they were queued in, here 0x91 before
    // 0x92.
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

// A format's host that knows where the block lies on its timeline, and hears
// the effect's own moves.
struct Timeline final : mpc::Host {
    std::vector<std::int32_t> moved;
    void parameterMovedByEffect(std::int32_t index) override { moved.push_back(index); }
    // Sets three fields; the others keep the values the context had before the call.
    void readTime(mpc::ProcessContext& c) override {
        c.hasTimeInfo = true;
        c.tempo = 93.0;
        c.samplePosition = 4096.0;
    }
};

struct Mover : Recording {
    void parameterChanged(std::int32_t index, float plain) override {
        Recording::parameterChanged(index, plain);
        // Only the room sets off a move. Reacting to parameter 0 as well could recurse, should the
        // move be reported back through this method.
        if (index == 1) {
            setParameterPlain(0, -6.0f);
            notifyHostParameter(0);
            notifyHostParameter(7);  // no such parameter: nobody hears of it
        }
    }
};

}  // namespace

TEST(PluginCore, TheFormatsHostGivesTheTimeAndHearsTheEffectsOwnMoves) {
    Mover p;
    runBlock(p, 4);
    EXPECT_FALSE(p.lastContext.hasTimeInfo);  // no host: the defaults
    EXPECT_EQ(p.lastContext.tempo, 120.0);
    EXPECT_EQ(p.lastContext.timeSigNumerator, 4);
    p.host.setParameterPlain(1, 2.0f);  // nobody to tell; the move still happens
    EXPECT_FLOAT_EQ(p.plainValue(0), -6.0f);

    Timeline timeline;
    // A second exporter over the same effect, this time with a host. Declared after the timeline,
    // it is destroyed first and never outlives the host it points to.
    mpc::PluginExporter withHost(p, &timeline);
    float values[2] = {0.0f, 1.0f};
    float out[4];
    float* outs[2] = {out, out};
    withHost.processBlock(nullptr, outs, 4, values);
    EXPECT_TRUE(p.lastContext.hasTimeInfo);
    EXPECT_EQ(p.lastContext.tempo, 93.0);
    EXPECT_EQ(p.lastContext.samplePosition, 4096.0);
    EXPECT_EQ(p.lastContext.parameters[1], 1.0f);  // the values handed in, not the cells'
    withHost.setParameterPlain(1, 0.0f);
    // Exactly one entry: the host's own change to parameter 1 is not echoed back, and the notice
    // for index 7 is dropped.
    EXPECT_EQ(timeline.moved, std::vector<std::int32_t>{0});
}

TEST(PluginCore, SeparateOutputsStartSilentAndInPlaceOnesKeepTheirInput) {
    Recording p;
    std::vector<float> a(8, 0.5f), b(8, 0.25f), outL(8, 9.0f), outR(8, 9.0f);
    float* ins[2] = {a.data(), b.data()};
    // The left output is the left input's own buffer, while the right output is separate from its
    // input.
    float* inPlace[2] = {a.data(), outR.data()};
    p.block(ins, inPlace, 8);
    EXPECT_EQ(p.outputSeen, std::vector<float>(8, 0.5f));
    // The right input held 0.25, yet its output starts at zero: inputs are not copied into
    // separate outputs.
    EXPECT_EQ(outR, std::vector<float>(8, 0.0f));

    // A channel pointer may be null on its own and is skipped.
    float* separate[2] = {outL.data(), nullptr};
    p.block(nullptr, separate, 8);  // no inputs: every output is cleared
    EXPECT_EQ(outL, std::vector<float>(8, 0.0f));
    p.block(ins, nullptr, 8);  // no outputs at all: nothing to clear or crash on
    EXPECT_EQ(p.processes, 3);
}

TEST(PluginCore, AFailedPrepareSilencesTheBlockAndIsRetried) {
    Recording p;
    p.failPrepares = 1;
    const mpc::FpControlWord before = mpc::readFpMode();
    std::vector<float> in(8, 0.5f), out(8, 9.0f);
    float* ins[2] = {in.data(), in.data()};
    // The right output is the buffer both inputs use, so the silencing has to cover an in-place
    // channel as well.
    float* outs[2] = {out.data(), in.data()};
    p.block(ins, outs, 8);
    EXPECT_EQ(p.processes, 0);
    EXPECT_FALSE(p.host.prepared());
    EXPECT_EQ(out, std::vector<float>(8, 0.0f));
    EXPECT_EQ(in, std::vector<float>(8, 0.0f));  // in place too: nothing unprocessed leaks out
    // The floating-point mode must be back to what it was even when the block ends early.
    EXPECT_EQ(mpc::readFpMode(), before);

    // The one failure is used up, so this prepare succeeds without anyone asking for it again.
    p.block(ins, outs, 8);
    EXPECT_EQ(p.processes, 1);
    EXPECT_TRUE(p.host.prepared());
}

TEST(PluginCore, ProgramsApplyInIndexOrderAndRequestOneReset) {
    Recording p;
    p.addProgram("Loud", {6.0f, 2.0f});
    p.addProgram("Short", {-24.0f});
    p.host.setProgram(0);
    EXPECT_EQ(p.host.currentProgram(), 0);
    // Program values are plain: 6 is the top of the volume range and 2 the last room, so both
    // cells read 1.
    EXPECT_EQ(p.parameterValue(0), 1.0f);
    EXPECT_EQ(p.parameterValue(1), 1.0f);
    EXPECT_TRUE(p.host.resetPending());
    p.host.setProgram(1);  // a short program sets only its leading parameters
    EXPECT_EQ(p.parameterValue(0), 0.0f);
    EXPECT_EQ(p.parameterValue(1), 1.0f);
    // One below the range, one just past the two programs, and one far beyond.
    for (std::int32_t bad : {-1, 2, 1000}) {
        // Without this block the request left by setProgram(1) would still be pending, and the
        // check below could not tell whether the bad index had asked for a reset.
        runBlock(p, 8);  // takes the pending reset
        p.host.setProgram(bad);
        EXPECT_EQ(p.host.currentProgram(), 1);
        EXPECT_FALSE(p.host.resetPending());
    }
}
