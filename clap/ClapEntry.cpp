// clap_entry, the plug-in factory with its one descriptor, and the preset
// discovery factory that shows the factory programs in a host's browser.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "clap/ClapPlugin.h"

#ifndef PALEKILN_VERSION
#error "PALEKILN_VERSION must be the project's version text"
#endif

namespace clapfx {

namespace {

// Fixed forever once released: hosts key projects and presets by it.
constexpr char kPluginId[] = "wexal.palekiln";
// The preset descriptor carries this id, and kPresetFactory creates a provider for no other.
constexpr char kProviderId[] = "wexal.palekiln.factory-programs";

// Hosts walk this list without a count, so the closing null pointer has to stay last.
const char* const kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT,
                                 CLAP_PLUGIN_FEATURE_STEREO,
                                 CLAP_PLUGIN_FEATURE_DISTORTION,
                                 CLAP_PLUGIN_FEATURE_REVERB,
                                 CLAP_PLUGIN_FEATURE_FILTER,
                                 "wexal:lo-fi",  // no standard feature says it; a vendor-namespaced one may
                                 nullptr};

// One plug-in is on offer: index 0 gives its descriptor, any other index null. Creation goes by
// id, not by index.
const clap_plugin_factory_t kPluginFactory = {
    [](const clap_plugin_factory_t*) -> std::uint32_t { return 1; },
    [](const clap_plugin_factory_t*, std::uint32_t index) {
        return index == 0 ? &kDescriptor : nullptr;
    },
    [](const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
        // Both pointers are tested before they are read, and a host with an incompatible CLAP
        // version is turned away before anything is allocated.
        if (!host || !id || std::strcmp(id, kPluginId) != 0 ||
            !clap_version_is_compatible(host->clap_version))
            return static_cast<const clap_plugin_t*>(nullptr);
        // This can be null too, when memory runs out while the plug-in is built.
        return ClapPlugin::create(host);
    }};

// ---------------------------------------------------------------- presets

const clap_preset_discovery_provider_descriptor_t kProviderDescriptor = {
    CLAP_VERSION, kProviderId, "Pale Kiln factory programs", "Wexal Audio"};

// The programs live in the plug-in itself: one location, each program's
// number its load key.
class Provider {
public:
    // Fills the C record with lambdas that capture nothing, so they convert to plain function
    // pointers. Each finds its object again through provider_data, which holds this object's
    // address: a copied or moved Provider would still point at the old one.
    explicit Provider(const clap_preset_discovery_indexer_t* indexer) : indexer_(indexer) {
        record_.desc = &kProviderDescriptor;
        record_.provider_data = this;
        record_.init = [](const clap_preset_discovery_provider_t* p) { return of(p)->init(); };
        // The record is a member of the object deleted here, so the host's pointer is dead once
        // this returns.
        record_.destroy = [](const clap_preset_discovery_provider_t* p) { delete of(p); };
        record_.get_metadata = [](const clap_preset_discovery_provider_t* p, std::uint32_t kind,
                                  const char* location,
                                  const clap_preset_discovery_metadata_receiver_t* receiver) {
            return receiver && of(p)->metadata(kind, location, *receiver);
        };
        record_.get_extension = [](const clap_preset_discovery_provider_t*, const char*) {
            return static_cast<const void*>(nullptr);
        };
    }
    const clap_preset_discovery_provider_t* record() const { return &record_; }

private:
    static Provider* of(const clap_preset_discovery_provider_t* p) {
        return static_cast<Provider*>(p->provider_data);
    }

    // Declares the single location. Without declare_location there is nowhere to announce the
    // programs, so init fails.
    bool init() {
        if (!indexer_->declare_location) return false;
        const clap_preset_discovery_location_t location = {
            CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Pale Kiln factory programs",
            CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
        return indexer_->declare_location(indexer_, &location);
    }

    // Reports each program to the receiver as a preset of its own. A plug-in location has no path,
    // so anything but a null location is refused, matching what init() declared.
    bool metadata(std::uint32_t kind, const char* location,
                  const clap_preset_discovery_metadata_receiver_t& r) const {
        if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || location || !r.begin_preset) return false;
        const std::vector<mpc::Program> programs = mpc::PluginExporter::describedPrograms();
        const clap_universal_plugin_id_t id = {"clap", kPluginId};
        for (std::size_t p = 0; p < programs.size(); ++p) {
            char key[16];
            // The key is the plain decimal index, so the eighth program gets "7".
            // ClapPlugin::loadPreset parses it back to that number, so the two must change
            // together.
            std::snprintf(key, sizeof(key), "%u", unsigned(p));
            // A false answer means the receiver wants no more presets. The calls below describe
            // the preset begun here, so they have to follow it.
            if (!r.begin_preset(&r, programs[p].name.c_str(), key)) break;
            if (r.add_plugin_id) r.add_plugin_id(&r, &id);
            if (r.set_flags) r.set_flags(&r, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
            if (r.add_creator) r.add_creator(&r, kDescriptor.vendor);
        }
        return true;
    }

    clap_preset_discovery_provider_t record_;
    const clap_preset_discovery_indexer_t* indexer_;
};

// The index gives the descriptor, the id creates the provider, as in kPluginFactory.
const clap_preset_discovery_factory_t kPresetFactory = {
    [](const clap_preset_discovery_factory_t*) -> std::uint32_t { return 1; },
    [](const clap_preset_discovery_factory_t*, std::uint32_t index) {
        return index == 0 ? &kProviderDescriptor : nullptr;
    },
    [](const clap_preset_discovery_factory_t*, const clap_preset_discovery_indexer_t* indexer,
       const char* id) -> const clap_preset_discovery_provider_t* {
        if (!indexer || !id || std::strcmp(id, kProviderId) != 0) return nullptr;
        // The host owns the new provider and frees it through the record's destroy. The nothrow
        // form turns a lack of memory into null instead of an exception crossing the C interface.
        const auto* provider = new (std::nothrow) Provider(indexer);
        return provider ? provider->record() : nullptr;
    }};

}  // namespace

// Stands outside the unnamed namespace because ClapPlugin.cpp puts its address into each plug-in's
// record.
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION,
    kPluginId,
    "Pale Kiln",
    "Wexal Audio",
    "",
    "",
    "",
    PALEKILN_VERSION,
    "The character of vintage hardware samplers: drive, reverb, pitch wobble, "
    "sampler-converter emulation, tone and mix",
    kFeatures};

}  // namespace clapfx

// The symbol a CLAP host looks up in the library, hence C linkage and default visibility. Init and
// deinit have no work to do, as the factories are constant tables.
extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION,
    [](const char*) { return true; },
    [] {},
    [](const char* id) -> const void* {
        if (!id) return nullptr;
        if (!std::strcmp(id, CLAP_PLUGIN_FACTORY_ID)) return &clapfx::kPluginFactory;
        // Hosts that ask by the older compatibility id get the same factory.
        if (!std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID) ||
            !std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT))
            return &clapfx::kPresetFactory;
        return nullptr;
    }};
