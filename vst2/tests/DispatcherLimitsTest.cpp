// Dispatcher rules that the effect's own short texts and fixed layout never
// reach: driven through the record of a made-up effect.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vst2/Vst2Plugin.h"

namespace {

// Opens the plug-in record around a made-up effect, Odd, and checks the dispatcher where texts are
// too long, programs are absent, outputs are odd in number or saved data is cut short. The
// OddEffect fixture gives each test a fresh Odd, which open takes over, and closes the record
// afterwards. Tests set Odd's public fields to steer its hooks, or read back what the hooks
// received. The time test needs a callback of its own, so it opens and closes a record per case.
// These 100 characters exceed each parameter text limit checked below: 31, 63 and 7.
const std::string kLong(100, 'x');

struct Odd : mpc::Plugin {
    std::vector<std::uint8_t> extraRead;
    int extraCalls = 0;
    bool customText = false;

    // The two texts are 72 and 74 characters long, so both overrun the 64 at which the longest
    // answer is cut.
    static constexpr mpc::Identity kOdd{
        "An effect whose name runs on longer than the sixty-four bytes hosts read",
        "A vendor whose name runs on well past the sixty-four bytes a host reserves",
        0,
        0,
        0,
        3,
        true};

    // The order of registration gives the indices the tests use: 0 for "long", 1 for "switch", 2
    // for "steps". One descriptor serves all three, so a field that is not set again carries over,
    // as the long unit does.
    Odd() : mpc::Plugin(kOdd) {
        mpc::ParamDescriptor d;
        d.id = "long";
        d.name = kLong;
        d.unit = kLong;
        addParameter(d);
        d.kind = mpc::ParamKind::Toggle;
        d.id = "switch";
        d.name = "Switch";
        addParameter(d);
        d.kind = mpc::ParamKind::Integer;
        d.id = "steps";
        d.name = "Steps";
        // Fractions tell truncation from rounding: -2.7 must become -2, where rounding or flooring
        // gives -3, and 9.9 must become 9, not 10.
        d.minValue = -2.7f;
        d.maxValue = 9.9f;
        addParameter(d);
    }
    mpc::ProcessContext lastContext{};
    void process(mpc::ProcessContext& c) override { lastContext = c; }
    void writeExtraState(std::vector<std::uint8_t>& out) override { out = {1, 2, 3}; }
    // Counts calls as well as keeping the bytes, so a test can tell a skipped block from one that
    // was delivered.
    void readExtraState(const std::uint8_t* data, std::uint32_t size) override {
        ++extraCalls;
        extraRead.assign(data, data + size);
    }
    // Leaves the text untouched in both cases. True claims the value as formatted, so the empty
    // string stands; false leaves the formatting to the caller.
    bool formatParameter(std::int32_t, std::string&, float) override { return customText; }
};

struct OddEffect : ::testing::Test {
    // Must stay declared before `effect`, whose initializer uses it. The record owns the object
    // from then on, so the pointer is good until effClose in the destructor.
    Odd* plugin = new Odd;
    AEffect* effect = vst2::Vst2Plugin::open(nullptr, plugin);
    ~OddEffect() override { vst2::dispatcher(effect, effClose, 0, 0, nullptr, 0.0f); }
    VstIntPtr dispatch(VstInt32 op, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
        return vst2::dispatcher(effect, op, index, value, ptr, 0.0f);
    }
    // Returns the text and checks nothing was written past its terminator.
    std::string text(VstInt32 op, VstInt32 index = 0, VstIntPtr* answer = nullptr) {
        char buffer[200];
        std::memset(buffer, '#', sizeof(buffer));
        const VstIntPtr a = dispatch(op, index, 0, buffer);
        if (answer) *answer = a;
        const std::size_t n = strnlen(buffer, sizeof(buffer));
        // A buffer left unwritten or without a terminator holds no zero, so strnlen returns 200
        // and this fails.
        EXPECT_LT(n, sizeof(buffer));
        EXPECT_EQ(buffer[n + 1], '#') << "wrote past the terminator";
        return std::string(buffer, n);
    }
};

}  // namespace

TEST_F(OddEffect, TextsAreCutAtEachLimit) {
    struct Case {
        VstInt32 opcode;
        // Characters without the terminator: a limit of 31 fills 32 bytes, while 32 and 64 take
        // one byte more than the round number.
        std::size_t limit;
    } cases[] = {{effGetParamName, 31},
                 {effGetParamLabel, 31},
                 {effGetEffectName, 32},
                 {effGetVendorString, 64},
                 {effGetProductString, 64}};
    for (const auto& c : cases) {
        const std::string t = text(c.opcode);
        EXPECT_EQ(t.size(), c.limit) << c.opcode;
    }
    EXPECT_EQ(text(effGetEffectName), std::string(plugin->identity().name, 32));

    VstParameterProperties props;
    // A nonzero fill, so the zero expected in flags must have been written by the call and cannot
    // be left over.
    std::memset(&props, 0x55, sizeof(props));
    ASSERT_EQ(dispatch(effGetParameterProperties, 0, 0, &props), 1);
    EXPECT_EQ(std::string(props.label), kLong.substr(0, 63));
    EXPECT_EQ(std::string(props.shortLabel), kLong.substr(0, 7));
    EXPECT_EQ(props.flags, 0);
}

TEST_F(OddEffect, AnEffectWithoutProgramsOffersOneCalledDefault) {
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(text(effGetProgramName), "Default");
    VstIntPtr answer = 0;
    EXPECT_EQ(text(effGetProgramNameIndexed, 0, &answer), "Default");
    EXPECT_EQ(answer, 1);
    // A null buffer turns the call into a question whether the program exists: index 1 is refused,
    // index 0 accepted.
    EXPECT_EQ(dispatch(effGetProgramNameIndexed, 1, 0, nullptr), 0);
    EXPECT_EQ(dispatch(effGetProgramNameIndexed, 0, 0, nullptr), 1);
    dispatch(effSetProgram, 0, 0);
    EXPECT_FALSE(vst2::Vst2Plugin::of(effect)->exporter.resetPending());
}

TEST_F(OddEffect, KindsSetTheirPropertiesAndSynthsTheirCategory) {
    VstParameterProperties props{};
    ASSERT_EQ(dispatch(effGetParameterProperties, 1, 0, &props), 1);
    EXPECT_EQ(props.flags, kVstParameterIsSwitch);
    ASSERT_EQ(dispatch(effGetParameterProperties, 2, 0, &props), 1);
    // 2 for integer limits plus 8 for integer steps. The switch bit from the previous call on the
    // same record must be gone.
    EXPECT_EQ(props.flags, 0xA);
    EXPECT_EQ(props.minInteger, -2);  // truncated toward zero
    EXPECT_EQ(props.maxInteger, 9);
    EXPECT_EQ(props.stepInteger, 1);
    EXPECT_EQ(props.largeStepInteger, 1);
    // 0x100 marks a synth, 0x20 program chunks and 0x10 processReplacing.
    EXPECT_EQ(effect->flags, 0x130);
    EXPECT_EQ(dispatch(effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(dispatch(effGetNumMidiInputChannels), 16);
    EXPECT_EQ(dispatch(effGetNumMidiOutputChannels), 0);
    char canDo[] = "receiveVstEvents";
    EXPECT_EQ(dispatch(effCanDo, 0, 0, canDo), 1);
}

TEST_F(OddEffect, PinsPairUpAsStereoFromTheFirst) {
    VstPinProperties pin{};
    // 3 is active plus stereo, 1 is active alone. With three outputs, pin 0 leads a pair with pin
    // 1, and pin 2 has no partner, so it is not marked stereo.
    const VstInt32 flags[] = {3, 1, 1};
    for (VstInt32 i = 0; i < 3; ++i) {
        ASSERT_EQ(dispatch(effGetOutputProperties, i, 0, &pin), 1);
        EXPECT_EQ(pin.flags, flags[i]) << i;
        EXPECT_EQ(std::string(pin.label), "Out " + std::to_string(i + 1));
    }
    EXPECT_EQ(dispatch(effGetInputProperties, 0, 0, &pin), 0);
}

TEST_F(OddEffect, TheHookCanSupplyAnEmptyValueText) {
    EXPECT_EQ(text(effGetParamDisplay, 0), "0.00");
    plugin->customText = true;
    EXPECT_EQ(text(effGetParamDisplay, 0), "");
}

TEST_F(OddEffect, TheExtraBlockIsWrittenAndReadOnlyWhenWhollyInside) {
    void* data = nullptr;
    const auto size = static_cast<std::size_t>(dispatch(effGetChunk, 0, 0, &data));
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::vector<std::uint8_t> chunk(bytes, bytes + size);
    // The chunk ends with the extra block: a four-byte length, low byte first, then the three
    // bytes from writeExtraState.
    ASSERT_EQ(std::vector<std::uint8_t>(chunk.end() - 7, chunk.end()),
              (std::vector<std::uint8_t>{3, 0, 0, 0, 1, 2, 3}));

    struct Case {
        const char* what;
        std::size_t cut;      // bytes removed from the end
        std::uint8_t length;  // extra length written in place
        int calls;
    } cases[] = {
        {"whole", 0, 3, 1},
        {"one byte short", 1, 3, 0},
        {"zero length", 0, 0, 0},
        {"length beyond the data", 0, 200, 0},
        {"shorter length than the bytes present", 0, 2, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> v(chunk.begin(),
                                    chunk.end() - static_cast<std::ptrdiff_t>(c.cut));
        // The low byte of the length, seven from the uncut end. Cutting one byte leaves it in
        // place, so length 3 then faces two bytes and the block is skipped; length 200 overruns in
        // the same way.
        v[size - 7] = c.length;
        plugin->extraCalls = 0;
        // The answer is 1 even where the extra block is skipped: the rest of the chunk still
        // counts as loaded.
        EXPECT_EQ(dispatch(effSetChunk, 0, static_cast<VstIntPtr>(v.size()), v.data()), 1)
            << c.what;
        EXPECT_EQ(plugin->extraCalls, c.calls) << c.what;
        if (c.calls) {
            EXPECT_EQ(plugin->extraRead.size(), c.length) << c.what;
        }
    }
}

namespace {

// The callback is a plain function, so each case passes it the answer through this global.
VstTimeInfo* gTime = nullptr;
VstIntPtr timeHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterGetTime ? reinterpret_cast<VstIntPtr>(gTime) : 0;
}

}  // namespace

TEST(Vst2Time, TimeInformationIsReadByItsValidityFlags) {
    VstTimeInfo info{};
    // Each value differs from the default expected without its flag, such as 93 against 120 for
    // the tempo, so a field read or ignored wrongly shows up.
    info.samplePos = 4096.0;
    info.tempo = 93.0;
    info.ppqPos = 12.5;
    info.barStartPos = 12.0;
    info.cycleStartPos = 8.0;
    info.cycleEndPos = 16.0;
    info.timeSigNumerator = 7;
    info.timeSigDenominator = 8;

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
        auto* odd = new Odd;
        AEffect* effect = vst2::Vst2Plugin::open(c.withHost ? timeHost : nullptr, odd);
        gTime = c.answer ? &info : nullptr;
        info.flags = c.flags;
        float out[3][4];
        float* outs[3] = {out[0], out[1], out[2]};
        effect->processReplacing(effect, nullptr, outs, 4);
        // Copied before effClose, which destroys `odd` and the context inside it.
        const mpc::ProcessContext t = odd->lastContext;
        vst2::dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        const bool has = c.withHost && c.answer;
        // The tempo flag can stand for all the others because a case sets either playing alone or
        // the full set.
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
        // The sample position has no validity flag, so it is expected whenever the host returns a
        // record.
        EXPECT_EQ(t.samplePosition, has ? 4096.0 : 0.0);
        EXPECT_EQ(t.sampleRate, 44100.0);
        EXPECT_EQ(t.numFrames, 4);
    }
    // `info` is local to this test, so the global must not keep pointing at it.
    gTime = nullptr;
}
