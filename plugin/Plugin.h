// The framework's core object: everything the VST 2.4 boundary needs to answer
// a host without asking the effect. An effect derives from it and customises it
// only through the virtual operations below.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "params/ParamDescriptor.h"
#include "plugin/ProcessContext.h"
#include "plugin/vst2.h"

namespace mpc {

struct Program {
    std::string name;
    std::vector<float> values;  // plain values in parameter index order
};

class Plugin {
public:
    static constexpr std::int32_t kMaxMidiEvents = 1024;

    Plugin();
    virtual ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Virtual slots, in this order.
    // False when memory cannot be had; the next block or resume tries again.
    virtual bool prepare(double sampleRate, std::int32_t maxBlockSize);
    virtual void reset();
    virtual void process(ProcessContext& context) = 0;
    virtual void parameterChanged(std::int32_t index, float plainValue);
    virtual void writeExtraState(std::vector<std::uint8_t>& out);
    virtual void readExtraState(const std::uint8_t* data, std::uint32_t size);
    virtual bool formatParameter(std::int32_t index, std::string& text, float plainValue);

    // Parameters.
    std::int32_t addParameter(const ParamDescriptor& descriptor);
    void setParameterNormalised(std::int32_t index, float value);
    void setParameterPlain(std::int32_t index, float plainValue);
    float parameterValue(std::int32_t index) const;  // the normalised value in the cell
    std::int32_t numParameters() const { return static_cast<std::int32_t>(parameters.size()); }
    void notifyHostParameter(std::int32_t index);

    // Value texts and typed values.
    std::string parameterText(std::int32_t index);
    bool setParameterFromText(std::int32_t index, const char* text);

    // Programs.
    void addProgram(std::string programName, std::vector<float> values);
    void setProgram(std::int32_t index);

    // State chunk.
    const std::vector<std::uint8_t>& saveState();
    bool loadState(const void* data, std::size_t size);

    // Host-driven lifecycle.
    void resume();
    void processBlock(float** inputs, float** outputs, std::int32_t numFrames);
    void queueEvents(const VstEvents* events);

    AEffect* effect = nullptr;
    audioMasterCallback hostCallback = nullptr;
    const char* name = "";
    const char* vendor = "";
    std::int32_t uniqueID = 0;
    std::int32_t version = 0;
    bool isSynth = false;
    std::int32_t numInputs = 0;
    std::int32_t numOutputs = 0;
    bool receivesMidi = false;
    bool sendsMidi = false;
    std::int32_t initialDelay = 0;
    std::int32_t tailSize = 0;
    std::vector<ParamDescriptor> parameters;
    std::vector<std::atomic<float>*> valueCells;
    std::vector<Program> programs;
    std::int32_t currentProgram = 0;
    double sampleRate = 44100.0;
    std::int32_t blockSize = 128;
    bool prepared = false;
    std::atomic<bool> paramsChanged{false};
    std::vector<std::uint8_t> chunk;
    MidiEvent midiEvents[kMaxMidiEvents] = {};
    std::int32_t numMidiEvents = 0;

private:
    bool tryPrepare(std::int32_t maxBlockSize);
};

}  // namespace mpc
