// Value texts and typed text for every parameter. The input is a parameter
// index, a normalised value and a text. Properties:
// - value -> text -> value: the display text of any value fits the host's
//   buffer, is accepted when typed back, lands within one display step of the
//   value shown, and shows the same text again;
// - typed text is accepted exactly when the rules say (a choice name matched
//   whole, or a number at the start of the text that is not a NaN), sets the
//   cell a plain value of that number gives, and otherwise changes nothing;
// - every cell stays within 0 ... 1.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "effect/PaleKiln.h"
#include "plugin/PluginExporter.h"

namespace {

constexpr std::size_t kHostTextLimit = 31;  // what effGetParamDisplay copies

float displayStep(const mpc::ParamDescriptor& d) {
    switch (d.kind) {
        case mpc::ParamKind::Continuous:
            return std::pow(10.0f, -static_cast<float>(d.decimals));
        case mpc::ParamKind::Integer:
            return 1.0f;
        case mpc::ParamKind::Toggle:
        case mpc::ParamKind::Choice:
            return 0.0f;
    }
    return 0.0f;
}

void valueTextValue(std::int32_t index, float normalised) {
    PaleKiln shown;
    mpc::PluginExporter(shown, nullptr).setParameterNormalised(index, normalised);
    const mpc::ParamDescriptor& d = shown.parameter(index);
    const float plain = d.toPlain(shown.parameterValue(index));
    const std::string text = mpc::PluginExporter(shown, nullptr).parameterText(index);
    FUZZ_CHECK(text.size() <= kHostTextLimit);

    PaleKiln typed;
    FUZZ_CHECK(mpc::PluginExporter(typed, nullptr).setParameterFromText(index, text.c_str()));
    const float back = d.toPlain(typed.parameterValue(index));
    // The text rounds to the step; the mappings add a few float roundings.
    const float slack = (std::fabs(plain) + 1.0f) * 1e-6f;
    FUZZ_CHECK(std::fabs(back - plain) <= displayStep(d) + slack);
    FUZZ_CHECK(mpc::PluginExporter(typed, nullptr).parameterText(index) == text);
    fuzz::checkCellsInRange(typed);
}

void typedText(std::int32_t index, const std::string& text) {
    PaleKiln fx;
    const std::vector<float> before = fuzz::cells(fx);
    const bool accepted = mpc::PluginExporter(fx, nullptr).setParameterFromText(index, text.c_str());
    fuzz::checkCellsInRange(fx);
    if (index < 0 || index >= fx.numParameters()) {
        FUZZ_CHECK(!accepted);
        FUZZ_CHECK(fuzz::sameBits(fuzz::cells(fx), before));
        return;
    }
    const mpc::ParamDescriptor& d = fx.parameter(index);

    bool expectAccepted = false;
    float plain = 0.0f;
    if (d.kind == mpc::ParamKind::Choice) {
        for (std::size_t k = 0; k < d.choices.size() && !expectAccepted; ++k)
            if (d.choices[k] == text) {
                expectAccepted = true;
                plain = static_cast<float>(k);
            }
    } else {
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        plain = static_cast<float>(number);
        expectAccepted = end != text.c_str() && !std::isnan(plain);
    }
    FUZZ_CHECK(accepted == expectAccepted);
    if (!accepted) {
        FUZZ_CHECK(fuzz::sameBits(fuzz::cells(fx), before));
        return;
    }
    float expected = d.toNormalised(plain);
    expected = expected > 1.0f ? 1.0f : (expected < 0.0f ? 0.0f : expected);
    FUZZ_CHECK(fx.parameterValue(index) == expected);
    // Only the model moves others (bits and rate).
    const std::vector<float> after = fuzz::cells(fx);
    for (std::int32_t i = 0; i < fx.numParameters(); ++i) {
        const bool coupled = index == kModel && (i == kBits || i == kRate);
        if (i != index && !coupled)
            FUZZ_CHECK(after[static_cast<std::size_t>(i)] == before[static_cast<std::size_t>(i)]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    // Two indices past each end of the parameter list.
    const std::int32_t index = static_cast<std::int32_t>(data[0] % (kNumPaleKilnParams + 4)) - 2;
    const float normalised = fuzz::floatFromBits(
        static_cast<std::uint32_t>(data[1]) | static_cast<std::uint32_t>(data[2]) << 8 |
        static_cast<std::uint32_t>(data[3]) << 16 | static_cast<std::uint32_t>(data[4]) << 24);
    if (index >= 0 && index < kNumPaleKilnParams) valueTextValue(index, normalised);
    // The host hands over a zero-terminated text: it ends at the first zero byte.
    typedText(index, std::string(reinterpret_cast<const char*>(data + 5), size - 5).c_str());
    return 0;
}
