// What the effect asks of a VST 2.4 host: the automate call when it moves a
// parameter itself, and the time request once per block.
#include "vst2/Vst2Plugin.h"

namespace vst2 {

void Vst2Plugin::parameterMovedByEffect(std::int32_t index) {
    // record_ stays null until open() has filled the record, so a parameter moved during
    // construction is not reported.
    if (!hostCallback_ || !record_) return;
    hostCallback_(record_, audioMasterAutomate, index, 0, nullptr, exporter.parameterValue(index));
}

void Vst2Plugin::readTime(mpc::ProcessContext& context) {
    if (!hostCallback_ || !record_) return;
    // Names the fields wanted. The host may supply fewer, so the flags in its answer decide below
    // what is copied.
    constexpr VstIntPtr kRequest =
        kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid;
    const VstIntPtr answer = hostCallback_(record_, audioMasterGetTime, 0, kRequest, nullptr, 0.0f);
    // The host returns the address of its time record as an integer. Zero means it has none, and
    // context is then left as it was.
    const auto* time = reinterpret_cast<const VstTimeInfo*>(answer);
    if (!time) return;
    const VstInt32 f = time->flags;
    context.hasTimeInfo = true;
    context.playing = (f & kVstTransportPlaying) != 0;
    context.recording = (f & kVstTransportRecording) != 0;
    context.cycleActive = (f & kVstTransportCycleActive) != 0;
    context.tempoValid = (f & kVstTempoValid) != 0;
    // Copied only when flagged valid; otherwise context keeps the tempo it came in with. The other
    // flagged fields follow the same rule.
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
    // Has no flag of its own to test, so it is taken whenever the host returned a record.
    context.samplePosition = time->samplePos;
}

}  // namespace vst2
