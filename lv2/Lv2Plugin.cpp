// The LV2 boundary: lv2_descriptor and the instance behind it. Ports carry
// plain values, so the engine hears exactly what the host set.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "lv2/ChangeRequest.h"
#include "lv2/Coupling.h"
#include "lv2/Effect.h"
#include "lv2/Ports.h"

namespace lv2fx {

namespace {

struct Range {
    float minimum;
    float maximum;
    float defaultValue;
};

class Plugin {
public:
    static Plugin* create(double rate, const LV2_Feature* const* features) {
        std::unique_ptr<Instance> instance = Instance::create(rate);
        if (!instance) return nullptr;
        auto* plugin = new (std::nothrow) Plugin(std::move(instance));
        if (!plugin) return nullptr;
        const std::uint32_t failures = allocationFailures();
        plugin->describe();
        if (allocationFailures() != failures) {  // built partly on the reserve
            delete plugin;
            return nullptr;
        }
        for (const LV2_Feature* const* f = features; f && *f; ++f)
            if (std::strcmp((*f)->URI, PALEKILN_LV2_CHANGE_REQUEST_URI) == 0 && (*f)->data)
                plugin->changeRequest_ = static_cast<const Lv2ChangeRequest*>((*f)->data);
        return plugin;
    }

    void connect(std::uint32_t port, void* data) {
        if (port < kFirstControlPort) {
            audio_[port] = static_cast<float*>(data);
        } else if (port < kFirstControlPort + kNumControls) {
            controls_[port - kFirstControlPort] = static_cast<const float*>(data);
        }
    }

    void activate() {
        resetDue_ = true;
        coupling_.rebase();
    }

    void restored() {
        // The host writes the state's port values next: a new start, as a
        // program selection is for the other boundary.
        resetDue_ = true;
        coupling_.rebase();
    }

    void run(std::uint32_t frames) {
        float values[kNumControls];
        for (std::int32_t i = 0; i < kNumControls; ++i) values[i] = controlValue(i);
        if (changeRequest_ && changeRequest_->request_change) {
            coupling_.update(values, [this](std::int32_t control, float value) {
                changeRequest_->request_change(changeRequest_->handle,
                                               kFirstControlPort + std::uint32_t(control), value);
            });
        }
        if (resetDue_) {
            instance_->reset(values);
            resetDue_ = false;
        }
        if (frames > 0)
            instance_->process(values, audio_[kInLeft], audio_[kInRight], audio_[kOutLeft],
                               audio_[kOutRight], frames);
    }

private:
    explicit Plugin(std::unique_ptr<Instance> instance) : instance_(std::move(instance)) {}

    void describe() {
        const std::vector<Control> list = controls();
        for (std::int32_t i = 0; i < kNumControls; ++i) {
            const Control& c = list[std::size_t(i)];
            ranges_[i] = {c.minimum, c.maximum, c.defaultValue};
        }
        float bits[ModelCoupling::kModels], rate[ModelCoupling::kModels];
        for (std::int32_t m = 0; m < ModelCoupling::kModels; ++m)
            modelBitsAndRate(m, bits[m], rate[m]);
        coupling_.setTargets(bits, rate);
    }

    // A value inside the range is passed on as it is; a host that strays
    // gets the nearest end, a missing port or a NaN the default. (The engine
    // rounds a fractional choice to the nearest index itself.)
    float controlValue(std::int32_t i) const {
        const Range& r = ranges_[i];
        const float* port = controls_[i];
        float v = port ? *port : r.defaultValue;
        if (std::isnan(v)) v = r.defaultValue;
        if (v < r.minimum) v = r.minimum;
        if (v > r.maximum) v = r.maximum;
        return v;
    }

    std::unique_ptr<Instance> instance_;
    Range ranges_[kNumControls] = {};
    const float* controls_[kNumControls] = {};
    float* audio_[4] = {};
    const Lv2ChangeRequest* changeRequest_ = nullptr;
    ModelCoupling coupling_;
    bool resetDue_ = true;
};

Plugin* self(LV2_Handle handle) { return static_cast<Plugin*>(handle); }

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
    return Plugin::create(rate, features);
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
    self(handle)->connect(port, data);
}

void activate(LV2_Handle handle) { self(handle)->activate(); }

void run(LV2_Handle handle, std::uint32_t frames) { self(handle)->run(frames); }

void cleanup(LV2_Handle handle) { delete self(handle); }

LV2_State_Status save(LV2_Handle, LV2_State_Store_Function, LV2_State_Handle, std::uint32_t,
                      const LV2_Feature* const*) {
    return LV2_STATE_SUCCESS;  // the port values are the whole state
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function, LV2_State_Handle,
                         std::uint32_t, const LV2_Feature* const*) {
    self(handle)->restored();
    return LV2_STATE_SUCCESS;
}

const LV2_State_Interface kStateInterface = {save, restore};

const void* extensionData(const char* uri) {
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &kStateInterface : nullptr;
}

const LV2_Descriptor kDescriptor = {PALEKILN_LV2_URI, instantiate, connectPort,  activate, run,
                                    nullptr,          cleanup,     extensionData};

}  // namespace

}  // namespace lv2fx

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    std::uint32_t index) {
    return index == 0 ? &lv2fx::kDescriptor : nullptr;
}
