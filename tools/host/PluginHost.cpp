/*
 * Loads a VST 2.4 plug-in and gives the host plain calls for its names, parameters, programs,
 * chunks and audio. The constructor checks the file, loads the library, creates the instance,
 * checks the effect record and sends effOpen; a failed check throws UserError with kExitPlugin.
 * After that, calls go through instance_ as opcodes or straight to the function pointers in
 * effect_. start() sets up the transport, sample rate and block size, so it comes before
 * process(), and stop() comes after.
 */
#include "PluginHost.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "Error.h"
#include "Preset.h"

namespace host {

namespace {

[[noreturn]] void pluginError(const std::string& path, const std::string& problem) {
    throw UserError(kExitPlugin, path + ": " + problem);
}

// Machine code of an ELF file (its e_machine field), or -1 if it is not ELF.
int elfMachine(const std::string& path) {
    // Twenty bytes reach just to the end of the two-byte e_machine field at offset 18.
    unsigned char header[20] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    const std::size_t n = std::fread(header, 1, sizeof(header), f);
    std::fclose(f);
    // The literal is in two pieces because E is a hex digit and would otherwise be read as part of
    // the \x7f escape. A file too short for the header counts as not ELF.
    if (n < sizeof(header) || std::memcmp(header,
                                          "\x7f"
                                          "ELF",
                                          4) != 0)
        return -1;
    // Byte 5 gives the byte order, 2 being big-endian. A little-endian file with 0x3E, 0x00 at
    // offset 18 gives 62, which is x86-64.
    return header[5] == 2 ? (header[18] << 8) | header[19] : header[18] | (header[19] << 8);
}

std::string machineName(int machine) {
    switch (machine) {
        case 3:
            return "x86";
        case 40:
            return "32-bit ARM";
        case 62:
            return "x86-64";
        case 183:
            return "AArch64";
        default:
            return "machine " + std::to_string(machine);
    }
}

std::string loadFailure(const std::string& loadPath, const std::string& why) {
    // Runs after a load has failed and looks for the plainest reason first. A file for machine 183
    // on a host of machine 62 is reported as built for AArch64. The loader's own words are used
    // only when the headers explain nothing, or when this program's own header cannot be read.
    const int theirs = elfMachine(loadPath);
    if (theirs < 0) return "not a shared library (no ELF header)";
    const int ours = elfMachine("/proc/self/exe");
    if (ours >= 0 && theirs != ours)
        return "built for " + machineName(theirs) + ", but this host runs on " + machineName(ours);
    return "cannot be loaded as a plug-in: " + why;
}

// Digits only: "-1" and "1.5" are not numbers here, so resolveProgram looks them up as names.
bool isNumber(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

PluginHost::PluginHost(const std::string& path) : path_(path) {
    struct stat st {};
    // Checked before loading so that a missing file is reported with the system's own reason
    // instead of the loader's.
    if (::stat(path.c_str(), &st) != 0) pluginError(path, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) pluginError(path, "is a directory, not a plug-in");

    // Without a slash the loader would search the library path instead of the file named.
    const std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
    try {
        library_ = std::make_unique<vsthost::Library>(loadPath);
    } catch (const vsthost::LoadError& e) {
        if (e.kind == vsthost::LoadError::Kind::NoEntryPoint)
            pluginError(path, "not a VST 2.4 plug-in (it exports no VSTPluginMain)");
        pluginError(path, loadFailure(loadPath, e.detail));
    }
    instance_ = std::make_unique<vsthost::Instance>(*library_);
    instance_->recorder.record = false;  // a file render has no one to tell of automation
    // The recorder keeps a pointer to the transport's record, so what start() writes there later
    // needs no further handing over.
    instance_->recorder.timeInfo = &instance_->transport.info;
    effect_ = instance_->effect;
    if (!effect_)
        pluginError(path, "the plug-in refused to start (VSTPluginMain returned no effect)");
    // A record we do not understand is not one we know how to close; the
    // library stays loaded under it.
    auto unusable = [&](const char* problem) {
        // Both calls must come before the throw. The destructor's body does not run for a
        // constructor that throws, but the members already built are still destroyed, and that
        // would close the instance and unload the library.
        instance_->abandon();
        library_->keepLoaded();
        effect_ = nullptr;
        pluginError(path, problem);
    };
    // The magic number is tested first: until it matches, the other fields of the record mean
    // nothing.
    if (effect_->magic != kEffectMagic)
        unusable("not a VST 2.4 plug-in (its effect record has the wrong magic number)");
    const bool callable = effect_->dispatcher && effect_->getParameter && effect_->setParameter;
    // Refuses negative counts and more than 256 channels in either direction. Parameters and
    // programs have no upper limit here.
    const bool counted = effect_->numInputs >= 0 && effect_->numOutputs >= 0 &&
                         effect_->numParams >= 0 && effect_->numPrograms >= 0 &&
                         effect_->numInputs <= 256 && effect_->numOutputs <= 256;
    if (!callable || !counted) unusable("not a VST 2.4 plug-in (its effect record is incomplete)");
    // Sent only once the dispatcher pointer is known to be there. From here on the plug-in is
    // open, so the failure below does not abandon the instance but lets it be destroyed in the
    // normal way as the constructor throws.
    dispatch(effOpen);
    if (!(effect_->flags & effFlagsCanReplacing) || !effect_->processReplacing) {
        effect_ = nullptr;
        pluginError(path, "the plug-in cannot process 32-bit audio (no processReplacing)");
    }
}

// The instance closes before its library is unloaded (member order).
PluginHost::~PluginHost() = default;

VstIntPtr PluginHost::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt) {
    return instance_->dispatch(opcode, index, value, ptr, opt);
}

std::string PluginHost::text(VstInt32 opcode, VstInt32 index) {
    return instance_->text(opcode, index);
}

std::string PluginHost::effectName() { return text(effGetEffectName); }
std::string PluginHost::vendorString() { return text(effGetVendorString); }
std::string PluginHost::productString() { return text(effGetProductString); }
std::int32_t PluginHost::vendorVersion() { return std::int32_t(dispatch(effGetVendorVersion)); }
std::int32_t PluginHost::vstVersion() { return std::int32_t(dispatch(effGetVstVersion)); }
std::int32_t PluginHost::category() { return std::int32_t(dispatch(effGetPlugCategory)); }
std::string PluginHost::categoryName() {
    static const std::map<std::int32_t, std::string> names = {
        {1, "effect"},  {2, "instrument"},  {3, "analysis"},  {4, "mastering"},
        {5, "spatial"}, {6, "room effect"}, {7, "surround"},  {8, "restoration"},
        {9, "offline"}, {10, "shell"},      {11, "generator"}};
    const std::int32_t c = category();
    const auto it = names.find(c);
    // A category outside the table keeps its number: 0 gives "unknown (0)".
    return it == names.end() ? "unknown (" + std::to_string(c) + ")" : it->second;
}

std::string PluginHost::capabilities() const {
    std::string words;
    const auto f = effect_->flags;
    if (f & effFlagsCanReplacing) words += "replacing ";
    if (f & effFlagsCanDoubleReplacing) words += "double ";
    if (f & effFlagsProgramChunks) words += "chunks ";
    if (f & effFlagsIsSynth) words += "synth ";
    if (f & effFlagsHasEditor) words += "editor ";
    // Each word brings a trailing space; the last one goes. pop_back on an empty string would be
    // undefined.
    if (!words.empty()) words.pop_back();
    return words;
}

std::string PluginHost::paramName(std::int32_t i) { return text(effGetParamName, i); }
std::string PluginHost::paramDisplay(std::int32_t i) { return text(effGetParamDisplay, i); }
std::string PluginHost::paramLabel(std::int32_t i) { return text(effGetParamLabel, i); }
// Returns 0 for a parameter to be treated as continuous, else 2 to 1024 steps. A range of 0 to 2
// gives 3. Plug-ins that do not answer the opcode, give no integer range or have a wider one all
// get 0.
std::int32_t PluginHost::paramStepCount(std::int32_t i) {
    VstParameterProperties props{};
    const bool stepped = dispatch(effGetParameterProperties, i, 0, &props) != 0 &&
                         (props.flags & kVstParameterUsesIntegerMinMax) != 0 &&
                         props.maxInteger > props.minInteger &&
                         props.maxInteger - props.minInteger < 1024;
    return stepped ? props.maxInteger - props.minInteger + 1 : 0;
}

// These two call the plug-in directly with no check of the index, so callers must keep it from 0
// to numParams() - 1. Values are on the plug-in's 0 to 1 scale, not in the units it displays.
float PluginHost::paramValue(std::int32_t i) { return effect_->getParameter(effect_, i); }
void PluginHost::setParamValue(std::int32_t i, float v) { effect_->setParameter(effect_, i, v); }
std::string PluginHost::programName(std::int32_t i) { return text(effGetProgramNameIndexed, i); }
std::int32_t PluginHost::currentProgram() { return std::int32_t(dispatch(effGetProgram)); }
std::string PluginHost::currentProgramName() { return text(effGetProgramName); }

// An exact match anywhere wins over one that differs in case: with "Gain" before "gain", asking
// for "gain" finds the second. Among equal names the first is taken, and -1 means none.
std::int32_t PluginHost::findParam(const std::string& name) {
    for (std::int32_t i = 0; i < numParams(); ++i)
        if (paramName(i) == name) return i;
    for (std::int32_t i = 0; i < numParams(); ++i)
        if (strcasecmp(paramName(i).c_str(), name.c_str()) == 0) return i;
    return -1;
}

// A text of digits alone is an index from 0 and is never tried as a name. Other texts are matched
// as in findParam, exact names first, but failure throws here.
std::int32_t PluginHost::resolveProgram(const std::string& text) {
    if (isNumber(text)) {
        const long n = std::strtol(text.c_str(), nullptr, 10);
        // Nine digits fit 32 bits, so the length test keeps the conversion below in range. It also
        // refuses longer texts with leading zeros.
        if (text.size() > 9 || n >= numPrograms())
            throw UserError(kExitParameter, "program " + text +
                                                " does not exist (programs are 0 to " +
                                                std::to_string(numPrograms() - 1) + ")");
        return std::int32_t(n);
    }
    for (std::int32_t i = 0; i < numPrograms(); ++i)
        if (programName(i) == text) return i;
    for (std::int32_t i = 0; i < numPrograms(); ++i)
        if (strcasecmp(programName(i).c_str(), text.c_str()) == 0) return i;
    throw UserError(kExitParameter,
                    "unknown program '" + text + "' (list them with: palekiln-host info)");
}

// The index is passed on unchecked; resolveProgram returns one that is in range.
void PluginHost::selectProgram(std::int32_t index) { dispatch(effSetProgram, 0, index); }

void PluginHost::setFromText(const std::string& assignment) {
    // Splits at the first '=', so the value may hold more of them or be empty, but the name may
    // not be empty.
    const auto eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0)
        throw UserError(kExitUsage, "--set expects Name=Value, got '" + assignment + "'");
    const std::string name = assignment.substr(0, eq);
    const std::string value = assignment.substr(eq + 1);
    const std::int32_t index = findParam(name);
    if (index < 0) {
        std::string known;
        for (std::int32_t i = 0; i < numParams(); ++i) known += (i ? ", " : "") + paramName(i);
        throw UserError(kExitParameter,
                        "unknown parameter '" + name + "' (parameters: " + known + ")");
    }
    std::string typed = value;  // the plug-in receives a buffer it may read but we keep ours
    // &typed[0] is valid for an empty value too, where it points at the terminator. A result of 0
    // is taken as a refusal.
    if (dispatch(effString2Parameter, index, 0, &typed[0]) == 0)
        throw UserError(kExitParameter,
                        paramName(index) + ": the plug-in refused the value '" + value + "'");
}

std::vector<std::uint8_t> PluginHost::chunk(bool singleProgram) {
    return instance_->chunk(singleProgram);
}

void PluginHost::loadPreset(const Preset& preset, const std::string& what) {
    // Tested before anything is changed, so a preset for another plug-in leaves the state as it
    // was.
    if (preset.pluginId != effect_->uniqueID)
        throw UserError(kExitPreset, what + ": the preset is for another plug-in (id " +
                                         fourCharCode(preset.pluginId) + ", this one is " +
                                         fourCharCode(effect_->uniqueID) + ")");
    // This kind sets parameters one by one and needs no chunk support, so it returns before that
    // test. Only `count` is compared with the plug-in, and the loop relies on `params` holding
    // that many values.
    if (preset.kind == PresetKind::ProgramParams) {
        if (preset.count != numParams())
            throw UserError(kExitPreset,
                            what + ": the preset holds " + std::to_string(preset.count) +
                                " parameters, the plug-in has " + std::to_string(numParams()));
        for (std::int32_t i = 0; i < numParams(); ++i)
            setParamValue(i, preset.params[std::size_t(i)]);
        return;
    }
    if (!usesChunks())
        throw UserError(kExitPreset,
                        what + ": the plug-in does not take chunks, so this preset cannot apply");
    // Chooses between the current program (index 1) and the whole bank (index 0). The saved state
    // must have the same scope as the new chunk, or putting it back would not undo the change.
    const bool single = preset.kind == PresetKind::ProgramChunk;
    // A refused chunk may have been half applied; the saved state undoes that.
    std::vector<std::uint8_t> before = chunk(single);
    // Copied because the opcode takes a writable pointer and the preset is const.
    std::vector<std::uint8_t> data = preset.chunk;
    if (dispatch(effSetChunk, single ? 1 : 0, VstIntPtr(data.size()), data.data()) == 0) {
        // With no saved state there is nothing to send back, but the error is thrown all the same.
        if (!before.empty())
            dispatch(effSetChunk, single ? 1 : 0, VstIntPtr(before.size()), before.data());
        throw UserError(kExitPreset, what + ": the plug-in refused the preset's chunk");
    }
}

void PluginHost::start(double sampleRate, std::int32_t maxBlock) {
    // Changed in place through a reference, since the recorder points at this very record.
    // Clearing it puts the sample position back to 0 for each start, and it is filled in before
    // instance_->start so that a plug-in asking for the time there sees the new rate. Playing is
    // the only flag set, so tempo and the other optional fields are marked as not valid.
    VstTimeInfo& time = instance_->transport.info;
    time = VstTimeInfo{};
    time.sampleRate = sampleRate;
    time.flags = kVstTransportPlaying;
    instance_->start(sampleRate, maxBlock);
}

void PluginHost::stop() { instance_->stop(); }

// Call between start() and stop(), with `frames` no larger than the maxBlock given to start().
void PluginHost::process(float** inputs, float** outputs, std::int32_t frames) {
    instance_->process(inputs, outputs, frames);
}

}  // namespace host
