// A small test host: loads the built plug-in with dlopen and drives it only
// through VSTPluginMain and the AEffect record, recording every host callback.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/vst2.h"

#ifndef PALEKILN_PLUGIN_PATH
#error "PALEKILN_PLUGIN_PATH must name the built palekiln.so"
#endif

namespace testhost {

using PluginMain = AEffect* (*)(audioMasterCallback);

struct Library {
    void* handle = nullptr;
    PluginMain main = nullptr;

    static Library& get() {
        static Library library = [] {
            Library l;
            l.handle = dlopen(PALEKILN_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
            if (!l.handle) throw std::runtime_error(std::string("dlopen: ") + dlerror());
            l.main = reinterpret_cast<PluginMain>(dlsym(l.handle, "VSTPluginMain"));
            if (!l.main) throw std::runtime_error("VSTPluginMain not found");
            return l;
        }();
        return library;
    }
};

struct HostCall {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
};

// What the host answers and what it was asked. One per instance.
struct Recorder {
    VstIntPtr versionAnswer = 2400;
    VstTimeInfo* timeInfo = nullptr;  // answer to audioMasterGetTime
    std::function<void()> onGetTime;  // runs inside the time request
    std::vector<HostCall> calls;
    std::mutex mutex;

    std::vector<HostCall> callsWith(VstInt32 opcode) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<HostCall> out;
        for (const auto& c : calls)
            if (c.opcode == opcode) out.push_back(c);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
    }
};

class Registry {
public:
    static Registry& get() {
        static Registry r;
        return r;
    }
    std::mutex mutex;
    std::map<const AEffect*, Recorder*> byEffect;
    Recorder* creating = nullptr;  // the recorder of the instance being created
    std::mutex creation;           // VSTPluginMain's version question names no record
};

inline VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                              void* /*ptr*/, float opt) {
    Registry& reg = Registry::get();
    Recorder* rec = nullptr;
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        if (effect) {
            auto it = reg.byEffect.find(effect);
            if (it != reg.byEffect.end()) rec = it->second;
        } else {
            rec = reg.creating;
        }
    }
    if (!rec) return 0;
    {
        std::lock_guard<std::mutex> lock(rec->mutex);
        rec->calls.push_back({opcode, index, value, opt});
    }
    switch (opcode) {
        case audioMasterVersion:
            return rec->versionAnswer;
        case audioMasterGetTime:
            if (rec->onGetTime) rec->onGetTime();
            return reinterpret_cast<VstIntPtr>(rec->timeInfo);
        default:
            return 0;
    }
}

// Dispatcher conveniences over a record.
struct Calls {
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    std::string text(VstInt32 opcode, VstInt32 index = 0) {
        char buffer[256] = {};
        dispatch(opcode, index, 0, buffer);
        return buffer;
    }
    std::string display(VstInt32 index) { return text(effGetParamDisplay, index); }
    std::vector<std::uint8_t> chunk() {
        void* data = nullptr;
        const VstIntPtr size = dispatch(effGetChunk, 0, 0, &data);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        return size > 0 ? std::vector<std::uint8_t>(bytes, bytes + size)
                        : std::vector<std::uint8_t>{};
    }
    VstIntPtr setChunk(const std::vector<std::uint8_t>& bytes) {
        return dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()),
                        const_cast<std::uint8_t*>(bytes.data()));
    }

    AEffect* effect = nullptr;
};

// An instance behind a host callback of the test's own, for tests the
// recording host would disturb (it allocates and locks).
struct BareInstance : Calls {
    explicit BareInstance(audioMasterCallback host) { effect = Library::get().main(host); }
    ~BareInstance() {
        if (effect) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    BareInstance(const BareInstance&) = delete;
    BareInstance& operator=(const BareInstance&) = delete;
};

// One plug-in instance. Closes itself unless already closed.
class Instance : public Calls {
public:
    explicit Instance(bool withCallback = true) { create(withCallback); }
    ~Instance() { close(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool create(bool withCallback) {
        Registry& reg = Registry::get();
        std::lock_guard<std::mutex> creating(reg.creation);
        {
            std::lock_guard<std::mutex> lock(reg.mutex);
            reg.creating = &recorder;
        }
        effect = Library::get().main(withCallback ? hostCallback : nullptr);
        std::lock_guard<std::mutex> lock(reg.mutex);
        reg.creating = nullptr;
        if (effect) reg.byEffect[effect] = &recorder;
        return effect != nullptr;
    }
    void close() {
        if (!effect) return;
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        Registry& reg = Registry::get();
        std::lock_guard<std::mutex> lock(reg.mutex);
        reg.byEffect.erase(effect);
        effect = nullptr;
    }

    void set(VstInt32 index, float value) { effect->setParameter(effect, index, value); }
    float get(VstInt32 index) { return effect->getParameter(effect, index); }
    void process(float** in, float** out, VstInt32 frames) {
        effect->processReplacing(effect, in, out, frames);
    }

    // Convenience: processes a stereo block of separate buffers.
    void processStereo(const float* inL, const float* inR, float* outL, float* outR,
                       VstInt32 frames) {
        float* ins[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
        float* outs[2] = {outL, outR};
        process(ins, outs, frames);
    }

    Recorder recorder;
};

}  // namespace testhost
