// The CLAP fuzz targets link the adapter's sources and reach the plug-in as a
// host does, through its entry's factory.
#pragma once

#include "clap/clap.h"

extern "C" const clap_plugin_entry_t clap_entry;

namespace fuzz {

inline const clap_plugin_factory_t* clapFactory() {
    static const auto* f =
        static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    return f;
}

}  // namespace fuzz
