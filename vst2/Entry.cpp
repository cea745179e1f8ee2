// VSTPluginMain, the record it hands out and the record's callbacks.
#include <cstdlib>
#include <new>

#include "plugin/Allocation.h"
#include "vst2/Vst2Plugin.h"

namespace vst2 {

namespace {

void setParameterCallback(AEffect* effect, VstInt32 index, float value) {
    if (Vst2Plugin* p = Vst2Plugin::of(effect))
        p->exporter.setParameterNormalised(index, value);  // a bad index changes nothing
}

float getParameterCallback(AEffect* effect, VstInt32 index) {
    Vst2Plugin* p = Vst2Plugin::of(effect);
    // The null test comes first because the validity check already needs the plugin. An unknown
    // index reads as 0.
    if (!p || !p->exporter.validParameter(index)) return 0.0f;
    return p->exporter.parameterValue(index);
}

void processReplacingCallback(AEffect* effect, float** inputs, float** outputs,
                              VstInt32 sampleFrames) {
    // An empty or negative block is dropped here, so process() can count on at least one frame.
    if (sampleFrames < 1) return;
    if (Vst2Plugin* p = Vst2Plugin::of(effect)) p->process(inputs, outputs, sampleFrames);
}

}  // namespace

Vst2Plugin::Vst2Plugin(audioMasterCallback callback, mpc::Plugin* adopt)
    : exporter(this, adopt), hostCallback_(callback) {}

AEffect* Vst2Plugin::open(audioMasterCallback callback, mpc::Plugin* adopt) {
    const mpc::AllocationWatch watch;
    auto* p = new (std::nothrow) Vst2Plugin(callback, adopt);
    if (!p) {
        delete adopt;  // it was handed over either way
        return nullptr;
    }
    // calloc zeroes the record, so the fields not assigned below are 0 for the host.
    auto* effect = static_cast<AEffect*>(std::calloc(1, sizeof(AEffect)));
    // Sized once here so that process() can fill the array for each block without resizing it.
    if (p->exporter.valid())
        p->values_.resize(static_cast<std::size_t>(p->exporter.numParameters()));
    // One exit for three failures. It copes with a record that was never allocated, since free
    // accepts null.
    if (!effect || !p->exporter.valid() || watch.failed()) {  // partly built on the reserve
        std::free(effect);
        delete p;
        return nullptr;
    }
    const mpc::PluginExporter& x = p->exporter;
    const mpc::Identity& id = x.identity();
    effect->magic = kEffectMagic;
    effect->dispatcher = dispatcher;
    effect->process = nullptr;
    effect->setParameter = setParameterCallback;
    effect->getParameter = getParameterCallback;
    // At least 1, matching the "Default" program that the dispatcher names when the plugin has
    // none.
    effect->numPrograms = x.numPrograms() > 0 ? x.numPrograms() : 1;
    effect->numParams = x.numParameters();
    effect->numInputs = id.numInputs;
    effect->numOutputs = id.numOutputs;
    effect->flags =
        effFlagsCanReplacing | effFlagsProgramChunks | (id.isSynth ? effFlagsIsSynth : 0);
    effect->initialDelay = id.initialDelay;
    effect->ioRatio = 1.0f;
    effect->object = p;
    effect->uniqueID = id.uniqueID;
    effect->version = id.version;
    effect->processReplacing = processReplacingCallback;
    effect->processDoubleReplacing = nullptr;
    // Set last: while record_ is null, parameterMovedByEffect and readTime return early, so the
    // host is not called with a half-filled record.
    p->record_ = effect;
    return effect;
}

void Vst2Plugin::close(AEffect* record) {
    // The plugin is looked up through the record, so the record has to be freed second.
    delete of(record);
    std::free(record);
}

void Vst2Plugin::process(float** inputs, float** outputs, VstInt32 frames) {
    // Takes the parameter values into values_ before the block is processed, and processBlock then
    // works from that array.
    exporter.cellValues(values_.data());
    exporter.processBlock(inputs, outputs, frames, values_.data());
}

}  // namespace vst2

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(
    audioMasterCallback hostCallback) {
    // Asks for the host's version with a null effect, as no record exists yet, and gives up if the
    // answer is 0. Without a callback the plugin still opens, because the methods that call the
    // host test for it.
    if (hostCallback && hostCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    return vst2::Vst2Plugin::open(hostCallback);
}
