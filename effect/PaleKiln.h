// The effect: identity, parameter set, factory programs and the audio engine.
// What it may touch of the framework is what mpc::Plugin leaves protected.
// Format adapters never name it: mpc::createPlugin() makes one, and the
// tables answer through mpc::PluginExporter.
#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/Engine.h"
#include "plugin/Factory.h"
#include "plugin/Plugin.h"

enum PaleKilnParam : std::int32_t {
    kVolume = 0,
    kModel = 1,
    kTone = 2,
    kVerb = 3,
    kDrive = 4,
    kRoom = 5,
    kMix = 6,
    kSwirl = 7,
    kBits = 8,
    kRate = 9,
    kNumPaleKilnParams = 10,
};

class PaleKiln : public mpc::Plugin {
public:
    PaleKiln();
    ~PaleKiln() override;

    bool prepare(double sampleRate, std::int32_t maxBlockSize) override;
    void reset() override;
    void process(mpc::ProcessContext& context) override;
    void parameterChanged(std::int32_t index, float plainValue) override;

    // For tests and fuzzers that look inside.
    const dsp::Engine& engineState() const { return engine_; }

private:

    // Written from whichever thread sets the model parameter.
    std::atomic<std::int32_t> lastAppliedModel_{-1};
    dsp::Engine engine_;
};
