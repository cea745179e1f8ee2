// Our own declarations of the VST 2.4 binary interface: the records, callback
// types and constants this plug-in touches, laid out as hosts expect them.
// Every record carries compile-time checks of its size and field offsets for
// both pointer widths, so a layout slip fails the build instead of a host.
#pragma once

#include <cstddef>
#include <cstdint>

using VstInt16 = std::int16_t;
using VstInt32 = std::int32_t;
using VstIntPtr = std::intptr_t;

// Declared ahead of its definition because the callback types take a pointer to the record, and
// the record in turn holds pointers of those types.
struct AEffect;

extern "C" {
using audioMasterCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                          VstIntPtr value, void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                            VstIntPtr value, void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                                    VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          VstInt32 sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, VstInt32 index);
}

constexpr VstInt32 kEffectMagic = 0x56737450;  // "VstP"

// Host-to-plug-in opcodes.
enum : VstInt32 {
    // The numbers are the contract with the host, gaps included. The compile-time checks further
    // down cover records alone, so a changed number here still builds and shows up only when a
    // host sends the opcode.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effGetSpeakerArrangement = 69,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Plug-in-to-host opcodes.
enum : VstInt32 {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterGetTime = 7,
};

// AEffect::flags
enum : VstInt32 {
    // Single bits, joined with |: a record offering processReplacing and program chunks has 0x10 +
    // 0x20 = 0x30. The bits must agree with the record's pointers, since hosts go by them when
    // they choose which call to make.
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

enum : VstInt32 {
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
};

enum : VstInt32 {
    // effSetProcessPrecision carries one of these: 32 goes with the float call processReplacing,
    // 64 with processDoubleReplacing.
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64 = 1,
};

enum : VstInt32 {
    // Kept in an event's type field and read before anything past the shared header, because it
    // decides which record the bytes are.
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// VstTimeInfo::flags
enum : VstInt32 {
    // The low bits give the transport's state; from 1 << 8 up, each bit says that a field or group
    // of fields was filled in. A playing host with position, tempo and time signature sets 0x2 +
    // 0x200 + 0x400 + 0x2000 = 0x2602. A field whose bit is clear must not be used.
    kVstTransportChanged = 1 << 0,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

// VstPinProperties::flags
enum : VstInt32 {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

// VstParameterProperties::flags
enum : VstInt32 {
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesFloatStep = 1 << 2,
    kVstParameterUsesIntStep = 1 << 3,
};

// Offsets are checked against the published layout: {32-bit, 64-bit}.
#define VST2_CHECK_FIELD(T, f, off32, off64) \
    static_assert(offsetof(T, f) == (sizeof(void*) == 8 ? (off64) : (off32)), #T "::" #f)
#define VST2_CHECK_SIZE(T, size32, size64) \
    static_assert(sizeof(T) == (sizeof(void*) == 8 ? (size64) : (size32)), "sizeof " #T)

// The record the plug-in hands to the host, which reads its fields and calls through its function
// pointers directly. The order and width of the fields are therefore fixed; the checks after the
// struct stop the build when one is moved or resized.
struct AEffect {
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;  // the old accumulating call; always null here
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    // By convention object is where a plug-in keeps the pointer to its own instance, while user is
    // the host's to fill.
    void* object;
    void* user;
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    // Hosts call it only when flags has effFlagsCanDoubleReplacing, so pointer and bit have to be
    // changed together.
    AEffectProcessDoubleProc processDoubleReplacing;
    // Reserved space that must stay zero; it brings the record to 88 + 56 = 144 bytes or 136 + 56
    // = 192.
    char future[56];
};
VST2_CHECK_FIELD(AEffect, magic, 0, 0);
// With 8-byte pointers the compiler puts 4 bytes of padding after magic, which moves dispatcher
// from 4 to 8. The same happens after flags, where 56 + 4 = 60 is rounded up to 64 for resvd1.
VST2_CHECK_FIELD(AEffect, dispatcher, 4, 8);
VST2_CHECK_FIELD(AEffect, process, 8, 16);
VST2_CHECK_FIELD(AEffect, setParameter, 12, 24);
VST2_CHECK_FIELD(AEffect, getParameter, 16, 32);
VST2_CHECK_FIELD(AEffect, numPrograms, 20, 40);
VST2_CHECK_FIELD(AEffect, numParams, 24, 44);
VST2_CHECK_FIELD(AEffect, numInputs, 28, 48);
VST2_CHECK_FIELD(AEffect, numOutputs, 32, 52);
VST2_CHECK_FIELD(AEffect, flags, 36, 56);
VST2_CHECK_FIELD(AEffect, resvd1, 40, 64);
VST2_CHECK_FIELD(AEffect, resvd2, 44, 72);
VST2_CHECK_FIELD(AEffect, initialDelay, 48, 80);
VST2_CHECK_FIELD(AEffect, realQualities, 52, 84);
VST2_CHECK_FIELD(AEffect, offQualities, 56, 88);
VST2_CHECK_FIELD(AEffect, ioRatio, 60, 92);
VST2_CHECK_FIELD(AEffect, object, 64, 96);
VST2_CHECK_FIELD(AEffect, user, 68, 104);
VST2_CHECK_FIELD(AEffect, uniqueID, 72, 112);
VST2_CHECK_FIELD(AEffect, version, 76, 116);
VST2_CHECK_FIELD(AEffect, processReplacing, 80, 120);
VST2_CHECK_FIELD(AEffect, processDoubleReplacing, 84, 128);
VST2_CHECK_FIELD(AEffect, future, 88, 136);
VST2_CHECK_SIZE(AEffect, 144, 192);

// The general form of an event. It has the same size and the same first four fields as
// VstMidiEvent, so an entry of a VstEvents list can be read as that type once its type is
// kVstMidiType.
struct VstEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    char data[16];
};
VST2_CHECK_SIZE(VstEvent, 32, 32);

struct VstEvents {
    VstInt32 numEvents;
    VstIntPtr reserved;
    // Two is the declared length, not the real one: loops run to numEvents, and sizeof(VstEvents),
    // 16 or 32, says nothing about how long a host's list is.
    VstEvent* events[2];  // hosts allocate as many as numEvents
};
VST2_CHECK_FIELD(VstEvents, numEvents, 0, 0);
VST2_CHECK_FIELD(VstEvents, reserved, 4, 8);
VST2_CHECK_FIELD(VstEvents, events, 8, 16);
VST2_CHECK_SIZE(VstEvents, 16, 32);

// The fields after flags overlay VstEvent::data, which begins at offset 16: noteLength is data[0]
// to data[3], and midiData at 24 starts at data[8].
struct VstMidiEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};
VST2_CHECK_FIELD(VstMidiEvent, type, 0, 0);
VST2_CHECK_FIELD(VstMidiEvent, deltaFrames, 8, 8);
VST2_CHECK_FIELD(VstMidiEvent, midiData, 24, 24);
VST2_CHECK_FIELD(VstMidiEvent, detune, 28, 28);
VST2_CHECK_SIZE(VstMidiEvent, 32, 32);

// The eight doubles come first and take 64 bytes, so the six 32-bit fields follow with no padding:
// flags sits at 64 + 5 × 4 = 84, and the size is 88 for both pointer widths.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;
};
VST2_CHECK_FIELD(VstTimeInfo, samplePos, 0, 0);
VST2_CHECK_FIELD(VstTimeInfo, ppqPos, 24, 24);
VST2_CHECK_FIELD(VstTimeInfo, tempo, 32, 32);
VST2_CHECK_FIELD(VstTimeInfo, barStartPos, 40, 40);
VST2_CHECK_FIELD(VstTimeInfo, cycleStartPos, 48, 48);
VST2_CHECK_FIELD(VstTimeInfo, cycleEndPos, 56, 56);
VST2_CHECK_FIELD(VstTimeInfo, timeSigNumerator, 64, 64);
VST2_CHECK_FIELD(VstTimeInfo, timeSigDenominator, 68, 68);
VST2_CHECK_FIELD(VstTimeInfo, flags, 84, 84);
VST2_CHECK_SIZE(VstTimeInfo, 88, 88);

struct VstPinProperties {
    char label[64];
    VstInt32 flags;
    VstInt32 arrangementType;
    char shortLabel[8];
    char future[48];
};
VST2_CHECK_FIELD(VstPinProperties, label, 0, 0);
VST2_CHECK_FIELD(VstPinProperties, flags, 64, 64);
VST2_CHECK_FIELD(VstPinProperties, arrangementType, 68, 68);
VST2_CHECK_FIELD(VstPinProperties, shortLabel, 72, 72);
VST2_CHECK_FIELD(VstPinProperties, future, 80, 80);
VST2_CHECK_SIZE(VstPinProperties, 128, 128);

struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    VstInt32 flags;
    VstInt32 minInteger;
    VstInt32 maxInteger;
    VstInt32 stepInteger;
    VstInt32 largeStepInteger;
    char shortLabel[8];
    // Four 16-bit fields fill the 8 bytes from 104 to 112; dropping one of them would shift
    // categoryLabel.
    VstInt16 displayIndex;
    VstInt16 category;
    VstInt16 numParametersInCategory;
    VstInt16 reserved;
    char categoryLabel[24];
    char future[16];
};
VST2_CHECK_FIELD(VstParameterProperties, label, 12, 12);
VST2_CHECK_FIELD(VstParameterProperties, flags, 76, 76);
VST2_CHECK_FIELD(VstParameterProperties, minInteger, 80, 80);
VST2_CHECK_FIELD(VstParameterProperties, maxInteger, 84, 84);
VST2_CHECK_FIELD(VstParameterProperties, stepInteger, 88, 88);
VST2_CHECK_FIELD(VstParameterProperties, largeStepInteger, 92, 92);
VST2_CHECK_FIELD(VstParameterProperties, shortLabel, 96, 96);
VST2_CHECK_FIELD(VstParameterProperties, displayIndex, 104, 104);
VST2_CHECK_FIELD(VstParameterProperties, categoryLabel, 112, 112);
VST2_CHECK_FIELD(VstParameterProperties, future, 136, 136);
VST2_CHECK_SIZE(VstParameterProperties, 152, 152);

#undef VST2_CHECK_FIELD
#undef VST2_CHECK_SIZE
