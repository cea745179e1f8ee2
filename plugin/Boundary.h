// The host-facing side of mpc::Plugin, for the entry point, the dispatcher and
// the processing callback (and the tests standing in for them). An effect
// never uses it.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/Plugin.h"

namespace mpc {

class Boundary {
public:
    explicit Boundary(Plugin& plugin) : p_(plugin) {}

    // The record that wraps the object, and the host behind it.
    void attach(AEffect* record, audioMasterCallback host) {
        p_.effect_ = record;
        p_.hostCallback_ = host;
    }
    AEffect* effect() const { return p_.effect_; }
    audioMasterCallback hostCallback() const { return p_.hostCallback_; }

    // Parameters, by any control thread.
    bool validParameter(std::int32_t index) const {
        return index >= 0 && index < p_.numParameters();
    }
    void setParameterNormalised(std::int32_t index, float value) {
        p_.setParameterNormalised(index, value);
    }
    void setParameterPlain(std::int32_t index, float plainValue) {
        p_.setParameterPlain(index, plainValue);
    }
    std::string parameterText(std::int32_t index) { return p_.parameterText(index); }
    bool setParameterFromText(std::int32_t index, const char* text) {
        return p_.setParameterFromText(index, text);
    }

    // Programs.
    std::int32_t numPrograms() const { return static_cast<std::int32_t>(p_.programs_.size()); }
    const Program& program(std::int32_t index) const {
        return p_.programs_[static_cast<std::size_t>(index)];
    }
    std::int32_t currentProgram() const { return p_.currentProgram_; }
    void setProgram(std::int32_t index) { p_.setProgram(index); }

    // The state chunk; the bytes stay put until the next request.
    Plugin::ChunkBytes saveState() { return p_.saveState(); }
    bool loadState(const void* data, std::size_t size) { return p_.loadState(data, size); }

    // Processing configuration, changed only while no block runs.
    double sampleRate() const { return p_.sampleRate_; }
    std::int32_t blockSize() const { return p_.blockSize_; }
    bool prepared() const { return p_.prepared_; }
    void setSampleRate(double rate) {
        p_.sampleRate_ = rate;
        p_.prepared_ = false;
    }
    void setBlockSize(std::int32_t frames) {
        p_.blockSize_ = frames;
        p_.prepared_ = false;
    }
    void resume() { p_.resume(); }
    bool resetPending() const { return p_.paramsChanged_.load(std::memory_order_acquire); }

    // The audio thread's side: events for the next block, then the block.
    void queueEvents(const VstEvents* events) { p_.queueEvents(events); }
    std::int32_t numQueuedEvents() const { return p_.numMidiEvents_; }
    const MidiEvent* queuedEvents() const { return p_.midiEvents_; }
    void processBlock(float** inputs, float** outputs, std::int32_t numFrames) {
        p_.processBlock(inputs, outputs, numFrames);
    }

private:
    Plugin& p_;
};

}  // namespace mpc
