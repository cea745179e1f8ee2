// VST3 parameter queues as any host might fill them: any ids (the program
// change and unknown ones among them), offsets out of order, before the block
// or past its end, any values (NaN and infinities among them), in blocks of
// any length. The processor never fails, its audio stays finite, its values
// stay in range, and what it reports lies within the block and names one of
// its parameters.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "FuzzSupport.h"
#include "hostlib/Vst3Host.h"
#include "vst3/Vst3Ids.h"

extern "C" vst3::IPluginFactory* GetPluginFactory();

namespace {

constexpr std::int32_t kMostFrames = 512;

double anyValue(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return std::numeric_limits<double>::infinity();
        case 2:
            return -std::numeric_limits<double>::infinity();
        case 3:
            return in.ConsumeFloatingPoint<double>();
        default:
            return in.ConsumeProbability<double>();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    vst3host::Instance fx(GetPluginFactory(), vst3fx::kProcessorCid);
    FUZZ_CHECK(fx.start(in.ConsumeBool() ? 44100.0 : 96000.0, kMostFrames));
    std::vector<float> l(kMostFrames), r(kMostFrames);
    for (int block = 0; block < 8 && in.remaining_bytes() > 0; ++block) {
        const std::int32_t frames = in.ConsumeIntegralInRange<std::int32_t>(0, kMostFrames);
        const int queues = in.ConsumeIntegralInRange(0, 14);
        for (int q = 0; q < queues; ++q) {
            const vst3::ParamID id = in.ConsumeBool()
                                         ? in.ConsumeIntegralInRange<vst3::ParamID>(0, 9)
                                     : in.ConsumeBool() ? vst3fx::kProgramParamId
                                                        : in.ConsumeIntegral<vst3::ParamID>();
            const int points = in.ConsumeIntegralInRange(1, 40);
            for (int p = 0; p < points; ++p) {
                const std::int32_t offset = in.ConsumeBool()
                                                ? in.ConsumeIntegralInRange<std::int32_t>(0, frames)
                                                : in.ConsumeIntegral<std::int32_t>();
                fx.in.add(id, offset, anyValue(in));
            }
        }
        for (std::int32_t i = 0; i < kMostFrames; ++i) l[std::size_t(i)] = r[std::size_t(i)] = 0.5f;
        FUZZ_CHECK(fx.processStereo(l.data(), r.data(), l.data(), r.data(), frames) ==
                   vst3::kResultOk);
        for (std::int32_t i = 0; i < frames; ++i)
            FUZZ_CHECK(std::isfinite(l[std::size_t(i)]) && std::isfinite(r[std::size_t(i)]));
        for (const auto& c : fx.out.all()) {
            FUZZ_CHECK(c.id < 10);
            FUZZ_CHECK(c.offset >= 0 && c.offset <= frames);
            FUZZ_CHECK(c.value >= 0.0 && c.value <= 1.0);
        }
        fx.out.clear();
    }
    vst3host::Stream state(fx.state());
    FUZZ_CHECK(fx.controller->setComponentState(&state) == vst3::kResultOk);
    for (vst3::ParamID id = 0; id < 10; ++id) {
        const double v = fx.controller->getParamNormalized(id);
        FUZZ_CHECK(v >= 0.0 && v <= 1.0);
    }
    return 0;
}
