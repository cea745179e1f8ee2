// One loaded VST 2.4 plug-in instance, driven only through its AEffect record
// and dispatcher, as any host would. Failures a user can cause throw UserError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/VstHost.h"
#include "vst2/vst2.h"

namespace host {

struct Preset;

class PluginHost {
public:
    // Loads the library at `path` and starts one instance.
    explicit PluginHost(const std::string& path);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    const std::string& path() const { return path_; }
    AEffect* effect() const { return effect_; }

    std::string effectName();
    std::string vendorString();
    std::string productString();
    std::int32_t vendorVersion();
    std::int32_t vstVersion();
    std::int32_t category();
    // "effect", "instrument", ...; "unknown (N)" for a number it does not know.
    std::string categoryName();
    std::int32_t uniqueId() const { return effect_->uniqueID; }
    std::int32_t version() const { return effect_->version; }
    std::int32_t latency() const { return effect_->initialDelay; }
    // What the plug-in says it can do, as words: "replacing chunks editor".
    std::string capabilities() const;
    std::int32_t numParams() const { return effect_->numParams; }
    std::int32_t numPrograms() const { return effect_->numPrograms; }
    std::int32_t numInputs() const { return effect_->numInputs; }
    std::int32_t numOutputs() const { return effect_->numOutputs; }
    bool usesChunks() const { return (effect_->flags & effFlagsProgramChunks) != 0; }

    std::string paramName(std::int32_t index);
    std::string paramDisplay(std::int32_t index);
    std::string paramLabel(std::int32_t index);
    // How many values a parameter that steps through whole numbers takes (2 to
    // 1024); 0 for a continuous one.
    std::int32_t paramStepCount(std::int32_t index);
    float paramValue(std::int32_t index);
    void setParamValue(std::int32_t index, float normalised);
    std::string programName(std::int32_t index);
    std::int32_t currentProgram();
    std::string currentProgramName();

    // Name lookups: exact first, then ignoring case. -1 when nothing matches.
    std::int32_t findParam(const std::string& name);
    // A number or a name; throws UserError naming the choices otherwise.
    std::int32_t resolveProgram(const std::string& text);

    void selectProgram(std::int32_t index);
    // "Name=Value": the value goes through effString2Parameter, so it is
    // typed in the parameter's own unit or as one of its choice names.
    void setFromText(const std::string& assignment);
    std::vector<std::uint8_t> chunk(bool singleProgram);
    // Applies a parsed preset, or throws and leaves the state as it was.
    void loadPreset(const Preset& preset, const std::string& what);

    void start(double sampleRate, std::int32_t maxBlock);
    void stop();
    // Advances the host's timeline by each block processed.
    void process(float** inputs, float** outputs, std::int32_t frames);

private:
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);
    std::string text(VstInt32 opcode, VstInt32 index = 0);

    std::string path_;
    std::unique_ptr<vsthost::Library> library_;
    std::unique_ptr<vsthost::Instance> instance_;  // goes before the library it runs in
    AEffect* effect_ = nullptr;
};

}  // namespace host
