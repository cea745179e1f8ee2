// The sampler model's pull on Bits and Rate, where the host lets the plug-in
// ask for port changes: a new model asks for its Bits and Rate, unless the
// same cycle moved them itself. The first values after activation or a state
// restore are a baseline (a session or preset brings its own Bits and Rate),
// never a change.
#pragma once

#include <atomic>
#include <cstdint>

#include "lv2/Effect.h"

namespace lv2fx {

class ModelCoupling {
public:
    static constexpr std::int32_t kModels = 8;

    // Bits and Rate of each model, as the engine would hear them.
    void setTargets(const float* bits, const float* rate) {
        for (std::int32_t m = 0; m < kModels; ++m) {
            bits_[m] = bits[m];
            rate_[m] = rate[m];
        }
    }

    // The next update takes the values it sees as they are.
    void rebase() { rebase_.store(true, std::memory_order_release); }

    // values: this cycle's controls. request(control, value) asks the host.
    template <typename Request>
    void update(const float* values, Request&& request) {
        const std::int32_t model = modelOf(values[kModelControl]);
        const float bits = values[kBitsControl];
        const float rate = values[kRateControl];
        if (!rebase_.exchange(false, std::memory_order_acq_rel) && model != model_) {
            if (bits == bitsSeen_ && bits != bits_[model]) request(kBitsControl, bits_[model]);
            if (rate == rateSeen_ && rate != rate_[model]) request(kRateControl, rate_[model]);
        }
        model_ = model;
        bitsSeen_ = bits;
        rateSeen_ = rate;
    }

private:
    float bits_[kModels] = {};
    float rate_[kModels] = {};
    std::atomic<bool> rebase_{true};
    std::int32_t model_ = -1;
    float bitsSeen_ = 0.0f;
    float rateSeen_ = 0.0f;
};

}  // namespace lv2fx
