// The command-line parser against a small table of its own, and the tool's
// real tables for what the parser assumes of them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Commands.h"
#include "Error.h"
#include "Options.h"

namespace {

using host::OptionName;

// The defaults show up in the result line, so a parse that sets nothing still prints something
// definite. "(none)" keeps an output that was not given apart from an empty one, which --output=
// produces, and 512 lies outside the 1 to 64 that --block accepts here, so it cannot pass for a
// typed value.
struct Settings {
    std::string output = "(none)";
    bool quiet = false;
    int block = 512;
    std::vector<std::string> sets;
};

// Parsing refers to an option by its row here, and parse() uses that number to find the setter to
// run. A letter of 0 means the option has no short form, as with --block.
const host::OptionTable<Settings> kTable = {
    {"--output", 'o', true, [](Settings& s, const std::string& v) { s.output = v; }},
    {"--quiet", 'q', false, [](Settings& s, const std::string&) { s.quiet = true; }},
    {"--block", 0, true,
     [](Settings& s, const std::string& v) { s.block = host::parseWhole("--block", v, 1, 64); }},
    {"--set", 's', true, [](Settings& s, const std::string& v) { s.sets.push_back(v); }},
};

// Options another command takes.
const std::vector<OptionName> kElsewhere = {{"--program", 'p', true}, {"--output", 'o', true}};

// Everything a parse produced, as one line; or the error it threw.
std::string parse(const std::vector<std::string>& args) {
    Settings s;
    try {
        // The setters fill s while parseArgs is still running, and the returned value adds only
        // the positional arguments and the help flag. When a later argument throws, s is dropped
        // and only the message is returned.
        const host::ParsedArgs parsed =
            host::parseArgs(args, host::namesOf(kTable), kElsewhere, "test",
                            [&](std::size_t row, const std::string& v) { kTable[row].set(s, v); });
        // The parts come in a fixed order, whatever order was typed: in, -h, --quiet gives " quiet
        // [in] help". Only --set values and positional arguments keep their order among
        // themselves.
        std::string line = "output=" + s.output + " block=" + std::to_string(s.block);
        if (s.quiet) line += " quiet";
        for (const auto& v : s.sets) line += " set=" + v;
        // The brackets make an empty argument visible, so "-" followed by "" reads " [-] []".
        for (const auto& p : parsed.positional) line += " [" + p + "]";
        if (parsed.help) line += " help";
        return line;
    } catch (const host::UserError& e) {
        EXPECT_EQ(e.code, host::kExitUsage);
        return std::string("error: ") + e.what();
    }
}

// A value attached to a letter is taken whole, so -o=x stores "=x", while --output=x.wav drops the
// equals sign. The letter p is absent from kTable but present in kElsewhere, so the error for -p
// names --program; -x is in neither and is reported as typed.
TEST(Options, ParsesEachFormOfAnOptionAgainstTheTable) {
    struct Case {
        std::vector<std::string> args;
        std::string result;
    };
    const std::string unset = "output=(none) block=512";
    // clang-format off
    const std::vector<Case> cases = {
        {{}, unset},
        {{"in.wav", "out.wav"}, unset + " [in.wav] [out.wav]"},
        {{"--output", "x.wav"}, "output=x.wav block=512"},
        {{"--output=x.wav"}, "output=x.wav block=512"},
        {{"--output="}, "output= block=512"},
        {{"--output", "--quiet"}, "output=--quiet block=512"},       // a value is taken as it is
        {{"-o", "x.wav"}, "output=x.wav block=512"},
        {{"-ox.wav"}, "output=x.wav block=512"},
        {{"-o=x"}, "output==x block=512"},
        {{"--quiet"}, unset + " quiet"},
        {{"-q", "in"}, unset + " quiet [in]"},
        {{"--block", "64", "--block=8"}, "output=(none) block=8"},  // the last one counts
        {{"--set", "a=1", "-s", "b=2", "-sc=3"}, unset + " set=a=1 set=b=2 set=c=3"},
        {{"--", "-o", "--quiet"}, unset + " [-o] [--quiet]"},
        {{"-", ""}, unset + " [-] []"},
        {{"--help"}, unset + " help"},
        {{"in", "-h", "--quiet"}, unset + " quiet [in] help"},
        {{"--quiet=yes"}, "error: --quiet takes no value"},
        {{"-qx"}, "error: --quiet takes no value"},
        {{"--help=me"}, "error: --help takes no value"},
        {{"--output"}, "error: --output needs a value"},
        {{"in", "-o"}, "error: --output needs a value"},
        {{"--frobnicate"}, "error: unknown option '--frobnicate' for test (see palekiln-host test --help)"},
        {{"--frobnicate=1"}, "error: unknown option '--frobnicate' for test (see palekiln-host test --help)"},
        {{"--Output", "x"}, "error: unknown option '--Output' for test (see palekiln-host test --help)"},
        {{"-x"}, "error: unknown option '-x' for test (see palekiln-host test --help)"},
        {{"-p", "Hall"}, "error: unknown option '--program' for test (see palekiln-host test --help)"},
        {{"--block", "0"}, "error: --block expects a number from 1 to 64, got '0'"},
        // Read in order: the first mistake is the one reported.
        {{"--block", "0", "--frobnicate"}, "error: --block expects a number from 1 to 64, got '0'"},
        {{"--frobnicate", "--block", "0"}, "error: unknown option '--frobnicate' for test (see palekiln-host test --help)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Each argument is quoted in the trace so that empty ones and those with spaces can be
        // told apart when a case fails.
        std::string joined;
        for (const auto& a : c.args) joined += "'" + a + "' ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(parse(c.args), c.result);
    }
}

TEST(Options, NumbersAreWholeTextInRange) {
    struct Case {
        const char* text;
        // Accepted numbers start at 1, so -1 can never equal a returned value and is free to mark
        // a refusal.
        double value;  // negative: refused
    };
    const std::vector<Case> cases = {{"512", 512},  {"1e2", 100},  {"1", 1},    {"65536", 65536},
                                     {"0", -1},     {"65537", -1}, {"2.5", -1}, {"", -1},
                                     {"12abc", -1}, {"5 ", -1},    {"inf", -1}, {"nan", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // Both outcomes are checked. Text that should be refused but parses fails here,
            // because its result cannot equal -1; text that should parse but throws fails the sign
            // check in the handler. "1e2" passes as 100, while "2.5", trailing text and even a
            // trailing space are refused.
            EXPECT_EQ(host::parseWhole("--block", c.text, 1, 65536), c.value);
        } catch (const host::UserError& e) {
            EXPECT_LT(c.value, 0) << e.what();
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test. The rest of the message is left open.
            EXPECT_EQ(std::string(e.what()).rfind("--block expects a ", 0), 0u) << e.what();
        }
    }
}

// A letter typed to a command that does not take it is named by the option it
// is elsewhere, so it must be the same option wherever it appears.
TEST(Options, TheToolsTablesGiveEachNameAndLetterOneMeaning) {
    for (auto* table : {host::infoOptionNames, host::renderOptionNames, host::demoOptionNames}) {
        // The set is new for each table, because a name may appear in several commands but only
        // once within one.
        std::set<std::string> names;
        for (const OptionName& o : table()) EXPECT_TRUE(names.insert(o.name).second) << o.name;
    }
    const std::vector<OptionName>& all = host::everyOption();
    for (const OptionName& a : all) {
        EXPECT_EQ(std::string(a.name).rfind("--", 0), 0u) << a.name;
        EXPECT_NE(a.letter, 'h') << a.name << ": -h is --help in every command";
        // Every pair is compared, including an option with itself, which passes trivially. An
        // option listed more than once must agree on its letter and on whether it takes a value.
        for (const OptionName& b : all) {
            if (std::string(a.name) == b.name) {
                EXPECT_EQ(a.letter, b.letter) << a.name;
                EXPECT_EQ(a.takesValue, b.takesValue) << a.name;
            }
            // Letter 0 has to be skipped, or two options without a short form would count as
            // sharing a letter and be required to have the same name.
            if (a.letter && a.letter == b.letter) {
                EXPECT_STREQ(a.name, b.name) << a.letter;
            }
        }
    }
}

}  // namespace
