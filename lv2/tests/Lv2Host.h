// A small LV2 host of the tests' own: loads the built binary through the host
// library and drives it only through lv2_descriptor, as a host does. It can offer the
// port change request feature, recording each request and, like mod-host,
// writing the value into the port for the next run.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostlib/VstHost.h"
#include "lv2/ChangeRequest.h"

#ifndef PALEKILN_LV2_BINARY
#error "PALEKILN_LV2_BINARY must name the built LV2 binary"
#endif

namespace lv2host {

constexpr std::uint32_t kAudioPorts = 4;
constexpr std::uint32_t kControls = 10;
constexpr std::uint32_t kFirstControl = 4;

inline const LV2_Descriptor* descriptor(std::uint32_t index = 0) {
    static const vsthost::Library library(PALEKILN_LV2_BINARY, "lv2_descriptor");
    using Entry = const LV2_Descriptor* (*)(std::uint32_t);
    return reinterpret_cast<Entry>(library.entry())(index);
}

struct Request {
    std::uint32_t port;
    float value;
};

enum class Feature { None, ChangeRequest };

class Instance {
public:
    explicit Instance(double rate, Feature feature = Feature::None) {
        changeRequest_.handle = this;
        changeRequest_.request_change = &Instance::requestChange;
        feature_.URI = PALEKILN_LV2_CHANGE_REQUEST_URI;
        feature_.data = &changeRequest_;
        const LV2_Feature* features[] = {feature == Feature::ChangeRequest ? &feature_ : nullptr,
                                         nullptr};
        // Room for every request a test makes, so that recording one does
        // not allocate inside run().
        requests.reserve(1024);
        pending_.reserve(1024);
        d_ = descriptor();
        handle_ = d_->instantiate(d_, rate, "/nowhere/palekiln.lv2/", features);
        if (!handle_) throw std::runtime_error("instantiate failed");
        for (std::uint32_t p = 0; p < kControls; ++p)
            d_->connect_port(handle_, kFirstControl + p, &controls[p]);
    }
    ~Instance() {
        if (active_ && d_->deactivate) d_->deactivate(handle_);
        d_->cleanup(handle_);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void activate() {
        if (d_->activate) d_->activate(handle_);
        active_ = true;
    }
    void deactivate() {
        if (d_->deactivate) d_->deactivate(handle_);
        active_ = false;
    }

    // Runs with the given buffers connected; each may be null or shared.
    void run(const float* inL, const float* inR, float* outL, float* outR, std::uint32_t n) {
        void* audio[kAudioPorts] = {const_cast<float*>(inL), const_cast<float*>(inR), outL, outR};
        for (std::uint32_t p = 0; p < kAudioPorts; ++p) d_->connect_port(handle_, p, audio[p]);
        d_->run(handle_, n);
        // What a host that honours requests does before the next cycle.
        for (const Request& r : pending_)
            if (applyRequests && r.port >= kFirstControl && r.port < kFirstControl + kControls)
                controls[r.port - kFirstControl] = r.value;
        pending_.clear();
    }

    // A preset or session load as lilv does it: restore, then the port values.
    void restore(const float* values) {
        const auto* state =
            static_cast<const LV2_State_Interface*>(d_->extension_data(LV2_STATE__interface));
        if (!state) throw std::runtime_error("no state interface");
        state->restore(handle_, nullptr, nullptr, 0, nullptr);
        std::memcpy(controls, values, sizeof controls);
    }

    float controls[kControls] = {};
    std::vector<Request> requests;  // every request, in order
    std::int32_t answer = 0;        // what request_change returns
    bool applyRequests = true;

private:
    static std::int32_t requestChange(void* handle, std::uint32_t port, float value) {
        auto* self = static_cast<Instance*>(handle);
        self->requests.push_back({port, value});
        if (self->answer == 0) self->pending_.push_back({port, value});
        return self->answer;
    }

    const LV2_Descriptor* d_ = nullptr;
    LV2_Handle handle_ = nullptr;
    Lv2ChangeRequest changeRequest_{};
    LV2_Feature feature_{};
    std::vector<Request> pending_;
    bool active_ = false;
};

}  // namespace lv2host
