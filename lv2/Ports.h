// The plug-in's identity and port layout, shared by the binary and the
// generator of its description.
#pragma once

#include <cstdint>

namespace lv2fx {

#define PALEKILN_LV2_URI "urn:wexal:palekiln"

enum Port : std::uint32_t {
    kInLeft = 0,
    kInRight = 1,
    kOutLeft = 2,
    kOutRight = 3,
    kFirstControlPort = 4,  // then the controls, in their order
};

}  // namespace lv2fx
