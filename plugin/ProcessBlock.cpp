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

void Plugin::processBlock(float** inputs, float** outputs, std::int32_t numFrames) {
    ScopedFlushToZero flushToZero;

    if (!prepared_ && !tryPrepare(blockSize_ > 0 ? blockSize_ : numFrames)) {
        // Out of memory: stay unprepared, output silence, try again next block.
        silence(outputs, identity_.numOutputs, numFrames);
        numMidiEvents_ = 0;
        return;
    }
    if (paramsChanged_.exchange(false, std::memory_order_acq_rel)) reset();
    if (numFrames > blockSize_) blockSize_ = numFrames;

    // Stable insertion sort: equal frames keep their arrival order.
    for (std::int32_t i = 1; i < numMidiEvents_; ++i) {
        const MidiEvent e = midiEvents_[i];
        std::int32_t j = i;
        for (; j > 0 && e.frame < midiEvents_[j - 1].frame; --j)
            midiEvents_[j] = midiEvents_[j - 1];
        midiEvents_[j] = e;
    }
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
    context.sampleRate = sampleRate_;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;

    if (hostCallback_ && effect_) {
        constexpr VstIntPtr kRequest =
            kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid;
        const VstIntPtr answer =
            hostCallback_(effect_, audioMasterGetTime, 0, kRequest, nullptr, 0.0f);
        if (const auto* time = reinterpret_cast<const VstTimeInfo*>(answer)) {
            const VstInt32 f = time->flags;
            context.hasTimeInfo = true;
            context.playing = (f & kVstTransportPlaying) != 0;
            context.recording = (f & kVstTransportRecording) != 0;
            context.cycleActive = (f & kVstTransportCycleActive) != 0;
            context.tempoValid = (f & kVstTempoValid) != 0;
            if (context.tempoValid) context.tempo = time->tempo;
            context.ppqValid = (f & kVstPpqPosValid) != 0;
            if (context.ppqValid) context.ppqPosition = time->ppqPos;
            if (f & kVstBarsValid) context.barStartPosition = time->barStartPos;
            if (f & kVstCyclePosValid) {
                context.cycleStartPosition = time->cycleStartPos;
                context.cycleEndPosition = time->cycleEndPos;
            }
            if (f & kVstTimeSigValid) {
                context.timeSigNumerator = time->timeSigNumerator;
                context.timeSigDenominator = time->timeSigDenominator;
            }
            context.samplePosition = time->samplePos;
        }
    }

    if (outputs) {
        for (std::int32_t c = 0; c < identity_.numOutputs; ++c) {
            float* out = outputs[c];
            if (out && !isInputBuffer(inputs, identity_.numInputs, out))
                for (std::int32_t i = 0; i < numFrames; ++i) out[i] = 0.0f;
        }
    }

    process(context);
    numMidiEvents_ = 0;
}

}  // namespace mpc
