// palekiln-host: a command-line VST 2.4 host. It loads a plug-in with dlopen
// and talks to it only through the effect record and its dispatcher.
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "Demo.h"
#include "Error.h"
#include "ParamInfo.h"
#include "PluginHost.h"
#include "Preset.h"
#include "Progress.h"
#include "Render.h"

namespace host {
namespace {

constexpr const char* kMainHelp =
    R"(palekiln-host: a command-line VST 2.4 host for Pale Kiln and other VST 2.4 plug-ins

Usage:
  palekiln-host info [options]                  identity, parameters and programs
  palekiln-host render IN OUT [options]         process a sound file ("-": stdin/stdout)
  palekiln-host render IN... -o DIR/ [options]  process several files into DIR
  palekiln-host preset save OUT.fxp [options]   save the plug-in state as a preset
  palekiln-host preset show FILE                describe a preset file
  palekiln-host COMMAND --help                  the options of one command
  palekiln-host --version                       the version of this program

The plug-in is palekiln.so beside this program, else ../lib/vst/palekiln.so
from it (/usr/lib/vst when installed in /usr/bin), unless --plugin names another.

Exit status: 0 done; 2 bad command line; 3 a file could not be read or written;
4 the plug-in would not load or start; 5 a bad or foreign preset, or one the
plug-in refused; 6 an unknown parameter or program, or a value the plug-in
refused; 130 interrupted. A render of several files exits with the status of
the first that failed. Warnings (clipping, a cut-short input, a value applied
otherwise than typed) go to standard error and leave the status 0.
)";

constexpr const char* kStateOptions =
    R"(  --plugin PATH         the VST 2.4 plug-in (default: palekiln.so beside this
                        program, else ../lib/vst/palekiln.so from it)
  --preset FILE         load a .fxp or .fxb preset first
  -p, --program N|NAME  then select a program by number or name
  -s, --set NAME=VALUE  then set a parameter, typed as its value text shows it,
                        e.g. --set Room=Hall --set Volume=-6; repeatable, in order
)";

constexpr const char* kInfoHelp = R"(Usage: palekiln-host info [options]

Prints the plug-in's identity and channels, every parameter (index, name,
value text, unit label, range, default, normalised value), the choices of
each choice parameter, and every program. The options below are applied
first, so the listing shows their result; a program is marked current only
when --program chose it.

Options:
{state}  --tsv                 tab-separated lines for scripts
)";

constexpr const char* kRenderHelp = R"(Usage: palekiln-host render IN OUT [options]
       palekiln-host render IN... -o DIR/ [options]

Reads IN (WAV, FLAC, AIFF, or any format libsndfile reads), runs it through
the plug-in at the file's own sample rate and writes OUT, whose format follows
its extension (.wav, .flac, .aiff, .ogg, .opus, .mp3). A mono IN feeds both
inputs. Silence is appended so the reverb can ring out. OUT appears only when
the whole render succeeded; a symbolic link is written through.
IN "-" reads standard input; OUT "-" writes a WAV to standard output.
With -o DIR/, every IN is rendered into DIR under its own name; one that fails
does not stop the others.

Options:
{state}  -o, --output OUT|DIR/ the output file, or the folder for several inputs
  --ext EXT             format of the output by extension, for a folder, "-" or
                        a device (default: the input's; OUT's own; wav for "-")
  --block N             frames per processing block, 1 to 65536 (default 512)
  --tail SECONDS|auto   silence to append after IN; auto (the default) runs
                        until the output stays below -90 dBFS, at most 60 s
  --format float|24|16  samples of OUT: 32-bit float, 24-bit, or 16-bit with
                        dither (default: float where the format holds it, else 24)
  --quality Q           encoder quality of .ogg, .opus and .mp3, 0 to 10
                        (default: the encoder's own)
  --channels A,B        the two channels of IN to use, counted from 1
                        (needed for files of more than two channels)
  -q, --quiet           no progress bar and no summary (warnings still show)
)";

constexpr const char* kPresetHelp = R"(Usage: palekiln-host preset save OUT.fxp|OUT.fxb [options]
       palekiln-host preset show FILE [--plugin PATH]

save  writes the plug-in's state, after the options below, as a standard VST 2
      preset: .fxp holds one program, .fxb a bank, both as the plug-in's chunk.
show  prints what a .fxp or .fxb file holds and, if it is for this plug-in,
      the parameters it sets.

Options of save:
{state}  --name TEXT           program name stored in a .fxp (at most 27 characters;
                        default: the program chosen, else OUT's file name)
)";

constexpr const char* kDemoHelp = R"(Usage: palekiln-host generate-demo OUT [--seconds S]

Writes a short synthesised beat (drums, bass and chords, 44.1 kHz stereo) to
try the effect on. Default length 8 seconds.
)";

struct Options {
    std::string plugin;
    std::string preset;
    std::string program;
    std::vector<std::string> sets;
    std::int32_t block = 512;
    double tail = -1.0;
    SampleFormat format = SampleFormat::Auto;
    bool quiet = false;
    bool tsv = false;
    std::string output;
    std::string ext;
    double quality = -1.0;
    std::vector<int> channels;  // from 0
    bool help = false;
    std::string name;
    bool nameGiven = false;
    double seconds = 8.0;
    std::vector<std::string> positional;
};

[[noreturn]] void usage(const std::string& message) { throw UserError(kExitUsage, message); }

// Text from files and plug-ins goes to a terminal: control characters (which
// could move the cursor or retitle the window) and bytes that are not UTF-8
// are shown as escapes, the rest as it is.
std::string printable(const std::string& text) {
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        std::size_t length = c < 0x80             ? 1
                             : (c & 0xE0) == 0xC0 ? 2
                             : (c & 0xF0) == 0xE0 ? 3
                             : (c & 0xF8) == 0xF0 ? 4
                                                  : 0;
        std::uint32_t code = length == 1   ? c
                             : length == 2 ? c & 0x1Fu
                             : length == 3 ? c & 0x0Fu
                                           : c & 0x07u;
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            code = code << 6 | (s[i + k] & 0x3Fu);
        }
        const bool overlong = (length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
                              (length == 4 && (code < 0x10000 || code > 0x10FFFF));
        if (length == 0 || overlong || code < 0x20 || (code >= 0x7F && code < 0xA0)) {
            const std::size_t bytes = length == 0 || overlong ? 1 : length;
            for (std::size_t k = 0; k < bytes; ++k) {
                char escape[8];
                const unsigned char b = s[i + k];
                if (b == '\n')
                    std::snprintf(escape, sizeof(escape), "\\n");
                else if (b == '\t')
                    std::snprintf(escape, sizeof(escape), "\\t");
                else if (b == '\r')
                    std::snprintf(escape, sizeof(escape), "\\r");
                else
                    std::snprintf(escape, sizeof(escape), "\\x%02X", unsigned(b));
                out += escape;
            }
            i += bytes;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

double parseNumber(const std::string& option, const std::string& text, double low, double high) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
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
    if (v != std::floor(v)) usage(option + " expects a whole number, got '" + text + "'");
    return std::int32_t(v);
}

// `allowed` names the options a command takes; values follow as the next
// argument or after '='.
Options parseOptions(const std::vector<std::string>& args, const std::set<std::string>& allowed,
                     const std::string& command) {
    static const std::set<std::string> flags = {"--quiet", "--tsv", "--help"};
    static const std::map<std::string, std::string> shortNames = {{"-h", "--help"},
                                                                  {"-p", "--program"},
                                                                  {"-s", "--set"},
                                                                  {"-q", "--quiet"},
                                                                  {"-o", "--output"}};
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-') {
            const auto it = shortNames.find(arg.substr(0, 2));
            if (it != shortNames.end())  // "-pNAME" as well as "-p NAME"
                arg = arg.size() > 2 ? it->second + "=" + arg.substr(2) : it->second;
        }
        auto unknownOption = [&] {
            usage("unknown option '" + arg + "' for " + command + " (see palekiln-host " + command +
                  " --help)");
        };
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0 || arg == "--") {
            if (arg == "--") {
                o.positional.insert(o.positional.end(), args.begin() + std::ptrdiff_t(i) + 1,
                                    args.end());
                break;
            }
            if (arg.size() > 1 && arg[0] == '-') unknownOption();
            o.positional.push_back(arg);
            continue;
        }
        std::string value;
        bool hasValue = false;
        const auto eq = arg.find('=');
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        if (!allowed.count(arg)) unknownOption();
        if (flags.count(arg)) {
            if (hasValue) usage(arg + " takes no value");
            if (arg == "--quiet") o.quiet = true;
            if (arg == "--tsv") o.tsv = true;
            if (arg == "--help") o.help = true;
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) usage(arg + " needs a value");
            value = args[++i];
        }
        if (arg == "--plugin") {
            o.plugin = value;
        } else if (arg == "--preset") {
            o.preset = value;
        } else if (arg == "--program") {
            o.program = value;
        } else if (arg == "--set") {
            o.sets.push_back(value);
        } else if (arg == "--block") {
            o.block = parseWhole(arg, value, 1, 65536);
        } else if (arg == "--name") {
            o.name = value;
            o.nameGiven = true;
        } else if (arg == "--seconds") {
            o.seconds = parseNumber(arg, value, 0.1, 600);
        } else if (arg == "--tail") {
            o.tail = value == "auto" ? -1.0 : parseNumber(arg, value, 0, 3600);
        } else if (arg == "--format") {
            if (value == "float" || value == "32") {
                o.format = SampleFormat::Float32;
            } else if (value == "24") {
                o.format = SampleFormat::Pcm24;
            } else if (value == "16") {
                o.format = SampleFormat::Pcm16;
            } else {
                usage("--format expects float, 24 or 16, got '" + value + "'");
            }
        } else if (arg == "--output") {
            if (value.empty()) usage("--output needs a file or folder name");
            o.output = value;
        } else if (arg == "--ext") {
            o.ext = value.empty() || value[0] != '.' ? value : value.substr(1);
            if (o.ext.empty() || o.ext.find('/') != std::string::npos)
                usage("--ext expects an extension such as wav or flac, got '" + value + "'");
        } else if (arg == "--quality") {
            o.quality = parseNumber(arg, value, 0, 10) / 10.0;
        } else if (arg == "--channels") {
            o.channels.clear();
            std::size_t start = 0;
            for (;;) {
                const auto comma = value.find(',', start);
                const std::string part = value.substr(start, comma - start);
                o.channels.push_back(parseWhole(arg, part, 1, 4096) - 1);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            if (o.channels.size() > 2)
                usage("--channels expects one or two channel numbers, e.g. 1,2; got '" + value +
                      "'");
        }
    }
    return o;
}

// The help texts share the state options, which stand where "{state}" is.
void printHelp(const char* text) {
    std::string help(text);
    const auto at = help.find("{state}");
    if (at != std::string::npos) help.replace(at, 7, kStateOptions);
    std::fputs(help.c_str(), stdout);
}

// Beside this program (a build tree), else where the package installs it
// relative to this program (PREFIX/bin and PREFIX/lib/vst).
std::string defaultPluginPath() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return "palekiln.so";
    self[n] = '\0';
    std::string dir(self);
    dir.erase(dir.rfind('/'));
    const std::string beside = dir + "/palekiln.so";
    const std::string installed = dir + "/../lib/vst/palekiln.so";
    if (::access(beside.c_str(), F_OK) != 0 && ::access(installed.c_str(), F_OK) == 0)
        return installed;
    return beside;
}

// Notes about the command line, shown once even when several files are rendered.
void note(const std::string& line) {
    static std::set<std::string> shown;
    if (!shown.insert(line).second) return;
    std::fflush(stdout);
    std::fprintf(stderr, "palekiln-host: %s\n", printable(line).c_str());
}

// The ranges of `plugin`'s parameters, from a spare instance of the same library.
const std::vector<ParamRange>& rangesOf(PluginHost& plugin) {
    static std::vector<ParamRange> ranges;
    if (ranges.empty()) {
        PluginHost fresh(plugin.path());
        ranges = probeParameters(fresh);
    }
    return ranges;
}

// Where the values now in the plug-in came from, for `info` to say.
struct StateOrigin {
    std::int32_t program = -1;  // chosen with --program; -1: none
    bool fromPreset = false;
    bool changedBySet = false;
};

// Preset, then program, then each --set: later steps refine earlier ones.
// A value the plug-in took otherwise than typed gets a line saying what applied.
StateOrigin applyState(PluginHost& plugin, const Options& o) {
    StateOrigin origin;
    if (!o.preset.empty()) {
        const Preset preset =
            parsePreset(readWholeFile(o.preset, kMaxPresetFileSize, kExitPreset), o.preset);
        plugin.loadPreset(preset, o.preset);
        origin.fromPreset = true;
    }
    if (!o.program.empty()) {
        origin.program = plugin.resolveProgram(o.program);
        plugin.selectProgram(origin.program);
    }
    for (const auto& s : o.sets) {
        try {
            plugin.setFromText(s);
        } catch (const UserError& e) {
            const std::int32_t index = plugin.findParam(s.substr(0, s.find('=')));
            if (e.code != kExitParameter || index < 0) throw;
            const ParamRange& r = rangesOf(plugin)[std::size_t(index)];
            throw UserError(e.code, std::string(e.what()) + " (" +
                                        (r.numeric ? "a number from " : "one of: ") +
                                        describeRange(r) + ")");
        }
        const std::int32_t index = plugin.findParam(s.substr(0, s.find('=')));
        const std::string line =
            describeApplied(rangesOf(plugin)[std::size_t(index)], s.substr(s.find('=') + 1),
                            plugin.paramDisplay(index));
        if (!line.empty()) note(line);
        origin.changedBySet = true;
    }
    return origin;
}

void requirePositional(const Options& o, std::size_t count, const std::string& what) {
    if (o.positional.size() < count) usage("missing " + what);
    if (o.positional.size() > count) usage("unexpected argument '" + o.positional[count] + "'");
}

std::string categoryName(std::int32_t c) {
    static const std::map<std::int32_t, std::string> names = {
        {1, "effect"},  {2, "instrument"},  {3, "analysis"},  {4, "mastering"},
        {5, "spatial"}, {6, "room effect"}, {7, "surround"},  {8, "restoration"},
        {9, "offline"}, {10, "shell"},      {11, "generator"}};
    const auto it = names.find(c);
    return it == names.end() ? "unknown (" + std::to_string(c) + ")" : it->second;
}

// With `ranges`, each parameter's range and default too, and every choice.
void printParameters(PluginHost& p, bool tsv, const std::vector<ParamRange>* ranges) {
    const auto count = p.numParams();
    if (tsv) {
        for (std::int32_t i = 0; i < count; ++i)
            std::printf("param\t%d\t%s\t%s\t%s\t%.9g\n", i, printable(p.paramName(i)).c_str(),
                        printable(p.paramDisplay(i)).c_str(), printable(p.paramLabel(i)).c_str(),
                        double(p.paramValue(i)));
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
    std::vector<std::vector<std::string>> rows = {{"#", "Name", "Value", "Unit"}};
    if (ranges) {
        rows[0].push_back("Range");
        rows[0].push_back("Default");
    }
    rows[0].push_back("Normalised");
    for (std::int32_t i = 0; i < count; ++i) {
        char normalised[32];
        std::snprintf(normalised, sizeof(normalised), "%.9g", double(p.paramValue(i)));
        std::vector<std::string> row = {std::to_string(i), printable(p.paramName(i)),
                                        printable(p.paramDisplay(i)), printable(p.paramLabel(i))};
        if (ranges) {
            const ParamRange& r = (*ranges)[std::size_t(i)];
            row.push_back(r.numeric ? printable(r.lowText + " to " + r.highText)
                                    : std::to_string(r.choices.size()) + " choices, below");
            row.push_back(printable(r.defaultText));
        }
        row.push_back(normalised);
        rows.push_back(row);
    }
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    std::printf("Parameters: %d\n", count);
    for (const auto& row : rows) {
        std::string line = "  ";
        for (std::size_t c = 0; c < row.size(); ++c) {
            std::string cell = row[c];
            if (c == 0)
                cell = std::string(widths[0] - cell.size(), ' ') + cell;  // numbers right
            else if (c + 1 < row.size())
                cell.resize(widths[c], ' ');
            line += (c ? "  " : "") + cell;
        }
        std::printf("%s\n", line.c_str());
    }
    if (!ranges) return;
    bool heading = false;
    for (const ParamRange& r : *ranges) {
        if (r.numeric) continue;
        if (!heading) std::printf("\nChoices:\n");
        heading = true;
        std::printf("  %s: %s\n", printable(r.name).c_str(), printable(describeRange(r)).c_str());
    }
}

int commandInfo(const std::vector<std::string>& args) {
    const Options o = parseOptions(
        args, {"--plugin", "--preset", "--program", "--set", "--tsv", "--help"}, "info");
    if (o.help) return printHelp(kInfoHelp), kExitOk;
    requirePositional(o, 0, "");
    PluginHost p(o.plugin.empty() ? defaultPluginPath() : o.plugin);
    const StateOrigin origin = applyState(p, o);
    const std::vector<ParamRange>& ranges = rangesOf(p);

    const auto id = p.effect()->uniqueID;
    std::string flags;
    const auto f = p.effect()->flags;
    if (f & effFlagsCanReplacing) flags += "replacing ";
    if (f & effFlagsCanDoubleReplacing) flags += "double ";
    if (f & effFlagsProgramChunks) flags += "chunks ";
    if (f & effFlagsIsSynth) flags += "synth ";
    if (f & effFlagsHasEditor) flags += "editor ";
    if (!flags.empty()) flags.pop_back();
    char idText[64];
    std::snprintf(idText, sizeof(idText), "%s (0x%08X)", fourCharCode(id).c_str(),
                  std::uint32_t(id));

    const std::vector<std::pair<std::string, std::string>> identity = {
        {"plugin", p.path()},
        {"effect", p.effectName()},
        {"vendor", p.vendorString()},
        {"product", p.productString()},
        {"version", std::to_string(p.effect()->version)},
        {"vendor version", std::to_string(p.vendorVersion())},
        {"unique id", idText},
        {"vst version", std::to_string(p.vstVersion())},
        {"category", categoryName(p.category())},
        {"inputs", std::to_string(p.numInputs())},
        {"outputs", std::to_string(p.numOutputs())},
        {"latency", std::to_string(p.effect()->initialDelay)},
        {"flags", flags},
    };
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
    if (current >= 0)
        state = "current: " + std::to_string(current) + " " + printable(p.programName(current)) +
                (origin.changedBySet ? ", then changed by --set" : "");
    else
        state = std::string("none chosen; the values above are ") +
                (origin.fromPreset ? "from " + printable(o.preset) : "the defaults") +
                (origin.changedBySet ? ", changed by --set" : "");
    if (!o.tsv) std::printf("\nPrograms: %d (%s)\n", p.numPrograms(), state.c_str());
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

void onSignal(int) { gInterrupted = 1; }

// Things that went wrong but left a usable file: one line each, after the render.
void warn(const std::string& line) {
    std::fflush(stdout);
    std::fprintf(stderr, "palekiln-host: %s\n", printable(line).c_str());
}

void reportShortRead(const SoundReader& in, const RenderResult& r) {
    if (r.inputFrames >= in.announcedFrames()) return;
    warn(in.name() + ": the header announces " + std::to_string(in.announcedFrames()) +
         " frames but only " + std::to_string(r.inputFrames) +
         " could be read (the file is cut short); rendered those");
}

void reportClipping(const std::string& outPath, const SoundWriter& out) {
    const ClipReport& c = out.clipReport();
    if (!out.clips() || c.clipped == 0) return;
    const double peakDb = 20.0 * std::log10(double(c.peak));
    char line[200];
    // Rounded up to the next tenth, so following the advice clears the clipping.
    std::snprintf(line, sizeof(line),
                  ": %lld samples clipped at full scale (peak %+.1f dBFS); lower Volume by "
                  "%.1f dB or more, or write a float WAV (--format float)",
                  static_cast<long long>(c.clipped), peakDb, std::ceil(peakDb * 10.0 + 0.5) / 10.0);
    warn(outPath + line);
}

std::string stem(const std::string& path) {
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const auto dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

bool endsWith(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    return strcasecmp(s.c_str() + s.size() - suffix.size(), suffix.c_str()) == 0;
}

std::string extensionOf(const std::string& path) {
    const std::string base =
        path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const auto dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot + 1);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One input into one output; throws UserError. `batch` names the input in the summary.
void renderFile(const std::string& inPath, const std::string& outPath, const Options& o,
                bool batch) {
    const bool toStdout = outPath == kStdStream;
    SoundReader in(inPath);
    checkOutputPath(outPath, inPath);
    PluginHost p(o.plugin.empty() ? defaultPluginPath() : o.plugin);
    if (p.numOutputs() < 1) throw UserError(kExitPlugin, p.path() + ": the plug-in has no outputs");
    for (const int c : o.channels)
        if (c >= in.channels())
            throw UserError(kExitFile, in.name() + ": --channels names channel " +
                                           std::to_string(c + 1) + ", but the file has " +
                                           std::to_string(in.channels()));
    if (o.channels.empty() && in.channels() > 1 && in.channels() > p.numInputs())
        throw UserError(kExitFile, in.name() + ": " + std::to_string(in.channels()) +
                                       " channels, but the plug-in takes " +
                                       std::to_string(p.numInputs()) +
                                       "; pick which with --channels, e.g. --channels 1,2");
    applyState(p, o);
    p.start(in.sampleRate(), o.block);

    RenderSettings settings;
    settings.blockSize = o.block;
    settings.tailSeconds = o.tail;
    settings.channelMap = o.channels;
    // Long enough that watching a bar beats watching nothing.
    settings.progress =
        !o.quiet && stderrIsTerminal() && in.frames() > std::int64_t(in.sampleRate()) * 10;

    SoundWriter out(outPath, p.numOutputs(), in.sampleRate(), o.format, o.quality,
                    !o.ext.empty() ? o.ext
                    : toStdout     ? std::string("wav")
                                   : std::string());
    const RenderResult r = render(p, in, out, settings);
    out.commit();
    p.stop();
    reportShortRead(in, r);
    reportClipping(toStdout ? "standard output" : outPath, out);

    if (!o.quiet) {
        const double rate = in.sampleRate();
        // Standard output carries the sound when OUT is "-".
        std::FILE* summary = toStdout ? stderr : stdout;
        const std::string what = (batch ? printable(inPath) + " -> " : std::string()) +
                                 (toStdout ? std::string("standard output") : printable(outPath));
        std::fprintf(summary, "%s: %.2f s at %d Hz, %d channels (input %.2f s, tail %.2f s%s)\n",
                     what.c_str(), double(r.inputFrames + r.tailFrames) / rate, in.sampleRate(),
                     p.numOutputs(), double(r.inputFrames) / rate, double(r.tailFrames) / rate,
                     r.tailCapped ? ", cut at the 60 s limit" : "");
        std::fflush(summary);
    }
}

int commandRender(const std::vector<std::string>& args) {
    const Options o =
        parseOptions(args,
                     {"--plugin", "--preset", "--program", "--set", "--block", "--tail", "--format",
                      "--quiet", "--help", "--output", "--ext", "--quality", "--channels"},
                     "render");
    if (o.help) return printHelp(kRenderHelp), kExitOk;

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    auto refuseTerminal = [](const std::string& out) {
        if (out == kStdStream && ::isatty(STDOUT_FILENO))
            usage("standard output is a terminal; redirect it (> out.wav) or name an output file");
    };
    if (o.output.empty() || !(endsWith(o.output, "/") || isDirectory(o.output))) {
        std::string inPath, outPath;
        if (o.output.empty()) {
            requirePositional(o, 2, o.positional.empty() ? "IN and OUT" : "OUT");
            inPath = o.positional[0];
            outPath = o.positional[1];
        } else {
            if (o.positional.size() > 1)
                usage("several inputs go into a folder: -o DIR/ (" + printable(o.output) +
                      " is not one)");
            requirePositional(o, 1, "IN");
            inPath = o.positional[0];
            outPath = o.output;
        }
        if (inPath.empty() || outPath.empty()) usage("an empty file name");
        if (inPath == kStdStream && ::isatty(STDIN_FILENO))
            usage("standard input is a terminal; pipe a sound file in (< in.wav) or name one");
        refuseTerminal(outPath);
        renderFile(inPath, outPath, o, false);
        return kExitOk;
    }

    // Several inputs into a folder: each stands alone, so one that fails is
    // reported and the rest go on.
    if (o.positional.empty()) usage("missing IN");
    std::string dir = o.output;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!isDirectory(dir)) throw UserError(kExitFile, printable(o.output) + ": no such folder");
    for (const auto& in : o.positional)
        if (in == kStdStream) usage("standard input (\"-\") cannot be one of several inputs");
    std::set<std::string> written;
    int firstFailure = kExitOk;
    std::size_t failed = 0;
    for (const auto& in : o.positional) {
        const std::string ext = o.ext.empty() ? extensionOf(in) : o.ext;
        const std::string out = dir + "/" + stem(in) + (ext.empty() ? "" : "." + ext);
        try {
            if (!written.insert(out).second)
                throw UserError(kExitFile, printable(in) + ": its output " + printable(out) +
                                               " was already written from another input");
            renderFile(in, out, o, true);
        } catch (const UserError& e) {
            if (e.code == kExitInterrupted) throw;
            warn(e.what());
            ++failed;
            if (firstFailure == kExitOk) firstFailure = e.code;
        }
    }
    if (!o.quiet || failed) {
        std::FILE* summary = failed ? stderr : stdout;
        std::fflush(stdout);
        std::fprintf(summary, "%s%zu of %zu files rendered into %s%s\n",
                     failed ? "palekiln-host: " : "", o.positional.size() - failed,
                     o.positional.size(), printable(dir).c_str(),
                     failed ? ("; " + std::to_string(failed) + " failed").c_str() : "");
    }
    return firstFailure;
}

int commandPreset(const std::vector<std::string>& all) {
    if (all.empty())
        usage("preset needs an action: save or show (see palekiln-host preset --help)");
    if (all[0] == "--help" || all[0] == "-h") return printHelp(kPresetHelp), kExitOk;
    const std::string action = all[0];
    const std::vector<std::string> args(all.begin() + 1, all.end());
    if (action == "save") {
        const Options o =
            parseOptions(args, {"--plugin", "--preset", "--program", "--set", "--name", "--help"},
                         "preset save");
        if (o.help) return printHelp(kPresetHelp), kExitOk;
        requirePositional(o, 1, "the preset file to write");
        const std::string& outPath = o.positional[0];
        const bool bank = endsWith(outPath, ".fxb");
        if (!bank && !endsWith(outPath, ".fxp"))
            usage(outPath + ": a preset file name ends in .fxp (one program) or .fxb (a bank)");
        checkOutputPath(outPath);
        PluginHost p(o.plugin.empty() ? defaultPluginPath() : o.plugin);
        if (!p.usesChunks())
            throw UserError(
                kExitPlugin,
                p.path() + ": the plug-in keeps no chunk, so it cannot be saved this way");
        applyState(p, o);
        const std::vector<std::uint8_t> chunk = p.chunk(!bank);
        if (chunk.empty())
            throw UserError(kExitPlugin, p.path() + ": the plug-in gave an empty chunk");
        const std::string name = o.nameGiven          ? o.name
                                 : !o.program.empty() ? p.currentProgramName()
                                                      : stem(outPath);
        const auto id = p.effect()->uniqueID;
        const auto version = p.effect()->version;
        const std::vector<std::uint8_t> bytes =
            bank ? writeBankChunk(id, version, p.numPrograms(), p.currentProgram(), chunk)
                 : writeProgramChunk(id, version, name, chunk);
        PendingFile file(outPath);
        file.write(bytes);
        file.commit();
        const bool singleState = bank && chunk == p.chunk(true);
        std::printf("%s: %s for %s (%s), %zu-byte chunk\n", printable(outPath).c_str(),
                    singleState ? "bank holding the current state only"
                    : bank      ? "bank"
                                : ("program '" + printable(name.substr(0, 27)) + "'").c_str(),
                    printable(p.effectName()).c_str(), printable(fourCharCode(id)).c_str(),
                    chunk.size());
        return kExitOk;
    }
    if (action == "show") {
        const Options o = parseOptions(args, {"--plugin", "--tsv", "--help"}, "preset show");
        if (o.help) return printHelp(kPresetHelp), kExitOk;
        requirePositional(o, 1, "the preset file to show");
        const std::string& path = o.positional[0];
        const Preset preset =
            parsePreset(readWholeFile(path, kMaxPresetFileSize, kExitPreset), path);
        PluginHost p(o.plugin.empty() ? defaultPluginPath() : o.plugin);
        const bool ours = preset.pluginId == p.effect()->uniqueID;
        // A bank chunk that loads to the same bytes as one program's holds
        // the state at saving only, whatever the header's program count says.
        bool singleState = false;
        if (ours) {
            p.loadPreset(preset, path);
            singleState = preset.kind == PresetKind::BankChunk && p.chunk(false) == p.chunk(true);
        }
        std::printf("file:           %s\n", printable(path).c_str());
        std::printf("kind:           %s, format version %d\n", presetKindName(preset.kind),
                    preset.formatVersion);
        std::printf("plug-in id:     %s (0x%08X), version %d\n",
                    printable(fourCharCode(preset.pluginId)).c_str(),
                    std::uint32_t(preset.pluginId), preset.pluginVersion);
        if (preset.kind == PresetKind::BankChunk) {
            if (singleState)
                std::printf(
                    "programs:       one set of values, the state when it was saved "
                    "(the header counts %d programs, but this plug-in's bank chunk "
                    "holds its current state only)\n",
                    preset.count);
            else
                std::printf("programs:       %d\n", preset.count);
            if (preset.currentProgram >= 0)
                std::printf("%s %d\n", singleState ? "program number:" : "current:       ",
                            preset.currentProgram);
        } else {
            std::printf("program name:   %s\n", printable(preset.programName).c_str());
        }
        if (preset.kind == PresetKind::ProgramParams)
            std::printf("parameters:     %d\n", preset.count);
        else
            std::printf("chunk:          %zu bytes\n", preset.chunk.size());

        if (!ours) {
            std::printf("\nThe preset is for another plug-in than %s (%s).\n",
                        printable(p.effectName()).c_str(),
                        printable(fourCharCode(p.effect()->uniqueID)).c_str());
            return kExitOk;
        }
        std::printf("\n");
        printParameters(p, false, nullptr);
        return kExitOk;
    }
    usage("unknown preset action '" + action + "' (save or show)");
}

int commandGenerateDemo(const std::vector<std::string>& args) {
    const Options o = parseOptions(args, {"--seconds", "--help"}, "generate-demo");
    if (o.help) return printHelp(kDemoHelp), kExitOk;
    requirePositional(o, 1, "the file to write");
    constexpr int kRate = 44100;
    checkOutputPath(o.positional[0]);
    const std::vector<float> signal = makeDemoSignal(kRate, o.seconds);
    SoundWriter out(o.positional[0], 2, kRate, SampleFormat::Auto);
    out.write(signal.data(), std::int64_t(signal.size() / 2));
    out.commit();
    return kExitOk;
}

int dispatchCommand(const std::string& command, const std::vector<std::string>& args) {
    if (command == "info") return commandInfo(args);
    if (command == "render") return commandRender(args);
    if (command == "preset") return commandPreset(args);
    if (command == "generate-demo") return commandGenerateDemo(args);
    usage("unknown command '" + command +
          "' (commands: info, render, preset; see palekiln-host --help)");
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fputs(kMainHelp, stderr);
        return kExitUsage;
    }
    const std::string& command = args[0];
    if (command == "--version" || command == "version") {
        std::printf("palekiln-host %s\n", PALEKILN_VERSION);
        return kExitOk;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        // "help render" reads as "render --help".
        if (args.size() > 1) return dispatchCommand(args[1], {"--help"});
        std::fputs(kMainHelp, stdout);
        return kExitOk;
    }
    return dispatchCommand(command, std::vector<std::string>(args.begin() + 1, args.end()));
}

// One line, whatever a library put in its message.
void reportError(const char* message) {
    const std::string line = printable(message);
    std::fflush(stdout);
    std::fprintf(stderr, "palekiln-host: %s\n", line.c_str());
}

}  // namespace
}  // namespace host

int main(int argc, char** argv) {
    try {
        return host::run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const host::UserError& e) {
        host::reportError(e.what());
        return e.code;
    } catch (const std::bad_alloc&) {
        host::reportError("out of memory");
        return 1;
    } catch (const std::exception& e) {
        host::reportError(e.what());
        return 1;
    }
}
