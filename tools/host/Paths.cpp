/*
 * Splits file names at the last slash and the last dot, and finds the plug-in from where the
 * running program lies. The splitting works on the text alone; defaultPluginPath and isDirectory
 * ask the file system.
 */
#include "Paths.h"

#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

std::string defaultPluginPath() {
    char self[PATH_MAX];
    // readlink adds no terminator, so one byte is kept free for it.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return "palekiln.so";
    self[n] = '\0';
    std::string dir(self);
    dir.erase(dir.rfind('/'));
    const std::string beside = dir + "/palekiln.so";
    const std::string installed = dir + "/../lib/vst/palekiln.so";
    // The installed path is used only if it exists and the one beside does not. If neither exists,
    // the path beside the program is returned.
    if (::access(beside.c_str(), F_OK) != 0 && ::access(installed.c_str(), F_OK) == 0)
        return installed;
    return beside;
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stem(const std::string& path) {
    const std::string base = baseName(path);
    const auto dot = base.rfind('.');
    // "a.tar.gz" gives "a.tar", and ".hidden" stays whole.
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

std::string extensionOf(const std::string& path) {
    const std::string base = baseName(path);
    const auto dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot + 1);
}

bool endsWith(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    return strcasecmp(s.c_str() + s.size() - suffix.size(), suffix.c_str()) == 0;
}

bool isDirectory(const std::string& path) {
    // stat follows links, so a link to a directory counts as one.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace host
