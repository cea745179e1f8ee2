#include "plugin/Plugin.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace mpc {

Plugin::Plugin() = default;

// Release order: cells, chunk, programs (last first), cell list, descriptors
// (last first). The effect's own storage is already gone by now.
Plugin::~Plugin() {
    for (auto*& cell : valueCells) {
        delete cell;
        cell = nullptr;
    }
    std::vector<std::uint8_t>().swap(chunk);
    while (!programs.empty()) programs.pop_back();
    std::vector<Program>().swap(programs);
    std::vector<std::atomic<float>*>().swap(valueCells);
    while (!parameters.empty()) parameters.pop_back();
    std::vector<ParamDescriptor>().swap(parameters);
}

bool Plugin::prepare(double, std::int32_t) { return true; }
void Plugin::reset() {}
void Plugin::parameterChanged(std::int32_t, float) {}
void Plugin::writeExtraState(std::vector<std::uint8_t>&) {}
void Plugin::readExtraState(const std::uint8_t*, std::uint32_t) {}
bool Plugin::formatParameter(std::int32_t, std::string&, float) { return false; }

std::int32_t Plugin::addParameter(const ParamDescriptor& descriptor) {
    // Allocation never fails here (see plugin/Allocation.h): whoever creates
    // the instance checks for failure once it is built.
    parameters.push_back(descriptor);
    valueCells.push_back(new std::atomic<float>(descriptor.toNormalised(descriptor.defaultValue)));
    return numParameters() - 1;
}

float Plugin::parameterValue(std::int32_t index) const {
    return valueCells[static_cast<std::size_t>(index)]->load(std::memory_order_relaxed);
}

void Plugin::setParameterNormalised(std::int32_t index, float value) {
    if (index < 0 || index >= numParameters()) return;
    if (std::isnan(value)) return;  // a cell never holds a NaN
    if (value > 1.0f) value = 1.0f;
    if (value < 0.0f) value = 0.0f;
    valueCells[static_cast<std::size_t>(index)]->store(value, std::memory_order_relaxed);
    parameterChanged(index, parameters[static_cast<std::size_t>(index)].toPlain(value));
}

void Plugin::setParameterPlain(std::int32_t index, float plainValue) {
    if (index < 0 || index >= numParameters()) return;
    setParameterNormalised(index,
                           parameters[static_cast<std::size_t>(index)].toNormalised(plainValue));
}

void Plugin::notifyHostParameter(std::int32_t index) {
    if (!hostCallback || !effect) return;
    if (index < 0 || index >= numParameters()) return;
    hostCallback(effect, audioMasterAutomate, index, 0, nullptr, parameterValue(index));
}

void Plugin::addProgram(std::string programName, std::vector<float> values) {
    programs.push_back(Program{std::move(programName), std::move(values)});
}

void Plugin::setProgram(std::int32_t index) {
    if (index < 0 || programs.empty() || index >= static_cast<std::int32_t>(programs.size()))
        return;
    currentProgram = index;
    const Program& program = programs[static_cast<std::size_t>(index)];
    const std::size_t count = std::min(parameters.size(), program.values.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto p = static_cast<std::int32_t>(i);
        setParameterNormalised(p, parameters[i].toNormalised(program.values[i]));
    }
    paramsChanged.store(true, std::memory_order_release);
}

bool Plugin::tryPrepare(std::int32_t maxBlockSize) {
    prepared = prepare(sampleRate, maxBlockSize);  // if not, a later block or resume tries again
    return prepared;
}

void Plugin::resume() {
    if (prepared || tryPrepare(blockSize)) reset();
    numMidiEvents = 0;
}

void Plugin::queueEvents(const VstEvents* events) {
    if (!events || events->numEvents < 1) return;
    // The host's list runs past the two slots the record declares, so the
    // slots are read from its address, not by indexing the declared array.
    const auto* slots =
        reinterpret_cast<const unsigned char*>(events) + offsetof(VstEvents, events);
    for (VstInt32 e = 0; e < events->numEvents; ++e) {
        const VstEvent* event;
        std::memcpy(&event, slots + static_cast<std::size_t>(e) * sizeof(event), sizeof(event));
        if (!event || event->type != kVstMidiType) continue;
        if (numMidiEvents >= kMaxMidiEvents) return;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        MidiEvent& out = midiEvents[numMidiEvents++];
        out.frame = midi->deltaFrames < 0 ? 0 : midi->deltaFrames;
        for (int b = 0; b < 3; ++b) out.data[b] = static_cast<std::uint8_t>(midi->midiData[b]);
        const std::uint8_t s = out.data[0];
        if (s < 0xF0)
            out.size = (s & 0xE0) == 0xC0 ? 2 : 3;
        else
            out.size = s == 0xF2 ? 3 : (s == 0xF1 || s == 0xF3) ? 2 : 1;
    }
}

}  // namespace mpc
