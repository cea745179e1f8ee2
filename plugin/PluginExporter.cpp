/*
 * Builds, adopts or borrows the effect an adapter drives, and works out without an instance the
 * values each program will be heard with. Both constructors attach the host; the ownership flag
 * decides whether the destructor deletes the effect.
 */
#include "plugin/PluginExporter.h"

#include <new>

#include "plugin/Allocation.h"

namespace mpc {

PluginExporter::PluginExporter(Host* host, Plugin* adopt) : p_(nullptr), owned_(true) {
    // Must exist before createPlugin() runs, so that the check below sees a failure during
    // construction.
    const AllocationWatch watch;
    Plugin* plugin = adopt ? adopt : createPlugin();
    if (plugin && watch.failed()) {
        delete plugin;  // built partly on the reserve
        plugin = nullptr;
    }
    p_ = plugin;
    if (p_) p_->host_ = host;
}

PluginExporter::PluginExporter(Plugin& plugin, Host* host) : p_(&plugin), owned_(false) {
    p_->host_ = host;
}

PluginExporter::~PluginExporter() {
    if (owned_) delete p_;
}

float PluginExporter::heardValue(const ParamDescriptor& descriptor, float plain) {
    // toPlain clamps to 0 … 1 as a cell's write does.
    return descriptor.toPlain(descriptor.toNormalised(plain));
}

std::vector<Program> PluginExporter::describedPrograms() {
    const std::vector<ParamDescriptor> parameters = effectParameters();
    std::vector<Program> programs = effectPrograms();
    // Values beyond the parameter list stay unconverted, and a shorter program is not padded.
    for (Program& program : programs)
        for (std::size_t i = 0; i < program.values.size() && i < parameters.size(); ++i)
            program.values[i] = heardValue(parameters[i], program.values[i]);
    return programs;
}

}  // namespace mpc
