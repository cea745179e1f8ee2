// What the host shows a person: text made safe for a terminal, the one form of
// every message on standard error, and tables laid out in columns.
#pragma once

#include <string>
#include <vector>

namespace host {

// Text from files and plug-ins goes to a terminal: control characters (which
// could move the cursor or retitle the window) and bytes that are not UTF-8
// are shown as escapes (\n, \t, \r, \xHH), the rest as it is. Applying it
// twice changes nothing more.
std::string printable(const std::string& text);

// One line on standard error, "palekiln-host: " and the text made printable:
// errors, warnings and notes alike. Whatever standard output holds goes first,
// so the two streams interleave in the order things happened.
void message(const std::string& text);

// Rows of cells as lines of aligned columns, each line starting with `indent`
// and the columns two spaces apart: the first column (numbers) to the right,
// the others to the left, the last unpadded.
std::vector<std::string> layOutColumns(const std::vector<std::vector<std::string>>& rows,
                                       const std::string& indent);

bool stdinIsTerminal();
bool stdoutIsTerminal();
bool stderrIsTerminal();

}  // namespace host
