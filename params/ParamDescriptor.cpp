/*
 * Converts parameter values in both directions, branching on the kind. Going to plain rounds
 * integers, choices and toggles to a whole value; going back does not round integers or choices,
 * so a round trip may move the normalised value. Continuous values use a logarithmic, linear or
 * skewed curve, and both directions must pick the same one for the results to match.
 */
#include "params/ParamDescriptor.h"

#include <cmath>

namespace mpc {

namespace {

float clamp01(float v) {
    // Comparisons, not std::clamp: a NaN passes through unchanged.
    if (v > 1.0f) return 1.0f;
    if (v < 0.0f) return 0.0f;
    return v;
}

// The curve divides by minValue and takes logarithms, so both bounds must be above zero; otherwise
// logScale is ignored and skew decides.
bool usesLog(const ParamDescriptor& d) {
    return d.kind == ParamKind::Continuous && d.logScale && d.minValue > 0.0f && d.maxValue > 0.0f;
}

}  // namespace

float ParamDescriptor::toPlain(float normalised) const {
    const float n = clamp01(normalised);
    switch (kind) {
        case ParamKind::Integer:
            return static_cast<float>(lroundf(fmaf(n, maxValue - minValue, minValue)));
        case ParamKind::Choice: {
            const auto k = static_cast<std::int32_t>(choices.size());
            if (k < 2) return 0.0f;
            // With 8 choices, 0.5 gives 3.5 and rounds to index 4. The limits below keep the index
            // inside the list.
            long r = lroundf(n * static_cast<float>(k - 1));
            if (r < 0) r = 0;
            if (r > k - 1) r = k - 1;
            return static_cast<float>(r);
        }
        case ParamKind::Toggle:
            return n >= 0.5f ? 1.0f : 0.0f;
        case ParamKind::Continuous:
            break;
    }
    if (usesLog(*this)) return minValue * powf(maxValue / minValue, n);
    if (skew == 1.0f) return fmaf(n, maxValue - minValue, minValue);
    // With skew 2, a normalised 0.25 becomes 0.5, the middle of the range; toNormalised squares
    // 0.5 back to 0.25.
    return fmaf(maxValue - minValue, powf(n, 1.0f / skew), minValue);
}

float ParamDescriptor::toNormalised(float plain) const {
    switch (kind) {
        case ParamKind::Toggle:
            return plain >= 0.5f ? 1.0f : 0.0f;
        case ParamKind::Choice: {
            const auto k = static_cast<std::int32_t>(choices.size());
            if (k < 2) return 0.0f;
            return clamp01(plain / static_cast<float>(k - 1));
        }
        case ParamKind::Continuous:
        case ParamKind::Integer:
            break;
    }
    // An empty range would divide by zero below.
    if (maxValue == minValue) return 0.0f;
    const float lo = minValue < maxValue ? minValue : maxValue;
    const float hi = minValue < maxValue ? maxValue : minValue;
    float p = plain;
    if (p < lo) p = lo;
    if (p > hi) p = hi;
    if (usesLog(*this)) return clamp01(logf(p / minValue) / logf(maxValue / minValue));
    float t = (p - minValue) / (maxValue - minValue);
    if (kind == ParamKind::Continuous && skew != 1.0f) t = powf(t, skew);
    return clamp01(t);
}

ParamDescriptor makeChoiceParam(std::string id, std::string name, std::vector<std::string> choices,
                                std::int32_t defaultIndex) {
    ParamDescriptor d;
    d.kind = ParamKind::Choice;
    d.id = std::move(id);
    d.name = std::move(name);
    d.minValue = 0.0f;
    // The size must be read before the list is moved from.
    d.maxValue = choices.empty() ? 0.0f : static_cast<float>(choices.size() - 1);
    d.defaultValue = static_cast<float>(defaultIndex);
    d.choices = std::move(choices);
    return d;
}

}  // namespace mpc
