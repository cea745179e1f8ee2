// VST 2 preset files: the program (.fxp) and bank (.fxb) containers that hosts
// exchange. Every header field is a big-endian 32-bit number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

enum class PresetKind {
    ProgramChunk,   // "FPCh": one program as the plug-in's opaque chunk
    BankChunk,      // "FBCh": the whole bank as one opaque chunk
    ProgramParams,  // "FxCk": one program as a list of normalised values
};

struct Preset {
    PresetKind kind = PresetKind::ProgramChunk;
    std::int32_t formatVersion = 1;
    std::int32_t pluginId = 0;
    std::int32_t pluginVersion = 0;
    std::int32_t count = 0;            // programs (chunk kinds) or parameters (FxCk)
    std::string programName;           // program kinds only
    std::int32_t currentProgram = -1;  // banks of format version 2 only
    std::vector<std::uint8_t> chunk;   // chunk kinds
    std::vector<float> params;         // FxCk
};

// Largest preset file accepted; a plug-in state is kilobytes, so anything near
// this is not a preset.
constexpr std::size_t kMaxPresetFileSize = 64u << 20;

// Checks every field against the file length. Throws UserError (kExitPreset)
// naming what is wrong; `what` names the file in the message.
Preset parsePreset(const std::vector<std::uint8_t>& bytes, const std::string& what);

std::vector<std::uint8_t> writeProgramChunk(std::int32_t pluginId, std::int32_t pluginVersion,
                                            const std::string& programName,
                                            const std::vector<std::uint8_t>& chunk);
std::vector<std::uint8_t> writeBankChunk(std::int32_t pluginId, std::int32_t pluginVersion,
                                         std::int32_t numPrograms, std::int32_t currentProgram,
                                         const std::vector<std::uint8_t>& chunk);

// "Kv3r" for printable four-character codes, else 0x4B763372.
std::string fourCharCode(std::int32_t id);
const char* presetKindName(PresetKind kind);

}  // namespace host
