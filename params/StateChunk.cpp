// Little-endian and unaligned, written and read byte by byte so neither the
// host's byte order nor its alignment matters.
#include "params/StateChunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mpc {

namespace {

constexpr std::uint8_t kMagic[4] = {'M', 'P', 'C', 'P'};
// From version 2 on, an entry holds the normalised value after the plain one.
constexpr std::uint32_t kVersion = 2;
// Scaled by |plain| + 1 when used, so the check still has some width around zero: a plain -12
// allows a difference of 0.0013.
constexpr float kAgreementTolerance = 0.0001f;

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void putFloat(std::vector<std::uint8_t>& out, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    put32(out, bits);
}

// Each byte is widened to unsigned first; shifting a promoted int left by 24 could reach its sign
// bit.
std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

float getFloat(const std::uint8_t* p) {
    const std::uint32_t bits = get32(p);
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

}  // namespace

void encodeStateChunk(const std::vector<ParamDescriptor>& parameters, const float* normalised,
                      const std::vector<std::uint8_t>& extra, std::vector<std::uint8_t>& out) {
    out.clear();
    for (std::uint8_t b : kMagic) out.push_back(b);
    put32(out, kVersion);
    put32(out, static_cast<std::uint32_t>(parameters.size()));
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const ParamDescriptor& d = parameters[i];
        // The length has to fit in one byte, so a longer id is cut to its first 255 bytes.
        const std::size_t length = std::min<std::size_t>(d.id.size(), 255);
        out.push_back(static_cast<std::uint8_t>(length));
        out.insert(out.end(), d.id.begin(), d.id.begin() + static_cast<std::ptrdiff_t>(length));
        // The plain value keeps its meaning if a range changes, while the normalised one restores
        // the exact float. The reader chooses between them.
        putFloat(out, d.toPlain(normalised[i]));
        putFloat(out, normalised[i]);
    }
    put32(out, static_cast<std::uint32_t>(extra.size()));
    out.insert(out.end(), extra.begin(), extra.end());
}

DecodedChunk decodeStateChunk(const void* data, std::size_t size,
                              const std::vector<ParamDescriptor>& parameters) {
    DecodedChunk result;
    const auto* d = static_cast<const std::uint8_t*>(data);
    // The header takes 12 bytes: magic, version and entry count.
    if (!d || size < 12 || std::memcmp(d, kMagic, 4) != 0) return result;
    const std::uint32_t chunkVersion = get32(d + 4);
    const std::uint32_t entries = get32(d + 8);
    std::size_t p = 12;
    // Every bound is checked as "bytes needed <= bytes left", which cannot overflow.
    for (std::uint32_t e = 0; e < entries; ++e) {
        // The count is not checked up front. A count that is too large ends here when the data
        // runs out, with the writes gathered so far kept and accepted still false.
        if (p >= size) return result;
        const std::size_t length = d[p];
        if (size - p < 1 + length + 4) return result;
        const std::uint8_t* id = d + p + 1;
        const float plain = getFloat(d + p + 1 + length);
        p += 1 + length + 4;
        bool hasNormalised = false;
        float normalised = 0.0f;
        if (chunkVersion >= 2) {
            if (size - p < 4) return result;
            normalised = getFloat(d + p);
            hasNormalised = true;
            p += 4;
        }
        std::int32_t index = -1;
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const std::string& candidate = parameters[i].id;
            // The id in the chunk has no terminator, so the lengths must match first; otherwise
            // "vo" would match "vol".
            if (candidate.size() == length && std::memcmp(candidate.data(), id, length) == 0) {
                index = static_cast<std::int32_t>(i);
                break;
            }
        }
        if (index < 0) continue;
        const ParamDescriptor& desc = parameters[static_cast<std::size_t>(index)];
        float value;
        // A NaN fails these comparisons, so either value being NaN leads to the plain branch. For
        // a range of -24 to 6 and plain -12, normalised 0.40004 maps to -11.9988 and is kept,
        // while 0.4001 maps to -11.997 and is replaced by 0.4.
        if (hasNormalised && normalised >= 0.0f && normalised <= 1.0f &&
            std::fabs(desc.toPlain(normalised) - plain) <=
                (std::fabs(plain) + 1.0f) * kAgreementTolerance) {
            value = normalised;
        } else {
            value = desc.toNormalised(plain);
            if (value > 1.0f) value = 1.0f;
            if (value < 0.0f) value = 0.0f;
        }
        // Neither stored value usable: the entry is skipped like an unknown id.
        if (std::isnan(value)) continue;
        // Repeated ids each add a write, so applying them in order lets the last one win.
        result.writes.push_back({index, value});
    }
    if (size - p >= 4) {
        const std::uint32_t extraLength = get32(d + p);
        // The block is optional: a missing, zero or overlong length leaves extra null without
        // rejecting the chunk.
        if (extraLength != 0 && extraLength <= size - p - 4) {
            // Points into the caller's data, which must outlive the use of the result.
            result.extra = d + p + 4;
            result.extraSize = extraLength;
        }
    }
    result.accepted = true;
    return result;
}

}  // namespace mpc
