// One VST 2.4 instance: the record the host holds, its callback, and the
// effect behind the façade. The record's object points here. This is the
// VST 2.4 side of mpc::Host: the automate call and the time request.
#pragma once

#include <vector>

#include "plugin/PluginExporter.h"
#include "vst2/vst2.h"

namespace vst2 {

class Vst2Plugin final : public mpc::Host {
public:
    // The record for a new instance of the library's effect, or for `adopt`
    // (a test's own effect, taken over either way); null when memory runs
    // short, with everything built so far released.
    static AEffect* open(audioMasterCallback callback, mpc::Plugin* adopt = nullptr);
    // effClose: the effect first, then the record.
    static void close(AEffect* record);
    static Vst2Plugin* of(AEffect* record) {
        return record ? static_cast<Vst2Plugin*>(record->object) : nullptr;
    }

    // processReplacing: the block with the cells' values as the effect hears them.
    void process(float** inputs, float** outputs, VstInt32 frames);

    void parameterMovedByEffect(std::int32_t index) override;
    void readTime(mpc::ProcessContext& context) override;

    AEffect* record() const { return record_; }
    audioMasterCallback hostCallback() const { return hostCallback_; }
    mpc::PluginExporter exporter;

private:
    Vst2Plugin(audioMasterCallback callback, mpc::Plugin* adopt);

    AEffect* record_ = nullptr;
    audioMasterCallback hostCallback_;
    std::vector<float> values_;
};

VstIntPtr dispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                     float opt);

}  // namespace vst2
