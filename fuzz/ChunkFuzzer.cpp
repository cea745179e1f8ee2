// Arbitrary bytes as a state chunk, through the dispatcher as a host loads
// one. Properties:
// - every value cell stays within 0 ... 1;
// - a chunk rejected at its header (too short, wrong magic) changes nothing
//   (one cut short inside its entries keeps the entries before the cut);
// - an accepted chunk reads back to the same cells: the chunk the effect then
//   saves, loaded into a fresh instance, gives the same cells and saves to the
//   same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "vst2/vst2.h"

extern "C" AEffect* VSTPluginMain(audioMasterCallback hostCallback);

namespace {

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct Effect {
    AEffect* fx = VSTPluginMain(host);
    ~Effect() { fx->dispatcher(fx, effClose, 0, 0, nullptr, 0.0f); }
    Effect() = default;
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    bool load(const std::uint8_t* data, std::size_t size) {
        return fx->dispatcher(fx, effSetChunk, 0, static_cast<VstIntPtr>(size),
                              const_cast<std::uint8_t*>(data), 0.0f) == 1;
    }
    std::vector<std::uint8_t> save() {
        void* data = nullptr;
        const VstIntPtr size = fx->dispatcher(fx, effGetChunk, 0, 0, &data, 0.0f);
        FUZZ_CHECK(size > 0 && data != nullptr);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        return std::vector<std::uint8_t>(bytes, bytes + size);
    }
    std::vector<float> cells() {
        std::vector<float> out;
        for (VstInt32 i = 0; i < fx->numParams; ++i) out.push_back(fx->getParameter(fx, i));
        return out;
    }
};

void checkInRange(const std::vector<float>& cells) {
    for (float v : cells) FUZZ_CHECK(fuzz::inUnitRange(v));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Effect fx;
    const std::vector<float> before = fx.cells();
    const bool accepted = fx.load(data, size);
    const std::vector<float> loaded = fx.cells();
    checkInRange(loaded);
    const bool badHeader = size < 12 || std::memcmp(data, "MPCP", 4) != 0;
    if (badHeader) FUZZ_CHECK(!accepted && fuzz::sameBits(loaded, before));
    if (!accepted) return 0;

    const std::vector<std::uint8_t> saved = fx.save();
    Effect restored;
    FUZZ_CHECK(restored.load(saved.data(), saved.size()));
    FUZZ_CHECK(fuzz::sameBits(restored.cells(), loaded));
    FUZZ_CHECK(restored.save() == saved);
    return 0;
}
