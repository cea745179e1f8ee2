/*
 * Keeps the parameter values, programs and saved state of an effect. Values live as normalised
 * numbers in atomic cells, and host, text, program and state changes all end in
 * setParameterNormalised, which stores the value and then tells the effect. Loading a program or
 * state also raises paramsChanged_ once its values are in place, and one lock keeps saving and
 * loading apart.
 */
#include "plugin/Plugin.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "params/StateChunk.h"
#include "plugin/Allocation.h"

namespace mpc {

Plugin::Plugin(const Identity& identity) : identity_(identity) {}

Plugin::~Plugin() = default;

// Defaults for effects that don't override these hooks: preparing succeeds, and a false from
// formatParameter selects the descriptor's own text.
bool Plugin::prepare(double, std::int32_t) { return true; }
void Plugin::reset() {}
void Plugin::parameterChanged(std::int32_t, float) {}
void Plugin::writeExtraState(std::vector<std::uint8_t>&) {}
void Plugin::readExtraState(const std::uint8_t*, std::uint32_t) {}
bool Plugin::formatParameter(std::int32_t, std::string&, float) { return false; }

std::int32_t Plugin::addParameter(const ParamDescriptor& descriptor) {
    // Allocation never fails here (see plugin/Allocation.h): whoever creates
    // the instance checks for failure once it is built.
    parameters_.push_back(descriptor);
    // An atomic can be neither copied nor moved, so each sits behind a pointer that the vector can
    // move as it grows.
    valueCells_.push_back(
        std::make_unique<std::atomic<float>>(descriptor.toNormalised(descriptor.defaultValue)));
    heard_.push_back(plainValue(numParameters() - 1));
    return numParameters() - 1;
}

void Plugin::setParameterNormalised(std::int32_t index, float value) {
    if (index < 0 || index >= numParameters()) return;
    // A NaN compares false with both limits, so the clamps below would let it through.
    if (std::isnan(value)) return;  // a cell never holds a NaN
    if (value > 1.0f) value = 1.0f;
    if (value < 0.0f) value = 0.0f;
    valueCells_[static_cast<std::size_t>(index)]->store(value, std::memory_order_relaxed);
    // The effect gets the value derived from the clamped position, already rounded for stepped
    // kinds: 0.5 among eight choices arrives as 4.
    parameterChanged(index, parameter(index).toPlain(value));
}

void Plugin::setParameterPlain(std::int32_t index, float plainValue) {
    if (index < 0 || index >= numParameters()) return;
    setParameterNormalised(index, parameter(index).toNormalised(plainValue));
}

void Plugin::notifyHostParameter(std::int32_t index) {
    if (!host_ || index < 0 || index >= numParameters()) return;
    host_->parameterMovedByEffect(index);
}

// The index must be valid here; unlike the setters, this does not check it.
std::string Plugin::parameterText(std::int32_t index) {
    return parameterText(index, plainValue(index));
}

std::string Plugin::parameterText(std::int32_t index, float plain) {
    std::string text;
    if (formatParameter(index, text, plain)) return text;
    return parameter(index).formatValue(plain);
}

bool Plugin::setParameterFromText(std::int32_t index, const char* text) {
    if (index < 0 || index >= numParameters()) return false;
    float plain = 0.0f;
    if (!parameter(index).parseValue(text, plain)) return false;
    setParameterPlain(index, plain);
    return true;
}

void Plugin::addProgram(std::string programName, std::vector<float> values) {
    programs_.push_back(Program{std::move(programName), std::move(values)});
}

void Plugin::setProgram(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(programs_.size())) return;
    currentProgram_ = index;
    const Program& program = programs_[static_cast<std::size_t>(index)];
    // A program shorter than the table leaves the remaining parameters as they are, and surplus
    // values are ignored.
    const std::size_t count = std::min(parameters_.size(), program.values.size());
    for (std::size_t i = 0; i < count; ++i)
        setParameterPlain(static_cast<std::int32_t>(i), program.values[i]);
    // The cells are written with relaxed order; this release store comes after them, so a thread
    // that sees the flag with an acquire load also sees the new values.
    paramsChanged_.store(true, std::memory_order_release);
}

Plugin::ChunkBytes Plugin::saveState() {
    const ControlLock::Held held(chunkLock_);
    const AllocationWatch watch;
    chunkValues_.resize(parameters_.size());
    for (std::size_t i = 0; i < parameters_.size(); ++i)
        chunkValues_[i] = parameterValue(static_cast<std::int32_t>(i));
    std::vector<std::uint8_t> extra;
    writeExtraState(extra);
    // Encoding goes to a scratch buffer so that chunk_ can be compared before it is touched.
    encodeStateChunk(parameters_, chunkValues_.data(), extra, chunkScratch_);
    // Bytes already handed out for the same state stay untouched: another
    // caller may still be copying them.
    if (chunk_ != chunkScratch_) chunk_.assign(chunkScratch_.begin(), chunkScratch_.end());
    if (watch.failed()) {
        // Out of memory: hand out nothing and give the reserve back.
        std::vector<std::uint8_t>().swap(chunk_);
        // Swapping with an empty vector frees the storage; clear() would keep the capacity and so
        // hold on to reserve blocks.
        std::vector<std::uint8_t>().swap(chunkScratch_);
        std::vector<float>().swap(chunkValues_);
        return {nullptr, 0};
    }
    return {chunk_.data(), chunk_.size()};
}

// With whole set, a refused chunk changes nothing; otherwise the writes that could be decoded are
// applied even though the result is false. The hooks called from here must not save or load state,
// because the lock is not recursive.
bool Plugin::loadState(const void* data, std::size_t size, bool whole) {
    // Held throughout, so a chunk request sees this load whole or not at all.
    const ControlLock::Held held(chunkLock_);
    const DecodedChunk chunk = decodeStateChunk(data, size, parameters_);
    if (whole && !chunk.accepted) return false;
    for (const ChunkWrite& write : chunk.writes)
        setParameterNormalised(write.index, write.normalised);
    if (!chunk.accepted) return false;
    if (chunk.extra) readExtraState(chunk.extra, chunk.extraSize);
    paramsChanged_.store(true, std::memory_order_release);
    return true;
}

void Plugin::hearCells() {
    for (std::int32_t i = 0; i < numParameters(); ++i)
        heard_[static_cast<std::size_t>(i)] = plainValue(i);
}

bool Plugin::tryPrepare(std::int32_t maxBlockSize) {
    prepared_ = prepare(sampleRate_, maxBlockSize);  // if not, a later block or resume tries again
    return prepared_;
}

// A failed prepare skips reset. Events still queued from before are dropped.
void Plugin::resume() {
    hearCells();
    if (prepared_ || tryPrepare(blockSize_)) reset();
    numMidiEvents_ = 0;
}

// Returns false and drops the event when the queue is full. A negative frame becomes 0.
bool Plugin::queueMidi(std::int32_t frame, const std::uint8_t data[3]) {
    if (numMidiEvents_ >= kMaxMidiEvents) return false;
    MidiEvent& out = midiEvents_[numMidiEvents_++];
    out.frame = frame < 0 ? 0 : frame;
    for (int b = 0; b < 3; ++b) out.data[b] = data[b];
    // The status byte gives the length. 0xC5 & 0xE0 is 0xC0, so the 0xC0 to 0xDF messages take 2
    // bytes, while 0x90 gives 0x80 and takes 3. From 0xF0 up, 0xF2 has 3, 0xF1 and 0xF3 have 2,
    // and the rest 1.
    const std::uint8_t s = out.data[0];
    if (s < 0xF0)
        out.size = (s & 0xE0) == 0xC0 ? 2 : 3;
    else
        out.size = s == 0xF2 ? 3 : (s == 0xF1 || s == 0xF3) ? 2 : 1;
    return true;
}

}  // namespace mpc
