// The preset container alone: exact header bytes, and every way a file can
// disagree with its own header.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Error.h"
#include "Preset.h"

using host::Preset;
using host::PresetKind;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::int32_t kId = 0x4B763372;  // "Kv3r"

// Most significant byte first, so 00 00 05 78 reads as 1400. Nothing checks the range: at + 3 must
// lie inside b, which is why the tests assert the size before reading fields.
std::uint32_t be(const Bytes& b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
           (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

void putBE(Bytes& b, std::size_t at, std::uint32_t v) {
    // The shift runs 24, 16, 8, 0, so the value 2 is stored as 00 00 00 02. It overwrites four
    // existing bytes and does not grow the vector.
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

std::string tagAt(const Bytes& b, std::size_t at) {
    return std::string(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at) + 4);
}

// The message of the UserError the bytes raise, or "" when they parse.
std::string parseError(const Bytes& b) {
    // Only UserError is caught, so an exception of another type escapes and fails the test that
    // called.
    try {
        host::parsePreset(b, "p.fxp");
    } catch (const host::UserError& e) {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a string.
        EXPECT_EQ(e.code, host::kExitPreset);
        return e.what();
    }
    return "";
}

// Sixteen bytes, so a program file built from it has 60 + 16 = 76 bytes and a bank file 160 + 16 =
// 176.
const Bytes kChunk = {'M', 'P', 'C', 'P', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

TEST(PresetFile, ProgramHeaderIsBigEndianAndSizedToTheFile) {
    const Bytes b = host::writeProgramChunk(kId, 1400, "Dusty Horns", kChunk);
    // Must stop the test on failure, since the reads below index into b unchecked.
    ASSERT_EQ(b.size(), 60 + kChunk.size());
    EXPECT_EQ(tagAt(b, 0), "CcnK");
    // The size field leaves out the magic and itself, 8 bytes in all: 76 - 8 = 68 here.
    EXPECT_EQ(be(b, 4), b.size() - 8);
    EXPECT_EQ(tagAt(b, 8), "FPCh");
    EXPECT_EQ(be(b, 12), 1u);
    EXPECT_EQ(tagAt(b, 16), "Kv3r");
    EXPECT_EQ(be(b, 20), 1400u);
    EXPECT_EQ(be(b, 24), 1u);
    // Reads up to the first zero byte, so this also needs the writer to terminate the name inside
    // its field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[28])), "Dusty Horns");
    EXPECT_EQ(be(b, 56), kChunk.size());
    EXPECT_TRUE(std::equal(kChunk.begin(), kChunk.end(), b.begin() + 60));
}

TEST(PresetFile, BankHeaderKeepsTheCurrentProgramInVersionTwo) {
    const Bytes b = host::writeBankChunk(kId, 1400, 21, 7, kChunk);
    ASSERT_EQ(b.size(), 160 + kChunk.size());
    EXPECT_EQ(tagAt(b, 8), "FBCh");
    EXPECT_EQ(be(b, 12), 2u);
    EXPECT_EQ(be(b, 24), 21u);
    // The bank header has the current program at 28, where a program header has its name, and so
    // the chunk size moves from 56 to 156.
    EXPECT_EQ(be(b, 28), 7u);
    EXPECT_EQ(be(b, 156), kChunk.size());
    const Preset p = host::parsePreset(b, "b.fxb");
    EXPECT_EQ(p.kind, PresetKind::BankChunk);
    EXPECT_EQ(p.count, 21);
    EXPECT_EQ(p.currentProgram, 7);
    EXPECT_EQ(p.chunk, kChunk);
}

TEST(PresetFile, ProgramRoundTrip) {
    const Preset p =
        host::parsePreset(host::writeProgramChunk(kId, 1400, "Golden Era", kChunk), "p.fxp");
    EXPECT_EQ(p.kind, PresetKind::ProgramChunk);
    EXPECT_EQ(p.pluginId, kId);
    EXPECT_EQ(p.pluginVersion, 1400);
    EXPECT_EQ(p.programName, "Golden Era");
    EXPECT_EQ(p.chunk, kChunk);
}

TEST(PresetFile, NamesKeepTwentySevenCharactersAndReadUpToTwentyEight) {
    const std::string longName(40, 'x');
    Bytes b = host::writeProgramChunk(kId, 1, longName, kChunk);
    EXPECT_EQ(host::parsePreset(b, "p").programName, std::string(27, 'x'));
    // The name field spans bytes 28 to 55. Overwriting the last one removes the terminator, so the
    // reader has to stop at 28 characters instead of running on into the chunk size at 56.
    b[55] = 'y';  // another host's name that fills all 28 bytes
    EXPECT_EQ(host::parsePreset(b, "p").programName, std::string(27, 'x') + "y");
}

TEST(PresetFile, ParameterListProgramsAreRead) {
    // Turns a chunk program into a parameter list by hand: cutting to 56 bytes drops the chunk
    // size field, the tag and count are replaced, and two 4-byte values follow the name.
    Bytes b = host::writeProgramChunk(kId, 1, "Params", {});
    b.resize(56);
    std::memcpy(&b[8], "FxCk", 4);
    putBE(b, 24, 2);
    b.resize(64);
    float values[2] = {0.25f, 1.0f};
    for (int i = 0; i < 2; ++i) {
        std::uint32_t bits;
        // Copying the bits lets putBE store the float in big-endian order: 0.25f is 0x3E800000 and
        // becomes 3E 80 00 00.
        std::memcpy(&bits, &values[i], 4);
        putBE(b, 56 + 4 * std::size_t(i), bits);
    }
    // The size field still describes the file before it was rebuilt. It becomes 64 - 8 = 56,
    // without which the header would disagree with the file.
    putBE(b, 4, std::uint32_t(b.size() - 8));
    const Preset p = host::parsePreset(b, "p");
    EXPECT_EQ(p.kind, PresetKind::ProgramParams);
    EXPECT_EQ(p.params, (std::vector<float>{0.25f, 1.0f}));
}

TEST(PresetFile, EveryShorterPrefixIsRefused) {
    for (const Bytes& whole : {host::writeProgramChunk(kId, 1, "n", kChunk),
                               host::writeBankChunk(kId, 1, 1, 0, kChunk)}) {
        // Starts at the empty file and stops one byte short of the whole, so cuts inside the
        // header and inside the chunk are both tried.
        for (std::size_t n = 0; n < whole.size(); ++n) {
            const std::string e =
                parseError(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(n)));
            EXPECT_NE(e, "") << "prefix of " << n << " bytes";
        }
    }
}

TEST(PresetFile, HeadersThatDisagreeWithTheFileAreRefused) {
    const Bytes good = host::writeProgramChunk(kId, 1, "n", kChunk);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* message;
    };
    // The undamaged file has 76 bytes, a size field of 68 and a chunk size of 16, and each entry
    // breaks one thing. The chunk size 0xFFFFFFF0 matters because 60 + 0xFFFFFFF0 wraps to 44 in
    // 32 bits, which would look as if it fitted.
    const std::vector<Case> cases = {
        {"trailing byte", [](Bytes& b) { b.push_back(0); }, "oversized"},
        {"file cut short", [](Bytes& b) { b.pop_back(); }, "truncated"},
        {"size field too small", [](Bytes& b) { putBE(b, 4, be(b, 4) - 1); }, "oversized"},
        {"size field too large", [](Bytes& b) { putBE(b, 4, be(b, 4) + 1); }, "truncated"},
        {"chunk size too large", [](Bytes& b) { putBE(b, 56, be(b, 56) + 1); }, "truncated"},
        {"chunk size beyond 2 GB", [](Bytes& b) { putBE(b, 56, 0xFFFFFFF0u); }, "truncated"},
        {"chunk size too small", [](Bytes& b) { putBE(b, 56, be(b, 56) - 4); }, "oversized"},
        {"wrong container magic", [](Bytes& b) { b[0] = 'X'; }, "not a VST preset"},
        {"unknown preset type", [](Bytes& b) { std::memcpy(&b[8], "ABCD", 4); },
         "unknown preset type 'ABCD'"},
        {"parameter bank", [](Bytes& b) { std::memcpy(&b[8], "FxBk", 4); }, "not supported"},
        {"format version 3", [](Bytes& b) { putBE(b, 12, 3); }, "format version 3"},
        {"negative count", [](Bytes& b) { putBE(b, 24, 0x80000000u); }, "negative"},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        c.damage(b);
        // A fragment of the message is enough. If the bytes parse, parseError gives "", in which
        // no fragment is found, so acceptance fails the case too.
        EXPECT_NE(parseError(b).find(c.message), std::string::npos)
            << c.what << ": " << parseError(b);
    }
}

TEST(PresetFile, FourCharacterCodes) {
    EXPECT_EQ(host::fourCharCode(kId), "Kv3r");
    // A code whose bytes are not printable is shown as hexadecimal instead of text.
    EXPECT_EQ(host::fourCharCode(0x01020304), "0x01020304");
}
