// What one run of a command learns from the plug-in it loads, asked once when
// first needed and kept for the rest of the run (a render of several files
// loads the plug-in once per file but probes its ranges once).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Options.h"
#include "ParamInfo.h"

namespace host {

class PluginHost;

// The options of the commands that set up the plug-in's state first (info,
// render, preset save).
struct StateSettings {
    std::string plugin;  // empty: the default path
    std::string preset;
    std::string program;
    std::vector<std::string> sets;  // "Name=Value", applied in order
};

// Their rows, for a command's table; `Settings` derives from StateSettings.
template <class Settings>
OptionTable<Settings> withStateOptions(OptionTable<Settings> rows) {
    rows.insert(
        rows.begin(),
        {{"--plugin", 0, true, [](Settings& s, const std::string& v) { s.plugin = v; }},
         {"--preset", 0, true, [](Settings& s, const std::string& v) { s.preset = v; }},
         {"--program", 'p', true, [](Settings& s, const std::string& v) { s.program = v; }},
         {"--set", 's', true, [](Settings& s, const std::string& v) { s.sets.push_back(v); }}});
    return rows;
}

// Their lines in the help texts, which stand where "{state}" is.
extern const char* const kStateOptionsHelp;

// Where the values now in the plug-in came from, for `info` to say.
struct StateOrigin {
    std::int32_t program = -1;  // chosen with --program; -1: none
    bool fromPreset = false;
    bool changedBySet = false;
};

class Session {
public:
    // `pluginPath` empty: the default one.
    explicit Session(const std::string& pluginPath);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& pluginPath() const { return pluginPath_; }

    // The ranges of the plug-in's parameters, from a spare instance.
    const std::vector<ParamRange>& ranges();

    // Preset, then program, then each --set: later steps refine earlier ones.
    // A value the plug-in took otherwise than typed gets a note saying what applied.
    StateOrigin applyState(PluginHost& plugin, const StateSettings& state);

    // A note about the command line, shown once in a run however many files it renders.
    void note(const std::string& line);

private:
    std::string pluginPath_;
    std::optional<std::vector<ParamRange>> ranges_;
    std::set<std::string> notesShown_;
};

}  // namespace host
