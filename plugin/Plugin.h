// The framework's core object. An effect derives from mpc::Plugin and touches
// only what this class offers it: the virtual operations it overrides, the
// protected helpers, and the read-only queries. Everything else, the state
// the VST 2.4 boundary answers the host from, is private; the entry point,
// the dispatcher and the processing entry reach it through mpc::Boundary
// (plugin/Boundary.h), which exists for them alone.
//
// Threads. The host's audio thread runs processBlock and, just before each
// block, delivers MIDI events; its other threads run the dispatcher and the
// parameter callbacks. Value cells are the only data both sides write; the
// state chunk is guarded by a control-side lock that the audio thread never
// takes. Sample rate, block size and processing on/off change only while no
// block runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "params/ParamDescriptor.h"
#include "plugin/ControlLock.h"
#include "plugin/ProcessContext.h"
#include "plugin/vst2.h"

namespace mpc {

// Who the effect is, as the host sees it: constant data of the effect.
struct Identity {
    const char* name;  // also answered as the product string
    const char* vendor;
    std::int32_t uniqueID;
    std::int32_t version;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    bool isSynth = false;
    bool receivesMidi = false;
    bool sendsMidi = false;
    std::int32_t initialDelay = 0;
    std::int32_t tailSize = 0;
};

struct Program {
    std::string name;
    std::vector<float> values;  // plain values in parameter index order
};

class Plugin {
public:
    static constexpr std::int32_t kMaxMidiEvents = 1024;

    virtual ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // What an effect provides, in slot order. Each says which thread calls it.

    // Sizes the engine for a rate and a largest block. Control thread (on
    // resume) or audio thread (the first block after a rate or size change),
    // never both at once. False when memory cannot be had: the core stays
    // unprepared and the next block or resume tries again.
    virtual bool prepare(double sampleRate, std::int32_t maxBlockSize);
    // Clears audio history and brings smoothed controls to the cells. Same
    // threads as prepare; on the audio thread before the first block after a
    // program selection or a chunk load.
    virtual void reset();
    // Renders one block. Audio thread only, always prepared.
    virtual void process(ProcessContext& context) = 0;
    // Parameter `index` now holds `plainValue`. Whichever thread wrote it:
    // the audio thread is never among them, the host's other threads may be
    // several at once.
    virtual void parameterChanged(std::int32_t index, float plainValue);
    // Appends the effect's own bytes to a state chunk (`out` starts empty).
    // Control thread, with the chunk lock held.
    virtual void writeExtraState(std::vector<std::uint8_t>& out);
    // Reads back bytes writeExtraState wrote. Control thread, chunk lock held.
    virtual void readExtraState(const std::uint8_t* data, std::uint32_t size);
    // Display text of a parameter, or false for the descriptor's own. Control thread.
    virtual bool formatParameter(std::int32_t index, std::string& text, float plainValue);

    // Queries, from any thread.
    const Identity& identity() const { return identity_; }
    std::int32_t numParameters() const { return static_cast<std::int32_t>(parameters_.size()); }
    const ParamDescriptor& parameter(std::int32_t index) const {
        return parameters_[static_cast<std::size_t>(index)];
    }
    float parameterValue(std::int32_t index) const {  // the normalised value in the cell
        return valueCells_[static_cast<std::size_t>(index)]->load(std::memory_order_relaxed);
    }
    float plainValue(std::int32_t index) const {
        return parameter(index).toPlain(parameterValue(index));
    }

protected:
    explicit Plugin(const Identity& identity);

    // Construction only: the parameter and program lists are fixed afterwards.
    std::int32_t addParameter(const ParamDescriptor& descriptor);
    void addProgram(std::string programName, std::vector<float> values);

    // An effect that moves one parameter when another changes writes it here,
    // through the path a host's write takes, then tells the host.
    void setParameterPlain(std::int32_t index, float plainValue);
    void notifyHostParameter(std::int32_t index);

private:
    friend class Boundary;

    // Every parameter write ends here: clamp, store in the cell, tell the effect.
    void setParameterNormalised(std::int32_t index, float value);
    std::string parameterText(std::int32_t index);
    bool setParameterFromText(std::int32_t index, const char* text);
    void setProgram(std::int32_t index);

    struct ChunkBytes {
        const std::uint8_t* data;
        std::size_t size;
    };
    ChunkBytes saveState();
    bool loadState(const void* data, std::size_t size);

    void resume();
    void queueEvents(const VstEvents* events);
    void processBlock(float** inputs, float** outputs, std::int32_t numFrames);
    bool tryPrepare(std::int32_t maxBlockSize);

    const Identity identity_;
    AEffect* effect_ = nullptr;
    audioMasterCallback hostCallback_ = nullptr;

    std::vector<ParamDescriptor> parameters_;
    // One cell per parameter, each of its own so it keeps its address.
    std::vector<std::unique_ptr<std::atomic<float>>> valueCells_;
    std::vector<Program> programs_;
    std::int32_t currentProgram_ = 0;

    double sampleRate_ = 44100.0;
    std::int32_t blockSize_ = 128;
    bool prepared_ = false;
    std::atomic<bool> paramsChanged_{false};  // a program or chunk asks the next block to reset

    // The last chunk handed out, the next one's workspace, and their lock.
    ControlLock chunkLock_;
    std::vector<std::uint8_t> chunk_;
    std::vector<std::uint8_t> chunkScratch_;
    std::vector<float> chunkValues_;

    MidiEvent midiEvents_[kMaxMidiEvents] = {};
    std::int32_t numMidiEvents_ = 0;
};

}  // namespace mpc
