// The host's commands, one file each, each with its own help text and table of
// options. A command returns its exit status or throws UserError.
#pragma once

#include <string>
#include <vector>

#include "Options.h"
#include "ParamInfo.h"

namespace host {

class PluginHost;

int runInfo(const std::vector<std::string>& args);
int runRender(const std::vector<std::string>& args);
int runPreset(const std::vector<std::string>& args);
int runGenerateDemo(const std::vector<std::string>& args);

// Each command's options, for the letters they share.
std::vector<OptionName> infoOptionNames();
std::vector<OptionName> renderOptionNames();
std::vector<OptionName> presetOptionNames();
std::vector<OptionName> demoOptionNames();

// To standard output, the state options' lines where "{state}" stands.
void printHelp(const char* text);

// The parameter listing of `info` and `preset show`: with `ranges`, each
// parameter's range and default too, and every choice.
void printParameters(PluginHost& p, bool tsv, const std::vector<ParamRange>* ranges);

}  // namespace host
