// The module's three exports and its factory, which makes the processor
// component and its edit controller.
#include <cstring>

#include "plugin/PluginExporter.h"
#include "vst3/Vst3Plugin.h"

#ifndef PALEKILN_VERSION
#error "PALEKILN_VERSION must be the project's version text"
#endif

namespace vst3fx {

using namespace vst3;

namespace {

// Copies at most N − 1 characters and fills what is left with zeros, so the host's field is
// terminated and holds no leftover bytes: "Reverb" into four places gives R, e, v and 0. text must
// not be null.
template <std::size_t N>
void copyText(char8 (&out)[N], const char* text) {
    std::size_t n = 0;
    for (; text[n] && n + 1 < N; ++n) out[n] = text[n];
    for (; n < N; ++n) out[n] = 0;
}

template <std::size_t N>
void copyText(char16 (&out)[N], const char* text) {
    std::size_t n = 0;
    // Goes through unsigned char so that a byte of 0x80 or more is not sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (; text[n] && n + 1 < N; ++n) out[n] = char16(static_cast<unsigned char>(text[n]));
    for (; n < N; ++n) out[n] = 0;
}

struct ClassRow {
    const Tuid* cid;
    const char* category;
    uint32 flags;
    const char* subCategories;
};

// A host's class index is the row number here. createInstance does not use this table, so a new
// row also needs its own branch there, and the program that writes moduleinfo.json names the
// classes separately.
const ClassRow kClasses[] = {
    {&kProcessorCid, kAudioEffectClass, kDistributable, kSubCategories},
    {&kControllerCid, kComponentControllerClass, 0, ""},
};
constexpr int32 kNumClasses = int32(sizeof(kClasses) / sizeof(kClasses[0]));

// PClassInfo2 and PClassInfoW differ only in the width of some texts.
template <typename Info>
tresult fillClassInfo(int32 index, Info* info) {
    // Checked before kClasses is indexed, as index comes straight from the host.
    if (!info || index < 0 || index >= kNumClasses) return kInvalidArgument;
    const ClassRow& row = kClasses[index];
    const mpc::Identity& id = mpc::PluginExporter::describedIdentity();
    std::memcpy(info->cid, row.cid->bytes, sizeof(TUID));
    info->cardinality = PClassInfo::kManyInstances;
    copyText(info->category, row.category);
    copyText(info->name, id.name);
    info->classFlags = row.flags;
    copyText(info->subCategories, row.subCategories);
    copyText(info->vendor, id.vendor);
    copyText(info->version, PALEKILN_VERSION);
    copyText(info->sdkVersion, kSdkVersionString);
    return kResultOk;
}

// The one factory, alive as long as the module is loaded.
class Factory final : public IPluginFactory3 {
public:
    tresult queryInterface(const TUID interfaceId, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!interfaceId) return kNoInterface;
        if (tuidEquals(interfaceId, FUnknown::iid) ||
            tuidEquals(interfaceId, IPluginFactory::iid) ||
            tuidEquals(interfaceId, IPluginFactory2::iid) ||
            tuidEquals(interfaceId, IPluginFactory3::iid)) {
            *obj = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        return kNoInterface;
    }
    // The factory is a global that no reference count destroys, so both calls answer a constant 1
    // and keep no count.
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }

    tresult getFactoryInfo(PFactoryInfo* info) override {
        if (!info) return kInvalidArgument;
        const mpc::Identity& id = mpc::PluginExporter::describedIdentity();
        copyText(info->vendor, id.vendor);
        copyText(info->url, "");
        copyText(info->email, "");
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    int32 countClasses() override { return kNumClasses; }

    // The oldest form has room for the id, cardinality, category and name alone; flags and sub
    // categories travel in the two later forms.
    tresult getClassInfo(int32 index, PClassInfo* info) override {
        if (!info || index < 0 || index >= kNumClasses) return kInvalidArgument;
        const ClassRow& row = kClasses[index];
        std::memcpy(info->cid, row.cid->bytes, sizeof(TUID));
        info->cardinality = PClassInfo::kManyInstances;
        copyText(info->category, row.category);
        copyText(info->name, mpc::PluginExporter::describedIdentity().name);
        return kResultOk;
    }

    tresult createInstance(FIDString cid, FIDString interfaceId, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!cid || !interfaceId) return kInvalidArgument;
        // Processor and Controller each inherit FUnknown through several interfaces, so the casts
        // below name the one to go through.
        FUnknown* made = nullptr;
        if (tuidEquals(cid, kProcessorCid))
            made = static_cast<IComponent*>(Processor::create());
        else if (tuidEquals(cid, kControllerCid))
            made = static_cast<IEditController*>(Controller::create());
        else
            return kInvalidArgument;
        if (!made) return kOutOfMemory;
        // When the interface is not supported, *obj stays null, no reference is added, and the
        // release below drops the last one, which deletes the object.
        const tresult result = made->queryInterface(interfaceId, obj);
        made->release();  // the caller's reference is the one queryInterface gave
        return result;
    }

    tresult getClassInfo2(int32 index, PClassInfo2* info) override {
        return fillClassInfo(index, info);
    }

    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        return fillClassInfo(index, info);
    }

    tresult setHostContext(FUnknown*) override { return kResultOk; }
};

Factory gFactory;

}  // namespace

}  // namespace vst3fx

extern "C" {

// Hosts look this name up in the loaded module, hence C linkage and default visibility. Each call
// returns the same object.
__attribute__((visibility("default"))) vst3::IPluginFactory* GetPluginFactory() {
    return &vst3fx::gFactory;
}

// Nothing to set up or tear down: every object makes what it needs.
__attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
__attribute__((visibility("default"))) bool ModuleExit() { return true; }
}
