// Every mistake a user can make ends in one of these: a one-line message and
// an exit status that tells scripts which kind of thing went wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace host {

enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 2,      // the command line itself
    kExitFile = 3,       // an input or output file
    kExitPlugin = 4,     // the plug-in would not load or start
    kExitPreset = 5,     // a preset file, or a chunk the plug-in refused
    kExitParameter = 6,  // an unknown parameter or program, or a refused value
    kExitInterrupted = 130,
};

class UserError : public std::runtime_error {
public:
    UserError(int exitCode, const std::string& message)
        : std::runtime_error(message), code(exitCode) {}
    int code;
};

}  // namespace host
