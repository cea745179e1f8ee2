// palekiln-host: a command-line VST 2.4 host. It loads a plug-in with dlopen
// and talks to it only through the effect record and its dispatcher.
#include <limits.h>
#include <signal.h>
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
  palekiln-host render IN OUT [options]         process a sound file
  palekiln-host preset save OUT.fxp [options]   save the plug-in state as a preset
  palekiln-host preset show FILE                describe a preset file
  palekiln-host COMMAND --help                  the options of one command

The plug-in is palekiln.so beside this program, else ../lib/vst/palekiln.so
from it (/usr/lib/vst when installed in /usr/bin), unless --plugin names another.

Exit status: 0 done; 2 bad command line; 3 a file could not be read or written;
4 the plug-in would not load or start; 5 a bad or foreign preset, or one the
plug-in refused; 6 an unknown parameter or program, or a value the plug-in
refused; 130 interrupted.
)";

constexpr const char* kStateOptions =
    R"(  --plugin PATH         the VST 2.4 plug-in (default: palekiln.so beside this
                        program, else ../lib/vst/palekiln.so from it)
  --preset FILE         load a .fxp or .fxb preset first
  --program N|NAME      then select a program by number or name
  --set NAME=VALUE      then set a parameter, typed as its value text shows it,
                        e.g. --set Room=Hall --set Volume=-6; repeatable, in order
)";

constexpr const char* kInfoHelp = R"(Usage: palekiln-host info [options]

Prints the plug-in's identity and channels, every parameter (index, name,
value text, unit label, normalised value) and every program. The options
below are applied first, so the listing shows their result.

Options:
{state}  --tsv                 tab-separated lines for scripts
)";

constexpr const char* kRenderHelp = R"(Usage: palekiln-host render IN OUT [options]

Reads IN (WAV, FLAC, AIFF, or any format libsndfile reads), runs it through
the plug-in at the file's own sample rate and writes OUT, whose format follows
its extension. A mono IN feeds both inputs. Silence is appended so the reverb
can ring out. OUT appears only when the whole render succeeded.

Options:
{state}  --block N             frames per processing block, 1 to 65536 (default 512)
  --tail SECONDS|auto   silence to append after IN; auto (the default) runs
                        until the output stays below -90 dBFS, at most 60 s
  --format float|24     samples of OUT: 32-bit float or 24-bit integer
                        (default: float where the format holds it, else 24)
  --quiet               no progress bar and no summary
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
    bool help = false;
    std::string name;
    bool nameGiven = false;
    double seconds = 8.0;
    std::vector<std::string> positional;
};

[[noreturn]] void usage(const std::string& message) { throw UserError(kExitUsage, message); }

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
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg == "-h") arg = "--help";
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
            } else {
                usage("--format expects float or 24, got '" + value + "'");
            }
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

// Preset, then program, then each --set: later steps refine earlier ones.
void applyState(PluginHost& plugin, const Options& o) {
    if (!o.preset.empty()) {
        const Preset preset =
            parsePreset(readWholeFile(o.preset, kMaxPresetFileSize, kExitPreset), o.preset);
        plugin.loadPreset(preset, o.preset);
    }
    if (!o.program.empty()) plugin.selectProgram(plugin.resolveProgram(o.program));
    for (const auto& s : o.sets) plugin.setFromText(s);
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

void printParameters(PluginHost& p, bool tsv) {
    if (tsv) {
        for (std::int32_t i = 0; i < p.numParams(); ++i)
            std::printf("param\t%d\t%s\t%s\t%s\t%.9g\n", i, p.paramName(i).c_str(),
                        p.paramDisplay(i).c_str(), p.paramLabel(i).c_str(),
                        double(p.paramValue(i)));
        return;
    }
    std::size_t nameWidth = 4, textWidth = 5, labelWidth = 4;
    for (std::int32_t i = 0; i < p.numParams(); ++i) {
        nameWidth = std::max(nameWidth, p.paramName(i).size());
        textWidth = std::max(textWidth, p.paramDisplay(i).size());
        labelWidth = std::max(labelWidth, p.paramLabel(i).size());
    }
    std::printf("Parameters: %d\n  %3s  %-*s  %-*s  %-*s  %s\n", p.numParams(), "#", int(nameWidth),
                "Name", int(textWidth), "Value", int(labelWidth), "Unit", "Normalised");
    for (std::int32_t i = 0; i < p.numParams(); ++i)
        std::printf("  %3d  %-*s  %-*s  %-*s  %.9g\n", i, int(nameWidth), p.paramName(i).c_str(),
                    int(textWidth), p.paramDisplay(i).c_str(), int(labelWidth),
                    p.paramLabel(i).c_str(), double(p.paramValue(i)));
}

int commandInfo(const std::vector<std::string>& args) {
    const Options o = parseOptions(
        args, {"--plugin", "--preset", "--program", "--set", "--tsv", "--help"}, "info");
    if (o.help) return printHelp(kInfoHelp), kExitOk;
    requirePositional(o, 0, "");
    PluginHost p(o.plugin.empty() ? defaultPluginPath() : o.plugin);
    applyState(p, o);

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
            std::printf("%s\t%s\n", key.c_str(), value.c_str());
        else
            std::printf("%-15s %s\n", (key + ":").c_str(), value.c_str());
    }
    if (!o.tsv) std::printf("\n");
    printParameters(p, o.tsv);
    const std::int32_t current = p.currentProgram();
    if (!o.tsv) std::printf("\nPrograms: %d (current: %d)\n", p.numPrograms(), current);
    for (std::int32_t i = 0; i < p.numPrograms(); ++i) {
        if (o.tsv)
            std::printf("program\t%d\t%s\t%s\n", i, p.programName(i).c_str(),
                        i == current ? "current" : "");
        else
            std::printf("  %c%3d  %s\n", i == current ? '*' : ' ', i, p.programName(i).c_str());
    }
    return kExitOk;
}

void onSignal(int) { gInterrupted = 1; }

int commandRender(const std::vector<std::string>& args) {
    const Options o = parseOptions(args,
                                   {"--plugin", "--preset", "--program", "--set", "--block",
                                    "--tail", "--format", "--quiet", "--help"},
                                   "render");
    if (o.help) return printHelp(kRenderHelp), kExitOk;
    requirePositional(o, 2, o.positional.empty() ? "IN and OUT" : "OUT");
    const std::string& inPath = o.positional[0];
    const std::string& outPath = o.positional[1];

    SoundReader in(inPath);
    checkOutputPath(outPath, inPath);
    PluginHost p(o.plugin.empty() ? defaultPluginPath() : o.plugin);
    if (p.numOutputs() < 1) throw UserError(kExitPlugin, p.path() + ": the plug-in has no outputs");
    if (in.channels() > 1 && in.channels() > p.numInputs())
        throw UserError(kExitFile, inPath + ": " + std::to_string(in.channels()) +
                                       " channels, but the plug-in takes " +
                                       std::to_string(p.numInputs()));
    applyState(p, o);
    p.start(in.sampleRate(), o.block);

    RenderSettings settings;
    settings.blockSize = o.block;
    settings.tailSeconds = o.tail;
    // Long enough that watching a bar beats watching nothing.
    settings.progress =
        !o.quiet && stderrIsTerminal() && in.frames() > std::int64_t(in.sampleRate()) * 10;

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    SoundWriter out(outPath, p.numOutputs(), in.sampleRate(), o.format);
    const RenderResult r = render(p, in, out, settings);
    out.commit();
    p.stop();

    if (!o.quiet) {
        const double rate = in.sampleRate();
        std::printf("%s: %.2f s at %d Hz, %d channels (input %.2f s, tail %.2f s%s)\n",
                    outPath.c_str(), double(r.inputFrames + r.tailFrames) / rate, in.sampleRate(),
                    p.numOutputs(), double(r.inputFrames) / rate, double(r.tailFrames) / rate,
                    r.tailCapped ? ", cut at the 60 s limit" : "");
    }
    return kExitOk;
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
        std::printf("%s: %s for %s (%s), %zu-byte chunk\n", outPath.c_str(),
                    bank ? "bank" : ("program '" + name.substr(0, 27) + "'").c_str(),
                    p.effectName().c_str(), fourCharCode(id).c_str(), chunk.size());
        return kExitOk;
    }
    if (action == "show") {
        const Options o = parseOptions(args, {"--plugin", "--tsv", "--help"}, "preset show");
        if (o.help) return printHelp(kPresetHelp), kExitOk;
        requirePositional(o, 1, "the preset file to show");
        const std::string& path = o.positional[0];
        const Preset preset =
            parsePreset(readWholeFile(path, kMaxPresetFileSize, kExitPreset), path);
        std::printf("file:           %s\n", path.c_str());
        std::printf("kind:           %s, format version %d\n", presetKindName(preset.kind),
                    preset.formatVersion);
        std::printf("plug-in id:     %s (0x%08X), version %d\n",
                    fourCharCode(preset.pluginId).c_str(), std::uint32_t(preset.pluginId),
                    preset.pluginVersion);
        if (preset.kind == PresetKind::BankChunk) {
            std::printf("programs:       %d\n", preset.count);
            if (preset.currentProgram >= 0)
                std::printf("current:        %d\n", preset.currentProgram);
        } else {
            std::printf("program name:   %s\n", preset.programName.c_str());
        }
        if (preset.kind == PresetKind::ProgramParams)
            std::printf("parameters:     %d\n", preset.count);
        else
            std::printf("chunk:          %zu bytes\n", preset.chunk.size());

        PluginHost p(o.plugin.empty() ? defaultPluginPath() : o.plugin);
        if (preset.pluginId != p.effect()->uniqueID) {
            std::printf("\nThe preset is for another plug-in than %s (%s).\n",
                        p.effectName().c_str(), fourCharCode(p.effect()->uniqueID).c_str());
            return kExitOk;
        }
        p.loadPreset(preset, path);
        std::printf("\n");
        printParameters(p, false);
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
    std::string line(message);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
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
