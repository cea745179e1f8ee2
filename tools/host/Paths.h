// File names as the host splits them, and where it finds the plug-in.
#pragma once

#include <string>

namespace host {

// Beside this program (a build tree), else where the package installs it
// relative to this program (PREFIX/bin and PREFIX/lib/vst).
std::string defaultPluginPath();

// "." for a bare name, "/" for a file in the root.
std::string directoryOf(const std::string& path);
// What follows the last slash.
std::string baseName(const std::string& path);
// The base name without its extension; a leading dot starts no extension.
std::string stem(const std::string& path);
// The extension without its dot, as written; empty when there is none.
std::string extensionOf(const std::string& path);
// Ignoring case: "OUT.FXP" ends with ".fxp".
bool endsWith(const std::string& s, const std::string& suffix);

bool isDirectory(const std::string& path);

}  // namespace host
