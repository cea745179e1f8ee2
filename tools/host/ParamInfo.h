// What a plug-in's parameters accept, found by asking a spare instance: the
// value text at each end of the range, the default, and every choice of a
// parameter that steps through names. Used to show ranges and to say what a
// typed value became.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

class PluginHost;

struct ParamRange {
    std::string name;
    std::string unit;
    std::string lowText, highText, defaultText;  // as the plug-in shows them
    double low = 0.0, high = 0.0;                // parsed from those; numeric only
    bool numeric = true;                         // false: choices below
    bool whole = false;                          // steps of one (an integer parameter)
    std::vector<std::string> choices;
};

// `fresh` must be an instance nothing has been set on: its values are the defaults.
// The probe changes its parameters.
std::vector<ParamRange> probeParameters(PluginHost& fresh);

// "-60.0 to 6.0 dB", or "Clean, Warm, Crunch".
std::string describeRange(const ParamRange& r);

// What to tell the user after `typed` was applied to `r` and the plug-in now
// shows `shown`: empty when the value was taken as it was typed.
std::string describeApplied(const ParamRange& r, const std::string& typed,
                            const std::string& shown);

}  // namespace host
