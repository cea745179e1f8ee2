// The LV2 boundary: lv2_descriptor and the instance behind it. Ports carry
// plain values, and the engine hears them exactly as the host set them.
//
// The effect's model coupling reaches an LV2 host as port change requests,
// where the host offers them: a cycle that moves the model asks the host to
// set Bits and Rate to the model's values, unless the same cycle moved them
// itself. The first cycle after activation or a state restore is a baseline
// (a session or preset brings its own Bits and Rate), never a change, and a
// refused request is not repeated.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "lv2/ChangeRequest.h"
#include "lv2/Ports.h"
#include "plugin/Allocation.h"
#include "plugin/PluginExporter.h"

namespace lv2fx {

namespace {

struct Range {
    float minimum;
    float maximum;
    float defaultValue;
};

class Plugin final : public mpc::Host {
public:
    static Plugin* create(double rate, const LV2_Feature* const* features) {
        if (!std::isfinite(rate) || rate <= 0.0) return nullptr;
        const mpc::AllocationWatch watch;
        auto* plugin = new (std::nothrow) Plugin();
        if (!plugin) return nullptr;
        if (!plugin->start(rate) || watch.failed()) {  // no memory, or built partly on the reserve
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
        } else if (port - kFirstControlPort < controls_.size()) {
            controls_[port - kFirstControlPort] = static_cast<const float*>(data);
        }
    }

    // Both are a new start: the next cycle's values are a baseline and the
    // engine starts clean, as a program selection is for the other formats.
    void activate() { restart(); }
    void restored() { restart(); }

    void run(std::uint32_t frames) {
        const std::size_t n = values_.size();
        for (std::size_t i = 0; i < n; ++i) values_[i] = controlValue(i);
        const bool baseline = baseline_.exchange(false, std::memory_order_acq_rel);
        for (std::size_t i = 0; i < n; ++i) {
            changed_[i] = baseline || values_[i] != seen_[i];
            if (changed_[i]) exporter_.setParameterPlain(std::int32_t(i), values_[i]);
        }
        if (!baseline && changeRequest_ && changeRequest_->request_change) {
            // What the host moved this cycle wins over the coupling.
            for (std::size_t i = 0; i < n; ++i) {
                if (!moved_[i] || changed_[i]) continue;
                const float target = exporter_.plainValue(std::int32_t(i));
                if (target != values_[i])
                    changeRequest_->request_change(changeRequest_->handle,
                                                   kFirstControlPort + std::uint32_t(i), target);
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            moved_[i] = 0;
            seen_[i] = values_[i];
        }
        if (resetDue_) {
            exporter_.requestReset();
            resetDue_ = false;
        }
        // Blocks the core takes whole; a cycle of no frames still brings a due
        // reset in with this cycle's values.
        constexpr std::uint32_t kMostPerBlock = 1u << 16;
        float* ins[2] = {audio_[kInLeft], audio_[kInRight]};
        float* outs[2] = {audio_[kOutLeft], audio_[kOutRight]};
        std::uint32_t done = 0;
        do {
            const std::uint32_t m = frames - done < kMostPerBlock ? frames - done : kMostPerBlock;
            exporter_.processBlock(ins, outs, std::int32_t(m), values_.data());
            done += m;
            for (float*& p : ins)
                if (p) p += m;
            for (float*& p : outs)
                if (p) p += m;
        } while (done < frames);
    }

    void parameterMovedByEffect(std::int32_t index) override {
        moved_[std::size_t(index)] = 1;
    }
    void readTime(mpc::ProcessContext&) override {}  // an LV2 host without time support says nothing

private:
    Plugin() : exporter_(this) {}

    // Sizes everything here, never in run().
    bool start(double rate) {
        if (!exporter_.valid()) return false;
        const std::int32_t n = exporter_.numParameters();
        for (std::int32_t i = 0; i < n; ++i) {
            const mpc::ParamDescriptor& d = exporter_.parameter(i);
            ranges_.push_back(
                {d.minValue, d.maxValue, mpc::PluginExporter::heardValue(d, d.defaultValue)});
        }
        controls_.assign(std::size_t(n), nullptr);
        values_.assign(std::size_t(n), 0.0f);
        seen_.assign(std::size_t(n), 0.0f);
        changed_.assign(std::size_t(n), 0);
        moved_.assign(std::size_t(n), 0);
        exporter_.setSampleRate(rate);
        exporter_.setBlockSize(4096);
        exporter_.resume();
        return exporter_.prepared();
    }

    void restart() {
        resetDue_ = true;
        baseline_.store(true, std::memory_order_release);
    }

    // A value inside the range is passed on as it is; a host that strays
    // gets the nearest end, a missing port or a NaN the default. (The engine
    // rounds a fractional choice to the nearest index itself.)
    float controlValue(std::size_t i) const {
        const Range& r = ranges_[i];
        const float* port = controls_[i];
        float v = port ? *port : r.defaultValue;
        if (std::isnan(v)) v = r.defaultValue;
        if (v < r.minimum) v = r.minimum;
        if (v > r.maximum) v = r.maximum;
        return v;
    }

    mpc::PluginExporter exporter_;
    std::vector<Range> ranges_;
    std::vector<const float*> controls_;
    std::vector<float> values_;  // this cycle's
    std::vector<float> seen_;    // the last cycle's
    std::vector<char> changed_;  // by the host, this cycle
    std::vector<char> moved_;    // by the effect, this cycle
    float* audio_[4] = {};
    const Lv2ChangeRequest* changeRequest_ = nullptr;
    std::atomic<bool> baseline_{true};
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
