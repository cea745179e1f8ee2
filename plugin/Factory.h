// What the one effect in a library defines for the framework: its factory and
// its tables. Only mpc::PluginExporter calls these.
#pragma once

#include <vector>

#include "params/ParamDescriptor.h"

namespace mpc {

class Plugin;
struct Identity;
struct Program;

// A new instance, or null when memory runs short.
Plugin* createPlugin();
const Identity& effectIdentity();
std::vector<ParamDescriptor> effectParameters();
// Each program as written, plain values in parameter index order.
std::vector<Program> effectPrograms();
// How long the effect goes on sounding after its input falls silent, in
// seconds, with these plain values (one per parameter); infinity when it
// cannot say. Safe on the audio thread.
double effectTailSeconds(const float* values);

}  // namespace mpc
