// Everything a host asks through the dispatcher, answered by the built library.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "VstHost.h"

using testhost::Instance;

namespace {

// Drives the plug-in through the record a host would hold and checks answers, written bytes and
// side effects. A table of opcode cases is run row by row against fresh instances, and separate
// tests cover unhandled opcodes, a record without its object, event lists, sample rates, switching
// processing on, and closing. Two techniques recur: memory is filled with this byte so that stray
// writes show, and audio is compared bit for bit with a reference instance given the same noise.
// Saved chunks and the recorder of host calls reveal changes that an answer alone would hide.
constexpr unsigned char kSentinel = 0xA5;

// A host buffer that shows exactly which bytes the plug-in wrote.
struct SentinelBuffer {
    // Much longer than any text in the table, so a write that runs on past the terminator still
    // lands inside and is noticed.
    unsigned char bytes[512];
    SentinelBuffer() { std::memset(bytes, kSentinel, sizeof(bytes)); }
    bool untouched() const {
        for (unsigned char b : bytes)
            if (b != kSentinel) return false;
        return true;
    }
    // The text, its terminator, and nothing after it.
    ::testing::AssertionResult holds(const char* text) const {
        // For "dB", bytes 0 and 1 must match, byte 2 must be zero and bytes 3 to 511 must still
        // hold the fill. An expected "" therefore demands a written terminator, which sets it
        // apart from a buffer left untouched.
        const std::size_t n = std::strlen(text);
        if (std::memcmp(bytes, text, n) != 0 || bytes[n] != 0)
            return ::testing::AssertionFailure()
                   << "got \"" << std::string(reinterpret_cast<const char*>(bytes), n) << "\"";
        for (std::size_t i = n + 1; i < sizeof(bytes); ++i)
            if (bytes[i] != kSentinel)
                return ::testing::AssertionFailure() << "byte " << i << " written";
        return ::testing::AssertionSuccess();
    }
};

template <typename Record>
Record filledWithSentinel() {
    // The fill covers the whole record, including reserved fields and any padding, so the byte
    // comparison has defined contents to work on.
    Record r;
    std::memset(&r, kSentinel, sizeof(r));
    return r;
}

template <typename Record>
bool sameBytes(const Record& a, const Record& b) {
    // Compares padding and reserved bytes too, so both sides must have been filled over their full
    // size before fields are set.
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// Decides what the pointer argument refers to and which check follows the call. Null and Input
// cases have no output memory to inspect.
enum class Arg { Null, Text, Input, Pin, Props };

// One dispatcher call and its expected outcome. The builders below fill it by position, so a field
// added or moved here means changing all five of them.
struct OpcodeCase {
    const char* what;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    Arg arg;
    const char* input;  // Input: the text handed to the plug-in
    // The returned value, checked separately from the memory: parameter names answer 0 even when
    // the text was written, while indexed program names answer 1.
    VstIntPtr answer;
    // Text: the expected text; Pin and Props: the expected label. Null: nothing written.
    const char* text;
    const char* shortLabel;
    VstInt32 flags;
    VstInt32 minInteger;
    VstInt32 maxInteger;
    VstInt32 step;
};

// Passes a null pointer. For opcodes that would fill a buffer or read one, this checks that null
// is tolerated and which answer it gets.
OpcodeCase plain(const char* what, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                 VstIntPtr answer) {
    return {what, opcode, index, value, Arg::Null, nullptr, answer, nullptr, nullptr, 0, 0, 0, 0};
}
// A null `expected` means the buffer must stay untouched, whereas "" means an empty text must be
// written.
OpcodeCase text(const char* what, VstInt32 opcode, VstInt32 index, VstIntPtr answer,
                const char* expected) {
    return {what, opcode, index, 0, Arg::Text, nullptr, answer, expected, nullptr, 0, 0, 0, 0};
}
// The text goes to the plug-in, and the return value alone is checked. The effCanDo rows expect 1
// for yes, -1 for no and 0 for a text it does not know, with letter case and trailing spaces
// significant.
OpcodeCase input(const char* what, VstInt32 opcode, VstInt32 index, const char* in,
                 VstIntPtr answer) {
    return {what, opcode, index, 0, Arg::Input, in, answer, nullptr, nullptr, 0, 0, 0, 0};
}
// Null labels mark a refused index, for which the record must keep its fill to the last byte.
OpcodeCase pin(const char* what, VstInt32 opcode, VstInt32 index, VstIntPtr answer,
               const char* label, const char* shortLabel, VstInt32 flags) {
    return {what, opcode, index, 0, Arg::Pin, nullptr, answer, label, shortLabel, flags, 0, 0, 0};
}
// The defaults describe a continuous parameter, which reports no flags and zero for the integer
// fields. The model and room rows pass kIntStepped with their ranges, 0 to 7 and 0 to 5.
OpcodeCase props(const char* what, VstInt32 index, VstIntPtr answer, const char* label,
                 const char* shortLabel, VstInt32 flags = 0, VstInt32 minInteger = 0,
                 VstInt32 maxInteger = 0, VstInt32 step = 0) {
    return {what,       effGetParameterProperties,
            index,      0,
            Arg::Props, nullptr,
            answer,     label,
            shortLabel, flags,
            minInteger, maxInteger,
            step};
}

// 2 for integer limits plus 8 for integer steps, 10 in all. In the table below, the valid
// parameter indices are 0 to 9 and the valid program indices 0 to 20; rows just outside, at -1, 10
// and 21, pin down both ends.
constexpr VstInt32 kIntStepped = kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep;

// clang-format off
const OpcodeCase kOpcodeCases[] = {
    plain("program after construction",  effGetProgram,               0,  0, 0),
    plain("plug category: effect",        effGetPlugCategory,          0,  0, 1),
    plain("vendor version",               effGetVendorVersion,         0,  0, 1400),
    plain("tail size",                    effGetTailSize,              0,  0, 0),
    plain("VST version",                  effGetVstVersion,            0,  0, 2400),
    plain("32-bit precision",             effSetProcessPrecision,      0,  kVstProcessPrecision32, 1),
    plain("64-bit precision",             effSetProcessPrecision,      0,  kVstProcessPrecision64, 0),
    plain("unknown precision",            effSetProcessPrecision,      0,  -1, 0),
    plain("MIDI input channels",          effGetNumMidiInputChannels,  0,  0, 0),
    plain("MIDI output channels",         effGetNumMidiOutputChannels, 0,  0, 0),
    plain("automatable first",            effCanBeAutomated,           0,  0, 1),
    plain("automatable last",             effCanBeAutomated,           9,  0, 1),
    plain("automatable past the end",     effCanBeAutomated,           10, 0, 0),
    plain("automatable negative",         effCanBeAutomated,           -1, 0, 0),
    plain("automatable INT_MIN",          effCanBeAutomated,           INT_MIN, 0, 0),
    plain("block size",                   effSetBlockSize,             0,  512, 0),
    plain("processing off",               effMainsChanged,             0,  0, 0),
    plain("processing on",                effMainsChanged,             0,  1, 0),
    plain("chunk into nowhere",           effGetChunk,                 0,  0, 0),
    plain("chunk from nowhere",           effSetChunk,                 0,  147, 0),
    plain("no event list",                effProcessEvents,            0,  0, 1),
    plain("effect name, no buffer",       effGetEffectName,            0,  0, 1),
    plain("vendor, no buffer",            effGetVendorString,          0,  0, 1),
    plain("product, no buffer",           effGetProductString,         0,  0, 1),
    plain("program name, no buffer",      effGetProgramName,           0,  0, 0),
    plain("indexed name, no buffer",      effGetProgramNameIndexed,    0,  0, 1),
    plain("last indexed, no buffer",      effGetProgramNameIndexed,    20, 0, 1),
    plain("indexed past end, no buffer",  effGetProgramNameIndexed,    21, 0, 0),
    plain("indexed negative, no buffer",  effGetProgramNameIndexed,    -1, 0, 0),
    plain("display, no buffer",           effGetParamDisplay,          0,  0, 0),
    plain("properties, no record",        effGetParameterProperties,   0,  0, 0),
    plain("input pin, no record",         effGetInputProperties,       0,  0, 0),
    plain("output pin, no record",        effGetOutputProperties,      0,  0, 0),
    plain("text to value, no text",       effString2Parameter,         0,  0, 0),
    plain("capability, no text",          effCanDo,                    0,  0, 0),

    text("current program name",  effGetProgramName,        0,  0, "Midnight Jazz"),
    text("program 0 name",        effGetProgramNameIndexed, 0,  1, "Midnight Jazz"),
    text("program 12 name",       effGetProgramNameIndexed, 12, 1, "Pale Kiln"),
    text("program 20 name",       effGetProgramNameIndexed, 20, 1, "Clean Room"),
    text("program 21 name",       effGetProgramNameIndexed, 21, 0, nullptr),
    text("program -1 name",       effGetProgramNameIndexed, -1, 0, nullptr),
    text("program INT_MAX name",  effGetProgramNameIndexed, INT_MAX, 0, nullptr),
    text("name 0",  effGetParamName, 0, 0, "Volume"), text("name 1",  effGetParamName, 1, 0, "Model"),
    text("name 2",  effGetParamName, 2, 0, "Tone"),   text("name 3",  effGetParamName, 3, 0, "Verb"),
    text("name 4",  effGetParamName, 4, 0, "Drive"),  text("name 5",  effGetParamName, 5, 0, "Room"),
    text("name 6",  effGetParamName, 6, 0, "Mix"),    text("name 7",  effGetParamName, 7, 0, "Swirl"),
    text("name 8",  effGetParamName, 8, 0, "Bits"),   text("name 9",  effGetParamName, 9, 0, "Rate"),
    text("name 10", effGetParamName, 10, 0, nullptr), text("name -1", effGetParamName, -1, 0, nullptr),
    text("label 0",  effGetParamLabel, 0, 0, "dB"),    text("label 1",  effGetParamLabel, 1, 0, ""),
    text("label 2",  effGetParamLabel, 2, 0, ""),      text("label 3",  effGetParamLabel, 3, 0, "%"),
    text("label 4",  effGetParamLabel, 4, 0, "%"),     text("label 5",  effGetParamLabel, 5, 0, ""),
    text("label 6",  effGetParamLabel, 6, 0, "%"),     text("label 7",  effGetParamLabel, 7, 0, "%"),
    text("label 8",  effGetParamLabel, 8, 0, "bit"),   text("label 9",  effGetParamLabel, 9, 0, "kHz"),
    text("label 10", effGetParamLabel, 10, 0, nullptr), text("label -1", effGetParamLabel, -1, 0, nullptr),
    text("display 0",  effGetParamDisplay, 0, 0, "0.0"),   text("display 1", effGetParamDisplay, 1, 0, "Clean"),
    text("display 5",  effGetParamDisplay, 5, 0, "Basement"), text("display 9", effGetParamDisplay, 9, 0, "44.1"),
    text("display 10", effGetParamDisplay, 10, 0, nullptr), text("display -1", effGetParamDisplay, -1, 0, nullptr),
    text("effect name",  effGetEffectName,    0, 1, "Pale Kiln"),
    text("vendor",       effGetVendorString,  0, 1, "Wexal Audio"),
    text("product",      effGetProductString, 0, 1, "Pale Kiln"),
    text("VST version writes nothing", effGetVstVersion, 0, 2400, nullptr),

    input("time info",             effCanDo, 0, "receiveVstTimeInfo", 1),
    input("receive events",        effCanDo, 0, "receiveVstEvents", -1),
    input("receive MIDI",          effCanDo, 0, "receiveVstMidiEvent", -1),
    input("send events",           effCanDo, 0, "sendVstEvents", -1),
    input("send MIDI",             effCanDo, 0, "sendVstMidiEvent", -1),
    input("bypass",                effCanDo, 0, "bypass", -1),
    input("offline",               effCanDo, 0, "offline", -1),
    input("other case",            effCanDo, 0, "ReceiveVstTimeInfo", 0),
    input("upper case",            effCanDo, 0, "BYPASS", 0),
    input("trailing space",        effCanDo, 0, "receiveVstTimeInfo ", 0),
    input("prefix only",           effCanDo, 0, "receiveVstTimeInf", 0),
    input("empty",                 effCanDo, 0, "", 0),
    input("not in the table",      effCanDo, 0, "sendVstTimeInfo", 0),
    input("text to value, index -1", effString2Parameter, -1, "1", 0),
    input("text to value, index 10", effString2Parameter, 10, "1", 0),

    pin("input pin 0",       effGetInputProperties,  0, 1, "In 1", "In1", kVstPinIsActive | kVstPinIsStereo),
    pin("input pin 1",       effGetInputProperties,  1, 1, "In 2", "In2", kVstPinIsActive),
    pin("input pin 2",       effGetInputProperties,  2, 0, nullptr, nullptr, 0),
    pin("input pin -1",      effGetInputProperties,  -1, 0, nullptr, nullptr, 0),
    pin("input pin INT_MAX", effGetInputProperties,  INT_MAX, 0, nullptr, nullptr, 0),
    pin("output pin 0",      effGetOutputProperties, 0, 1, "Out 1", "Out1", kVstPinIsActive | kVstPinIsStereo),
    pin("output pin 1",      effGetOutputProperties, 1, 1, "Out 2", "Out2", kVstPinIsActive),
    pin("output pin 2",      effGetOutputProperties, 2, 0, nullptr, nullptr, 0),
    pin("output pin -1",     effGetOutputProperties, -1, 0, nullptr, nullptr, 0),

    props("volume",  0, 1, "Volume", "Volume"),
    props("model",   1, 1, "Model",  "Model", kIntStepped, 0, 7, 1),
    props("tone",    2, 1, "Tone",   "Tone"),
    props("verb",    3, 1, "Verb",   "Verb"),
    props("drive",   4, 1, "Drive",  "Drive"),
    props("room",    5, 1, "Room",   "Room", kIntStepped, 0, 5, 1),
    props("mix",     6, 1, "Mix",    "Mix"),
    props("swirl",   7, 1, "Swirl",  "Swirl"),
    props("bits",    8, 1, "Bits",   "Bits"),
    props("rate",    9, 1, "Rate",   "Rate"),
    props("past the end", 10, 0, nullptr, nullptr),
    props("negative",     -1, 0, nullptr, nullptr),
};
// clang-format on

VstPinProperties expectedPin(const OpcodeCase& c) {
    VstPinProperties r;
    // Zero, not the fill byte: an accepted call must clear the whole record, so bytes after each
    // label and the reserved fields are expected to be zero.
    std::memset(&r, 0, sizeof(r));
    std::strcpy(r.label, c.text);
    std::strcpy(r.shortLabel, c.shortLabel);
    r.flags = c.flags;
    return r;
}

// Follows the same rule as expectedPin: what is not set here must come back as zero, which
// includes the category and display fields.
VstParameterProperties expectedProps(const OpcodeCase& c) {
    VstParameterProperties r;
    std::memset(&r, 0, sizeof(r));
    std::strcpy(r.label, c.text);
    std::strcpy(r.shortLabel, c.shortLabel);
    r.flags = c.flags;
    r.minInteger = c.minInteger;
    r.maxInteger = c.maxInteger;
    r.stepInteger = c.step;
    // The large step is expected to equal the small one, 1 for the stepped parameters and 0 for
    // the rest.
    r.largeStepInteger = c.step;
    return r;
}

using testhost::noise;

// Renders one block of noise and appends both output channels to `out`.
void render(Instance& fx, unsigned seed, std::vector<float>& out, VstInt32 frames = 256) {
    // Comparisons between instances rely on equal seeds giving equal noise. The offset of 1000
    // gives the right channel its own signal, clear of the small seeds used for the blocks.
    const std::vector<float> inL = noise(static_cast<std::size_t>(frames), seed);
    const std::vector<float> inR = noise(static_cast<std::size_t>(frames), seed + 1000);
    std::vector<float> outL(static_cast<std::size_t>(frames)),
        outR(static_cast<std::size_t>(frames));
    fx.processStereo(inL.data(), inR.data(), outL.data(), outR.data(), frames);
    // Each call adds the whole left block and then the whole right one, so two results are
    // comparable only after the same sequence of calls.
    out.insert(out.end(), outL.begin(), outL.end());
    out.insert(out.end(), outR.begin(), outR.end());
}

// Stricter than == on floats: 0.0 and -0.0 count as different, and NaNs with the same bits count
// as equal. The size test comes first so that memcmp cannot run past the shorter vector.
bool bitIdentical(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

TEST(HostDispatcher, AnswersEveryHandledOpcodeAndWritesOnlyWhatItShould) {
    for (const OpcodeCase& c : kOpcodeCases) {
        SCOPED_TRACE(c.what);
        // A new instance per row, so no row can depend on what an earlier one left behind, and the
        // program checked at the end is the initial 0.
        Instance fx;
        const std::vector<std::uint8_t> before = fx.chunk();

        SentinelBuffer buffer;
        // All three targets are prepared for each row, though the switch below hands at most one
        // of them to the plug-in.
        auto pinRecord = filledWithSentinel<VstPinProperties>();
        auto propsRecord = filledWithSentinel<VstParameterProperties>();
        void* ptr = nullptr;
        switch (c.arg) {
            case Arg::Null:
                break;
            case Arg::Text:
                ptr = buffer.bytes;
                break;
            case Arg::Input:
                // The dispatcher's pointer argument is not const, even for opcodes where the host
                // supplies the text.
                ptr = const_cast<char*>(c.input);
                break;
            case Arg::Pin:
                ptr = &pinRecord;
                break;
            case Arg::Props:
                ptr = &propsRecord;
                break;
        }
        EXPECT_EQ(fx.dispatch(c.opcode, c.index, c.value, ptr), c.answer);

        switch (c.arg) {
            case Arg::Text:
                // A row without text, such as name 10, must leave all 512 bytes alone; writing an
                // empty string would already fail.
                if (c.text)
                    EXPECT_TRUE(buffer.holds(c.text));
                else
                    EXPECT_TRUE(buffer.untouched());
                break;
            case Arg::Pin:
                // A refused pin is compared with a freshly filled record, so even a cleared flag
                // or label counts as a write.
                EXPECT_TRUE(sameBytes(
                    pinRecord, c.text ? expectedPin(c) : filledWithSentinel<VstPinProperties>()))
                    << "label \"" << pinRecord.label << "\" flags " << pinRecord.flags;
                break;
            case Arg::Props:
                EXPECT_TRUE(
                    sameBytes(propsRecord, c.text ? expectedProps(c)
                                                  : filledWithSentinel<VstParameterProperties>()))
                    << "flags " << propsRecord.flags;
                break;
            case Arg::Null:
            case Arg::Input:
                break;
        }
        // These three checks apply to every row, including those that pass null to effSetChunk:
        // the saved state, the current program and the host's automation must not change.
        EXPECT_EQ(fx.chunk(), before);
        EXPECT_EQ(fx.dispatch(effGetProgram), 0);
        EXPECT_TRUE(fx.recorder.callsWith(audioMasterAutomate).empty());
    }
}

TEST(HostDispatcher, UnhandledOpcodesAnswerZeroAndChangeNothing) {
    const std::set<VstInt32> handled = {effClose,
                                        effSetProgram,
                                        effGetProgram,
                                        effGetProgramName,
                                        effGetParamLabel,
                                        effGetParamDisplay,
                                        effGetParamName,
                                        effSetSampleRate,
                                        effSetBlockSize,
                                        effMainsChanged,
                                        effGetChunk,
                                        effSetChunk,
                                        effProcessEvents,
                                        effCanBeAutomated,
                                        effString2Parameter,
                                        effGetProgramNameIndexed,
                                        effGetInputProperties,
                                        effGetOutputProperties,
                                        effGetPlugCategory,
                                        effGetEffectName,
                                        effGetVendorString,
                                        effGetProductString,
                                        effGetVendorVersion,
                                        effCanDo,
                                        effGetTailSize,
                                        effGetParameterProperties,
                                        effGetVstVersion,
                                        effSetProcessPrecision,
                                        effGetNumMidiInputChannels,
                                        effGetNumMidiOutputChannels};
    // A set drops duplicates, so an opcode listed twice would bring the count below 30 and stop
    // the test here.
    ASSERT_EQ(handled.size(), 30u);

    // Values outside the VST 2.4 range, which ends at 79. The loop adds the opcodes from 0 to 79
    // that are not in the handled set.
    std::vector<VstInt32> opcodes = {-1, 80, 1000, INT_MIN, INT_MAX};
    for (VstInt32 op = 0; op <= 79; ++op)
        if (!handled.count(op)) opcodes.push_back(op);

    Instance fx;
    // Moves away from the initial state first. An opcode that reset the program or restored the
    // volume would go unseen if both were still at their starting values.
    fx.dispatch(effSetProgram, 0, 5);
    fx.set(0, 0.25f);
    const std::vector<std::uint8_t> before = fx.chunk();
    // Setup may have called the host; from here on the recorder must stay empty, which the last
    // check relies on.
    fx.recorder.clear();
    for (VstInt32 op : opcodes) {
        SCOPED_TRACE(op);
        SentinelBuffer buffer;
        buffer.bytes[sizeof(buffer.bytes) - 1] = 0;  // a terminated text, should anyone read it
        EXPECT_EQ(fx.dispatch(op, 1, 1, buffer.bytes, 1.0f), 0);
        // Puts the fill byte back so that untouched() can examine the full buffer. If the plug-in
        // wrote anywhere else, it still shows.
        buffer.bytes[sizeof(buffer.bytes) - 1] = kSentinel;
        EXPECT_TRUE(buffer.untouched());
        EXPECT_EQ(fx.chunk(), before);
        EXPECT_EQ(fx.dispatch(effGetProgram), 5);
    }
    EXPECT_TRUE(fx.recorder.calls.empty());
}

TEST(HostDispatcher, ARecordWithoutItsObjectAnswersZeroToEveryOpcode) {
    Instance fx;
    const std::vector<std::uint8_t> before = fx.chunk();
    // A copy keeps the real dispatcher pointer while the original stays intact, so clearing
    // `object` here does not affect how fx is closed.
    AEffect orphan = *fx.effect;
    orphan.object = nullptr;

    std::vector<VstInt32> opcodes = {-1, 1000, INT_MIN, INT_MAX};
    // Handled opcodes are included this time, since without an object none of them has an effect
    // to act on.
    for (VstInt32 op = 0; op <= 80; ++op) opcodes.push_back(op);
    for (VstInt32 op : opcodes) {
        SCOPED_TRACE(op);
        SentinelBuffer buffer;
        buffer.bytes[sizeof(buffer.bytes) - 1] = 0;
        // effClose included: freeing this stack copy would crash the test.
        EXPECT_EQ(orphan.dispatcher(&orphan, op, 0, 0, buffer.bytes, 44100.0f), 0);
        buffer.bytes[sizeof(buffer.bytes) - 1] = kSentinel;
        EXPECT_TRUE(buffer.untouched());
    }
    // The real instance must not have been reached by way of the copy, although the calls included
    // opcodes that set the program, sample rate and chunk.
    EXPECT_EQ(fx.chunk(), before);
}

TEST(HostDispatcher, EventListsAreAlwaysAcceptedAndLeaveTheAudioAlone) {
    // Room for more pointers than VstEvents declares, as hosts allocate it.
    struct EventList {
        // The fields repeat the start of VstEvents in the same order, because the list is later
        // passed under that type.
        VstInt32 numEvents;
        VstIntPtr reserved;
        VstEvent* events[1030];
    };
    // Guards the cast below: if the pointer array began at a different offset, the plug-in would
    // read the wrong memory as event pointers.
    static_assert(offsetof(EventList, events) == offsetof(VstEvents, events), "VstEvents prefix");

    std::vector<VstMidiEvent> midi(1030);
    for (std::size_t i = 0; i < midi.size(); ++i) {
        VstMidiEvent& m = midi[i];
        std::memset(&m, 0, sizeof(m));
        m.type = kVstMidiType;
        m.byteSize = sizeof(VstMidiEvent);
        // Runs from -5 to 294 while render uses blocks of 256 frames, so events fall before,
        // inside and beyond the block.
        m.deltaFrames = static_cast<VstInt32>(i % 300) - 5;  // some negative, some past the block
        // In turn: note on and program change on channel 4, timing clock, song position, and 0x40,
        // a data byte where a status belongs. With 1030 events, each occurs 206 times.
        const unsigned char statuses[] = {0x93, 0xC3, 0xF8, 0xF2, 0x40};
        m.midiData[0] = static_cast<char>(statuses[i % 5]);
        m.midiData[1] = 60;
        m.midiData[2] = 100;
    }
    VstEvent sysex;
    std::memset(&sysex, 0, sizeof(sysex));
    sysex.type = kVstSysExType;
    sysex.byteSize = sizeof(sysex);

    EventList full{};
    full.numEvents = 1030;
    for (std::size_t i = 0; i < midi.size(); ++i)
        full.events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
    EventList mixed{};
    mixed.numEvents = 4;
    mixed.events[0] = &sysex;
    // A null entry within the count, with a valid event after it, so the list has to be walked
    // past the gap.
    mixed.events[1] = nullptr;
    mixed.events[2] = reinterpret_cast<VstEvent*>(&midi[0]);
    mixed.events[3] = &sysex;
    EventList empty{};
    EventList negative{};
    // A negative count must be treated as nothing to read, not turned into a huge unsigned one.
    negative.numEvents = -1;

    struct ListCase {
        const char* what;
        EventList* list;
        // How often the list is sent before each block. Three full lists make 3090 events waiting
        // for a single render.
        int repeats;
    } cases[] = {
        {"no list", nullptr, 1},          {"empty list", &empty, 1},
        {"negative count", &negative, 1}, {"sysex and null entries", &mixed, 1},
        {"1030 events", &full, 1},        {"three full lists", &full, 3},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The reference gets the same noise but no events, so any influence of the events on the
        // sound breaks the comparison.
        Instance fx, reference;
        std::vector<float> got, expected;
        for (int block = 0; block < 3; ++block) {
            for (int r = 0; r < c.repeats; ++r)
                EXPECT_EQ(fx.dispatch(effProcessEvents, 0, 0, reinterpret_cast<VstEvents*>(c.list)),
                          1);
            render(fx, static_cast<unsigned>(block), got);
            render(reference, static_cast<unsigned>(block), expected);
        }
        EXPECT_TRUE(bitIdentical(got, expected));
    }
}

TEST(HostDispatcher, ARateThatIsNotAPositiveNumberChangesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN makes every ordered comparison false, so a test for rate <= 0 would let it through, and
    // positive infinity passes a test for rate > 0. Both need a check of their own.
    const float inf = std::numeric_limits<float>::infinity();
    struct RateCase {
        float rate;
        bool heard;  // a usable rate makes the output differ from the untouched instance
    } cases[] = {{nan, false},   {inf, false},       {-inf, false},   {0.0f, false},
                 {-0.0f, false}, {-48000.0f, false}, {22050.0f, true}};

    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.rate);
        // Before the first block, and between blocks once prepared at 48 kHz.
        for (bool preparedFirst : {false, true}) {
            Instance fx, reference;
            std::vector<float> got, expected;
            if (preparedFirst) {
                EXPECT_EQ(fx.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f), 0);
                // The reference gets the same valid rate and the same first block, which leaves
                // the rate under test as the one difference between the instances.
                reference.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
                render(fx, 1, got);
                render(reference, 1, expected);
            }
            EXPECT_EQ(fx.dispatch(effSetSampleRate, 0, 0, nullptr, c.rate), 0);
            for (unsigned block = 2; block < 6; ++block) {
                render(fx, block, got);
                render(reference, block, expected);
            }
            // Identical output must be the opposite of `heard`. For NaN, heard is false and the
            // outputs must match; for 22050 it is true and they must differ, which also proves
            // that the comparison can detect a rate change.
            EXPECT_NE(bitIdentical(got, expected), c.heard) << "prepared first: " << preparedFirst;
            // Guards against a rate that is accepted and then spoils the filters: a NaN or
            // infinity in the output fails here.
            for (float v : got) ASSERT_TRUE(std::isfinite(v));
        }
    }
}

TEST(HostDispatcher, ProcessingOnResetsAndProcessingOffDoesNothing) {
    Instance on, off, reference;
    std::vector<float> scratch;
    // All three instances hear the same 1024 frames, so they hold the same reverb before their
    // treatment differs.
    for (Instance* fx : {&on, &off, &reference}) render(*fx, 7, scratch, 1024);

    EXPECT_EQ(on.dispatch(effMainsChanged, 0, 1), 0);
    EXPECT_EQ(off.dispatch(effMainsChanged, 0, 0), 0);

    const std::vector<float> silence(256, 0.0f);
    // Renders 256 frames of silence, so whatever comes out is left over from before. The result
    // holds left then right, 512 samples, and the call itself advances the instance.
    auto tail = [&](Instance& fx) {
        std::vector<float> l(256), r(256);
        fx.processStereo(silence.data(), silence.data(), l.data(), r.data(), 256);
        l.insert(l.end(), r.begin(), r.end());
        return l;
    };
    const std::vector<float> referenceTail = tail(reference);
    // Without this, a silent reference would let the last check pass even if switching on had
    // reset nothing.
    ASSERT_NE(referenceTail, std::vector<float>(512, 0.0f)) << "the reverb should still ring";
    // Switching off must leave the ringing untouched down to the bit, while switching on must
    // clear it completely.
    EXPECT_TRUE(bitIdentical(tail(off), referenceTail));
    EXPECT_EQ(tail(on), std::vector<float>(512, 0.0f));
}

TEST(HostDispatcher, CloseAnswersZeroWithoutCallingTheHost) {
    Instance fx;
    std::vector<float> scratch;
    // Renders first, so the instance being closed has already processed audio.
    render(fx, 3, scratch);
    fx.recorder.clear();
    AEffect* effect = fx.effect;
    EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 0);
    // effClose has released the record, so fx must give it up before its own destructor runs. The
    // recorder belongs to fx and can still be read below.
    fx.abandon();
    EXPECT_TRUE(fx.recorder.calls.empty());
}
