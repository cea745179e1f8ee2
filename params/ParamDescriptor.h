// One parameter's identity, range and kind, and the two mappings between the
// host's normalised 0..1 scale and the parameter's own (plain) unit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mpc {

enum class ParamKind : std::int32_t { Continuous = 0, Integer = 1, Toggle = 2, Choice = 3 };

struct ParamDescriptor {
    ParamKind kind = ParamKind::Continuous;
    std::string id;
    std::string name;
    std::string unit;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    float skew = 1.0f;
    bool logScale = false;
    std::int32_t decimals = 2;
    bool automatable = true;
    std::vector<std::string> choices;

    float toPlain(float normalised) const;
    float toNormalised(float plain) const;
    std::string formatValue(float plain) const;
    // A typed value text as a plain value: a choice name, or a number in the
    // parameter's unit. False, leaving `plain` alone, if it is neither.
    bool parseValue(const char* text, float& plain) const;
};

ParamDescriptor makeChoiceParam(std::string id, std::string name, std::vector<std::string> choices,
                                std::int32_t defaultIndex);

}  // namespace mpc
