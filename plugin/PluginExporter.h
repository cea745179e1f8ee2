// The one façade every format adapter (VST 2.4, LV2, CLAP, ...) reaches the
// effect through. It creates the effect with the factory the effect defines
// (plugin/Factory.h), so no adapter names the effect's class, and answers
// what an adapter must know before any instance exists from the effect's own
// tables. An effect never uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/Factory.h"
#include "plugin/Plugin.h"

namespace mpc {

class PluginExporter {
public:
    // Creates the effect, answered by `host` (which may be null: nobody hears
    // of the effect's own moves, and blocks carry no time information), or
    // takes over `adopt`, an effect a test made. valid() is false when memory
    // ran short while building it.
    explicit PluginExporter(Host* host, Plugin* adopt = nullptr);
    // Drives an effect the caller keeps (a test's own).
    PluginExporter(Plugin& plugin, Host* host);
    ~PluginExporter();
    PluginExporter(const PluginExporter&) = delete;
    PluginExporter& operator=(const PluginExporter&) = delete;

    bool valid() const { return p_ != nullptr; }
    Plugin& plugin() const { return *p_; }

    // From the effect's tables, with no instance.
    static const Identity& describedIdentity() { return effectIdentity(); }
    static std::vector<ParamDescriptor> describedParameters() { return effectParameters(); }
    // Each program with the plain values the effect hears once it is selected
    // (a program's value, stored in a cell and read back).
    static std::vector<Program> describedPrograms();
    // What the effect hears of `plain` written to a parameter: the value read
    // back from its cell. The descriptors' defaults come back this way too.
    static float heardValue(const ParamDescriptor& descriptor, float plain);

    // Identity and parameters of this instance.
    const Identity& identity() const { return p_->identity(); }
    std::int32_t numParameters() const { return p_->numParameters(); }
    bool validParameter(std::int32_t index) const {
        return index >= 0 && index < p_->numParameters();
    }
    const ParamDescriptor& parameter(std::int32_t index) const { return p_->parameter(index); }
    float parameterValue(std::int32_t index) const { return p_->parameterValue(index); }
    float plainValue(std::int32_t index) const { return p_->plainValue(index); }
    // The plain value of every cell, in index order: what a format whose host
    // keeps normalised values hands to processBlock.
    void cellValues(float* values) const {
        for (std::int32_t i = 0; i < p_->numParameters(); ++i) values[i] = p_->plainValue(i);
    }

    // Parameter writes, by any control thread (and by the audio thread in a
    // format whose host sends changes with the audio).
    void setParameterNormalised(std::int32_t index, float value) {
        p_->setParameterNormalised(index, value);
    }
    void setParameterPlain(std::int32_t index, float plainValue) {
        p_->setParameterPlain(index, plainValue);
    }
    std::string parameterText(std::int32_t index) { return p_->parameterText(index); }
    // The text the parameter would show holding `plain` (as written to its cell).
    std::string parameterText(std::int32_t index, float plain) {
        return p_->parameterText(index, heardValue(p_->parameter(index), plain));
    }
    bool setParameterFromText(std::int32_t index, const char* text) {
        return p_->setParameterFromText(index, text);
    }

    // Programs.
    std::int32_t numPrograms() const { return static_cast<std::int32_t>(p_->programs_.size()); }
    const Program& program(std::int32_t index) const {
        return p_->programs_[static_cast<std::size_t>(index)];
    }
    std::int32_t currentProgram() const { return p_->currentProgram_; }
    void setProgram(std::int32_t index) { p_->setProgram(index); }

    // The state chunk; the bytes stay put until the next request.
    Plugin::ChunkBytes saveState() { return p_->saveState(); }
    bool loadState(const void* data, std::size_t size) { return p_->loadState(data, size); }
    // All or nothing: a chunk cut short or foreign changes nothing.
    bool loadWholeState(const void* data, std::size_t size) {
        return p_->loadState(data, size, true);
    }

    // Processing configuration, changed only while no block runs.
    double sampleRate() const { return p_->sampleRate_; }
    std::int32_t blockSize() const { return p_->blockSize_; }
    bool prepared() const { return p_->prepared_; }
    void setSampleRate(double rate) {
        p_->sampleRate_ = rate;
        p_->prepared_ = false;
    }
    void setBlockSize(std::int32_t frames) {
        p_->blockSize_ = frames;
        p_->prepared_ = false;
    }
    // Prepares when due and resets, hearing the cells.
    void resume() { p_->resume(); }
    // The next block starts from a reset (a format's new start: activation,
    // a restored state).
    void requestReset() { p_->paramsChanged_.store(true, std::memory_order_release); }
    bool resetPending() const { return p_->paramsChanged_.load(std::memory_order_acquire); }

    // The audio thread's side: MIDI for the next block (false when the queue
    // is full), then the block with its plain parameter values.
    bool queueMidi(std::int32_t frame, const std::uint8_t data[3]) {
        return p_->queueMidi(frame, data);
    }
    std::int32_t numQueuedEvents() const { return p_->numMidiEvents_; }
    const MidiEvent* queuedEvents() const { return p_->midiEvents_; }
    void processBlock(float** inputs, float** outputs, std::int32_t numFrames,
                      const float* values) {
        p_->processBlock(inputs, outputs, numFrames, values);
    }

private:
    Plugin* p_;
    bool owned_;
};

}  // namespace mpc
