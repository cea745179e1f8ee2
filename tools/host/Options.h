// The command line of one command, read against that command's table of
// options: each row gives the long name, the one-letter name, whether a value
// follows, and what the option sets. Adding an option is adding a row.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

struct OptionName {
    const char* name;  // "--block"
    char letter;       // 'o' for -o; 0: none
    bool takesValue;
};

template <class Settings>
struct Option {
    const char* name;
    char letter;
    bool takesValue;
    void (*set)(Settings& into, const std::string& value);  // a flag gets ""
};

template <class Settings>
using OptionTable = std::vector<Option<Settings>>;

struct ParsedArgs {
    std::vector<std::string> positional;
    bool help = false;  // -h or --help, which every command takes
};

// Values follow as the next argument or after '=' ("--block=64"), or straight
// after a letter ("-pNAME"); "--" ends the options. Each option is set as it
// is read, so the first mistake on the line is the one reported. A letter that
// only other commands take (in `elsewhere`) is named by its long form.
// Throws UserError(kExitUsage); `command` names the command in the message.
ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<OptionName>& options,
                     const std::vector<OptionName>& elsewhere, const std::string& command,
                     const std::function<void(std::size_t row, const std::string& value)>& set);

template <class Settings>
std::vector<OptionName> namesOf(const OptionTable<Settings>& table) {
    std::vector<OptionName> names;
    for (const auto& row : table) names.push_back({row.name, row.letter, row.takesValue});
    return names;
}

// Every option of every command, whose letters mean the same wherever typed.
const std::vector<OptionName>& everyOption();

template <class Settings>
ParsedArgs parseOptions(const std::vector<std::string>& args, const OptionTable<Settings>& table,
                        Settings& into, const std::string& command) {
    return parseArgs(
        args, namesOf(table), everyOption(), command,
        [&](std::size_t row, const std::string& value) { table[row].set(into, value); });
}

[[noreturn]] void usage(const std::string& message);

// `text` as a number from `low` to `high`, else a usage error naming `option`.
double parseNumber(const std::string& option, const std::string& text, double low, double high);
std::int32_t parseWhole(const std::string& option, const std::string& text, std::int32_t low,
                        std::int32_t high);

// Exactly `count` positional arguments; `what` names the first one missing.
void requirePositional(const std::vector<std::string>& positional, std::size_t count,
                       const std::string& what);

}  // namespace host
