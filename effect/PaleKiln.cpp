#include "effect/PaleKiln.h"

#include <cmath>

#include "effect/PluginLog.h"

namespace {

struct ContinuousRow {
    std::int32_t index;
    const char* id;
    const char* name;
    const char* unit;
    float minValue;
    float maxValue;
    float defaultValue;
    std::int32_t decimals;
};

// clang-format off
constexpr ContinuousRow kContinuous[] = {
    // index   id       name      unit    min     max     default  decimals
    {kVolume, "vol",   "Volume", "dB",   -24.0f, 6.0f,   0.0f,    1},
    {kTone,   "tone",  "Tone",   "",     -100.0f, 100.0f, -25.0f, 0},
    {kVerb,   "verb",  "Verb",   "%",    0.0f,   100.0f, 30.0f,   0},
    {kDrive,  "drive", "Drive",  "%",    0.0f,   100.0f, 30.0f,   0},
    {kMix,    "mix",   "Mix",    "%",    0.0f,   100.0f, 100.0f,  0},
    {kSwirl,  "swirl", "Swirl",  "%",    0.0f,   100.0f, 65.0f,   0},
    {kBits,   "bits",  "Bits",   "bit",  4.0f,   16.0f,  16.0f,   0},
    {kRate,   "rate",  "Rate",   "kHz",  4.0f,   44.1f,  44.1f,   1},
};
// clang-format on

const ContinuousRow* continuousRow(std::int32_t index) {
    for (const auto& row : kContinuous)
        if (row.index == index) return &row;
    return nullptr;
}

bool usableRate(double fs) { return std::isfinite(fs) && fs > 0.0; }

}  // namespace

PaleKiln::PaleKiln() {
    name = "Pale Kiln";
    vendor = "Wexal Audio";
    uniqueID = 0x4B763372;  // "Kv3r"
    version = 1400;
    isSynth = false;
    numInputs = 2;
    numOutputs = 2;
    receivesMidi = false;
    sendsMidi = false;
    initialDelay = 0;
    tailSize = 0;

    mpc::ParamDescriptor scratch;
    for (std::int32_t index = 0; index < kNumPaleKilnParams; ++index) {
        if (index == kModel) {
            addParameter(mpc::makeChoiceParam(
                "model", "Model",
                {"Clean", "MPC60", "SP-1200", "S950", "MPC3000", "MPC2000XL", "ASR-10", "8-Bit"},
                0));
        } else if (index == kRoom) {
            addParameter(mpc::makeChoiceParam(
                "size", "Room", {"Closet", "Basement", "Studio", "Hall", "Church", "Cathedral"},
                1));
        } else {
            const ContinuousRow& row = *continuousRow(index);
            scratch = mpc::ParamDescriptor{};
            scratch.id = row.id;
            scratch.name = row.name;
            scratch.unit = row.unit;
            scratch.decimals = row.decimals;
            scratch.minValue = row.minValue;
            scratch.maxValue = row.maxValue;
            scratch.defaultValue = row.defaultValue;
            scratch.skew = 1.0f;
            addParameter(scratch);
        }
    }
    if (numParameters() != kNumPaleKilnParams) pluginLog("PaleKiln: parameter count mismatch");
    addFactoryPrograms();
}

PaleKiln::~PaleKiln() = default;

dsp::PlainParams PaleKiln::readParams() const {
    float v[kNumPaleKilnParams];
    for (std::int32_t i = 0; i < kNumPaleKilnParams; ++i)
        v[i] = parameters[static_cast<std::size_t>(i)].toPlain(parameterValue(i));
    return {v[kVolume], v[kModel], v[kTone],  v[kVerb], v[kDrive],
            v[kRoom],   v[kMix],   v[kSwirl], v[kBits], v[kRate]};
}

bool PaleKiln::prepare(double rate, std::int32_t /*maxBlockSize*/) {
    // A rate that is not a positive number would size storage from garbage:
    // keep the last good preparation (or stay silent without one).
    if (!usableRate(rate)) return true;
    if (!engine_.prepare(rate)) return false;
    reset();
    return true;
}

void PaleKiln::reset() {
    if (engine_.isPrepared()) engine_.reset(readParams());
}

void PaleKiln::process(mpc::ProcessContext& context) {
    const std::int32_t n = context.numFrames;
    float* const* outs = context.outputs;
    float* outL = (outs && context.numOutputs >= 1) ? outs[0] : nullptr;
    float* outR = (outs && context.numOutputs >= 2) ? outs[1] : outL;
    if (!engine_.isPrepared()) {
        for (float* out : {outL, outR})
            if (out)
                for (std::int32_t i = 0; i < n; ++i) out[i] = 0.0f;
        return;
    }
    float* const* ins = context.inputs;
    const float* inL = (ins && context.numInputs >= 1) ? ins[0] : nullptr;
    const float* inR = (ins && context.numInputs >= 2) ? ins[1] : inL;
    const double rate =
        usableRate(context.sampleRate) ? context.sampleRate : engine_.preparedRate();
    engine_.process(readParams(), static_cast<float>(rate), inL, inR, outL, outR, n);
}

void PaleKiln::parameterChanged(std::int32_t index, float plainValue) {
    if (index != kModel) return;
    const std::int32_t m = dsp::modelRow(plainValue);
    if (lastAppliedModel_.exchange(m, std::memory_order_relaxed) == m) return;
    const dsp::ModelSpec& row = dsp::kModels[m];
    const float stored[2] = {row.bits, row.rateKHz};
    for (std::int32_t k = 0; k < 2; ++k) {
        const std::int32_t index8or9 = kBits + k;
        if (numParameters() <= index8or9) break;
        const mpc::ParamDescriptor& d = parameters[static_cast<std::size_t>(index8or9)];
        float v = d.toNormalised(stored[k]);
        if (v < 0.0f) v = 0.0f;
        if (v > 1.0f) v = 1.0f;
        valueCells[static_cast<std::size_t>(index8or9)]->store(v, std::memory_order_relaxed);
        parameterChanged(index8or9, d.toPlain(v));
    }
    notifyHostParameter(kBits);
    notifyHostParameter(kRate);
}
