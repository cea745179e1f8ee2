/*
 * Translates between the effect and plain float arrays in control order. The descriptive functions
 * build a short-lived PaleKiln and read its values back; programs and model changes go through
 * mpc::Boundary first, so what that layer does to other parameters shows in the result. An
 * Instance works without that layer: create() prepares an effect for one sample rate, and reset()
 * and process() hand it a full set of values on each call.
 */
#include "lv2/Effect.h"

#include <cmath>
#include <new>

#include "dsp/Sampler.h"
#include "effect/PaleKiln.h"
#include "plugin/Allocation.h"
#include "plugin/Boundary.h"
#include "plugin/FpControl.h"
#include "plugin/ProcessContext.h"

namespace lv2fx {

namespace {

// Arrays filled by control index are read back with the parameter enumerators, so a reordering has
// to stop the build here rather than swap values silently.
static_assert(kNumControls == kNumPaleKilnParams && kModelControl == kModel &&
                  kBitsControl == kBits && kRateControl == kRate,
              "the controls are the parameters, in their order");

// What the engine hears of each parameter: the plain value of its cell.
void cellValues(const PaleKiln& fx, float* values) {
    for (std::int32_t i = 0; i < kNumControls; ++i) values[i] = fx.plainValue(i);
}

// The braces fill PlainParams by position, so their order must follow its declaration, while v is
// indexed by parameter.
dsp::PlainParams plainParams(const float* v) {
    return {v[kVolume], v[kModel], v[kTone],  v[kVerb], v[kDrive],
            v[kRoom],   v[kMix],   v[kSwirl], v[kBits], v[kRate]};
}

}  // namespace

Identity identity() {
    const PaleKiln fx;
    const mpc::Identity& id = fx.identity();
    return {id.name, id.vendor, id.version};
}

std::vector<Control> controls() {
    const PaleKiln fx;
    float defaults[kNumControls];
    cellValues(fx, defaults);
    std::vector<Control> out;
    for (std::int32_t i = 0; i < kNumControls; ++i) {
        const mpc::ParamDescriptor& d = fx.parameter(i);
        out.push_back({d.id, d.name, d.unit, d.minValue, d.maxValue, defaults[i],
                       d.kind == mpc::ParamKind::Choice ? d.choices : std::vector<std::string>{}});
    }
    return out;
}

std::vector<Program> programs() {
    PaleKiln fx;
    mpc::Boundary host(fx);
    std::vector<Program> out;
    for (std::int32_t p = 0; p < host.numPrograms(); ++p) {
        host.setProgram(p);
        Program program{host.program(p).name, {}};
        cellValues(fx, program.values);
        out.push_back(program);
    }
    return out;
}

std::int32_t modelOf(float model) { return dsp::modelRow(model); }

void modelBitsAndRate(std::int32_t model, float& bits, float& rate) {
    // The other boundary's own coupling, from a model it did not hold before.
    PaleKiln fx;
    mpc::Boundary host(fx);
    // Model 0 is reached from 1 and any other model from 0, so the second call is a real move
    // whatever a fresh effect starts with.
    host.setParameterPlain(kModel, model == 0 ? 1.0f : 0.0f);
    host.setParameterPlain(kModel, static_cast<float>(model));
    float values[kNumControls];
    cellValues(fx, values);
    bits = values[kBits];
    rate = values[kRate];
}

std::uint32_t allocationFailures() { return mpc::allocationFailures(); }

std::unique_ptr<Instance> Instance::create(double sampleRate) {
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0) return nullptr;
    // Set up before the effect is built, so one whose construction had an allocation refused is
    // discarded even though the pointer is not null.
    const mpc::AllocationWatch watch;
    std::unique_ptr<PaleKiln> fx(new (std::nothrow) PaleKiln());
    if (!fx || watch.failed() || !fx->prepare(sampleRate, 4096)) return nullptr;
    return std::unique_ptr<Instance>(new (std::nothrow) Instance(std::move(fx), sampleRate));
}

Instance::Instance(std::unique_ptr<PaleKiln> effect, double sampleRate)
    : effect_(std::move(effect)), sampleRate_(sampleRate) {}

// Defined here because unique_ptr needs the complete PaleKiln to delete it, and the header only
// declares that class.
Instance::~Instance() = default;

void Instance::reset(const float* values) { effect_->resetWith(plainParams(values)); }

void Instance::process(const float* values, const float* inL, const float* inR, float* outL,
                       float* outR, std::uint32_t frames) {
    mpc::ScopedFlushToZero flushToZero;
    const dsp::PlainParams params = plainParams(values);
    float* ins[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
    float* outs[2] = {outL, outR};
    mpc::ProcessContext context{};
    context.inputs = ins;
    context.outputs = outs;
    context.numInputs = 2;
    context.numOutputs = 2;
    context.sampleRate = sampleRate_;
    // Longer requests are split: 70000 frames go out as 65536 and 4464. The context points at ins
    // and outs, so moving those pointers on is enough for the next call, and a null buffer stays
    // null throughout.
    constexpr std::uint32_t kMostPerCall = 1u << 16;
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = frames - done < kMostPerCall ? frames - done : kMostPerCall;
        context.numFrames = static_cast<std::int32_t>(n);
        effect_->processWith(params, context);
        done += n;
        for (float*& p : outs)
            if (p) p += n;
        for (float*& p : ins)
            if (p) p += n;
    }
}

}  // namespace lv2fx
