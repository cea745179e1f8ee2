// The VST3 declarations as a host meets them: interface ids byte for byte,
// and an object implementing them reached through raw vtable slots, the way a
// host built with other headers (or in C) calls it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "vst3/vst3.h"

using namespace vst3;

namespace {

// --- Interface ids ---------------------------------------------------------

// The bytes hosts compare against, as the reference SDK's non-COM build
// stores these ids.
struct IdCase {
    // Printed by SCOPED_TRACE and the pairwise test, so a failure inside a loop names the
    // interface it concerns.
    const char* name;
    // A reference, so the checks run on the declared id object itself and not on a copy held in
    // the table.
    const Tuid& id;
    // Unsigned because values such as 0xC0 do not fit a signed byte and would be rejected as
    // narrowing in the braces.
    unsigned char bytes[16];
};

const IdCase kIdCases[] = {
    {"FUnknown",
     FUnknown::iid,
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x46}},
    {"IPluginFactory3",
     IPluginFactory3::iid,
     {0x45, 0x55, 0xA2, 0xAB, 0xC1, 0x23, 0x4E, 0x57, 0x9B, 0x12, 0x29, 0x10, 0x36, 0x87, 0x89,
      0x31}},
    {"IComponent",
     IComponent::iid,
     {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01, 0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78,
      0x02}},
    {"IAudioProcessor",
     IAudioProcessor::iid,
     {0x42, 0x04, 0x3F, 0x99, 0xB7, 0xDA, 0x45, 0x3C, 0xA5, 0x69, 0xE7, 0x9D, 0x9A, 0xAE, 0xC3,
      0x3D}},
    {"IEditController",
     IEditController::iid,
     {0xDC, 0xD7, 0xBB, 0xE3, 0x77, 0x42, 0x44, 0x8D, 0xA8, 0x74, 0xAA, 0xCC, 0x97, 0x9C, 0x75,
      0x9E}},
    {"IUnitInfo",
     IUnitInfo::iid,
     {0x3D, 0x4B, 0xD6, 0xB5, 0x91, 0x3A, 0x4F, 0xD2, 0xA8, 0x86, 0xE7, 0x68, 0xA5, 0xEB, 0x92,
      0xC1}},
    {"IBStream",
     IBStream::iid,
     {0xC3, 0xBF, 0x6E, 0xA2, 0x30, 0x99, 0x47, 0x52, 0x9B, 0x6B, 0xF9, 0x90, 0x1E, 0xE3, 0x3E,
      0x9B}},
};

// Each id is checked twice: memcmp proves the stored byte order, and tuidEquals proves that a
// plain 16-byte array, as a host would pass it, is recognised as the same id.
TEST(Vst3Ids, StoredAsHostsCompareThem) {
    for (const IdCase& c : kIdCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::memcmp(c.id.data(), c.bytes, 16), 0);
        EXPECT_TRUE(tuidEquals(reinterpret_cast<const int8*>(c.bytes), c.id));
    }
}

// Entries are compared by address, so equality is expected only when both loops stand on the same
// row. With seven rows that is 7 matches out of 49 pairs, and an id listed twice would fail.
TEST(Vst3Ids, DistinctAndComparedWhole) {
    // Interfaces are told apart by their ids only, so no two may collide,
    // and a difference in the last byte alone must count.
    for (const IdCase& a : kIdCases)
        for (const IdCase& b : kIdCases)
            EXPECT_EQ(tuidEquals(a.id.data(), b.id), &a == &b) << a.name << " vs " << b.name;
    Tuid almost = IComponent::iid;
    // Flipping the lowest bit turns IComponent's final byte from 0x02 into 0x03 and leaves the
    // other fifteen alone. A comparison that stopped early would still call the two equal.
    almost.bytes[15] = static_cast<int8>(almost.bytes[15] ^ 1);
    EXPECT_FALSE(tuidEquals(almost.data(), IComponent::iid));
}

// Usable where a constant is needed (a switch of static tables, say).
static_assert(makeTuid(0x01020304, 0, 0, 0xA0B0C0D0).bytes[0] == 0x01 &&
                  static_cast<unsigned char>(makeTuid(0, 0, 0, 0xA0B0C0D0).bytes[15]) == 0xD0,
              "most significant byte of each word first");

// --- Calls through the vtable ----------------------------------------------

// What the object saw: which method, with which arguments.
struct Call {
    // Null means that nothing has been recorded since the last reset. Otherwise it points to a
    // string literal, so it needs no owner.
    const char* method = nullptr;
    // Scalar arguments in parameter order, widened to one type so that a single vector comparison
    // covers every signature.
    std::vector<long long> args;
    // Kept for its address alone. The tests compare it and do not read through it, which lets them
    // pass the address of an unrelated int.
    const void* pointer = nullptr;
};

// A component and processor in one object, as effects are usually written:
// two interfaces, two vtable pointers, one reference count.
class Component final : public IComponent, public IAudioProcessor {
public:
    // Holds only the latest recorded call. addRef, release, getLatencySamples and getTailSamples
    // leave it as it was.
    Call last;
    // Starts at 1 for the creator's own reference. The tests keep the object on the stack, so
    // release only counts down and deletes nothing.
    uint32 refs = 1;

    tresult queryInterface(const TUID interfaceId, void** obj) override {
        record("queryInterface", {}, obj);
        // Both bases lead back to FUnknown, so one of them has to answer for it. Choosing
        // IComponent every time gives the object a single identity: asking for FUnknown through
        // either interface yields the same address.
        if (tuidEquals(interfaceId, FUnknown::iid) || tuidEquals(interfaceId, IPluginBase::iid) ||
            tuidEquals(interfaceId, IComponent::iid)) {
            *obj = static_cast<IComponent*>(this);
        } else if (tuidEquals(interfaceId, IAudioProcessor::iid)) {
            *obj = static_cast<IAudioProcessor*>(this);
        } else {
            *obj = nullptr;
            // A refused query clears the caller's pointer and leaves the count alone, so there is
            // nothing to release afterwards.
            return kNoInterface;
        }
        // The reference handed out belongs to the caller, who is expected to balance it with
        // release.
        ++refs;
        return kResultOk;
    }
    // One override fills the slot in both vtables, so references taken through either interface
    // land in the same counter. The new count is returned, which lets the tests follow it.
    uint32 addRef() override { return ++refs; }
    uint32 release() override { return --refs; }

    tresult initialize(FUnknown* context) override { return record("initialize", {}, context); }
    tresult terminate() override { return record("terminate", {}); }

    tresult getControllerClassId(TUID classId) override {
        // Sixteen different bytes, so a swapped word or byte would show up in the caller's buffer.
        const Tuid id = makeTuid(0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00);
        std::memcpy(classId, id.bytes, 16);
        return record("getControllerClassId", {}, classId);
    }
    tresult setIoMode(IoMode mode) override { return record("setIoMode", {mode}); }
    int32 getBusCount(MediaType type, BusDirection dir) override {
        record("getBusCount", {type, dir});
        // The answer is a count, not a result code, so what record returns is dropped here.
        return type == kAudio ? 1 : 0;
    }
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override {
        // Only these two fields are written; the rest of the host's struct keeps the values it
        // came with.
        bus.channelCount = 2;
        bus.flags = BusInfo::kDefaultActive;
        return record("getBusInfo", {type, dir, index}, &bus);
    }
    tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override {
        // Copying from one struct to the other shows that both references arrived and in the right
        // order: swapped, the host's output struct would stay unchanged.
        outInfo.busIndex = inInfo.busIndex;
        return record("getRoutingInfo", {inInfo.busIndex}, &outInfo);
    }
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override {
        return record("activateBus", {type, dir, index, state});
    }
    tresult setActive(TBool state) override { return record("setActive", {state}); }
    tresult setState(IBStream* state) override { return record("setState", {}, state); }
    tresult getState(IBStream* state) override { return record("getState", {}, state); }

    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                               SpeakerArrangement* outputs, int32 numOuts) override {
        // The first element of each array is read without looking at the counts, so callers must
        // pass at least one arrangement on each side.
        return record("setBusArrangements", {static_cast<long long>(inputs[0]), numIns,
                                             static_cast<long long>(outputs[0]), numOuts});
    }
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override {
        arr = speaker::kStereo;
        return record("getBusArrangement", {dir, index});
    }
    tresult canProcessSampleSize(int32 size) override {
        record("canProcessSampleSize", {size});
        // Only 32-bit samples are accepted, which gives the test one true and one false answer
        // from the same slot.
        return size == kSample32 ? kResultTrue : kResultFalse;
    }
    uint32 getLatencySamples() override { return 7; }
    tresult setupProcessing(ProcessSetup& setup) override {
        // The rate is floating point and must be cast, since a braced list of integers refuses the
        // conversion. Any fraction is cut off.
        return record("setupProcessing",
                      {setup.maxSamplesPerBlock, static_cast<long long>(setup.sampleRate)});
    }
    tresult setProcessing(TBool state) override { return record("setProcessing", {state}); }
    tresult process(ProcessData& data) override {
        // Negates every sample of bus 0, so output can't be mistaken for a plain copy or an
        // untouched buffer. The output's channel count drives the loop, so the input bus needs at
        // least as many channels, and both need 32-bit buffers.
        for (int32 c = 0; c < data.outputs[0].numChannels; ++c)
            for (int32 i = 0; i < data.numSamples; ++i)
                data.outputs[0].channelBuffers32[c][i] = -data.inputs[0].channelBuffers32[c][i];
        return record("process", {data.numSamples}, data.processContext);
    }
    uint32 getTailSamples() override { return kInfiniteTail; }

private:
    // Replaces all three fields, so an argument from an earlier call can't linger. It returns
    // kResultOk so that simple overrides can record and answer in one statement.
    tresult record(const char* method, std::vector<long long> args, const void* pointer = nullptr) {
        last.method = method;
        last.args = std::move(args);
        last.pointer = pointer;
        return kResultOk;
    }
};

// A host's call: the function in slot `slot` of the object's vtable, with the
// object as its first argument.
template <class R, class... Args>
R callSlot(void* object, int slot, Args... args) {
    // The object's first word is taken to be its vtable pointer. The address must therefore be
    // that of the interface wanted: each of Component's two interfaces leads to a different table.
    void** vtable = *static_cast<void***>(object);
    R (*fn)(void*, Args...) = nullptr;
    // The slot's bits are copied into a function pointer, which avoids a cast between data and
    // function pointer types. Callers spell out Args because those types form the signature: a
    // literal 1 has to travel as a TBool where one is declared, not as an int.
    std::memcpy(&fn, &vtable[slot], sizeof fn);
    return fn(object, args...);
}

// A host learns of the object as an FUnknown pointer and asks it for the rest.
void* queryRaw(void* unknown, const Tuid& id) {
    // Stays null if the query fails. The failure is reported without stopping the test, so callers
    // check the returned address themselves. A successful call leaves one more reference on the
    // object.
    void* obj = nullptr;
    EXPECT_EQ((callSlot<tresult, const int8*, void**>(unknown, 0, id.data(), &obj)), kResultOk);
    return obj;
}

// Slots 0 to 2 are the FUnknown methods, 3 and 4 are initialize and terminate, and 5 to 13 are the
// component's own. Moving or inserting a virtual method in the declarations shifts these numbers
// and makes the recorded name differ from the expected one.
TEST(Vst3Vtable, ComponentSlotsInDeclarationOrder) {
    Component component;
    // The cast goes by way of IComponent because Component contains two FUnknown bases and a
    // direct conversion would be ambiguous.
    void* unknown = static_cast<FUnknown*>(static_cast<IComponent*>(&component));
    void* c = queryRaw(unknown, IComponent::iid);
    ASSERT_EQ(c, unknown);
    // The count starts at 1, the query makes it 2 and this call 3.
    EXPECT_EQ((callSlot<uint32>(c, 1)), 3u);  // addRef after the query's own
    EXPECT_EQ((callSlot<uint32>(c, 2)), 2u);  // release

    // Stands in for both the host context and the streams, since Component only notes the address.
    int dummy = 0;
    BusInfo bus{};
    // The bus index of 5 is what has to come back in the recorded arguments and in the output
    // struct.
    RoutingInfo in{kEvent, 5, -1};
    RoutingInfo out{};
    TUID classId{};
    struct Case {
        const char* method;
        std::function<tresult()> call;
        std::vector<long long> args;
    };
    // Slot 7 is missing from the table because getBusCount returns a number of buses, while every
    // row here expects kResultOk. It is called separately after the loop.
    const Case cases[] = {
        {"initialize", [&] { return callSlot<tresult, void*>(c, 3, &dummy); }, {}},
        {"terminate", [&] { return callSlot<tresult>(c, 4); }, {}},
        {"getControllerClassId", [&] { return callSlot<tresult, int8*>(c, 5, classId); }, {}},
        {"setIoMode",
         [&] { return callSlot<tresult, int32>(c, 6, kOfflineProcessing); },
         {kOfflineProcessing}},
        {"getBusInfo",
         [&] {
             // A reference parameter is passed as an address at this level, so the raw signature
             // takes a BusInfo pointer.
             return callSlot<tresult, int32, int32, int32, BusInfo*>(c, 8, kAudio, kOutput, 0,
                                                                     &bus);
         },
         {kAudio, kOutput, 0}},
        {"getRoutingInfo",
         [&] { return callSlot<tresult, RoutingInfo*, RoutingInfo*>(c, 9, &in, &out); },
         {5}},
        {"activateBus",
         [&] { return callSlot<tresult, int32, int32, int32, TBool>(c, 10, kAudio, kInput, 0, 1); },
         {kAudio, kInput, 0, 1}},
        {"setActive", [&] { return callSlot<tresult, TBool>(c, 11, 1); }, {1}},
        {"setState", [&] { return callSlot<tresult, void*>(c, 12, &dummy); }, {}},
        {"getState", [&] { return callSlot<tresult, void*>(c, 13, &dummy); }, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.method);
        // Cleared first, so a call that lands on a method that records nothing leaves a null name
        // and can't pass on the previous row's data.
        component.last = Call{};
        EXPECT_EQ(k.call(), kResultOk);
        // Stops the test here, before the name is compared.
        ASSERT_NE(component.last.method, nullptr);
        EXPECT_STREQ(component.last.method, k.method);
        EXPECT_EQ(component.last.args, k.args);
    }
    EXPECT_EQ((callSlot<int32, int32, int32>(c, 7, kAudio, kInput)), 1);
    EXPECT_EQ((callSlot<int32, int32, int32>(c, 7, kEvent, kInput)), 0);

    // Pointer and reference arguments arrive as the host's own objects.
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.flags, static_cast<uint32>(BusInfo::kDefaultActive));
    EXPECT_EQ(out.busIndex, 5);
    EXPECT_TRUE(tuidEquals(classId, makeTuid(0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00)));
    component.last = Call{};
    callSlot<tresult, void*>(c, 12, &dummy);
    EXPECT_EQ(component.last.pointer, &dummy);
}

TEST(Vst3Vtable, ProcessorReachedThroughItsOwnVtable) {
    Component component;
    void* unknown = static_cast<FUnknown*>(static_cast<IComponent*>(&component));
    void* p = queryRaw(unknown, IAudioProcessor::iid);
    ASSERT_EQ(p, static_cast<void*>(static_cast<IAudioProcessor*>(&component)));
    // The second base lies at another address within the object, so the two pointers must differ.
    // Equal ones would mean that the slots below came from the component's table.
    ASSERT_NE(p, unknown);

    // The query's slots are the object's too, whichever interface is asked.
    void* again = queryRaw(p, IComponent::iid);
    // Asking from the processor's side has to lead back to the very address the host started with.
    EXPECT_EQ(again, unknown);
    // Starts out non-null, so the null check afterwards proves that the failed query wrote to it.
    void* none = &component;
    EXPECT_EQ((callSlot<tresult, const int8*, void**>(p, 0, IEditController::iid.data(), &none)),
              kNoInterface);
    EXPECT_EQ(none, nullptr);
    // Two successful queries raised the count from 1 to 3 and the refused one added nothing, so
    // one release leaves 2.
    EXPECT_EQ((callSlot<uint32>(p, 2)), 2u);

    SpeakerArrangement ins[] = {speaker::kStereo};
    SpeakerArrangement outs[] = {speaker::kMono};
    EXPECT_EQ((callSlot<tresult, SpeakerArrangement*, int32, SpeakerArrangement*, int32>(
                  p, 3, ins, 1, outs, 1)),
              kResultOk);
    // The arrangements are recorded by value: stereo is 3, two speaker bits, and mono is the
    // single bit 1 << 19. Different values on each side would expose swapped arrays.
    EXPECT_EQ(component.last.args, (std::vector<long long>{3, 1, 1 << 19, 1}));

    SpeakerArrangement arr = 0;
    EXPECT_EQ((callSlot<tresult, int32, int32, SpeakerArrangement*>(p, 4, kOutput, 0, &arr)),
              kResultOk);
    EXPECT_EQ(arr, speaker::kStereo);
    EXPECT_EQ((callSlot<tresult, int32>(p, 5, kSample32)), kResultTrue);
    EXPECT_EQ((callSlot<tresult, int32>(p, 5, kSample64)), kResultFalse);
    EXPECT_EQ((callSlot<uint32>(p, 6)), 7u);

    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    EXPECT_EQ((callSlot<tresult, ProcessSetup*>(p, 7, &setup)), kResultOk);
    EXPECT_EQ(component.last.args, (std::vector<long long>{64, 48000}));
    EXPECT_EQ((callSlot<tresult, TBool>(p, 8, 1)), kResultOk);
    EXPECT_STREQ(component.last.method, "setProcessing");

    // The right channel holds the negatives of the left, so mixed-up channels would give the wrong
    // sign.
    float inL[4] = {1, 2, 3, 4}, inR[4] = {-1, -2, -3, -4};
    float outL[4] = {}, outR[4] = {};
    // Each bus takes an array with one sample pointer per channel, so these arrays have to outlive
    // the process call.
    float* inPtrs[] = {inL, inR};
    float* outPtrs[] = {outL, outR};
    AudioBusBuffers inBus{};
    inBus.numChannels = 2;
    inBus.channelBuffers32 = inPtrs;
    AudioBusBuffers outBus{};
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outPtrs;
    ProcessContext context{};
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = 4;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.processContext = &context;
    EXPECT_EQ((callSlot<tresult, ProcessData*>(p, 9, &data)), kResultOk);
    // The context pointer comes back out of the struct unchanged, which shows that the fields up
    // to it are laid out alike on both sides.
    EXPECT_EQ(component.last.pointer, &context);
    // The left channel's last sample, 4, becomes -4, and the right channel's first, -1, becomes 1.
    // Together they cover both channels and both ends of the block.
    EXPECT_EQ(outL[3], -4.0f);
    EXPECT_EQ(outR[0], 1.0f);
    EXPECT_EQ((callSlot<uint32>(p, 10)), kInfiniteTail);
}

}  // namespace
