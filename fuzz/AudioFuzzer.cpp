// Blocks of arbitrary audio (NaN, infinities, subnormals, huge values among
// them) at every sample rate, under arbitrary parameter writes, program
// changes, chunk loads and rate changes. Properties:
// - every output sample is finite and not subnormal;
// - every value cell stays within 0 ... 1;
// - every value the engine remembers (delay lines, combs, allpasses, filters,
//   held samples, smoothers) is finite: a NaN, an infinity or a huge sample
//   must not get stuck in the effect and silence it.
// Inputs stay short (a dozen steps, blocks of at most 256 frames, the costly
// high rates rare) so that many thousand run in CI's fuzzing time under the
// sanitizers.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "effect/PaleKiln.h"
#include "vst2/Vst2Plugin.h"

extern "C" AEffect* VSTPluginMain(audioMasterCallback hostCallback);

namespace {

constexpr float kCommonRates[] = {44100.0f, 48000.0f, 22050.0f, 8000.0f, 1000.0f};
constexpr float kRates[] = {1000.0f,   8000.0f,    11025.0f,  22050.0f,  44100.0f,  48000.0f,
                            88200.0f,  96000.0f,   192000.0f, 384000.0f, 768000.0f, 44099.5f,
                            47999.75f, 12345.678f, 1.0f,      50.0f};

// Mostly rates whose preparation is quick, so more of the time goes to audio.
float pickRate(FuzzedDataProvider& in) {
    return in.ConsumeProbability<float>() < 0.95f ? in.PickValueInArray(kCommonRates)
                                                  : in.PickValueInArray(kRates);
}

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// The scans are checks, not code under test: no coverage feedback from them.
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

template <typename Container>
NO_COVERAGE bool allFinite(const Container& values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

NO_COVERAGE bool finite(float v) { return std::isfinite(v); }

NO_COVERAGE bool svfFinite(const dsp::Svf& f) { return finite(f.s1) && finite(f.s2); }

NO_COVERAGE bool engineFinite(const dsp::Engine& e) {
    const dsp::Reverb& r = e.reverb;
    for (int i = 0; i < 8; ++i)
        if (!allFinite(r.combsL[i].storage) || !allFinite(r.combsR[i].storage) ||
            !finite(r.combsL[i].dampingState) || !finite(r.combsR[i].dampingState))
            return false;
    for (int j = 0; j < 4; ++j)
        if (!allFinite(r.allpassesL[j].storage) || !allFinite(r.allpassesR[j].storage))
            return false;
    const dsp::Smoother* smoothers[] = {&e.reverb.amount, &e.output.mix, &e.drive.gain,
                                        &e.output.volume, &e.swirl.depth};
    for (const dsp::Smoother* s : smoothers)
        if (!finite(s->current) || !finite(s->target)) return false;
    return allFinite(r.preDelay.storage) && allFinite(e.swirl.delayL.storage) &&
           allFinite(e.swirl.delayR.storage) && svfFinite(e.sampler.filterL) &&
           svfFinite(e.sampler.filterR) && finite(e.sampler.heldL) && finite(e.sampler.heldR) &&
           svfFinite(e.tone.filterL) && svfFinite(e.tone.filterR);
}

float hostileSample(FuzzedDataProvider& in) {
    static constexpr float kSpecial[] = {NAN,    INFINITY, -INFINITY, 3.4028235e38f, -3.4028235e38f,
                                         1e-40f, -1e-45f,  -0.0f,     1e30f,         -1e20f,
                                         1.0f,   -1.0f,    4.97f,     0.0f,          1e-20f};
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return in.PickValueInArray(kSpecial);
        case 1:
            return fuzz::floatFromBits(in.ConsumeIntegral<std::uint32_t>());
        default:
            return in.ConsumeFloatingPointInRange(-2.0f, 2.0f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    AEffect* fx = VSTPluginMain(host);
    auto* kiln = static_cast<PaleKiln*>(&vst2::Vst2Plugin::of(fx)->exporter.plugin());
    auto dispatch = [fx](VstInt32 op, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
        return fx->dispatcher(fx, op, index, value, ptr, opt);
    };
    dispatch(effSetSampleRate, 0, 0, nullptr, pickRate(in));
    dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);

    auto checkEngine = [&] {
        if (kiln->engineState().isPrepared()) FUZZ_CHECK(engineFinite(kiln->engineState()));
    };
    std::vector<float> left, right;
    for (int steps = 0; steps < 12 && in.remaining_bytes() > 0; ++steps) {
        switch (in.ConsumeIntegralInRange(0, 9)) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4: {
                const std::int32_t frames = in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 64)
                                                             : in.ConsumeIntegralInRange(65, 256);
                left.resize(static_cast<std::size_t>(frames));
                right.resize(static_cast<std::size_t>(frames));
                // Runs of one value, so that a short input still fills long blocks.
                for (std::size_t i = 0; i < left.size();) {
                    const float l = hostileSample(in), r = in.ConsumeBool() ? l : hostileSample(in);
                    const std::size_t run =
                        in.ConsumeIntegralInRange<std::size_t>(1, left.size() - i);
                    for (std::size_t k = 0; k < run; ++k, ++i) {
                        left[i] = l;
                        right[i] = r;
                    }
                }
                float* io[2] = {left.data(), right.data()};
                fx->processReplacing(fx, io, io, frames);
                for (std::size_t i = 0; i < left.size(); ++i)
                    for (float y : {left[i], right[i]}) {
                        FUZZ_CHECK(std::isfinite(y));
                        FUZZ_CHECK(std::fpclassify(y) != FP_SUBNORMAL);
                    }
                break;
            }
            case 5:
            case 6:
                fx->setParameter(fx,
                                 in.ConsumeIntegralInRange<std::int32_t>(-1, kNumPaleKilnParams),
                                 in.ConsumeBool() ? in.ConsumeFloatingPointInRange(0.0f, 1.0f)
                                                  : hostileSample(in));
                break;
            case 7: {
                const VstInt32 program = in.ConsumeIntegralInRange(-1, 21);
                checkEngine();  // before a reset could clear what is stuck
                dispatch(effSetProgram, 0, program, nullptr, 0.0f);
                break;
            }
            case 8: {
                std::vector<std::uint8_t> chunk =
                    in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 160));
                checkEngine();
                dispatch(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), chunk.data(), 0.0f);
                break;
            }
            case 9:
                checkEngine();
                dispatch(effMainsChanged, 0, 0, nullptr, 0.0f);
                dispatch(effSetSampleRate, 0, 0, nullptr, pickRate(in));
                dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
                break;
        }
        fuzz::checkCellsInRange(*kiln);
    }
    checkEngine();
    dispatch(effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
