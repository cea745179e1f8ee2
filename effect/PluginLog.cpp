/*
 * Sends a printf-style message to stderr as prefix, formatted text and newline in turn.
 */
#include "effect/PluginLog.h"

#include <cstdarg>
#include <cstdio>

void pluginLog(const char* format, ...) {
    std::fputs("[plugin] ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}
