/*
 * Learns what each parameter accepts by setting it and reading back the text the plug-in shows.
 * probeParameters makes one ParamRange per parameter, either numeric with two ends or a list of
 * choices, depending on whether the sampled texts parse as numbers. describeRange turns that into
 * words, and describeApplied compares a typed value with it to explain a result the user may not
 * expect.
 */
#include "ParamInfo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "PluginHost.h"

namespace host {

namespace {

// "Whole" means the entire text: "3 " parses, "3 dB" does not. Infinite and not-a-number values
// return false, though `value` is written for them.
bool parseWholeText(const std::string& text, double* value) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return false;
    while (*end == ' ') ++end;
    if (*end != '\0') return false;
    *value = v;
    return std::isfinite(v);
}

std::string withUnit(const std::string& text, const std::string& unit) {
    return unit.empty() ? text : text + " " + unit;
}

}  // namespace

std::vector<ParamRange> probeParameters(PluginHost& p) {
    std::vector<ParamRange> all;
    for (std::int32_t i = 0; i < p.numParams(); ++i) {
        ParamRange r;
        r.name = p.paramName(i);
        r.unit = p.paramLabel(i);
        // Read before the sweep below, while the parameter still has its default value.
        r.defaultText = p.paramDisplay(i);
        const float original = p.paramValue(i);
        const std::int32_t count = p.paramStepCount(i);
        const bool stepped = count > 0;
        std::vector<std::string> steps;
        if (stepped) {
            for (std::int32_t k = 0; k < count; ++k) {
                // Spreads the steps evenly over 0 to 1: three steps give 0, 0.5 and 1. The divisor
                // is not zero, because paramStepCount returns either 0 or at least 2.
                p.setParamValue(i, float(k) / float(count - 1));
                steps.push_back(p.paramDisplay(i));
            }
        } else {
            // Without steps only the two ends are sampled.
            for (const float v : {0.0f, 1.0f}) {
                p.setParamValue(i, v);
                steps.push_back(p.paramDisplay(i));
            }
        }
        p.setParamValue(i, original);
        r.lowText = steps.front();
        r.highText = steps.back();
        // One text that is not a finite number makes the whole parameter a list of choices.
        for (const auto& s : steps) {
            double ignored = 0;
            if (!parseWholeText(s, &ignored)) r.numeric = false;
        }
        if (r.numeric) {
            parseWholeText(r.lowText, &r.low);
            parseWholeText(r.highText, &r.high);
            // A display that falls as the value rises gives the ends in reverse; describeApplied
            // needs low <= high. The texts keep the order of the sweep.
            if (r.low > r.high) std::swap(r.low, r.high);
            r.whole = stepped;
        } else {
            r.choices = steps;
        }
        all.push_back(r);
    }
    return all;
}

std::string describeRange(const ParamRange& r) {
    if (!r.numeric) {
        std::string list;
        for (const auto& c : r.choices) list += (list.empty() ? "" : ", ") + c;
        return list;
    }
    return r.lowText + " to " + withUnit(r.highText, r.unit);
}

std::string describeApplied(const ParamRange& r, const std::string& typed,
                            const std::string& shown) {
    // Choices have no range to compare with, so they get no remark.
    if (!r.numeric) return {};
    const std::string assignment = r.name + "=" + typed;
    const std::string applied = "applied " + withUnit(shown, r.unit);
    char* end = nullptr;
    const double v = std::strtod(typed.c_str(), &end);
    if (end == typed.c_str()) return {};  // the plug-in refused it
    const std::string rest(end);
    // Typed "3x" leaves the rest "x" and is reported as read as 3. Trailing spaces alone are no
    // cause for a remark.
    if (!rest.empty() && rest.find_first_not_of(' ') != std::string::npos)
        return assignment + " was read as " + typed.substr(0, typed.size() - rest.size()) +
               " (the rest, '" + rest + "', was ignored); " + applied;
    if (v > r.high)
        return assignment + " is above the range (" + describeRange(r) + "); " + applied;
    if (v < r.low) return assignment + " is below the range (" + describeRange(r) + "); " + applied;
    // Reached only for values inside the range, such as 2.5 for a stepped parameter.
    if (r.whole && v != std::floor(v)) return assignment + " is not a whole number; " + applied;
    return {};
}

}  // namespace host
