/*
 * Presents the effect to a VST2 host as an AEffect record. The entry point builds the effect, then
 * wraps it in a record whose object field leads each callback back to the plug-in, mostly through
 * Boundary. Creation either yields a complete pair or undoes its work and returns null.
 */
#include "plugin/Entry.h"

#include <cstdlib>
#include <new>

#include "effect/PaleKiln.h"
#include "plugin/Allocation.h"
#include "plugin/Boundary.h"

namespace mpc {

namespace {

// The cast is valid because createEffectRecord stores a Plugin pointer, not a pointer to the
// derived effect.
Plugin* pluginOf(AEffect* effect) {
    return effect ? static_cast<Plugin*>(effect->object) : nullptr;
}

void setParameterCallback(AEffect* effect, VstInt32 index, float value) {
    Plugin* plugin = pluginOf(effect);
    if (!plugin) return;
    Boundary(*plugin).setParameterNormalised(index, value);  // a bad index changes nothing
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
    Boundary(*plugin).processBlock(inputs, outputs, sampleFrames);
}

}  // namespace

AEffect* createEffectRecord(Plugin* plugin, audioMasterCallback hostCallback) {
    // Zeroed memory leaves fields not set below at null or zero. On failure the plug-in still
    // belongs to the caller.
    auto* effect = static_cast<AEffect*>(std::calloc(1, sizeof(AEffect)));
    if (!effect) return nullptr;
    Boundary boundary(*plugin);
    const Identity& id = plugin->identity();
    effect->magic = kEffectMagic;
    effect->dispatcher = dispatcher;
    effect->process = nullptr;
    effect->setParameter = setParameterCallback;
    effect->getParameter = getParameterCallback;
    // An effect without programs still reports one.
    effect->numPrograms = boundary.numPrograms() > 0 ? boundary.numPrograms() : 1;
    effect->numParams = plugin->numParameters();
    effect->numInputs = id.numInputs;
    effect->numOutputs = id.numOutputs;
    effect->flags =
        effFlagsCanReplacing | effFlagsProgramChunks | (id.isSynth ? effFlagsIsSynth : 0);
    effect->initialDelay = id.initialDelay;
    effect->ioRatio = 1.0f;
    effect->object = plugin;
    effect->uniqueID = id.uniqueID;
    effect->version = id.version;
    effect->processReplacing = processReplacingCallback;
    effect->processDoubleReplacing = nullptr;
    boundary.attach(effect, hostCallback);
    return effect;
}

}  // namespace mpc

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(
    audioMasterCallback hostCallback) {
    // No record exists yet, so the host is asked with a null effect; an answer of 0 refuses it. A
    // null callback is accepted.
    if (hostCallback && hostCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    // Made before the effect, since it only notices failures counted after its own construction.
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
