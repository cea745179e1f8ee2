/*
 * Joins the option tables of the four commands into one list, built on the first call and kept,
 * and prints help texts with the shared state options filled in.
 */
#include "Commands.h"

#include <cstdio>

#include "Session.h"

namespace host {

const std::vector<OptionName>& everyOption() {
    static const std::vector<OptionName> all = [] {
        std::vector<OptionName> names;
        for (auto* of : {infoOptionNames, renderOptionNames, presetOptionNames, demoOptionNames})
            for (const OptionName& n : of()) names.push_back(n);
        return names;
    }();
    return all;
}

void printHelp(const char* text) {
    std::string help(text);
    const auto at = help.find("{state}");
    // Only the first "{state}" is replaced; a text without one prints as it is.
    if (at != std::string::npos) help.replace(at, 7, kStateOptionsHelp);
    std::fputs(help.c_str(), stdout);
}

}  // namespace host
