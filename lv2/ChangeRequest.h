// The optional host feature through which a plug-in asks the host to move one
// of its control input ports (mod-host and Carla offer it). Declared here from
// its published description: a handle and one function, 0 meaning success.
#pragma once

#include <cstdint>

#define PALEKILN_LV2_CHANGE_REQUEST_URI \
    "http://kx.studio/ns/lv2ext/control-input-port-change-request"

extern "C" {

typedef void* Lv2ChangeRequestHandle;

typedef struct {
    Lv2ChangeRequestHandle handle;
    std::int32_t (*request_change)(Lv2ChangeRequestHandle handle, std::uint32_t index, float value);
} Lv2ChangeRequest;

}  // extern "C"
