// The state-chunk reader with arbitrary bytes. Properties:
// - the answer and the resulting cells match a second, independently written
//   reader of the chunk rules (entries applied until the data runs out, the
//   reset request only for an accepted chunk);
// - every cell stays within 0 ... 1;
// - an accepted chunk, saved again and loaded into a fresh instance, gives the
//   same cells and saves to the same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "dsp/Sampler.h"
#include "effect/PaleKiln.h"
#include "plugin/Boundary.h"

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

float leFloat(const std::uint8_t* p) { return fuzz::floatFromBits(le32(p)); }

float clamp01(float v) { return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v); }

struct Expected {
    bool accepted = false;
    bool resetRequested = false;
    std::vector<float> cells;
};

// The chunk rules applied to a model of the cells of a fresh PaleKiln, whose
// model parameter also moves bits and rate the first time and whenever the
// model row changes.
Expected referenceLoad(const mpc::Plugin& fresh, const std::uint8_t* d, std::size_t n) {
    Expected out;
    out.cells = fuzz::cells(fresh);
    auto params = [&fresh](std::size_t i) -> const mpc::ParamDescriptor& {
        return fresh.parameter(static_cast<std::int32_t>(i));
    };
    std::int32_t lastModel = -1;
    auto store = [&](std::size_t i, float value) {
        out.cells[i] = value;
        if (i != kModel) return;
        const std::int32_t row = dsp::modelRow(params(i).toPlain(value));
        if (row == lastModel) return;
        lastModel = row;
        out.cells[kBits] = clamp01(params(kBits).toNormalised(dsp::kModels[row].bits));
        out.cells[kRate] = clamp01(params(kRate).toNormalised(dsp::kModels[row].rateKHz));
    };

    if (n < 12 || std::memcmp(d, "MPCP", 4) != 0) return out;
    const std::uint32_t version = le32(d + 4);
    const std::uint32_t count = le32(d + 8);
    std::uint64_t p = 12;
    for (std::uint32_t e = 0; e < count; ++e) {
        if (p >= n) return out;
        const std::uint64_t length = d[p];
        if (p + 1 + length + 4 > n) return out;
        const std::uint8_t* id = d + p + 1;
        const float plain = leFloat(d + p + 1 + length);
        p += 1 + length + 4;
        bool hasNormalised = false;
        float normalised = 0.0f;
        if (version >= 2) {
            if (p + 4 > n) return out;
            normalised = leFloat(d + p);
            hasNormalised = true;
            p += 4;
        }
        const auto known = static_cast<std::size_t>(fresh.numParameters());
        std::size_t index = known;
        for (std::size_t i = 0; i < known && index == known; ++i)
            if (params(i).id.size() == length && std::memcmp(params(i).id.data(), id, length) == 0)
                index = i;
        if (index == known) continue;
        const mpc::ParamDescriptor& desc = params(index);
        const bool agrees =
            hasNormalised && normalised >= 0.0f && normalised <= 1.0f &&
            std::fabs(desc.toPlain(normalised) - plain) <= (std::fabs(plain) + 1.0f) * 0.0001f;
        const float value = agrees ? normalised : clamp01(desc.toNormalised(plain));
        if (std::isnan(value)) continue;  // no usable value: the library skips the entry
        store(index, value);
    }
    out.accepted = true;
    out.resetRequested = true;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PaleKiln fx;
    const Expected expected = referenceLoad(fx, data, size);
    const bool accepted = mpc::Boundary(fx).loadState(data, size);
    FUZZ_CHECK(accepted == expected.accepted);
    FUZZ_CHECK(mpc::Boundary(fx).resetPending() == expected.resetRequested);
    FUZZ_CHECK(fuzz::sameBits(fuzz::cells(fx), expected.cells));
    fuzz::checkCellsInRange(fx);
    if (!accepted) return 0;

    const auto bytes = mpc::Boundary(fx).saveState();
    const std::vector<std::uint8_t> saved(bytes.data, bytes.data + bytes.size);
    PaleKiln restored;
    FUZZ_CHECK(mpc::Boundary(restored).loadState(saved.data(), saved.size()));
    FUZZ_CHECK(fuzz::sameBits(fuzz::cells(restored), fuzz::cells(fx)));
    const auto again = mpc::Boundary(restored).saveState();
    FUZZ_CHECK(std::vector<std::uint8_t>(again.data, again.data + again.size) == saved);
    return 0;
}
