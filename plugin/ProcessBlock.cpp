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

    if (!prepared && !tryPrepare(blockSize > 0 ? blockSize : numFrames)) {
        // Out of memory: stay unprepared, output silence, try again next block.
        silence(outputs, numOutputs, numFrames);
        numMidiEvents = 0;
        return;
    }
    if (paramsChanged.exchange(false, std::memory_order_acq_rel)) reset();
    if (numFrames > blockSize) blockSize = numFrames;

    // Stable insertion sort: equal frames keep their arrival order.
    for (std::int32_t i = 1; i < numMidiEvents; ++i) {
        const MidiEvent e = midiEvents[i];
        std::int32_t j = i;
        for (; j > 0 && e.frame < midiEvents[j - 1].frame; --j) midiEvents[j] = midiEvents[j - 1];
        midiEvents[j] = e;
    }
    for (std::int32_t i = 0; i < numMidiEvents; ++i)
        if (midiEvents[i].frame >= numFrames) midiEvents[i].frame = numFrames - 1;

    ProcessContext context{};
    context.inputs = inputs;
    context.outputs = outputs;
    context.numInputs = numInputs;
    context.numOutputs = numOutputs;
    context.numFrames = numFrames;
    context.events = midiEvents;
    context.numEvents = numMidiEvents;
    context.sampleRate = sampleRate;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;

    if (hostCallback && effect) {
        constexpr VstIntPtr kRequest =
            kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid;
        const VstIntPtr answer =
            hostCallback(effect, audioMasterGetTime, 0, kRequest, nullptr, 0.0f);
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
        for (std::int32_t c = 0; c < numOutputs; ++c) {
            float* out = outputs[c];
            if (out && !isInputBuffer(inputs, numInputs, out))
                for (std::int32_t i = 0; i < numFrames; ++i) out[i] = 0.0f;
        }
    }

    process(context);
    numMidiEvents = 0;
}

}  // namespace mpc
