// The "MPCP" state chunk codec: values in, bytes out, and bytes in, values
// out. It knows descriptors only; the core object applies what it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "params/ParamDescriptor.h"

namespace mpc {

// Empties `out` (keeping its storage) and writes the chunk of these
// parameters at these normalised values, followed by the effect's extra block.
void encodeStateChunk(const std::vector<ParamDescriptor>& parameters, const float* normalised,
                      const std::vector<std::uint8_t>& extra, std::vector<std::uint8_t>& out);

struct ChunkWrite {
    std::int32_t index;
    float normalised;
};

struct DecodedChunk {
    bool accepted = false;           // read to its end; the writes of one cut short still apply
    std::vector<ChunkWrite> writes;  // in the order the chunk holds them
    const std::uint8_t* extra = nullptr;  // the extra block, when there is a usable one
    std::uint32_t extraSize = 0;
};

DecodedChunk decodeStateChunk(const void* data, std::size_t size,
                              const std::vector<ParamDescriptor>& parameters);

}  // namespace mpc
