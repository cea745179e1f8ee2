// Sequences of host calls: dispatcher requests with arbitrary opcodes,
// indices, values and well-formed buffers of exactly the sizes hosts give,
// interleaved with parameter writes and reads and audio blocks. Every buffer is
// a heap block of its exact size, so AddressSanitizer sees any write past it.
// Properties, after every call:
// - text answers end in a zero within the host's limit; requests with a bad
//   index and opcodes the effect does not handle write nothing;
// - the fixed answers (version, category, capabilities, ...) are the effect's;
// - a saved chunk has the effect's layout and loads back unchanged;
// - the host's only callbacks are the version question, the time request and
//   automation of bits and rate with values within 0 ... 1;
// - every cell read back is within 0 ... 1 (0 for a bad index);
// - every output sample of a block is finite and not subnormal, and a block of
//   fewer than one frame touches nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "effect/PaleKiln.h"
#include "vst2/vst2.h"

// Turns the fuzzer's bytes into a run of host calls on one effect instance at a time, checking
// each answer against what the effect should give. LLVMFuzzerTestOneInput builds a Session over
// the input and steps it until the bytes or the step limit run out. A step makes one kind of call,
// whose arguments are drawn from the same provider, so the order of draws decides what an input
// means. The effect calls back into host, which shares the g globals with the session. Those
// globals outlive an input, so each run must set again the ones that steer it.
extern "C" AEffect* VSTPluginMain(audioMasterCallback hostCallback);

namespace {

constexpr std::uint8_t kCanary = 0xA5;
constexpr std::int32_t kNumParams = kNumPaleKilnParams;
constexpr std::int32_t kNumPrograms = 21;

// Static storage keeps the pointer that host gives out valid after the callback returns.
VstTimeInfo gTime{};
bool gAnswerTime = false;
VstIntPtr gVersionAnswer = 2400;

// Runs while VSTPluginMain is still building the instance as well as during later calls, so it
// works from the globals alone and ignores the effect pointer.
VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr, float opt) {
    switch (opcode) {
        case audioMasterVersion:
            return gVersionAnswer;
        case audioMasterGetTime:
            return gAnswerTime ? reinterpret_cast<VstIntPtr>(&gTime) : 0;
        case audioMasterAutomate:
            FUZZ_CHECK(index == kBits || index == kRate);
            FUZZ_CHECK(ptr == nullptr);
            FUZZ_CHECK(fuzz::inUnitRange(opt));
            return 0;
        default:
            // A string literal is a non-null pointer, so its negation is false: the check fails
            // whenever this line is reached, and prints the text.
            FUZZ_CHECK(!"unexpected host callback");
    }
    return 0;
}

// A heap block of exactly n bytes, filled with the canary.
struct Buffer {
    // A size of 0 still allocates one byte, so data() points at a real block.
    explicit Buffer(std::size_t n) : bytes(n ? n : 1, kCanary) {}
    std::vector<std::uint8_t> bytes;
    void* data() { return bytes.data(); }
    bool untouched() const {
        return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == kCanary; });
    }
    bool terminatedWithin(std::size_t limit) const {
        return std::find(
                   bytes.begin(),
                   bytes.begin() + static_cast<std::ptrdiff_t>(std::min(limit + 1, bytes.size())),
                   0) != bytes.end();
    }
    // Reads up to the first zero, so the block must hold one. dispatch calls this only after
    // finding a zero in a buffer of limit + 1 bytes.
    std::string text() const { return reinterpret_cast<const char*>(bytes.data()); }
};

// Tells dispatch which opcodes may answer or write something. One that is absent, such as 4 or 9,
// must answer 0 and leave the buffer alone.
bool handled(VstInt32 opcode) {
    static constexpr VstInt32 kHandled[] = {1,  2,  3,  5,  6,  7,  8,  10, 11, 12,
                                            23, 24, 25, 26, 27, 29, 33, 34, 35, 45,
                                            47, 48, 49, 51, 52, 56, 58, 77, 78, 79};
    return std::find(std::begin(kHandled), std::end(kHandled), opcode) != std::end(kHandled);
}

// Longest text an opcode may write, not counting the closing zero. The 0 for other opcodes doubles
// as the sign that no text is expected.
std::size_t textLimit(VstInt32 opcode) {
    switch (opcode) {
        case effGetProgramName:
        case effGetProgramNameIndexed:
            return 24;
        case effGetParamLabel:
        case effGetParamDisplay:
        case effGetParamName:
            return 31;
        case effGetEffectName:
            return 32;
        case effGetVendorString:
        case effGetProductString:
            return 64;
        default:
            return 0;
    }
}

// Opcodes that land on something: the handled ones and their neighbours, and
// now and then any number at all.
VstInt32 pickOpcode(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeIntegral<VstInt32>();
    // The handled opcodes run from 1 to 79, so this range covers them, the gaps between them and a
    // few numbers beyond each end.
    return in.ConsumeIntegralInRange<VstInt32>(-1, 81);
}

VstInt32 pickIndex(FuzzedDataProvider& in) {
    if (in.ConsumeProbability<float>() < 0.1f) return in.ConsumeIntegral<VstInt32>();
    // Reaches past both ends of the program list: valid programs are 0 to 20, so -2, -1, 21 and 22
    // must be refused.
    return in.ConsumeIntegralInRange<VstInt32>(-2, 22);
}

float pickFloat(FuzzedDataProvider& in) {
    // One table serves parameter values and sample rates alike: range ends, values outside them,
    // non-finite numbers, a subnormal (1e-40f) and plausible rates.
    static constexpr float kSpecial[] = {0.0f,    -0.0f,    0.5f,     1.0f,      -1.0f,
                                         2.0f,    NAN,      INFINITY, -INFINITY, 1e-40f,
                                         3.4e38f, 44100.0f, 48000.0f, 1000.0f,   768000.0f};
    if (in.ConsumeBool()) return in.PickValueInArray(kSpecial);
    return fuzz::floatFromBits(in.ConsumeIntegral<std::uint32_t>());
}

// Owns the current instance. Between steps fx_ is never null, because open aborts the run if it
// can't get one.
class Session {
public:
    explicit Session(FuzzedDataProvider& in) : in_(in) { open(); }
    ~Session() {
        // effClose ends the instance, so it must be the last call made through this pointer.
        if (fx_) fx_->dispatcher(fx_, effClose, 0, 0, nullptr, 0.0f);
    }

    void step() {
        // Repeated labels are weights: of ten draws, four go to dispatcher requests, two to audio
        // blocks and one to each other action.
        switch (in_.ConsumeIntegralInRange(0, 9)) {
            case 0:
            case 1:
            case 2:
            case 3:
                dispatch();
                break;
            case 4:
                fx_->setParameter(fx_, pickIndex(in_), pickFloat(in_));
                break;
            case 5: {
                const VstInt32 index = pickIndex(in_);
                const float v = fx_->getParameter(fx_, index);
                // -0.0f compares equal to 0.0f, so the sign bit is tested separately to insist on
                // a plain zero.
                if (index < 0 || index >= kNumParams) FUZZ_CHECK(v == 0.0f && !std::signbit(v));
                break;
            }
            case 6:
            case 7:
                block();
                break;
            case 8:
                chunkRoundTrip();
                break;
            case 9:
                // Takes effect the next time the effect asks host for the time: it then gets
                // either gTime or a null answer.
                gAnswerTime = in_.ConsumeBool();
                break;
        }
        // Runs after every kind of step, even one that replaced the instance. A NaN fails too,
        // since both comparisons in inUnitRange are false for it.
        for (VstInt32 i = 0; i < kNumParams; ++i)
            FUZZ_CHECK(fuzz::inUnitRange(fx_->getParameter(fx_, i)));
    }

private:
    void open() {
        // About one opening in twenty answers 0 to the version question, which must make
        // VSTPluginMain return null.
        gVersionAnswer = in_.ConsumeProbability<float>() < 0.05f ? 0 : 2400;
        fx_ = VSTPluginMain(host);
        FUZZ_CHECK((fx_ == nullptr) == (gVersionAnswer == 0));
        if (!fx_) {
            // After a refused start, a second try with 2400 gives the session the instance that
            // the other methods rely on.
            gVersionAnswer = 2400;
            fx_ = VSTPluginMain(host);
        }
        FUZZ_CHECK(fx_ && fx_->numParams == kNumParams && fx_->numPrograms == kNumPrograms);
    }

    VstIntPtr call(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
        return fx_->dispatcher(fx_, opcode, index, value, ptr, opt);
    }

    void dispatch() {
        const VstInt32 opcode = pickOpcode(in_);
        const VstInt32 index = pickIndex(in_);
        const VstIntPtr value = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<VstIntPtr>(-2, 30)
                                                  : in_.ConsumeIntegral<VstIntPtr>();
        float opt = pickFloat(in_);
        const bool validParam = index >= 0 && index < kNumParams;

        // These opcodes need a pointer to something specific or none at all, so they are finished
        // here. The rest go on to the shared buffer below.
        switch (opcode) {
            case effClose:
                FUZZ_CHECK(call(opcode, index, value, nullptr, opt) == 0);
                // The closed instance must not be touched again. open puts a new one in its place,
                // and the parameter loop at the end of step then reads that one.
                fx_ = nullptr;
                open();
                return;
            // NaN and infinities go through as they are. fmod keeps the sign, so 5e6 becomes 1e6
            // and -5e6 becomes -1e6.
            case effSetSampleRate:
                // Rates past a few MHz only measure how much memory the machine has.
                if (std::isfinite(opt) && std::fabs(opt) > 2e6f) opt = std::fmod(opt, 2e6f);
                FUZZ_CHECK(call(opcode, index, value, nullptr, opt) == 0);
                return;
            case effGetChunk: {
                // The slot is a heap block of one pointer, so a write beyond that pointer is
                // caught as well.
                void** slot = new void*(nullptr);
                const VstIntPtr n = call(opcode, index, value, slot, opt);
                FUZZ_CHECK(n == 147 && *slot != nullptr);
                // The chunk's memory belongs to the effect: the bytes are copied out and only the
                // slot is deleted here.
                const std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(*slot),
                                                      static_cast<std::uint8_t*>(*slot) + n);
                // The expected start contains zero bytes, so it is compared over a fixed 12 bytes,
                // not as a string.
                FUZZ_CHECK(std::memcmp(bytes.data(), "MPCP\2\0\0\0\12\0\0\0", 12) == 0);
                delete slot;
                return;
            }
            case effSetChunk: {
                // The provider may return fewer bytes than asked for near the end of the input, so
                // the size passed on is bytes.size(), not the number drawn.
                const std::vector<std::uint8_t> bytes =
                    in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange(0, 400));
                Buffer chunk(bytes.size());
                std::copy(bytes.begin(), bytes.end(), chunk.bytes.begin());
                const VstIntPtr answer = call(opcode, index, static_cast<VstIntPtr>(bytes.size()),
                                              bytes.empty() ? nullptr : chunk.data(), opt);
                // Arbitrary bytes may be taken or refused. Either way the parameters must still be
                // in range when step checks them.
                FUZZ_CHECK(answer == 0 || answer == 1);
                return;
            }
            case effProcessEvents:
                FUZZ_CHECK(processEvents(index, value, opt) == 1);
                return;
            case effString2Parameter:
            case effCanDo: {
                const std::string text = in_.ConsumeRandomLengthString(40);
                Buffer zeroTerminated(text.size() + 1);
                // The drawn text may contain zeros, so it is copied by length. Read as a C string,
                // it ends at the first of them.
                std::memcpy(zeroTerminated.data(), text.c_str(), text.size() + 1);
                const VstIntPtr answer = call(
                    opcode, index, value,
                    in_.ConsumeProbability<float>() < 0.05f ? nullptr : zeroTerminated.data(), opt);
                if (opcode == effCanDo)
                    FUZZ_CHECK(answer >= -1 && answer <= 1);
                else
                    FUZZ_CHECK(answer == 0 || (answer == 1 && validParam));
                return;
            }
            case effGetInputProperties:
            case effGetOutputProperties: {
                Buffer pin(sizeof(VstPinProperties));
                const VstIntPtr answer = call(opcode, index, value, pin.data(), opt);
                FUZZ_CHECK(answer == (index == 0 || index == 1 ? 1 : 0));
                if (!answer)
                    FUZZ_CHECK(pin.untouched());
                else
                    FUZZ_CHECK(pin.terminatedWithin(63));
                return;
            }
            case effGetParameterProperties: {
                Buffer props(sizeof(VstParameterProperties));
                const VstIntPtr answer = call(opcode, index, value, props.data(), opt);
                FUZZ_CHECK(answer == (validParam ? 1 : 0));
                // A refused index must leave the whole structure as it was.
                if (!answer) FUZZ_CHECK(props.untouched());
                return;
            }
            default:
                break;
        }

        const std::size_t limit = textLimit(opcode);
        const bool nullPtr = in_.ConsumeProbability<float>() < 0.05f;
        // A text buffer has room for the limit and its zero and nothing more: 25 bytes for a
        // program name, so a 25th character would already displace the zero.
        Buffer buffer(limit ? limit + 1 : 256);
        const VstIntPtr answer = call(opcode, index, value, nullPtr ? nullptr : buffer.data(), opt);
        if (limit) {
            // Names of the effect, vendor, product and current program don't depend on the index,
            // so they are expected every time. The indexed texts need a valid one.
            bool writes = true;
            if (opcode == effGetParamLabel || opcode == effGetParamDisplay ||
                opcode == effGetParamName)
                writes = validParam;
            if (opcode == effGetProgramNameIndexed) writes = index >= 0 && index < kNumPrograms;
            if (nullPtr || !writes)
                FUZZ_CHECK(buffer.untouched());
            else
                FUZZ_CHECK(buffer.terminatedWithin(limit));
        } else if (!handled(opcode)) {
            FUZZ_CHECK(answer == 0);
            FUZZ_CHECK(buffer.untouched());
        }
        switch (opcode) {
            case effGetProgram:
                FUZZ_CHECK(answer >= 0 && answer < kNumPrograms);
                break;
            case effGetEffectName:
            case effGetProductString:
                // The answer stays 1 even when the host passes null; only the text comparison is
                // skipped.
                FUZZ_CHECK(answer == 1 && (nullPtr || buffer.text() == "Pale Kiln"));
                break;
            case effGetVendorString:
                FUZZ_CHECK(answer == 1 && (nullPtr || buffer.text() == "Wexal Audio"));
                break;
            case effGetProgramNameIndexed:
                FUZZ_CHECK(answer == (index >= 0 && index < kNumPrograms ? 1 : 0));
                break;
            case effCanBeAutomated:
                FUZZ_CHECK(answer == (validParam ? 1 : 0));
                break;
            case effGetPlugCategory:
                FUZZ_CHECK(answer == 1);
                break;
            case effGetVendorVersion:
                FUZZ_CHECK(answer == 1400);
                break;
            case effGetVstVersion:
                FUZZ_CHECK(answer == 2400);
                break;
            case effSetProcessPrecision:
                // Only value 0, which is 32-bit precision in VST 2.4, is accepted.
                FUZZ_CHECK(answer == (value == 0 ? 1 : 0));
                break;
            case effGetTailSize:
            case effGetNumMidiInputChannels:
            case effGetNumMidiOutputChannels:
                FUZZ_CHECK(answer == 0);
                break;
            default:
                break;
        }
    }

    // Sends a list of MIDI events with a count that may be -1, 0 or over a thousand, null entries
    // and odd types. dispatch expects 1 in each case, even for a null list.
    VstIntPtr processEvents(VstInt32 index, VstIntPtr value, float opt) {
        if (in_.ConsumeProbability<float>() < 0.05f)
            return call(effProcessEvents, index, value, nullptr, opt);
        const int count = in_.ConsumeProbability<float>() < 0.02f
                              ? in_.ConsumeIntegralInRange(1000, 1100)
                              : in_.ConsumeIntegralInRange(-1, 12);
        // Counts of -1, 0 and 1 still get two slots. Slots at or beyond the count stay null.
        const std::size_t slots = static_cast<std::size_t>(std::max(count, 2));
        Buffer list(offsetof(VstEvents, events) + slots * sizeof(VstEvent*));
        // Keeps each event alive until the call returns. Being separate heap blocks, they don't
        // move when the vector grows, so the pointers already in the list stay good.
        std::vector<std::unique_ptr<VstMidiEvent>> events;
        auto* header = static_cast<VstEvents*>(list.data());
        header->numEvents = count;
        for (std::size_t i = 0; i < slots; ++i) {
            VstEvent* entry = nullptr;
            if (static_cast<int>(i) < count && in_.ConsumeProbability<float>() > 0.05f) {
                events.push_back(std::make_unique<VstMidiEvent>());
                VstMidiEvent& e = *events.back();
                // The type may claim something other than MIDI, yet the block behind it is a full
                // VstMidiEvent.
                e.type = in_.ConsumeBool() ? kVstMidiType : in_.ConsumeIntegralInRange(0, 7);
                e.byteSize = sizeof(e);
                // Half the offsets lie around the usual block lengths, including slightly negative
                // ones; the others can be any integer.
                e.deltaFrames = in_.ConsumeBool() ? in_.ConsumeIntegralInRange(-8, 600)
                                                  : in_.ConsumeIntegral<VstInt32>();
                for (char& b : e.midiData)
                    b = static_cast<char>(in_.ConsumeIntegral<std::uint8_t>());
                entry = reinterpret_cast<VstEvent*>(&e);
            }
            // Uses the same offset arithmetic that sized the block, so the last slot ends exactly
            // at its end.
            std::memcpy(static_cast<std::uint8_t*>(list.data()) + offsetof(VstEvents, events) +
                            i * sizeof(VstEvent*),
                        &entry, sizeof(entry));
        }
        return call(effProcessEvents, index, value, list.data(), opt);
    }

    void block() {
        const std::int32_t frames = in_.ConsumeProbability<float>() < 0.9f
                                        ? in_.ConsumeIntegralInRange(-2, 300)
                                        : in_.ConsumeIntegralInRange(301, 4096);
        // A frame count of -2, -1 or 0 still gets one sample per channel, so there is something to
        // show whether the effect wrote.
        const std::size_t n = static_cast<std::size_t>(std::max(frames, 1));
        std::vector<std::unique_ptr<float[]>> channels;
        for (int c = 0; c < 4; ++c) {
            channels.push_back(std::make_unique<float[]>(n));
            // Channels 0 and 1 are inputs. Channels 2 and 3 are outputs preset to 7.0f, which
            // marks a sample nobody wrote.
            for (std::size_t i = 0; i < n; ++i) channels.back()[i] = c < 2 ? pickSample() : 7.0f;
        }
        const bool inPlace = in_.ConsumeBool();
        float* ins[2] = {channels[0].get(), channels[1].get()};
        // In place, the outputs are the input arrays themselves, as hosts may do, and channels 2
        // and 3 go unused.
        float* outs[2] = {inPlace ? ins[0] : channels[2].get(),
                          inPlace ? ins[1] : channels[3].get()};
        fx_->processReplacing(fx_, ins, outs, frames);
        for (float* out : outs)
            for (std::size_t i = 0; i < n; ++i) {
                if (frames < 1) {
                    // The marker exists only in separate outputs. In place the array holds input
                    // samples, so this comparison is skipped.
                    FUZZ_CHECK(inPlace || out[i] == 7.0f);
                    continue;
                }
                // Holds even though pickSample can feed in NaN, infinities and huge values.
                FUZZ_CHECK(std::isfinite(out[i]));
                FUZZ_CHECK(std::fpclassify(out[i]) != FP_SUBNORMAL);
            }
    }

    float pickSample() {
        // A block can need far more samples than the input has bytes, so the remainder is filled
        // with silence.
        if (in_.remaining_bytes() < 4) return 0.0f;
        if (in_.ConsumeProbability<float>() < 0.8f)
            return in_.ConsumeFloatingPointInRange(-1.0f, 1.0f);
        return fuzz::floatFromBits(in_.ConsumeIntegral<std::uint32_t>());
    }

    // Saving and loading back the effect's own chunk answers 1 and changes nothing.
    void chunkRoundTrip() {
        void* data = nullptr;
        const VstIntPtr n = call(effGetChunk, 0, 0, &data, 0.0f);
        // Copied at once, because the later calls may change or reuse the effect's own memory.
        const std::vector<std::uint8_t> saved(static_cast<std::uint8_t*>(data),
                                              static_cast<std::uint8_t*>(data) + n);
        std::vector<float> before;
        for (VstInt32 i = 0; i < kNumParams; ++i) before.push_back(fx_->getParameter(fx_, i));
        Buffer copy(saved.size());
        std::copy(saved.begin(), saved.end(), copy.bytes.begin());
        FUZZ_CHECK(call(effSetChunk, 0, n, copy.data(), 0.0f) == 1);
        for (VstInt32 i = 0; i < kNumParams; ++i)
            FUZZ_CHECK(fx_->getParameter(fx_, i) == before[static_cast<std::size_t>(i)]);
        data = nullptr;
        // Saving again must give the same length before the bytes are compared, or memcmp could
        // read past the new chunk.
        FUZZ_CHECK(call(effGetChunk, 0, 0, &data, 0.0f) == n);
        FUZZ_CHECK(std::memcmp(data, saved.data(), saved.size()) == 0);
    }

    // Only a reference, so the provider must outlive the session.
    FuzzedDataProvider& in_;
    AEffect* fx_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Left over from the previous input otherwise, which would make a run depend on what came
    // before it. open does the same for gVersionAnswer.
    gAnswerTime = false;
    Session session(in);
    // The cap bounds the time spent on long inputs. An empty input takes no step and only opens
    // and closes an instance.
    for (int steps = 0; steps < 200 && in.remaining_bytes() > 0; ++steps) session.step();
    return 0;
}
