// What an effect's process receives for one block, and the pending MIDI record.
#pragma once

#include <cstdint>

namespace mpc {

struct MidiEvent {
    std::int32_t frame;    // offset from the block start; never negative
    std::uint8_t data[3];  // status and data bytes as the host sent them
    std::uint8_t size;     // meaningful bytes in data: 1, 2 or 3
};

struct ProcessContext {
    float** inputs;  // may be null
    float** outputs;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    std::int32_t numFrames;
    const MidiEvent* events;
    std::int32_t numEvents;
    const float* parameters;  // plain values, one per parameter, in index order
    double sampleRate;
    bool hasTimeInfo;
    bool playing;
    bool recording;
    bool cycleActive;
    bool tempoValid;
    bool ppqValid;
    double tempo;
    double ppqPosition;
    double barStartPosition;
    double cycleStartPosition;
    double cycleEndPosition;
    double samplePosition;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
};

}  // namespace mpc
