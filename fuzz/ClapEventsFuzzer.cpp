// Event streams as CLAP hosts may send them, well-formed or not, over blocks
// of any size: events of every kind and namespace, ids and values of any
// bits, out of order, past the block's end, with flushes between. The audio
// stays finite, every value stays in its range, and what the plug-in sends
// back are value events of its own parameters inside the block.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ClapFuzzSupport.h"
#include "FuzzSupport.h"
#include "hostlib/ClapHost.h"

using fuzz::clapFactory;

namespace {

double valueFrom(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: {
            const double special[] = {0.0, -0.0, 1.0, 7.0, 100.0, -1e9, 1e9, NAN, INFINITY, -INFINITY};
            return in.PickValueInArray(special);
        }
        case 1: {
            // Any 64-bit pattern can come up, NaN payloads and subnormals included. Copying the
            // bytes reinterprets them without breaking the aliasing rules.
            const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
            double d;
            std::memcpy(&d, &bits, sizeof(d));
            return d;
        }
        default:
            return in.ConsumeFloatingPointInRange(-30.0, 110.0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    claphost::Instance fx(clapFactory());
    const auto infos = fx.paramInfos();
    FUZZ_CHECK(infos.size() == 10);
    // CLAP requires activation before processing starts. The 1024 is the largest block announced
    // to the plug-in, and both the buffers and the frame counts drawn below keep to it.
    FUZZ_CHECK(fx.activate(in.PickValueInArray({22050.0, 44100.0, 96000.0}), 1, 1024));
    FUZZ_CHECK(fx.startProcessing());
    std::vector<float> l(1024), r(1024);
    for (int block = 0; block < 12 && in.remaining_bytes() > 0; ++block) {
        const std::uint32_t frames = in.ConsumeIntegralInRange<std::uint32_t>(0, 1024);
        fx.in.sortByTime = in.ConsumeBool();
        const int events = in.ConsumeIntegralInRange(0, 24);
        for (int e = 0; e < events; ++e) {
            // Reaches past the block on purpose: with 64 frames the last one is 63, so times 64,
            // 65 and 66 lie beyond it.
            const std::uint32_t time = in.ConsumeIntegralInRange<std::uint32_t>(0, frames + 2);
            const clap_id id = in.ConsumeBool() ? in.ConsumeIntegralInRange<clap_id>(0, 9)
                                                : in.ConsumeIntegral<clap_id>();
            switch (in.ConsumeIntegralInRange(0, 4)) {
                case 0:
                case 1:
                    fx.in.paramValue(time, id, valueFrom(in));
                    break;
                case 2:
                    fx.in.paramMod(time, id, valueFrom(in));
                    break;
                case 3:
                    fx.in.gesture(time, id, in.ConsumeBool());
                    break;
                default: {
                    clap_event_param_value_t odd{};
                    // The smaller size announces a bare header, so the parameter fields behind it
                    // must not be relied on. Namespace and type are drawn separately, so a known
                    // type can appear in a foreign namespace.
                    odd.header.size = in.ConsumeBool() ? sizeof(odd) : sizeof(clap_event_header_t);
                    odd.header.time = time;
                    odd.header.space_id = in.ConsumeIntegral<std::uint16_t>();
                    odd.header.type = in.ConsumeIntegralInRange<std::uint16_t>(0, 13);
                    odd.param_id = id;
                    odd.value = valueFrom(in);
                    fx.in.push(odd.header);
                }
            }
        }
        // Each sample uses four input bytes, 4096 for a full block. Once the input runs out, the
        // provider returns the lower bound, so the remaining samples are -1.0.
        for (std::uint32_t i = 0; i < frames; ++i) l[i] = r[i] = in.ConsumeFloatingPointInRange(-1.0f, 1.0f);
        // The queued events take one of two routes, a flush while processing is stopped or an
        // audio block. Processing must start again here, or the next block could not run.
        if (in.ConsumeBool()) {
            fx.stopProcessing();
            fx.flush();
            FUZZ_CHECK(fx.startProcessing());
        } else {
            FUZZ_CHECK(fx.processStereo(l.data(), r.data(), l.data(), r.data(), frames) ==
                       CLAP_PROCESS_CONTINUE);
        }
        for (std::uint32_t i = 0; i < frames; ++i) FUZZ_CHECK(std::isfinite(l[i]) && std::isfinite(r[i]));
        for (const claphost::ParamEvent& e : fx.out.params()) {
            // The id is checked first because the next line uses it as an index into infos.
            FUZZ_CHECK(e.type == CLAP_EVENT_PARAM_VALUE && e.id < 10);
            FUZZ_CHECK(e.value >= infos[e.id].min_value && e.value <= infos[e.id].max_value);
            // Equality is allowed, so a block of zero frames may still send events at time 0.
            FUZZ_CHECK(e.time <= frames);
        }
        // Events left here would be checked again next time, against another block's length.
        fx.out.clear();
        for (clap_id id = 0; id < 10; ++id) {
            const double v = fx.paramValue(id).value();
            FUZZ_CHECK(v >= infos[id].min_value && v <= infos[id].max_value);
        }
    }
    return 0;
}
