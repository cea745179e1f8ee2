// Block values derived from a parameter (a gain, filter coefficients) are
// worth recomputing only when the parameter moves: the same input, bit for bit,
// derives the same value.
#pragma once

#include <cstring>

namespace dsp {

template <typename Input>
class OnChange {
public:
    // Whether input differs, bit for bit, from the last one seen (or none was
    // seen since forget); it is remembered either way.
    bool changed(const Input& input) {
        if (known_ && std::memcmp(&input, &last_, sizeof input) == 0) return false;
        known_ = true;
        last_ = input;
        return true;
    }
    // The next input counts as a change: something else the value depends on moved.
    void forget() { known_ = false; }

private:
    bool known_ = false;
    Input last_{};
};

}  // namespace dsp
