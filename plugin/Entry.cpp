#include "plugin/Entry.h"

#include <cstdlib>
#include <new>

#include "effect/PaleKiln.h"
#include "plugin/Allocation.h"
#include "plugin/Plugin.h"

namespace mpc {

namespace {

Plugin* pluginOf(AEffect* effect) {
    return effect ? static_cast<Plugin*>(effect->object) : nullptr;
}

void setParameterCallback(AEffect* effect, VstInt32 index, float value) {
    if (index < 0) return;
    Plugin* plugin = pluginOf(effect);
    if (!plugin || index >= plugin->numParameters()) return;
    plugin->setParameterNormalised(index, value);
}

float getParameterCallback(AEffect* effect, VstInt32 index) {
    Plugin* plugin = pluginOf(effect);
    if (index < 0 || !plugin || index >= plugin->numParameters()) return 0.0f;
    return plugin->parameterValue(index);
}

void processReplacingCallback(AEffect* effect, float** inputs, float** outputs,
                              VstInt32 sampleFrames) {
    if (sampleFrames < 1) return;
    Plugin* plugin = pluginOf(effect);
    if (!plugin) return;
    plugin->processBlock(inputs, outputs, sampleFrames);
}

}  // namespace

AEffect* createEffectRecord(Plugin* plugin, audioMasterCallback hostCallback) {
    auto* effect = static_cast<AEffect*>(std::calloc(1, sizeof(AEffect)));
    if (!effect) return nullptr;
    effect->magic = kEffectMagic;
    effect->dispatcher = dispatcher;
    effect->process = nullptr;
    effect->setParameter = setParameterCallback;
    effect->getParameter = getParameterCallback;
    effect->numPrograms =
        plugin->programs.empty() ? 1 : static_cast<VstInt32>(plugin->programs.size());
    effect->numParams = plugin->numParameters();
    effect->numInputs = plugin->numInputs;
    effect->numOutputs = plugin->numOutputs;
    effect->flags =
        effFlagsCanReplacing | effFlagsProgramChunks | (plugin->isSynth ? effFlagsIsSynth : 0);
    effect->initialDelay = plugin->initialDelay;
    effect->ioRatio = 1.0f;
    effect->object = plugin;
    effect->uniqueID = plugin->uniqueID;
    effect->version = plugin->version;
    effect->processReplacing = processReplacingCallback;
    effect->processDoubleReplacing = nullptr;
    plugin->effect = effect;
    plugin->hostCallback = hostCallback;
    return effect;
}

}  // namespace mpc

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(
    audioMasterCallback hostCallback) {
    if (hostCallback && hostCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    const mpc::AllocationWatch watch;
    PaleKiln* plugin = new (std::nothrow) PaleKiln();
    if (!plugin) return nullptr;
    if (watch.failed()) {
        delete plugin;  // built partly on the reserve
        return nullptr;
    }
    AEffect* effect = mpc::createEffectRecord(plugin, hostCallback);
    if (!effect) delete plugin;
    return effect;
}
