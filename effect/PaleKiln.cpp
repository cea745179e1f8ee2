#include "effect/PaleKiln.h"

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr mpc::Identity kIdentity{
    "Pale Kiln",    // name
    "Wexal Audio",  // vendor
    0x4B763372,     // unique id "Kv3r"
    1400,           // version
    2,              // inputs
    2,              // outputs
};

struct ParameterRow {
    const char* id;
    const char* name;
    const char* unit;
    float minValue;
    float maxValue;
    float defaultValue;  // a choice's: the index of its default name; its range: its names
    std::int32_t decimals;
    std::initializer_list<const char*> choices;  // none: a continuous parameter
};

// One row per parameter, in index order (PaleKilnParam).
// clang-format off
const ParameterRow kParameters[] = {
    // id       name      unit    min      max     default  decimals  choices
    {"vol",   "Volume", "dB",   -24.0f,   6.0f,   0.0f,    1, {}},
    {"model", "Model",  "",     0.0f,     0.0f,   0.0f,    0,
        {"Clean", "MPC60", "SP-1200", "S950", "MPC3000", "MPC2000XL", "ASR-10", "8-Bit"}},
    {"tone",  "Tone",   "",     -100.0f,  100.0f, -25.0f,  0, {}},
    {"verb",  "Verb",   "%",    0.0f,     100.0f, 30.0f,   0, {}},
    {"drive", "Drive",  "%",    0.0f,     100.0f, 30.0f,   0, {}},
    {"size",  "Room",   "",     0.0f,     0.0f,   1.0f,    0,
        {"Closet", "Basement", "Studio", "Hall", "Church", "Cathedral"}},
    {"mix",   "Mix",    "%",    0.0f,     100.0f, 100.0f,  0, {}},
    {"swirl", "Swirl",  "%",    0.0f,     100.0f, 65.0f,   0, {}},
    {"bits",  "Bits",   "bit",  4.0f,     16.0f,  16.0f,   0, {}},
    {"rate",  "Rate",   "kHz",  4.0f,     44.1f,  44.1f,   1, {}},
};
// clang-format on
static_assert(std::size(kParameters) == kNumPaleKilnParams, "one row per parameter");

mpc::ParamDescriptor descriptorOf(const ParameterRow& row) {
    if (row.choices.size() != 0)
        return mpc::makeChoiceParam(
            row.id, row.name, std::vector<std::string>(row.choices.begin(), row.choices.end()),
            static_cast<std::int32_t>(row.defaultValue));
    mpc::ParamDescriptor d;
    d.id = row.id;
    d.name = row.name;
    d.unit = row.unit;
    d.decimals = row.decimals;
    d.minValue = row.minValue;
    d.maxValue = row.maxValue;
    d.defaultValue = row.defaultValue;
    return d;
}

bool usableRate(double fs) { return std::isfinite(fs) && fs > 0.0; }

dsp::PlainParams plainParams(const float* v) {
    return {v[kVolume], v[kModel], v[kTone],  v[kVerb], v[kDrive],
            v[kRoom],   v[kMix],   v[kSwirl], v[kBits], v[kRate]};
}

}  // namespace

const mpc::Identity& mpc::effectIdentity() { return kIdentity; }

std::vector<mpc::ParamDescriptor> mpc::effectParameters() {
    std::vector<mpc::ParamDescriptor> parameters;
    for (const ParameterRow& row : kParameters) parameters.push_back(descriptorOf(row));
    return parameters;
}

double mpc::effectTailSeconds(const float* v) {
    // Without the reverb only the swirl's delay and the 30 ms glides carry on.
    constexpr double kShort = 0.1;
    if (!(v[kVerb] > 0.0f)) return kShort;
    constexpr std::int32_t kLastRoom = dsp::kRoomCount - 1;
    std::int32_t row = static_cast<std::int32_t>(lroundf(v[kRoom]));
    if (row < 0) row = 0;
    if (row > kLastRoom) row = kLastRoom;
    const dsp::RoomSpec& room = dsp::kRooms[row];
    std::int32_t longest = 0;
    for (std::int32_t length : dsp::kCombTuning) longest = length > longest ? length : longest;
    // Down 90 dB: the longest comb's passes at the room's feedback, then the
    // allpasses (feedback 0.5) one after another, at any rate (the lengths
    // scale with it).
    // (The single-precision logarithm: the double one would ask for a newer glibc.)
    constexpr double kDown = -10.361632918473205;  // ln of -90 dB
    constexpr double kHalf = -0.6931471805599453;  // ln 0.5
    const double comb =
        (longest + dsp::kStereoSpread) * double(room.lengthScale) / 44100.0;
    double allpasses = 0.0;
    for (std::int32_t length : dsp::kAllpassTuning) allpasses += length / 44100.0;
    return room.preDelayMs / 1000.0 + comb * kDown / double(logf(room.feedback)) +
           allpasses * kDown / kHalf + kShort;
}

mpc::Plugin* mpc::createPlugin() { return new (std::nothrow) PaleKiln(); }

PaleKiln::PaleKiln() : mpc::Plugin(kIdentity) {
    for (const mpc::ParamDescriptor& d : mpc::effectParameters()) addParameter(d);
    for (mpc::Program& p : mpc::effectPrograms()) addProgram(std::move(p.name), std::move(p.values));
}

PaleKiln::~PaleKiln() = default;

bool PaleKiln::prepare(double rate, std::int32_t /*maxBlockSize*/) {
    // A rate that is not a positive number would size storage from garbage:
    // keep the last good preparation (or stay silent without one).
    if (!usableRate(rate)) return true;
    if (!engine_.prepare(rate)) return false;
    reset();
    return true;
}

void PaleKiln::reset() {
    if (engine_.isPrepared()) engine_.reset(plainParams(heardValues()));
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
    engine_.process(plainParams(context.parameters), static_cast<float>(rate), inL, inR, outL,
                    outR, n);
}

void PaleKiln::parameterChanged(std::int32_t index, float plainValue) {
    if (index != kModel) return;
    const std::int32_t m = dsp::modelRow(plainValue);
    if (lastAppliedModel_.exchange(m, std::memory_order_relaxed) == m) return;
    // A new model brings its own bit depth and rate; the host hears of both.
    const dsp::ModelSpec& row = dsp::kModels[m];
    setParameterPlain(kBits, row.bits);
    setParameterPlain(kRate, row.rateKHz);
    notifyHostParameter(kBits);
    notifyHostParameter(kRate);
}
