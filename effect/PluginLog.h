#pragma once

// Writes "[plugin] " + the formatted message + a newline to standard error.
void pluginLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
