/*
 * Saves the plug-in's state as a preset file, or shows what such a file holds. Saving applies the
 * state options, takes the plug-in's chunk, wraps it as a program or bank and writes it through a
 * pending file. Showing goes the other way: the file is parsed before the plug-in is opened, and
 * it is loaded only when its id matches, so that the parameter listing reflects it. Each action
 * has its own settings and option table.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "Commands.h"
#include "Error.h"
#include "Paths.h"
#include "PluginHost.h"
#include "Preset.h"
#include "Session.h"
#include "Terminal.h"

namespace host {

namespace {

constexpr const char* kHelp = R"(Usage: palekiln-host preset save OUT.fxp|OUT.fxb [options]
       palekiln-host preset show FILE [--plugin PATH]

save  writes the plug-in's state, after the options below, as a standard VST 2
      preset: .fxp holds one program, .fxb a bank, both as the plug-in's chunk.
show  prints what a .fxp or .fxb file holds and, if it is for this plug-in,
      the parameters it sets.

Options of save:
{state}  --name TEXT           program name stored in a .fxp (at most 27 characters;
                        default: the program chosen, else OUT's file name)
)";

struct SaveSettings : StateSettings {
    std::string name;
    // Tells an empty --name from none at all: an empty name given on purpose is used as it is and
    // not replaced by a default.
    bool nameGiven = false;
};

const OptionTable<SaveSettings> kSaveOptions = withStateOptions<SaveSettings>({
    {"--name", 0, true,
     [](SaveSettings& s, const std::string& v) {
         s.name = v;
         s.nameGiven = true;
     }},
});

struct ShowSettings {
    std::string plugin;
};

// --tsv is taken and changes nothing: the listing has one form.
const OptionTable<ShowSettings> kShowOptions = {
    {"--plugin", 0, true, [](ShowSettings& s, const std::string& v) { s.plugin = v; }},
    {"--tsv", 0, false, [](ShowSettings&, const std::string&) {}},
};

int save(const std::vector<std::string>& args) {
    SaveSettings o;
    const ParsedArgs parsed = parseOptions(args, kSaveOptions, o, "preset save");
    if (parsed.help) return printHelp(kHelp), kExitOk;
    requirePositional(parsed.positional, 1, "the preset file to write");
    const std::string& outPath = parsed.positional[0];
    // The ending alone decides between bank and program, and it is settled before the plug-in is
    // loaded, so a mistyped name fails early.
    const bool bank = endsWith(outPath, ".fxb");
    if (!bank && !endsWith(outPath, ".fxp"))
        usage(outPath + ": a preset file name ends in .fxp (one program) or .fxb (a bank)");
    checkOutputPath(outPath);
    Session session(o.plugin);
    PluginHost p(session.pluginPath());
    if (!p.usesChunks())
        throw UserError(kExitPlugin,
                        p.path() + ": the plug-in keeps no chunk, so it cannot be saved this way");
    // The chunk below is a snapshot of what the plug-in holds at that moment, so the options must
    // be applied first.
    session.applyState(p, o);
    // The argument is true for one program and false for the bank, hence the negation.
    const std::vector<std::uint8_t> chunk = p.chunk(!bank);
    if (chunk.empty()) throw UserError(kExitPlugin, p.path() + ": the plug-in gave an empty chunk");
    // An explicit name wins, then the name of the program chosen with --program, then the output's
    // file name. Only the .fxp writer receives it.
    const std::string name = o.nameGiven          ? o.name
                             : !o.program.empty() ? p.currentProgramName()
                                                  : stem(outPath);
    const auto id = p.uniqueId();
    const auto version = p.version();
    const std::vector<std::uint8_t> bytes =
        bank ? writeBankChunk(id, version, p.numPrograms(), p.currentProgram(), chunk)
             : writeProgramChunk(id, version, name, chunk);
    // If the write throws, the destructor discards the data and a preset already under that name
    // stays as it was.
    PendingFile file(outPath);
    file.write(bytes);
    file.commit();
    // Equal bytes for bank and program mean the bank chunk carries just the current state. The
    // file is already in place here; the result only changes the wording of the message.
    const bool singleState = bank && chunk == p.chunk(true);
    std::printf("%s: %s for %s (%s), %zu-byte chunk\n", printable(outPath).c_str(),
                singleState ? "bank holding the current state only"
                : bank      ? "bank"
                            : ("program '" + printable(name.substr(0, 27)) + "'").c_str(),
                printable(p.effectName()).c_str(), printable(fourCharCode(id)).c_str(),
                chunk.size());
    return kExitOk;
}

// A preset made for another plug-in is not a failure: its header is printed, the parameter listing
// is left out and the exit code is still kExitOk.
int show(const std::vector<std::string>& args) {
    ShowSettings o;
    const ParsedArgs parsed = parseOptions(args, kShowOptions, o, "preset show");
    if (parsed.help) return printHelp(kHelp), kExitOk;
    requirePositional(parsed.positional, 1, "the preset file to show");
    const std::string& path = parsed.positional[0];
    const Preset preset = parsePreset(readWholeFile(path, kMaxPresetFileSize, kExitPreset), path);
    Session session(o.plugin);
    PluginHost p(session.pluginPath());
    const bool ours = preset.pluginId == p.uniqueId();
    // A bank chunk that loads to the same bytes as one program's holds
    // the state at saving only, whatever the header's program count says.
    bool singleState = false;
    // A chunk's layout belongs to the plug-in that wrote it, so one with a foreign id is not
    // loaded. The two chunks are compared only after loading, when both come from the preset's
    // state.
    if (ours) {
        p.loadPreset(preset, path);
        singleState = preset.kind == PresetKind::BankChunk && p.chunk(false) == p.chunk(true);
    }
    std::printf("file:           %s\n", printable(path).c_str());
    std::printf("kind:           %s, format version %d\n", presetKindName(preset.kind),
                preset.formatVersion);
    std::printf("plug-in id:     %s (0x%08X), version %d\n",
                printable(fourCharCode(preset.pluginId)).c_str(), std::uint32_t(preset.pluginId),
                preset.pluginVersion);
    if (preset.kind == PresetKind::BankChunk) {
        if (singleState)
            std::printf(
                "programs:       one set of values, the state when it was saved "
                "(the header counts %d programs, but this plug-in's bank chunk "
                "holds its current state only)\n",
                preset.count);
        else
            std::printf("programs:       %d\n", preset.count);
        // A negative number leaves the line out; 0 is a valid program and is shown.
        if (preset.currentProgram >= 0)
            std::printf("%s %d\n",
                        singleState ? "program number:" : "current:       ", preset.currentProgram);
    } else {
        std::printf("program name:   %s\n", printable(preset.programName).c_str());
    }
    // The meaning of `count` depends on the kind: parameters here, programs for a bank chunk
    // above.
    if (preset.kind == PresetKind::ProgramParams)
        std::printf("parameters:     %d\n", preset.count);
    else
        std::printf("chunk:          %zu bytes\n", preset.chunk.size());

    if (!ours) {
        std::printf("\nThe preset is for another plug-in than %s (%s).\n",
                    printable(p.effectName()).c_str(),
                    printable(fourCharCode(p.uniqueId())).c_str());
        return kExitOk;
    }
    std::printf("\n");
    // Without ranges the table has no Range and Default columns and no choices. The values are
    // those the plug-in holds after loading the preset.
    printParameters(p, false, nullptr);
    return kExitOk;
}

}  // namespace

std::vector<OptionName> presetOptionNames() {
    std::vector<OptionName> names = namesOf(kSaveOptions);
    for (const OptionName& n : namesOf(kShowOptions)) names.push_back(n);
    return names;
}

int runPreset(const std::vector<std::string>& args) {
    if (args.empty())
        usage("preset needs an action: save or show (see palekiln-host preset --help)");
    // Help is looked for here only in first place; after an action, that action's own parsing
    // handles it.
    if (args[0] == "--help" || args[0] == "-h") return printHelp(kHelp), kExitOk;
    const std::string& action = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (action == "save") return save(rest);
    if (action == "show") return show(rest);
    // There is no return after this call, so usage must not come back.
    usage("unknown preset action '" + action + "' (save or show)");
}

}  // namespace host
