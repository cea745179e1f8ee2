// The record's callbacks, shared by the entry point and the dispatcher.
#pragma once

#include "plugin/vst2.h"

namespace mpc {

class Plugin;

// Builds the record for a freshly constructed effect; null if out of memory.
AEffect* createEffectRecord(Plugin* plugin, audioMasterCallback hostCallback);
VstIntPtr dispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                     float opt);

}  // namespace mpc
