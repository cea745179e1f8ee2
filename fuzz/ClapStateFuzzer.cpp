// The CLAP state load with anything a host's stream may hold, delivered in
// pieces of any size: a load either takes a whole state, which then saves and
// loads back to the same bytes, or changes nothing; the instance plays on.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ClapFuzzSupport.h"
#include "FuzzSupport.h"
#include "hostlib/ClapHost.h"

using fuzz::clapFactory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    claphost::Instance fx(clapFactory());
    if (in.ConsumeBool())
        fx.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr,
                      std::to_string(in.ConsumeIntegralInRange(0, 20)).c_str());
    claphost::StreamLimits limits;
    limits.maxPerCall = in.ConsumeIntegralInRange<std::uint64_t>(0, 64);
    const std::vector<std::uint8_t> before = fx.saveState().value();
    const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();

    if (fx.loadState(bytes, limits)) {
        const std::vector<std::uint8_t> saved = fx.saveState().value();
        claphost::Instance again(clapFactory());
        FUZZ_CHECK(again.loadState(saved));
        FUZZ_CHECK(again.saveState().value() == saved);
    } else {
        FUZZ_CHECK(fx.saveState().value() == before);
    }
    for (clap_id id = 0; id < 10; ++id) {
        const double v = fx.paramValue(id).value();
        FUZZ_CHECK(std::isfinite(v));
    }
    FUZZ_CHECK(fx.activate(44100.0, 1, 256));
    FUZZ_CHECK(fx.startProcessing());
    std::vector<float> l(256, 0.25f), r(256, -0.25f);
    fx.processStereo(l.data(), r.data(), l.data(), r.data(), 256);
    for (std::size_t i = 0; i < 256; ++i) FUZZ_CHECK(std::isfinite(l[i]) && std::isfinite(r[i]));
    return 0;
}
