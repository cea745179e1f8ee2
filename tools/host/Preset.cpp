/*
 * Converts between the bytes of a VST 2 preset file and a Preset value. Reading holds each length
 * field against the real file size before using it, so later steps index the buffer on the
 * strength of the checks above them, and their order matters. Writing builds the file front to
 * back in one byte vector and returns to offset 4 at the end, when the total size is known. Both
 * directions share the layout constants and the big-endian layout, so changing a header size
 * affects the parser and the writers together.
 */
#include "Preset.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "Error.h"

namespace host {

namespace {

constexpr std::size_t kNameSize = 28;
constexpr std::size_t kBankFutureSize = 128;
// magic, byteSize, fxMagic, version, fxID, fxVersion, count
constexpr std::size_t kCommonHeader = 7 * 4;
// A program header is 28 + 28 = 56 bytes and a bank header 28 + 128 = 156; the chunk size word, or
// the first parameter, sits at that offset.
constexpr std::size_t kProgramHeader = kCommonHeader + kNameSize;     // then chunk size or params
constexpr std::size_t kBankHeader = kCommonHeader + kBankFutureSize;  // then chunk size

// Packs four letters high byte first, as readBE does, so the two compare directly: "CcnK" gives
// 0x43636E4B. Going through uint8_t keeps a negative char from spreading sign bits over the other
// letters.
constexpr std::uint32_t tag(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// Makes no bounds check: the caller must know that four bytes exist from `at` on.
std::uint32_t readBE(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
           (std::uint32_t(b[at + 2]) << 8) | std::uint32_t(b[at + 3]);
}

void appendBE(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void patchBE(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = std::uint8_t(v >> 24);
    out[at + 1] = std::uint8_t(v >> 16);
    out[at + 2] = std::uint8_t(v >> 8);
    out[at + 3] = std::uint8_t(v);
}

[[noreturn]] void fail(const std::string& what, const std::string& problem) {
    throw UserError(kExitPreset, what + ": " + problem);
}

// The payload must end exactly where the file does: less is a cut-off copy,
// more means the header and the contents disagree.
void checkExtent(const std::string& what, std::size_t fileSize, std::size_t end) {
    // For a 160-byte file, an end of 200 means truncated and an end of 150 means 10 bytes too
    // many.
    if (end > fileSize)
        fail(what, "truncated preset file (" + std::to_string(fileSize) +
                       " bytes, its header describes " + std::to_string(end) + ")");
    if (end < fileSize)
        fail(what, "oversized preset file (" + std::to_string(fileSize - end) +
                       " bytes past the end its header describes)");
}

void appendHeader(std::vector<std::uint8_t>& out, std::uint32_t kind, std::int32_t version,
                  std::int32_t id, std::int32_t pluginVersion, std::int32_t count) {
    appendBE(out, tag("CcnK"));
    appendBE(out, 0);  // patched once the size is known
    appendBE(out, kind);
    appendBE(out, std::uint32_t(version));
    appendBE(out, std::uint32_t(id));
    appendBE(out, std::uint32_t(pluginVersion));
    appendBE(out, std::uint32_t(count));
}

}  // namespace

// Works from the top byte down and gives up on letters at the first unprintable one, returning the
// whole number in hex so that no byte is lost.
std::string fourCharCode(std::int32_t id) {
    const auto u = std::uint32_t(id);
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<unsigned char>(u >> shift);
        if (!std::isprint(c)) {
            char hex[16];
            std::snprintf(hex, sizeof(hex), "0x%08X", u);
            return hex;
        }
        s += static_cast<char>(c);
    }
    return s;
}

const char* presetKindName(PresetKind kind) {
    switch (kind) {
        case PresetKind::ProgramChunk:
            return "program (opaque chunk, FPCh)";
        case PresetKind::BankChunk:
            return "bank (opaque chunk, FBCh)";
        case PresetKind::ProgramParams:
            return "program (parameter list, FxCk)";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

Preset parsePreset(const std::vector<std::uint8_t>& b, const std::string& what) {
    const std::size_t n = b.size();
    if (n > kMaxPresetFileSize)
        fail(what, "oversized preset file (" + std::to_string(n) + " bytes)");
    // The length test stands first in the condition, so the magic is read only when its bytes are
    // there.
    if (n < 8 || readBE(b, 0) != tag("CcnK")) fail(what, "not a VST preset file (no CcnK header)");
    if (n < kCommonHeader) fail(what, "truncated preset file (" + std::to_string(n) + " bytes)");

    Preset p;
    const std::uint32_t fxMagic = readBE(b, 8);
    // Every branch that gets past the chain below sets this, since fail() never returns.
    std::size_t header = 0;
    if (fxMagic == tag("FPCh")) {
        p.kind = PresetKind::ProgramChunk;
        header = kProgramHeader;
    } else if (fxMagic == tag("FBCh")) {
        p.kind = PresetKind::BankChunk;
        header = kBankHeader;
    } else if (fxMagic == tag("FxCk")) {
        p.kind = PresetKind::ProgramParams;
        header = kProgramHeader;
    } else if (fxMagic == tag("FxBk")) {
        fail(what, "banks of parameter lists (FxBk) are not supported; save the bank as a chunk");
    } else {
        fail(what, "unknown preset type '" + fourCharCode(std::int32_t(fxMagic)) + "'");
    }

    // byteSize counts everything after itself.
    checkExtent(what, n, std::size_t(readBE(b, 4)) + 8);
    p.formatVersion = std::int32_t(readBE(b, 12));
    if (p.formatVersion < 1 || p.formatVersion > 2)
        fail(what, "unsupported preset format version " + std::to_string(p.formatVersion));
    p.pluginId = std::int32_t(readBE(b, 16));
    p.pluginVersion = std::int32_t(readBE(b, 20));
    p.count = std::int32_t(readBE(b, 24));
    if (p.count < 0) fail(what, "negative program or parameter count");

    if (p.kind == PresetKind::ProgramParams) {
        if (n < kProgramHeader)
            fail(what, "truncated preset file (" + std::to_string(n) + " bytes)");
        // For 24 parameters the file must be 56 + 24 * 4 = 152 bytes long. Matching the count to
        // the file here also bounds the resize further down.
        checkExtent(what, n, kProgramHeader + std::size_t(p.count) * 4);
    } else {
        // The size word itself must lie inside the file before it is read.
        if (n < header + 4) fail(what, "truncated preset file (" + std::to_string(n) + " bytes)");
        const std::uint32_t chunkSize = readBE(b, header);
        checkExtent(what, n, header + 4 + std::size_t(chunkSize));
    }

    if (p.kind != PresetKind::BankChunk) {
        const char* name = reinterpret_cast<const char*>(&b[kCommonHeader]);
        // A name may fill all 28 bytes with no terminator, so the scan has to be bounded.
        p.programName.assign(name, strnlen(name, kNameSize));
    } else if (p.formatVersion >= 2) {
        // A version 1 bank leaves currentProgram at its default of -1.
        p.currentProgram = std::int32_t(readBE(b, kCommonHeader));
    }

    if (p.kind == PresetKind::ProgramParams) {
        p.params.resize(std::size_t(p.count));
        for (std::size_t i = 0; i < p.params.size(); ++i) {
            // Reading an integer first settles the byte order; copying its bits then gives the
            // float without a numeric conversion.
            const std::uint32_t bits = readBE(b, kProgramHeader + 4 * i);
            std::memcpy(&p.params[i], &bits, 4);
        }
    } else {
        // Skips the size word; the extent check has shown that exactly chunkSize bytes follow it.
        p.chunk.assign(b.begin() + std::ptrdiff_t(header + 4), b.end());
    }
    return p;
}

// A 100-byte chunk gives 56 + 4 + 100 = 160 bytes with 152 stored as byteSize, which parsePreset
// turns back into 160 by adding 8.
std::vector<std::uint8_t> writeProgramChunk(std::int32_t pluginId, std::int32_t pluginVersion,
                                            const std::string& programName,
                                            const std::vector<std::uint8_t>& chunk) {
    std::vector<std::uint8_t> out;
    out.reserve(kProgramHeader + 4 + chunk.size());
    appendHeader(out, tag("FPCh"), 1, pluginId, pluginVersion, 1);
    // Always zero-terminated, so at most 27 characters survive.
    char name[kNameSize] = {};
    std::memcpy(name, programName.data(), std::min(programName.size(), kNameSize - 1));
    out.insert(out.end(), name, name + kNameSize);
    appendBE(out, std::uint32_t(chunk.size()));
    out.insert(out.end(), chunk.begin(), chunk.end());
    patchBE(out, 4, std::uint32_t(out.size() - 8));
    return out;
}

std::vector<std::uint8_t> writeBankChunk(std::int32_t pluginId, std::int32_t pluginVersion,
                                         std::int32_t numPrograms, std::int32_t currentProgram,
                                         const std::vector<std::uint8_t>& chunk) {
    std::vector<std::uint8_t> out;
    out.reserve(kBankHeader + 4 + chunk.size());
    appendHeader(out, tag("FBCh"), 2, pluginId, pluginVersion, numPrograms);
    appendBE(out, std::uint32_t(currentProgram));  // version 2 keeps it in the first reserved word
    // These 124 zeros complete the 128-byte reserved area, which puts the chunk size at offset 156
    // where parsePreset looks for it.
    out.insert(out.end(), kBankFutureSize - 4, std::uint8_t(0));
    appendBE(out, std::uint32_t(chunk.size()));
    out.insert(out.end(), chunk.begin(), chunk.end());
    patchBE(out, 4, std::uint32_t(out.size() - 8));
    return out;
}

}  // namespace host
