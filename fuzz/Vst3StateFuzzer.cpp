// The VST3 component state with anything a host's stream may hold: a load
// either takes a whole state, which the controller learns the same way and
// which saves and loads back to the same bytes, or changes nothing, in the
// component and the controller alike; the instance plays on.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "hostlib/Vst3Host.h"
#include "vst3/Vst3Ids.h"

extern "C" vst3::IPluginFactory* GetPluginFactory();

namespace {

struct Instance : vst3host::Instance {
    Instance() : vst3host::Instance(GetPluginFactory(), vst3fx::kProcessorCid) {}
};

std::vector<double> controllerValues(Instance& fx) {
    std::vector<double> out;
    for (vst3::ParamID id = 0; id < 10; ++id) out.push_back(fx.controller->getParamNormalized(id));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Instance fx;
    FUZZ_CHECK(fx.start(44100.0, 256));
    std::vector<float> l(256, 0.25f), r(256, -0.25f);
    if (in.ConsumeBool()) {
        fx.in.add(vst3fx::kProgramParamId, 0, in.ConsumeIntegralInRange(0, 20) / 20.0);
        fx.processStereo(l.data(), r.data(), l.data(), r.data(), 256);
    }
    const std::vector<std::uint8_t> before = fx.state();
    vst3host::Stream learnt(before);
    FUZZ_CHECK(fx.controller->setComponentState(&learnt) == vst3::kResultOk);
    const std::vector<double> seen = controllerValues(fx);
    const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();

    vst3host::Stream forController(bytes);
    const bool controllerTook = fx.controller->setComponentState(&forController) == vst3::kResultOk;
    if (fx.setState(bytes) == vst3::kResultOk) {
        FUZZ_CHECK(controllerTook);
        const std::vector<std::uint8_t> saved = fx.state();
        Instance again;
        FUZZ_CHECK(again.setState(saved) == vst3::kResultOk);
        FUZZ_CHECK(again.state() == saved);
        for (vst3::ParamID id = 0; id < 10; ++id) {
            const double v = fx.controller->getParamNormalized(id);
            FUZZ_CHECK(v >= 0.0 && v <= 1.0);
        }
    } else {
        FUZZ_CHECK(!controllerTook);
        FUZZ_CHECK(fx.state() == before);
        FUZZ_CHECK(controllerValues(fx) == seen);
    }
    fx.processStereo(l.data(), r.data(), l.data(), r.data(), 256);
    for (std::size_t i = 0; i < 256; ++i) FUZZ_CHECK(std::isfinite(l[i]) && std::isfinite(r[i]));
    return 0;
}
