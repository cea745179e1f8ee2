/*
 * Runs one audio block: copies in the format's values, prepares and resets the effect when due,
 * orders the queued MIDI, fills the context and calls process. The copy comes first because
 * prepare and reset read heardValues(). Queued events are dropped when preparation fails, but
 * outlast a block of no frames.
 */
#include "plugin/FpControl.h"
#include "plugin/Plugin.h"

namespace mpc {

namespace {

bool isInputBuffer(float** inputs, std::int32_t numInputs, const float* channel) {
    if (!inputs) return false;
    for (std::int32_t i = 0; i < numInputs; ++i)
        if (inputs[i] == channel) return true;
    return false;
}

void silence(float** outputs, std::int32_t numOutputs, std::int32_t numFrames) {
    if (!outputs) return;
    for (std::int32_t c = 0; c < numOutputs; ++c)
        if (float* out = outputs[c])
            for (std::int32_t i = 0; i < numFrames; ++i) out[i] = 0.0f;
}

}  // namespace

void Plugin::processBlock(float** inputs, float** outputs, std::int32_t numFrames,
                          const float* values) {
    ScopedFlushToZero flushToZero;
    for (std::size_t i = 0; i < heard_.size(); ++i) heard_[i] = values[i];

    if (!prepared_ && !tryPrepare(blockSize_ > 0 ? blockSize_ : numFrames)) {
        // Out of memory: stay unprepared, output silence, try again next block.
        silence(outputs, identity_.numOutputs, numFrames);
        numMidiEvents_ = 0;
        return;
    }
    // Takes and clears the request in one step, so one raised while reset() runs stays set for the
    // next block.
    if (paramsChanged_.exchange(false, std::memory_order_acq_rel)) reset();
    // A block of no frames only brings the effect up to date.
    if (numFrames < 1) return;
    if (numFrames > blockSize_) blockSize_ = numFrames;

    // Stable insertion sort: equal frames keep their arrival order.
    for (std::int32_t i = 1; i < numMidiEvents_; ++i) {
        // Frames 40, 10, 40 become 10, 40, 40; the strict comparison stops at an equal frame.
        const MidiEvent e = midiEvents_[i];
        std::int32_t j = i;
        for (; j > 0 && e.frame < midiEvents_[j - 1].frame; --j)
            midiEvents_[j] = midiEvents_[j - 1];
        midiEvents_[j] = e;
    }
    // In a 64-frame block, an event at 300 moves to 63. Clamping sorted frames cannot disturb
    // their order.
    for (std::int32_t i = 0; i < numMidiEvents_; ++i)
        if (midiEvents_[i].frame >= numFrames) midiEvents_[i].frame = numFrames - 1;

    ProcessContext context{};
    context.inputs = inputs;
    context.outputs = outputs;
    context.numInputs = identity_.numInputs;
    context.numOutputs = identity_.numOutputs;
    context.numFrames = numFrames;
    context.events = midiEvents_;
    context.numEvents = numMidiEvents_;
    context.parameters = heard_.data();
    context.sampleRate = sampleRate_;
    // Set before readTime, which leaves them standing where the host says nothing.
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;

    if (host_) host_->readTime(context);

    if (outputs) {
        for (std::int32_t c = 0; c < identity_.numOutputs; ++c) {
            float* out = outputs[c];
            // A host may process in place; clearing a shared buffer would erase the input before
            // process reads it.
            if (out && !isInputBuffer(inputs, identity_.numInputs, out))
                for (std::int32_t i = 0; i < numFrames; ++i) out[i] = 0.0f;
        }
    }

    process(context);
    numMidiEvents_ = 0;
}

}  // namespace mpc
