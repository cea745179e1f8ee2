/*
 * Turns plain values into display text and typed text back into plain values. Choices go by name
 * in both directions, while the other kinds are read as numbers. Parsing does not clamp to the
 * range, so the result still has to pass through toNormalised or a similar limit.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "params/ParamDescriptor.h"

namespace mpc {

namespace {

// A value that prints as a signed zero ("-0", "-0.00") shows without its sign.
void dropSignOfZero(char* text) {
    if (text[0] != '-') return;
    for (const char* c = text + 1; *c; ++c)
        if (*c != '0' && *c != '.') return;
    // The length still counts the minus sign, so the move takes the terminator along: "-0.0"
    // becomes "0.0".
    std::memmove(text, text + 1, std::strlen(text));
}

}  // namespace

std::string ParamDescriptor::formatValue(float plain) const {
    char buffer[64];
    switch (kind) {
        case ParamKind::Integer:
            std::snprintf(buffer, sizeof(buffer), "%ld", lroundf(plain));
            return buffer;
        case ParamKind::Choice: {
            if (choices.empty()) return {};
            long r = lroundf(plain);
            const auto last = static_cast<long>(choices.size()) - 1;
            // An out-of-range value shows the nearest end of the list instead of indexing past it.
            if (r < 0) r = 0;
            if (r > last) r = last;
            return choices[static_cast<std::size_t>(r)];
        }
        case ParamKind::Toggle:
            return plain >= 0.5f ? "On" : "Off";
        case ParamKind::Continuous:
            break;
    }
    std::snprintf(buffer, sizeof(buffer), "%.*f", static_cast<int>(decimals),
                  static_cast<double>(plain));
    dropSignOfZero(buffer);
    return buffer;
}

bool ParamDescriptor::parseValue(const char* text, float& plain) const {
    if (!text) return false;
    if (kind == ParamKind::Choice) {
        for (std::size_t k = 0; k < choices.size(); ++k) {
            if (choices[k] == text) {
                plain = static_cast<float>(k);
                return true;
            }
        }
        return false;
    }
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    // No characters consumed means no number was found. Text after a number is accepted, so "50%"
    // reads as 50.
    if (end == text) return false;
    const auto value = static_cast<float>(number);
    if (std::isnan(value)) return false;  // "nan" reads as a number but has no value to set
    plain = value;
    return true;
}

}  // namespace mpc
