// Our own declarations of the VST3 binary interface as a Linux host sees it:
// the records, interfaces, identifiers and constants a stereo effect with a
// separate controller, programs and state needs.
//
// Interfaces are C++ abstract classes with pure virtual functions and no
// virtual destructor. Under the Itanium C++ ABI (GCC and Clang on x86-64,
// AArch64 and 32-bit ARM alike) a class whose only base chain is single
// inheritance from another such class gets one vtable pointer at offset 0 and
// one slot per virtual function, the base's slots first, each class's in
// declaration order. That is the binary interface hosts call through, so the
// compiler lays it out for us, and an object implementing several interfaces
// by multiple inheritance gets one such vtable per base as hosts expect. A
// virtual destructor would add two slots and shift every later one; the
// destructors are protected and non-virtual so nobody deletes through an
// interface (objects go away through release()).
//
// On Linux the calling convention is the platform's default one and the ids
// are not COM-ordered. Record layouts are natural alignment with no packing;
// the 32-bit figures checked below are those of the ARM EABI, where 64-bit
// members are 8-byte aligned.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vst3 {

using int8 = char;  // the character type ids and ASCII strings are made of
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = TChar[128];
using FIDString = const char8*;
using CString = const char8*;
using tresult = int32;

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using ParamID = uint32;
using ParamValue = double;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using TSamples = int64;
using TQuarterNotes = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;

static_assert(sizeof(char16) == 2, "UTF-16 strings");
static_assert(alignof(int64) == 8 && alignof(double) == 8,
              "the layouts below assume 8-byte aligned 64-bit members (not i386)");

// Result codes as non-COM builds define them: a host compares against these
// exact numbers.
enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = 0,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// ---------------------------------------------------------------------------
// Interface and class ids

// A 16-byte id. In the parameter lists it is the bare array, as the ABI
// passes it (a pointer to the first byte).
using TUID = int8[16];

// An id as a value, so it can be a constexpr constant.
struct Tuid {
    int8 bytes[16];
    constexpr const int8* data() const { return bytes; }
};

// Ids are published as four 32-bit words; without COM ordering each word is
// stored most significant byte first, so the bytes read in the order the
// words are written.
constexpr Tuid makeTuid(uint32 w0, uint32 w1, uint32 w2, uint32 w3) {
    Tuid t{};
    const uint32 words[4] = {w0, w1, w2, w3};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            t.bytes[w * 4 + b] = static_cast<int8>(static_cast<uint8>(words[w] >> (24 - 8 * b)));
    return t;
}

// Whether a 16-byte id handed in by a caller is `id`.
constexpr bool tuidEquals(const int8* a, const Tuid& id) {
    for (int i = 0; i < 16; ++i)
        if (a[i] != id.bytes[i]) return false;
    return true;
}

// ---------------------------------------------------------------------------
// The base interface

class FUnknown {
public:
    static constexpr Tuid iid = makeTuid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

    virtual tresult queryInterface(const TUID interfaceId, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;

protected:
    ~FUnknown() = default;
};

// ---------------------------------------------------------------------------
// Streams

class IBStream : public FUnknown {
public:
    static constexpr Tuid iid = makeTuid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

    // seek() modes
    enum : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

    // The count pointers may be null.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;

protected:
    ~IBStream() = default;
};

// ---------------------------------------------------------------------------
// The module's factory and the classes it makes

// PClassInfo::category of the two classes an effect registers.
constexpr const char* kAudioEffectClass = "Audio Module Class";
constexpr const char* kComponentControllerClass = "Component Controller Class";
// The SDK release our declarations follow, for the sdkVersion fields.
constexpr const char* kSdkVersionString = "VST 3.7.10";

struct PFactoryInfo {
    enum : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,  // strings in PClassInfoW are what a host should show
    };
    enum { kURLSize = 256, kEmailSize = 128, kNameSize = 64 };

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};

struct PClassInfo {
    enum : int32 { kManyInstances = 0x7FFFFFFF };
    enum { kCategorySize = 32, kNameSize = 64 };

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};

// PClassInfo2 / PClassInfoW field sizes
enum { kClassVendorSize = 64, kClassVersionSize = 64, kSubCategoriesSize = 128 };

// PClassInfo2::classFlags / PClassInfoW::classFlags for a component
enum : uint32 {
    kDistributable = 1 << 0,
    kSimpleModeSupported = 1 << 1,
};

struct PClassInfo2 {
    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char8 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];  // '|'-separated, e.g. "Fx|Reverb"
    char8 vendor[kClassVendorSize];
    char8 version[kClassVersionSize];
    char8 sdkVersion[kClassVersionSize];
};

struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char16 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char16 vendor[kClassVendorSize];
    char16 version[kClassVersionSize];
    char16 sdkVersion[kClassVersionSize];
};

class IPluginFactory : public FUnknown {
public:
    static constexpr Tuid iid = makeTuid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    virtual tresult createInstance(FIDString cid, FIDString interfaceId, void** obj) = 0;

protected:
    ~IPluginFactory() = default;
};

// The three symbols a Linux module exports, with C linkage: the loader calls
// ModuleEntry with the library's dlopen handle before anything else and
// ModuleExit before unloading.
using GetPluginFactoryProc = IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void* sharedLibraryHandle);
using ModuleExitProc = bool (*)();

class IPluginFactory2 : public IPluginFactory {
public:
    static constexpr Tuid iid = makeTuid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    static constexpr Tuid iid = makeTuid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;

protected:
    ~IPluginFactory3() = default;
};

class IPluginBase : public FUnknown {
public:
    static constexpr Tuid iid = makeTuid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;

protected:
    ~IPluginBase() = default;
};

// ---------------------------------------------------------------------------
// The host

class IHostApplication : public FUnknown {
public:
    static constexpr Tuid iid = makeTuid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

    virtual tresult getName(String128 name) = 0;
    // Makes host objects such as IMessage and IAttributeList.
    virtual tresult createInstance(TUID cid, TUID interfaceId, void** obj) = 0;

protected:
    ~IHostApplication() = default;
};

// ---------------------------------------------------------------------------
// The processor component

enum : MediaType { kAudio = 0, kEvent = 1 };
enum : BusDirection { kInput = 0, kOutput = 1 };
enum : BusType { kMain = 0, kAux = 1 };
enum : IoMode { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

struct BusInfo {
    enum : uint32 {
        kDefaultActive = 1 << 0,
        kIsControlVoltage = 1 << 1,
    };

    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;  // -1: every channel
};

class IComponent : public IPluginBase {
public:
    static constexpr Tuid iid = makeTuid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;

protected:
    ~IComponent() = default;
};

// ---------------------------------------------------------------------------
// Audio processing

enum : int32 { kSample32 = 0, kSample64 = 1 };                // symbolic sample sizes
enum : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };  // process modes

constexpr uint32 kNoTail = 0;
constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// Speakers are bits; an arrangement is the set of a bus's speakers.
namespace speaker {
constexpr Speaker kL = 1 << 0;
constexpr Speaker kR = 1 << 1;
constexpr Speaker kM = 1 << 19;
constexpr SpeakerArrangement kEmpty = 0;
constexpr SpeakerArrangement kMono = kM;
constexpr SpeakerArrangement kStereo = kL | kR;
}  // namespace speaker

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags;  // bit c set: channel c is all zeros
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct FrameRate {
    enum : uint32 { kPullDownRate = 1 << 0, kDropRate = 1 << 1 };
    uint32 framesPerSecond;
    uint32 flags;
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct ProcessContext {
    // state: which of the optional fields hold something
    enum : uint32 {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18,
    };

    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;  // nanoseconds
    TSamples continuousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;  // beats per minute
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

class IParamValueQueue : public FUnknown {
public:
    static constexpr Tuid iid = makeTuid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

protected:
    ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
public:
    static constexpr Tuid iid = makeTuid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;

protected:
    ~IParameterChanges() = default;
};

// An effect takes no events, so the event record stays opaque; the list is
// declared because ProcessData points to it.
struct Event;

class IEventList : public FUnknown {
public:
    static constexpr Tuid iid = makeTuid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;

protected:
    ~IEventList() = default;
};

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;   // audio buses
    int32 numOutputs;  // audio buses
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;  // may be null
    IEventList* inputEvents;                    // may be null
    IEventList* outputEvents;                   // may be null
    ProcessContext* processContext;             // may be null
};

class IAudioProcessor : public FUnknown {
public:
    static constexpr Tuid iid = makeTuid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                       SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;

protected:
    ~IAudioProcessor() = default;
};

// Which ProcessContext fields the processor reads, so a host may skip the rest.
class IProcessContextRequirements : public FUnknown {
public:
    static constexpr Tuid iid = makeTuid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

    enum : uint32 {
        kNeedSystemTime = 1 << 0,
        kNeedContinuousTimeSamples = 1 << 1,
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedCycleMusic = 1 << 4,
        kNeedSamplesToNextClock = 1 << 5,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedChord = 1 << 8,
        kNeedFrameRate = 1 << 9,
        kNeedTransportState = 1 << 10,
    };

    virtual uint32 getProcessContextRequirements() = 0;

protected:
    ~IProcessContextRequirements() = default;
};

// ---------------------------------------------------------------------------
// The controller

constexpr ParamID kNoParamId = 0xFFFFFFFFu;

struct ParameterInfo {
    enum : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };

    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;  // 0: continuous; n: n + 1 discrete values
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// IComponentHandler::restartComponent flags
enum : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
};

class IComponentHandler : public FUnknown {
public:
    static constexpr Tuid iid = makeTuid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;

protected:
    ~IComponentHandler() = default;
};

// The editor view is not declared here: createView's result is only passed
// through as a pointer.
class IPlugView;

constexpr const char* kEditorViewType = "editor";

class IEditController : public IPluginBase {
public:
    static constexpr Tuid iid = makeTuid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                          String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string,
                                          ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;

protected:
    ~IEditController() = default;
};

enum : int32 { kCircularMode = 0, kRelativeCircularMode = 1, kLinearMode = 2 };  // knob modes

class IEditController2 : public FUnknown {
public:
    static constexpr Tuid iid = makeTuid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);

    virtual tresult setKnobMode(int32 mode) = 0;
    virtual tresult openHelp(TBool onlyCheck) = 0;
    virtual tresult openAboutBox(TBool onlyCheck) = 0;

protected:
    ~IEditController2() = default;
};

// ---------------------------------------------------------------------------
// Messages between processor and controller

class IAttributeList : public FUnknown {
public:
    static constexpr Tuid iid = makeTuid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);

    using AttrID = const char8*;

    virtual tresult setInt(AttrID id, int64 value) = 0;
    virtual tresult getInt(AttrID id, int64& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;

protected:
    ~IAttributeList() = default;
};

class IMessage : public FUnknown {
public:
    static constexpr Tuid iid = makeTuid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);

    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    virtual IAttributeList* getAttributes() = 0;

protected:
    ~IMessage() = default;
};

class IConnectionPoint : public FUnknown {
public:
    static constexpr Tuid iid = makeTuid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;

protected:
    ~IConnectionPoint() = default;
};

// ---------------------------------------------------------------------------
// Units and programs

constexpr UnitID kRootUnitId = 0;
constexpr UnitID kNoParentUnitId = -1;
constexpr ProgramListID kNoProgramListId = -1;
constexpr int32 kAllProgramInvalid = -1;

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};

class IUnitInfo : public FUnknown {
public:
    static constexpr Tuid iid = makeTuid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);

    virtual int32 getUnitCount() = 0;
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                   String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                        String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                 UnitID& unitId) = 0;
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;

protected:
    ~IUnitInfo() = default;
};

class IProgramListData : public FUnknown {
public:
    static constexpr Tuid iid = makeTuid(0x8683B01F, 0x7B354F70, 0xA2651DEC, 0x353AF4FF);

    virtual tresult programDataSupported(ProgramListID listId) = 0;
    virtual tresult getProgramData(ProgramListID listId, int32 programIndex, IBStream* data) = 0;
    virtual tresult setProgramData(ProgramListID listId, int32 programIndex, IBStream* data) = 0;

protected:
    ~IProgramListData() = default;
};

// ---------------------------------------------------------------------------
// Layout checks: offsets and sizes as {32-bit ARM, 64-bit}.

#define VST3_CHECK_FIELD(T, f, off32, off64) \
    static_assert(offsetof(T, f) == (sizeof(void*) == 8 ? (off64) : (off32)), #T "::" #f)
#define VST3_CHECK_SIZE(T, size32, size64) \
    static_assert(sizeof(T) == (sizeof(void*) == 8 ? (size64) : (size32)), "sizeof " #T)

// One pointer, the vtable's, and nothing else.
VST3_CHECK_SIZE(FUnknown, 4, 8);
VST3_CHECK_SIZE(IComponent, 4, 8);
VST3_CHECK_SIZE(IPluginFactory3, 4, 8);
VST3_CHECK_SIZE(Tuid, 16, 16);

VST3_CHECK_FIELD(PFactoryInfo, vendor, 0, 0);
VST3_CHECK_FIELD(PFactoryInfo, url, 64, 64);
VST3_CHECK_FIELD(PFactoryInfo, email, 320, 320);
VST3_CHECK_FIELD(PFactoryInfo, flags, 448, 448);
VST3_CHECK_SIZE(PFactoryInfo, 452, 452);

VST3_CHECK_FIELD(PClassInfo, cid, 0, 0);
VST3_CHECK_FIELD(PClassInfo, cardinality, 16, 16);
VST3_CHECK_FIELD(PClassInfo, category, 20, 20);
VST3_CHECK_FIELD(PClassInfo, name, 52, 52);
VST3_CHECK_SIZE(PClassInfo, 116, 116);

VST3_CHECK_FIELD(PClassInfo2, cardinality, 16, 16);
VST3_CHECK_FIELD(PClassInfo2, category, 20, 20);
VST3_CHECK_FIELD(PClassInfo2, name, 52, 52);
VST3_CHECK_FIELD(PClassInfo2, classFlags, 116, 116);
VST3_CHECK_FIELD(PClassInfo2, subCategories, 120, 120);
VST3_CHECK_FIELD(PClassInfo2, vendor, 248, 248);
VST3_CHECK_FIELD(PClassInfo2, version, 312, 312);
VST3_CHECK_FIELD(PClassInfo2, sdkVersion, 376, 376);
VST3_CHECK_SIZE(PClassInfo2, 440, 440);

VST3_CHECK_FIELD(PClassInfoW, cardinality, 16, 16);
VST3_CHECK_FIELD(PClassInfoW, category, 20, 20);
VST3_CHECK_FIELD(PClassInfoW, name, 52, 52);
VST3_CHECK_FIELD(PClassInfoW, classFlags, 180, 180);
VST3_CHECK_FIELD(PClassInfoW, subCategories, 184, 184);
VST3_CHECK_FIELD(PClassInfoW, vendor, 312, 312);
VST3_CHECK_FIELD(PClassInfoW, version, 440, 440);
VST3_CHECK_FIELD(PClassInfoW, sdkVersion, 568, 568);
VST3_CHECK_SIZE(PClassInfoW, 696, 696);

VST3_CHECK_FIELD(BusInfo, mediaType, 0, 0);
VST3_CHECK_FIELD(BusInfo, direction, 4, 4);
VST3_CHECK_FIELD(BusInfo, channelCount, 8, 8);
VST3_CHECK_FIELD(BusInfo, name, 12, 12);
VST3_CHECK_FIELD(BusInfo, busType, 268, 268);
VST3_CHECK_FIELD(BusInfo, flags, 272, 272);
VST3_CHECK_SIZE(BusInfo, 276, 276);

VST3_CHECK_FIELD(RoutingInfo, busIndex, 4, 4);
VST3_CHECK_FIELD(RoutingInfo, channel, 8, 8);
VST3_CHECK_SIZE(RoutingInfo, 12, 12);

VST3_CHECK_FIELD(ProcessSetup, processMode, 0, 0);
VST3_CHECK_FIELD(ProcessSetup, symbolicSampleSize, 4, 4);
VST3_CHECK_FIELD(ProcessSetup, maxSamplesPerBlock, 8, 8);
VST3_CHECK_FIELD(ProcessSetup, sampleRate, 16, 16);
VST3_CHECK_SIZE(ProcessSetup, 24, 24);

VST3_CHECK_FIELD(AudioBusBuffers, numChannels, 0, 0);
VST3_CHECK_FIELD(AudioBusBuffers, silenceFlags, 8, 8);
VST3_CHECK_FIELD(AudioBusBuffers, channelBuffers32, 16, 16);
VST3_CHECK_FIELD(AudioBusBuffers, channelBuffers64, 16, 16);
VST3_CHECK_SIZE(AudioBusBuffers, 24, 24);

VST3_CHECK_FIELD(ProcessData, processMode, 0, 0);
VST3_CHECK_FIELD(ProcessData, symbolicSampleSize, 4, 4);
VST3_CHECK_FIELD(ProcessData, numSamples, 8, 8);
VST3_CHECK_FIELD(ProcessData, numInputs, 12, 12);
VST3_CHECK_FIELD(ProcessData, numOutputs, 16, 16);
VST3_CHECK_FIELD(ProcessData, inputs, 20, 24);
VST3_CHECK_FIELD(ProcessData, outputs, 24, 32);
VST3_CHECK_FIELD(ProcessData, inputParameterChanges, 28, 40);
VST3_CHECK_FIELD(ProcessData, outputParameterChanges, 32, 48);
VST3_CHECK_FIELD(ProcessData, inputEvents, 36, 56);
VST3_CHECK_FIELD(ProcessData, outputEvents, 40, 64);
VST3_CHECK_FIELD(ProcessData, processContext, 44, 72);
VST3_CHECK_SIZE(ProcessData, 48, 80);

VST3_CHECK_SIZE(FrameRate, 8, 8);
VST3_CHECK_FIELD(Chord, chordMask, 2, 2);
VST3_CHECK_SIZE(Chord, 4, 4);

VST3_CHECK_FIELD(ProcessContext, state, 0, 0);
VST3_CHECK_FIELD(ProcessContext, sampleRate, 8, 8);
VST3_CHECK_FIELD(ProcessContext, projectTimeSamples, 16, 16);
VST3_CHECK_FIELD(ProcessContext, systemTime, 24, 24);
VST3_CHECK_FIELD(ProcessContext, continuousTimeSamples, 32, 32);
VST3_CHECK_FIELD(ProcessContext, projectTimeMusic, 40, 40);
VST3_CHECK_FIELD(ProcessContext, barPositionMusic, 48, 48);
VST3_CHECK_FIELD(ProcessContext, cycleStartMusic, 56, 56);
VST3_CHECK_FIELD(ProcessContext, cycleEndMusic, 64, 64);
VST3_CHECK_FIELD(ProcessContext, tempo, 72, 72);
VST3_CHECK_FIELD(ProcessContext, timeSigNumerator, 80, 80);
VST3_CHECK_FIELD(ProcessContext, timeSigDenominator, 84, 84);
VST3_CHECK_FIELD(ProcessContext, chord, 88, 88);
VST3_CHECK_FIELD(ProcessContext, smpteOffsetSubframes, 92, 92);
VST3_CHECK_FIELD(ProcessContext, frameRate, 96, 96);
VST3_CHECK_FIELD(ProcessContext, samplesToNextClock, 104, 104);
VST3_CHECK_SIZE(ProcessContext, 112, 112);

VST3_CHECK_FIELD(ParameterInfo, id, 0, 0);
VST3_CHECK_FIELD(ParameterInfo, title, 4, 4);
VST3_CHECK_FIELD(ParameterInfo, shortTitle, 260, 260);
VST3_CHECK_FIELD(ParameterInfo, units, 516, 516);
VST3_CHECK_FIELD(ParameterInfo, stepCount, 772, 772);
VST3_CHECK_FIELD(ParameterInfo, defaultNormalizedValue, 776, 776);
VST3_CHECK_FIELD(ParameterInfo, unitId, 784, 784);
VST3_CHECK_FIELD(ParameterInfo, flags, 788, 788);
VST3_CHECK_SIZE(ParameterInfo, 792, 792);

VST3_CHECK_FIELD(UnitInfo, parentUnitId, 4, 4);
VST3_CHECK_FIELD(UnitInfo, name, 8, 8);
VST3_CHECK_FIELD(UnitInfo, programListId, 264, 264);
VST3_CHECK_SIZE(UnitInfo, 268, 268);

VST3_CHECK_FIELD(ProgramListInfo, name, 4, 4);
VST3_CHECK_FIELD(ProgramListInfo, programCount, 260, 260);
VST3_CHECK_SIZE(ProgramListInfo, 264, 264);

#undef VST3_CHECK_FIELD
#undef VST3_CHECK_SIZE

}  // namespace vst3
