// The framework's core object. An effect derives from mpc::Plugin and touches
// only what this class offers it: the virtual operations it overrides, the
// protected helpers, and the read-only queries. Everything else, the state a
// format answers its host from, is private; every format adapter reaches it
// through mpc::PluginExporter (plugin/PluginExporter.h), which exists for them
// alone. The core knows no plug-in format: what it needs of a host goes
// through mpc::Host, which each format implements.
//
// Threads. The host's audio thread runs processBlock and, just before each
// block, delivers MIDI events; its other threads run the control calls.
// Value cells are the only data both sides write (a format whose host sends
// parameter changes with the audio writes them on the audio thread too); the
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

// What the core needs of the host that carries it, in that host's format.
class Host {
public:
    // The effect moved parameter `index` itself; its cell holds the new value.
    // Called on the thread that made the write that caused it.
    virtual void parameterMovedByEffect(std::int32_t index) = 0;
    // The block's place on the host's timeline, written into `context`, whose
    // fields keep their defaults where the host says nothing. Audio thread.
    virtual void readTime(ProcessContext& context) = 0;

protected:
    ~Host() = default;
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
    // Clears audio history and brings smoothed controls to heardValues().
    // Same threads as prepare; on the audio thread before the first block
    // after a program selection, a chunk load or a format's own request.
    virtual void reset();
    // Renders one block with the values in context.parameters. Audio thread
    // only, always prepared.
    virtual void process(ProcessContext& context) = 0;
    // Parameter `index` now holds `plainValue`. Whichever thread wrote it:
    // the host's control threads, several at once in VST 2.4, or the audio
    // thread in a format whose host sends changes with the audio (LV2 ports,
    // CLAP events). It must stay free of allocation, locks and system calls.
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
    // The plain values the effect hears, one per parameter: during a block
    // those its format handed in, otherwise the cells' as of the last
    // control-side prepare or reset. For prepare and reset to read.
    const float* heardValues() const { return heard_.data(); }

protected:
    explicit Plugin(const Identity& identity);

    // Construction only: the parameter and program lists are fixed afterwards.
    std::int32_t addParameter(const ParamDescriptor& descriptor);
    void addProgram(std::string programName, std::vector<float> values);

    // An effect that moves one parameter when another changes writes it here,
    // through the path a host's write takes, then tells the host, which
    // hears of it in its format's own way.
    void setParameterPlain(std::int32_t index, float plainValue);
    void notifyHostParameter(std::int32_t index);

private:
    friend class PluginExporter;

    // Every parameter write ends here: clamp, store in the cell, tell the effect.
    void setParameterNormalised(std::int32_t index, float value);
    std::string parameterText(std::int32_t index);
    std::string parameterText(std::int32_t index, float plainValue);
    bool setParameterFromText(std::int32_t index, const char* text);
    void setProgram(std::int32_t index);

    struct ChunkBytes {
        const std::uint8_t* data;
        std::size_t size;
    };
    ChunkBytes saveState();
    // A chunk cut short applies what it holds before the cut, unless `whole`
    // asks for all or nothing.
    bool loadState(const void* data, std::size_t size, bool whole = false);

    void resume();
    bool queueMidi(std::int32_t frame, const std::uint8_t data[3]);
    void processBlock(float** inputs, float** outputs, std::int32_t numFrames,
                      const float* values);
    bool tryPrepare(std::int32_t maxBlockSize);
    void hearCells();

    const Identity identity_;
    Host* host_ = nullptr;

    std::vector<ParamDescriptor> parameters_;
    // One cell per parameter, each of its own so it keeps its address.
    std::vector<std::unique_ptr<std::atomic<float>>> valueCells_;
    std::vector<float> heard_;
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
