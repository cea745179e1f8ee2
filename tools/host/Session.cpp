/*
 * Brings a loaded plug-in to the state the command line asks for and explains the outcome to the
 * user. Parameter ranges are needed only for messages about --set, so they are probed on first use
 * and then shared by later calls, as is the record of notes already shown.
 */
#include "Session.h"

#include "AudioFile.h"
#include "Error.h"
#include "Paths.h"
#include "PluginHost.h"
#include "Preset.h"
#include "Terminal.h"

namespace host {

const char* const kStateOptionsHelp =
    R"(  --plugin PATH         the VST 2.4 plug-in (default: palekiln.so beside this
                        program, else ../lib/vst/palekiln.so from it)
  --preset FILE         load a .fxp or .fxb preset first
  -p, --program N|NAME  then select a program by number or name
  -s, --set NAME=VALUE  then set a parameter, typed as its value text shows it,
                        e.g. --set Room=Hall --set Volume=-6; repeatable, in order
)";

Session::Session(const std::string& pluginPath)
    : pluginPath_(pluginPath.empty() ? defaultPluginPath() : pluginPath) {}

Session::~Session() = default;

const std::vector<ParamRange>& Session::ranges() {
    if (!ranges_) {
        // Probing uses an instance of its own, so the caller's plug-in keeps its state. If it
        // throws, ranges_ stays empty and the next call tries again.
        PluginHost fresh(pluginPath_);
        ranges_ = probeParameters(fresh);
    }
    return *ranges_;
}

StateOrigin Session::applyState(PluginHost& plugin, const StateSettings& state) {
    StateOrigin origin;
    if (!state.preset.empty()) {
        const Preset preset =
            parsePreset(readWholeFile(state.preset, kMaxPresetFileSize, kExitPreset), state.preset);
        plugin.loadPreset(preset, state.preset);
        origin.fromPreset = true;
    }
    if (!state.program.empty()) {
        origin.program = plugin.resolveProgram(state.program);
        plugin.selectProgram(origin.program);
    }
    for (const auto& s : state.sets) {
        try {
            plugin.setFromText(s);
        } catch (const UserError& e) {
            // Only a parameter error on a name that can be found gains the list of accepted
            // values; anything else is rethrown unchanged. The index is also used for ranges(),
            // which must therefore follow the plug-in's parameter order.
            const std::int32_t index = plugin.findParam(s.substr(0, s.find('=')));
            if (e.code != kExitParameter || index < 0) throw;
            const ParamRange& r = ranges()[std::size_t(index)];
            throw UserError(e.code, std::string(e.what()) + " (" +
                                        (r.numeric ? "a number from " : "one of: ") +
                                        describeRange(r) + ")");
        }
        const std::int32_t index = plugin.findParam(s.substr(0, s.find('=')));
        const std::string line = describeApplied(
            ranges()[std::size_t(index)], s.substr(s.find('=') + 1), plugin.paramDisplay(index));
        if (!line.empty()) note(line);
        origin.changedBySet = true;
    }
    return origin;
}

void Session::note(const std::string& line) {
    // insert() reports true only for a text not yet in the set, so notes differing in any
    // character are both shown.
    if (notesShown_.insert(line).second) message(line);
}

}  // namespace host
