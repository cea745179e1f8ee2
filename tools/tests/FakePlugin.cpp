// Broken plug-ins for the host's error paths, one per FAKE_KIND:
// 1 exports no VSTPluginMain, 2 refuses to start, 3 returns a record that is
// not a VST 2.4 effect.
#include "vst2/vst2.h"

#if FAKE_KIND == 1
extern "C" __attribute__((visibility("default"))) int notAPlugin() { return 0; }
#elif FAKE_KIND == 2
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback) {
    return nullptr;
}
#elif FAKE_KIND == 3
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback) {
    static AEffect record{};  // magic left at zero
    return &record;
}
#else
#error "FAKE_KIND must be 1, 2 or 3"
#endif
