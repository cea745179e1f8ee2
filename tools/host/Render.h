// Runs a sound file through a started plug-in, block by block, and appends
// silence until the effect has rung out.
#pragma once

#include <csignal>
#include <cstdint>
#include <vector>

namespace host {

class PluginHost;
class SoundReader;
class SoundWriter;

struct RenderSettings {
    std::int32_t blockSize = 512;
    double tailSeconds = -1.0;  // negative: until the output stays below kTailThresholdDb
    bool progress = false;
    // The file channel (from 0) each plug-in input reads; empty: in order,
    // a mono file feeding every input.
    std::vector<int> channelMap;
};

struct RenderResult {
    std::int64_t inputFrames = 0;
    std::int64_t tailFrames = 0;
    bool tailCapped = false;  // the automatic tail hit kMaxAutoTailSeconds
};

constexpr double kTailThresholdDb = -90.0;
// Silence that must follow the last sample above the threshold: longer than
// any echo spacing of the reverb, so a gap between echoes does not end it.
constexpr double kTailQuietSeconds = 0.5;
constexpr double kMaxAutoTailSeconds = 60.0;

// Set from a signal handler; checked once per block.
extern volatile std::sig_atomic_t gInterrupted;

// The plug-in must already be started at the reader's sample rate with at
// least settings.blockSize frames per block. Input channels map onto the
// plug-in's inputs in order; a mono file feeds every input.
RenderResult render(PluginHost& plugin, SoundReader& in, SoundWriter& out,
                    const RenderSettings& settings);

}  // namespace host
