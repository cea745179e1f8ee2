/*
 * Reads a command's arguments into option settings and positional arguments, and reports mistakes
 * through usage(), which throws. parseArgs rewrites a letter option to its long form, splits off a
 * value after '=', then looks the name up in the command's own rows and passes the row's index to
 * the callback. The number helpers check the text a callback gets.
 */
#include "Options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Error.h"

namespace host {

namespace {

const OptionName kHelp = {"--help", 'h', false};

// The result points into `options` or at kHelp, so the vector must outlive its use. Help comes
// first and wins over a row with the same letter.
const OptionName* findLetter(const std::vector<OptionName>& options, char letter) {
    if (letter == kHelp.letter) return &kHelp;
    for (const auto& o : options)
        if (o.letter == letter) return &o;
    return nullptr;
}

}  // namespace

[[noreturn]] void usage(const std::string& message) { throw UserError(kExitUsage, message); }

ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<OptionName>& options,
                     const std::vector<OptionName>& elsewhere, const std::string& command,
                     const std::function<void(std::size_t row, const std::string& value)>& set) {
    ParsedArgs parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // A lone "-" is too short to be an option and ends up as a positional argument.
        if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-') {
            const OptionName* o = findLetter(options, arg[1]);
            if (!o) o = findLetter(elsewhere, arg[1]);
            // With a row {"--block", 'b', true}, "-b64" becomes "--block=64" and "-b" becomes
            // "--block". Flags cannot be bundled: text after a flag's letter becomes a value,
            // which is refused below.
            if (o)  // "-pNAME" as well as "-p NAME"
                arg = arg.size() > 2 ? std::string(o->name) + "=" + arg.substr(2) : o->name;
        }
        auto unknownOption = [&] {
            usage("unknown option '" + arg + "' for " + command + " (see palekiln-host " + command +
                  " --help)");
        };
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0 || arg == "--") {
            if (arg == "--") {
                parsed.positional.insert(parsed.positional.end(),
                                         args.begin() + std::ptrdiff_t(i) + 1, args.end());
                break;
            }
            if (arg.size() > 1 && arg[0] == '-') unknownOption();
            parsed.positional.push_back(arg);
            continue;
        }
        std::string value;
        bool hasValue = false;
        const auto eq = arg.find('=');
        // Splits at the first '=', so "--set=Drive=3" keeps "Drive=3" as its value. "--block="
        // counts as having an empty value and does not take the next argument.
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        std::size_t row = 0;
        while (row < options.size() && arg != options[row].name) ++row;
        const bool help = arg == kHelp.name;
        if (row == options.size() && !help) unknownOption();
        // `help` is tested first because for --help `row` may be one past the last option. Help
        // does not end the parsing, so later mistakes are still reported.
        if (help || !options[row].takesValue) {
            if (hasValue) usage(arg + " takes no value");
            if (help)
                parsed.help = true;
            else
                set(row, std::string());
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) usage(arg + " needs a value");
            // The next argument is taken whatever it looks like, so a negative number works as a
            // value.
            value = args[++i];
        }
        set(row, value);
    }
    return parsed;
}

double parseNumber(const std::string& option, const std::string& text, double low, double high) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // An empty text leaves `end` on the terminator just as a good number does, hence its own test.
    // strtod also accepts "inf" and "nan", which isfinite turns away.
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v < low || v > high) {
        char range[96];
        std::snprintf(range, sizeof(range), "%g to %g", low, high);
        usage(option + " expects a number from " + range + ", got '" + text + "'");
    }
    return v;
}

std::int32_t parseWhole(const std::string& option, const std::string& text, std::int32_t low,
                        std::int32_t high) {
    const double v = parseNumber(option, text, low, high);
    // The range check has already run, so the conversion below fits 32 bits. "64.0" passes, "64.5"
    // does not.
    if (v != std::floor(v)) usage(option + " expects a whole number, got '" + text + "'");
    return std::int32_t(v);
}

void requirePositional(const std::vector<std::string>& positional, std::size_t count,
                       const std::string& what) {
    if (positional.size() < count) usage("missing " + what);
    if (positional.size() > count) usage("unexpected argument '" + positional[count] + "'");
}

}  // namespace host
