// The benchmarks' host policy over the shared host library: one instance set
// up in the order a host uses, answering time from a transport that advances
// like a playing sequencer's, recording nothing while it is timed.
#pragma once

#include <stdexcept>
#include <string>

#include "hostlib/VstHost.h"

namespace benchhost {

using Library = vsthost::Library;

class Instance : public vsthost::Instance {
public:
    // program < 0 keeps the parameters at their construction defaults.
    Instance(const Library& lib, double sampleRate, int blockSize, int program = -1)
        : vsthost::Instance(lib) {
        if (!effect || effect->magic != kEffectMagic || !effect->processReplacing)
            throw std::runtime_error("VSTPluginMain returned no usable effect");
        recorder.record = false;
        transport.play(sampleRate);
        recorder.timeInfo = &transport.info;
        dispatch(effOpen);
        if (program >= 0) dispatch(effSetProgram, 0, program);
        start(sampleRate, blockSize);
    }

    void setParameter(VstInt32 index, float normalised) { set(index, normalised); }
    int numPrograms() const { return effect->numPrograms; }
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
