// A minimal host for timing: loads palekiln.so with dlopen and drives one
// instance only through VSTPluginMain and the AEffect record, in the order a
// host uses, with a transport that advances like a playing sequencer's.
#pragma once

#include <dlfcn.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/vst2.h"

namespace benchhost {

using PluginMain = AEffect* (*)(audioMasterCallback);

class Library {
public:
    explicit Library(const std::string& path) : path_(path) {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        main_ = reinterpret_cast<PluginMain>(dlsym(handle_, "VSTPluginMain"));
        if (!main_) throw std::runtime_error("VSTPluginMain not exported by " + path);
    }
    ~Library() {
        if (handle_) dlclose(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    PluginMain main() const { return main_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    PluginMain main_ = nullptr;
};

// Per-instance host state; the AEffect's `user` field points back to it.
struct Transport {
    VstTimeInfo info{};
};

inline VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 /*index*/,
                              VstIntPtr /*value*/, void* /*ptr*/, float /*opt*/) {
    switch (opcode) {
        case audioMasterVersion:
            return 2400;
        case audioMasterGetTime:
            if (effect && effect->user)
                return reinterpret_cast<VstIntPtr>(&static_cast<Transport*>(effect->user)->info);
            return 0;
        default:
            return 0;
    }
}

class Instance {
public:
    // program < 0 keeps the parameters at their construction defaults.
    Instance(const Library& lib, double sampleRate, int blockSize, int program = -1)
        : sampleRate_(sampleRate) {
        fx_ = lib.main()(hostCallback);
        if (!fx_ || fx_->magic != kEffectMagic || !fx_->processReplacing)
            throw std::runtime_error("VSTPluginMain returned no usable effect");
        fx_->user = &transport_;
        VstTimeInfo& t = transport_.info;
        t.sampleRate = sampleRate;
        t.tempo = 120.0;
        t.timeSigNumerator = 4;
        t.timeSigDenominator = 4;
        t.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstBarsValid |
                  kVstTimeSigValid;
        dispatch(effOpen);
        dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
        dispatch(effSetBlockSize, 0, blockSize);
        if (program >= 0) dispatch(effSetProgram, 0, program);
        dispatch(effMainsChanged, 0, 1);
        dispatch(effStartProcess);
    }
    ~Instance() {
        dispatch(effStopProcess);
        dispatch(effMainsChanged, 0, 0);
        dispatch(effClose);  // frees the record
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f) {
        return fx_->dispatcher(fx_, opcode, index, value, ptr, opt);
    }
    void setParameter(VstInt32 index, float normalised) {
        fx_->setParameter(fx_, index, normalised);
    }
    int numPrograms() const { return fx_->numPrograms; }
    std::string programName(int index) {
        char name[256] = {};
        dispatch(effGetProgramNameIndexed, index, 0, name);
        return name;
    }

    // One block, as the host's audio thread sends it, then the transport moves on.
    void process(float** inputs, float** outputs, int frames) {
        fx_->processReplacing(fx_, inputs, outputs, frames);
        VstTimeInfo& t = transport_.info;
        t.samplePos += frames;
        t.ppqPos = t.samplePos / sampleRate_ * (t.tempo / 60.0);
        t.barStartPos = std::floor(t.ppqPos / 4.0) * 4.0;
    }

private:
    AEffect* fx_ = nullptr;
    Transport transport_;
    double sampleRate_;
};

// A program name as a case name: letters, digits and '-' kept, runs of
// anything else become one '_'.
inline std::string slug(const std::string& name) {
    std::string s;
    for (char c : name) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (alnum || c == '-')
            s += c;
        else if (!s.empty() && s.back() != '_')
            s += '_';
    }
    while (!s.empty() && s.back() == '_') s.pop_back();
    return s;
}

}  // namespace benchhost
