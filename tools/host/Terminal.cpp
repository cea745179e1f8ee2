/*
 * Makes text fit for a terminal and shapes messages and tables from it. message() passes its text
 * through printable() itself, so its callers hand over raw text, while layOutColumns() only pads
 * and joins cells and leaves escaping to its caller. No state is kept between calls.
 */
#include "Terminal.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace host {

std::string printable(const std::string& text) {
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        // The lead byte gives the length of the sequence; 0 marks a byte that cannot start one,
        // such as a stray continuation byte.
        std::size_t length = c < 0x80             ? 1
                             : (c & 0xE0) == 0xC0 ? 2
                             : (c & 0xF0) == 0xE0 ? 3
                             : (c & 0xF8) == 0xF0 ? 4
                                                  : 0;
        std::uint32_t code = length == 1   ? c
                             : length == 2 ? c & 0x1Fu
                             : length == 3 ? c & 0x0Fu
                                           : c & 0x07u;
        // A sequence cut off by the end of the text or by a wrong byte gets length 0, so only its
        // lead byte is escaped and decoding resumes at the next one.
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            code = code << 6 | (s[i + k] & 0x3Fu);
        }
        // C0 8A would decode to 0x0A, a newline in disguise. Being below 0x80 it counts as
        // overlong and comes out as \xC0\x8A.
        const bool overlong = (length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
                              (length == 4 && (code < 0x10000 || code > 0x10FFFF));
        if (length == 0 || overlong || code < 0x20 || (code >= 0x7F && code < 0xA0)) {
            // A well-formed control character is escaped whole: C2 9B decodes to 0x9B and gives
            // \xC2\x9B.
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

void message(const std::string& text) {
    const std::string line = printable(text);
    std::fflush(stdout);
    std::fprintf(stderr, "palekiln-host: %s\n", line.c_str());
}

std::vector<std::string> layOutColumns(const std::vector<std::vector<std::string>>& rows,
                                       const std::string& indent) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length, so the widths grow to the longest row.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    std::vector<std::string> lines;
    for (const auto& row : rows) {
        std::string line = indent;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // widths[0] is at least this cell's size, so the subtraction below cannot wrap.
            std::string cell = row[c];
            if (c == 0)
                cell = std::string(widths[0] - cell.size(), ' ') + cell;
            else if (c + 1 < row.size())
                cell.resize(widths[c], ' ');
            line += (c ? "  " : "") + cell;
        }
        lines.push_back(line);
    }
    return lines;
}

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace host
