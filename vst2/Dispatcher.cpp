/*
 * Answers the requests a VST 2 host sends through the effect record's single dispatcher entry.
 * dispatcher() finds the plugin behind the record and filters the opcode, then dispatch() turns
 * the request into a call on the plugin's exporter or an answer from its fixed identity. Text goes
 * into the host's buffers through copyText, with a limit for each kind of text. An allocation
 * watch spans the whole request, so one that ran out of memory answers 0 whatever dispatch()
 * returned.
 */
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/Allocation.h"
#include "vst2/Vst2Plugin.h"

namespace vst2 {

using mpc::Identity;
using mpc::ParamDescriptor;
using mpc::ParamKind;
using mpc::PluginExporter;

namespace {

// Copies at most `limit` bytes and always terminates: the host's buffer gets
// at most limit + 1 bytes. A missing source leaves an empty text.
void copyText(void* destination, const char* source, std::size_t limit) {
    // The destination is not tested here, so callers check the host's pointer first. With a limit
    // of 7, "Resonance" is stored as "Resonan" and a zero, 8 bytes in all.
    auto* out = static_cast<char*>(destination);
    std::size_t n = 0;
    if (source)
        while (n < limit && source[n] != '\0') {
            out[n] = source[n];
            ++n;
        }
    out[n] = '\0';
}

// These limits leave out the terminating zero: 24 means that up to 25 bytes are written, and 63 up
// to 64. Raising one means the host's buffer must hold that much more.
constexpr std::size_t kProgramNameLimit = 24;
constexpr std::size_t kParamTextLimit = 31;
constexpr std::size_t kEffectNameLimit = 32;
constexpr std::size_t kVendorLimit = 64;
constexpr std::size_t kPropertiesLabelLimit = 63;
constexpr std::size_t kPropertiesShortLabelLimit = 7;

// Three answers: 1 for yes, -1 for a definite no and 0 for a question that is not known here.
VstIntPtr canDo(const Identity& id, const char* text) {
    if (!text) return 0;
    const bool receives = id.isSynth || id.receivesMidi;
    if (!std::strcmp(text, "receiveVstEvents") || !std::strcmp(text, "receiveVstMidiEvent"))
        return receives ? 1 : -1;
    if (!std::strcmp(text, "sendVstEvents") || !std::strcmp(text, "sendVstMidiEvent"))
        return id.sendsMidi ? 1 : -1;
    if (!std::strcmp(text, "receiveVstTimeInfo")) return 1;
    if (!std::strcmp(text, "bypass")) return -1;
    if (!std::strcmp(text, "offline")) return -1;
    return 0;
}

VstIntPtr pinProperties(VstInt32 index, void* ptr, VstInt32 count, const char* word) {
    if (index < 0 || !ptr || index >= count) return 0;
    auto* pin = static_cast<VstPinProperties*>(ptr);
    // Clears the whole record first, so whatever is not set below reaches the host as zero and not
    // as leftover bytes.
    std::memset(pin, 0, sizeof(*pin));
    char scratch[80];
    // Indexes count from 0 and labels from 1: index 0 with the word "In" gives "In 1", and the
    // short label "In1".
    std::snprintf(scratch, sizeof(scratch), "%s %d", word, index + 1);
    copyText(pin->label, scratch, sizeof(pin->label) - 1);
    std::snprintf(scratch, sizeof(scratch), "%s%d", word, index + 1);
    copyText(pin->shortLabel, scratch, sizeof(pin->shortLabel) - 1);
    pin->flags = kVstPinIsActive;
    // Marks the first pin of each complete pair. With 3 pins only index 0 gets the flag: index 1
    // is odd, and index 2 has no partner.
    if (index % 2 == 0 && index + 1 < count) pin->flags |= kVstPinIsStereo;
    return 1;
}

VstIntPtr parameterProperties(const PluginExporter& p, VstInt32 index, void* ptr) {
    if (index < 0 || index >= p.numParameters() || !ptr) return 0;
    auto* props = static_cast<VstParameterProperties*>(ptr);
    std::memset(props, 0, sizeof(*props));
    const ParamDescriptor& d = p.parameter(index);
    copyText(props->label, d.name.c_str(), kPropertiesLabelLimit);
    // The short label is the same name cut to 7 bytes.
    copyText(props->shortLabel, d.name.c_str(), kPropertiesShortLabelLimit);
    // Whole-number kinds publish their range and a step of 1, so a choice from 0 to 3 is offered
    // as 0, 1, 2, 3. A continuous parameter keeps the zeroed flags, which promise nothing about
    // steps.
    switch (d.kind) {
        case ParamKind::Integer:
        case ParamKind::Choice:
            props->flags = kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep;
            props->minInteger = static_cast<VstInt32>(d.minValue);
            props->maxInteger = static_cast<VstInt32>(d.maxValue);
            props->stepInteger = 1;
            props->largeStepInteger = 1;
            break;
        case ParamKind::Toggle:
            props->flags = kVstParameterIsSwitch;
            break;
        case ParamKind::Continuous:
            break;
    }
    return 1;
}

VstIntPtr programNameIndexed(const PluginExporter& b, VstInt32 index, void* ptr) {
    if (index < 0) return 0;
    // A plugin without programs is presented as having a single one called "Default" at index 0.
    // This has to agree with the count of 1 that open() puts in the record.
    if (b.numPrograms() == 0) {
        if (index != 0) return 0;
        if (ptr) copyText(ptr, "Default", kProgramNameLimit);
        return 1;
    }
    if (index >= b.numPrograms()) return 0;
    // The buffer is optional: without one the result still tells whether the index exists.
    if (ptr) copyText(ptr, b.program(index).name.c_str(), kProgramNameLimit);
    return 1;
}

VstIntPtr currentProgramName(const PluginExporter& b, void* ptr) {
    const char* source = "Default";
    if (b.numPrograms() > 0) {
        const VstInt32 current = b.currentProgram();
        // The current program may lie outside the list. The name is then left empty, so that
        // program() is not asked for an entry that does not exist.
        const bool valid = current >= 0 && current < b.numPrograms();
        source = valid ? b.program(current).name.c_str() : "";
    }
    if (ptr) copyText(ptr, source, kProgramNameLimit);
    return 0;
}

// The host's list runs past the two slots the record declares, so the slots
// are read from its address, not by indexing the declared array.
void queueEvents(PluginExporter& x, const VstEvents* events) {
    if (!events || events->numEvents < 1) return;
    const auto* slots =
        reinterpret_cast<const unsigned char*>(events) + offsetof(VstEvents, events);
    for (VstInt32 e = 0; e < events->numEvents; ++e) {
        const VstEvent* event;
        // Copies the pointer's bytes out instead of dereferencing a cast address. Slot e starts e
        // * sizeof(event) bytes in, so with 8-byte pointers slot 3 is at offset 24.
        std::memcpy(&event, slots + static_cast<std::size_t>(e) * sizeof(event), sizeof(event));
        // Empty slots and other event types are passed over, and the MIDI events after them are
        // still queued.
        if (!event || event->type != kVstMidiType) continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        std::uint8_t data[3];
        // The host's bytes are plain char, which may be signed; the cast keeps the bits, so -112
        // becomes the status byte 0x90.
        for (int b = 0; b < 3; ++b) data[b] = static_cast<std::uint8_t>(midi->midiData[b]);
        if (!x.queueMidi(midi->deltaFrames, data)) return;  // full: the rest are dropped
    }
}

VstIntPtr dispatch(AEffect* effect, Vst2Plugin& plugin, VstInt32 opcode, VstInt32 index,
                   VstIntPtr value, void* ptr, float opt) {
    PluginExporter& b = plugin.exporter;
    // The same exporter seen as const, used for the lookups that only read.
    const PluginExporter& p = b;
    const Identity& id = p.identity();
    switch (opcode) {
        case effClose:
            // Frees both the plugin and the record, so effect, b, p and id all dangle afterwards.
            // Nothing but the return may follow.
            Vst2Plugin::close(effect);
            return 0;
        case effSetProgram:
            b.setProgram(static_cast<VstInt32>(value));
            return 0;
        case effGetProgram:
            return b.currentProgram();
        case effGetProgramName:
            return currentProgramName(b, ptr);
        case effGetParamLabel:
            // The index comes from the host and has to pass validParameter before parameter() is
            // called with it. An invalid one leaves the buffer untouched.
            if (b.validParameter(index) && ptr)
                copyText(ptr, p.parameter(index).unit.c_str(), kParamTextLimit);
            return 0;
        case effGetParamDisplay:
            if (b.validParameter(index)) {
                const std::string text = b.parameterText(index);
                if (ptr) copyText(ptr, text.c_str(), kParamTextLimit);
            }
            return 0;
        case effGetParamName:
            if (b.validParameter(index) && ptr)
                copyText(ptr, p.parameter(index).name.c_str(), kParamTextLimit);
            return 0;
        case effSetSampleRate:
            // A rate that is not a positive number would reach the engine's sizing.
            if (std::isfinite(opt) && opt > 0.0f) b.setSampleRate(static_cast<double>(opt));
            return 0;
        case effSetBlockSize:
            b.setBlockSize(static_cast<VstInt32>(value));
            return 0;
        case effMainsChanged:
            // Only switching on has an effect; switching off is accepted and does nothing.
            if (value != 0) b.resume();
            return 0;
        case effGetChunk: {
            if (!ptr) return 0;
            // ptr is the address of a pointer that the host wants filled. The host gets the saved
            // bytes themselves and not a copy, so they must outlive this call. index is not looked
            // at, so bank and program requests receive the same state.
            const auto data = b.saveState();
            if (!data.data) return 0;
            *static_cast<void**>(ptr) = const_cast<std::uint8_t*>(data.data);
            return static_cast<VstIntPtr>(data.size);
        }
        case effSetChunk:
            // value carries the number of bytes at ptr, and a state that loadState turns down is
            // reported as 0.
            return b.loadState(ptr, static_cast<std::size_t>(value)) ? 1 : 0;
        case effProcessEvents:
            queueEvents(b, static_cast<const VstEvents*>(ptr));
            // Answers 1 even when events were skipped or the queue was full.
            return 1;
        case effCanBeAutomated:
            // && binds tighter than ?:, so an invalid index gives 0 without parameter() being
            // called.
            return b.validParameter(index) && p.parameter(index).automatable ? 1 : 0;
        case effString2Parameter:
            return b.setParameterFromText(index, static_cast<const char*>(ptr)) ? 1 : 0;
        case effGetProgramNameIndexed:
            return programNameIndexed(b, index, ptr);
        case effGetInputProperties:
            return pinProperties(index, ptr, id.numInputs, "In");
        case effGetOutputProperties:
            return pinProperties(index, ptr, id.numOutputs, "Out");
        case effGetPlugCategory:
            return id.isSynth ? kPlugCategSynth : kPlugCategEffect;
        case effGetEffectName:
            if (ptr) copyText(ptr, id.name, kEffectNameLimit);
            return 1;
        case effGetVendorString:
            if (ptr) copyText(ptr, id.vendor, kVendorLimit);
            return 1;
        case effGetProductString:
            // The product is the effect's name again, but with the longer limit of 64.
            if (ptr) copyText(ptr, id.name, kVendorLimit);
            return 1;
        case effGetVendorVersion:
            return id.version;
        case effCanDo:
            return canDo(id, static_cast<const char*>(ptr));
        case effGetTailSize:
            return id.tailSize;
        case effGetParameterProperties:
            return parameterProperties(p, index, ptr);
        case effGetVstVersion:
            // The number by which a plugin declares VST 2.4.
            return 2400;
        case effSetProcessPrecision:
            // Only 32-bit samples are accepted, in line with the record, whose
            // processDoubleReplacing is null.
            return value == kVstProcessPrecision32 ? 1 : 0;
        case effGetNumMidiInputChannels:
            // The same condition as the receive answers in canDo; the two must change together or
            // the host gets contradicting replies.
            return (id.isSynth || id.receivesMidi) ? 16 : 0;
        case effGetNumMidiOutputChannels:
            return id.sendsMidi ? 16 : 0;
        default:
            return 0;
    }
}

}  // namespace

VstIntPtr dispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                     float opt) {
    Vst2Plugin* plugin = Vst2Plugin::of(effect);
    // Opcode 0 and those outside the range are answered with 0 before anything in the plugin is
    // touched.
    if (!plugin || opcode < 1 || opcode > 79) return 0;
    // Out of memory: answer as if the request were unknown; what the operation
    // built on the reserve is already released.
    const mpc::AllocationWatch watch;
    // The watch has to exist before this call and be asked after it. After effClose the plugin and
    // record are gone, so the last line uses nothing but the watch and the result.
    const VstIntPtr result = dispatch(effect, *plugin, opcode, index, value, ptr, opt);
    return watch.failed() ? 0 : result;
}

}  // namespace vst2
