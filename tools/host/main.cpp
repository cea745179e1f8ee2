// palekiln-host: a command-line VST 2.4 host. It loads a plug-in with dlopen
// and talks to it only through the effect record and its dispatcher.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "Commands.h"
#include "Error.h"
#include "Terminal.h"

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

struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
};

// generate-demo makes the dry sound of tools/demo.sh; the usage leaves it out.
constexpr Command kCommands[] = {
    {"info", runInfo},
    {"render", runRender},
    {"preset", runPreset},
    {"generate-demo", runGenerateDemo},
};

int dispatchCommand(const std::string& name, const std::vector<std::string>& args) {
    for (const Command& c : kCommands)
        if (name == c.name) return c.run(args);
    usage("unknown command '" + name +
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

}  // namespace
}  // namespace host

// A failure a user can cause carries its own exit status; anything else is 1.
// Either way the message is one line, whatever a library put in it.
int main(int argc, char** argv) {
    try {
        return host::run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const host::UserError& e) {
        host::message(e.what());
        return e.code;
    } catch (const std::bad_alloc&) {
        host::message("out of memory");
        return 1;
    } catch (const std::exception& e) {
        host::message(e.what());
        return 1;
    }
}
