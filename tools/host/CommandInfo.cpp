/*
 * Loads the plug-in, applies the state options to it and prints its identity, parameters and
 * programs, either as aligned text or as tab-separated records. The session supplies the plug-in's
 * path and applies the state; the parameter ranges are taken from it after that. The parameter
 * listing is also used by the preset command, which passes no ranges and gets a shorter table.
 */
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "Error.h"
#include "PluginHost.h"
#include "Preset.h"
#include "Session.h"
#include "Terminal.h"

namespace host {

namespace {

constexpr const char* kHelp = R"(Usage: palekiln-host info [options]

Prints the plug-in's identity and channels, every parameter (index, name,
value text, unit label, range, default, normalised value), the choices of
each choice parameter, and every program. The options below are applied
first, so the listing shows their result; a program is marked current only
when --program chose it.

Options:
{state}  --tsv                 tab-separated lines for scripts
)";

// The plug-in path, preset and program that runInfo works with come from the base; only the output
// form is added here.
struct InfoSettings : StateSettings {
    bool tsv = false;
};

const OptionTable<InfoSettings> kOptions = withStateOptions<InfoSettings>({
    {"--tsv", 0, false, [](InfoSettings& s, const std::string&) { s.tsv = true; }},
});

}  // namespace

std::vector<OptionName> infoOptionNames() { return namesOf(kOptions); }

// Prints the parameters in index order. `ranges` may be null, which leaves out ranges, defaults
// and choices. When given, it must hold an entry for each parameter, because it is indexed by
// parameter number without a check.
void printParameters(PluginHost& p, bool tsv, const std::vector<ParamRange>* ranges) {
    const auto count = p.numParams();
    if (tsv) {
        // The first field names the kind of record, so a script can pick its lines by it. Nine
        // significant digits are enough to tell any two floats apart.
        for (std::int32_t i = 0; i < count; ++i)
            std::printf("param\t%d\t%s\t%s\t%s\t%.9g\n", i, printable(p.paramName(i)).c_str(),
                        printable(p.paramDisplay(i)).c_str(), printable(p.paramLabel(i)).c_str(),
                        double(p.paramValue(i)));
        // A second pass, so the param lines stay together in one block and the range and choice
        // lines follow it.
        if (!ranges) return;
        for (std::int32_t i = 0; i < count; ++i) {
            const ParamRange& r = (*ranges)[std::size_t(i)];
            std::printf("range\t%d\t%s\t%s\t%s\t%s\n", i, printable(r.name).c_str(),
                        printable(r.lowText).c_str(), printable(r.highText).c_str(),
                        printable(r.defaultText).c_str());
            for (std::size_t k = 0; k < r.choices.size(); ++k)
                std::printf("choice\t%d\t%s\t%zu\t%s\n", i, printable(r.name).c_str(), k,
                            printable(r.choices[k]).c_str());
        }
        return;
    }
    // The header and the data rows must gain their optional cells in the same order, or headings
    // would stand over the wrong values.
    std::vector<std::vector<std::string>> rows = {{"#", "Name", "Value", "Unit"}};
    if (ranges) {
        rows[0].push_back("Range");
        rows[0].push_back("Default");
    }
    rows[0].push_back("Normalised");
    for (std::int32_t i = 0; i < count; ++i) {
        // The longest %.9g text has a sign, nine digits, a point and a five-character exponent, 16
        // characters in all, so 32 bytes are enough.
        char normalised[32];
        std::snprintf(normalised, sizeof(normalised), "%.9g", double(p.paramValue(i)));
        std::vector<std::string> row = {std::to_string(i), printable(p.paramName(i)),
                                        printable(p.paramDisplay(i)), printable(p.paramLabel(i))};
        if (ranges) {
            const ParamRange& r = (*ranges)[std::size_t(i)];
            // A parameter with three choices shows "3 choices, below" here; the names come after
            // the table, where a long list cannot widen the column.
            row.push_back(r.numeric ? printable(r.lowText + " to " + r.highText)
                                    : std::to_string(r.choices.size()) + " choices, below");
            row.push_back(printable(r.defaultText));
        }
        row.push_back(normalised);
        rows.push_back(row);
    }
    std::printf("Parameters: %d\n", count);
    for (const std::string& line : layOutColumns(rows, "  ")) std::printf("%s\n", line.c_str());
    if (!ranges) return;
    // Printed at the first choice parameter, so a plug-in with numeric ones only gets no empty
    // section.
    bool heading = false;
    for (const ParamRange& r : *ranges) {
        if (r.numeric) continue;
        if (!heading) std::printf("\nChoices:\n");
        heading = true;
        std::printf("  %s: %s\n", printable(r.name).c_str(), printable(describeRange(r)).c_str());
    }
}

int runInfo(const std::vector<std::string>& args) {
    InfoSettings o;
    const ParsedArgs parsed = parseOptions(args, kOptions, o, "info");
    if (parsed.help) return printHelp(kHelp), kExitOk;
    requirePositional(parsed.positional, 0, "");
    Session session(o.plugin);
    PluginHost p(session.pluginPath());
    // Applied before anything is printed, so each value below reflects the options.
    const StateOrigin origin = session.applyState(p, o);
    const std::vector<ParamRange>& ranges = session.ranges();

    const auto id = p.uniqueId();
    char idText[64];
    std::snprintf(idText, sizeof(idText), "%s (0x%08X)", fourCharCode(id).c_str(),
                  std::uint32_t(id));

    const std::vector<std::pair<std::string, std::string>> identity = {
        {"plugin", p.path()},
        {"effect", p.effectName()},
        {"vendor", p.vendorString()},
        {"product", p.productString()},
        {"version", std::to_string(p.version())},
        {"vendor version", std::to_string(p.vendorVersion())},
        {"unique id", idText},
        {"vst version", std::to_string(p.vstVersion())},
        {"category", p.categoryName()},
        {"inputs", std::to_string(p.numInputs())},
        {"outputs", std::to_string(p.numOutputs())},
        {"latency", std::to_string(p.latency())},
        {"flags", p.capabilities()},
    };
    // The colon joins the key before padding. The longest, "vendor version:", fills the 15
    // characters exactly, so the values line up.
    for (const auto& [key, value] : identity) {
        if (o.tsv)
            std::printf("%s\t%s\n", key.c_str(), printable(value).c_str());
        else
            std::printf("%-15s %s\n", (key + ":").c_str(), printable(value).c_str());
    }
    if (!o.tsv) std::printf("\n");
    printParameters(p, o.tsv, &ranges);

    // The plug-in reports a program number even when none was chosen, so the
    // one marked current is the one chosen here, if any.
    const std::int32_t current = origin.program;
    std::string state;
    // A negative number means no program was chosen, and the text then names the preset or the
    // defaults as the source. With program 2 chosen and a --set besides, it reads "current: 2
    // NAME, then changed by --set".
    if (current >= 0)
        state = "current: " + std::to_string(current) + " " + printable(p.programName(current)) +
                (origin.changedBySet ? ", then changed by --set" : "");
    else
        state = std::string("none chosen; the values above are ") +
                (origin.fromPreset ? "from " + printable(o.preset) : "the defaults") +
                (origin.changedBySet ? ", changed by --set" : "");
    if (!o.tsv) std::printf("\nPrograms: %d (%s)\n", p.numPrograms(), state.c_str());
    // No index equals a negative `current`, so no line is marked then. The tab-separated form
    // keeps its fourth field, left empty, for programs that are not current.
    for (std::int32_t i = 0; i < p.numPrograms(); ++i) {
        if (o.tsv)
            std::printf("program\t%d\t%s\t%s\n", i, printable(p.programName(i)).c_str(),
                        i == current ? "current" : "");
        else
            std::printf("  %c%3d  %s\n", i == current ? '*' : ' ', i,
                        printable(p.programName(i)).c_str());
    }
    return kExitOk;
}

}  // namespace host
