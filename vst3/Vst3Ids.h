// Who the VST3 module's classes are. Hosts key sessions, presets and
// automation by these ids, so they never change once released.
#pragma once

#include "vst3/vst3.h"

namespace vst3fx {

// The audio processor component: 5A1E4B11-7C3D4E8A-9F2B6C05-D14E7A63.
constexpr vst3::Tuid kProcessorCid = vst3::makeTuid(0x5A1E4B11, 0x7C3D4E8A, 0x9F2B6C05, 0xD14E7A63);
// Its edit controller: C7A2E915-3B6F4D20-8E51A7C4-62F09B3D.
constexpr vst3::Tuid kControllerCid =
    vst3::makeTuid(0xC7A2E915, 0x3B6F4D20, 0x8E51A7C4, 0x62F09B3D);

constexpr const char* kSubCategories = "Fx|Reverb|Distortion";

// The program-change parameter's id, apart from the effect's own (0 … n − 1).
constexpr vst3::ParamID kProgramParamId = 1000;
// The factory programs' list, the root unit's.
constexpr vst3::ProgramListID kProgramListId = 1;

}  // namespace vst3fx
