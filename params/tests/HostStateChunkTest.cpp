// The state chunk as a host stores and restores it, through the built library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "VstHost.h"

using testhost::Instance;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Indexed like the entries of kFreshChunk: vol, model, tone, verb, drive, size, mix, swirl, bits,
// rate.
const float kDefaults[10] = {0.8f, 0.0f, 0.375f, 0.3f, 0.3f, 0.2f, 1.0f, 0.65f, 1.0f, 1.0f};
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// clang-format off
const Bytes kFreshChunk = {
    0x4D, 0x50, 0x43, 0x50,  0x02, 0x00, 0x00, 0x00,  0x0A, 0x00, 0x00, 0x00,
    3, 'v', 'o', 'l',             0x00, 0x00, 0xC0, 0x34,  0xCD, 0xCC, 0x4C, 0x3F,
    5, 'm', 'o', 'd', 'e', 'l',   0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00,
    4, 't', 'o', 'n', 'e',        0x00, 0x00, 0xC8, 0xC1,  0x00, 0x00, 0xC0, 0x3E,
    4, 'v', 'e', 'r', 'b',        0x01, 0x00, 0xF0, 0x41,  0x9A, 0x99, 0x99, 0x3E,
    5, 'd', 'r', 'i', 'v', 'e',   0x01, 0x00, 0xF0, 0x41,  0x9A, 0x99, 0x99, 0x3E,
    4, 's', 'i', 'z', 'e',        0x00, 0x00, 0x80, 0x3F,  0xCD, 0xCC, 0x4C, 0x3E,
    3, 'm', 'i', 'x',             0x00, 0x00, 0xC8, 0x42,  0x00, 0x00, 0x80, 0x3F,
    5, 's', 'w', 'i', 'r', 'l',   0x00, 0x00, 0x82, 0x42,  0x66, 0x66, 0x26, 0x3F,
    4, 'b', 'i', 't', 's',        0x00, 0x00, 0x80, 0x41,  0x00, 0x00, 0x80, 0x3F,
    4, 'r', 'a', 't', 'e',        0x66, 0x66, 0x30, 0x42,  0x00, 0x00, 0x80, 0x3F,
    0x00, 0x00, 0x00, 0x00,
};
// clang-format on

// Writes chunks the way the format allows, including ways our writer never does.
class Chunk {
public:
    // Writes only the 12-byte header. The count is whatever the caller claims and is not tied to
    // the entries added later, which lets a case promise too many or too few.
    Chunk(std::uint32_t version, std::uint32_t count, const char* magic = "MPCP")
        : version_(version) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(magic[i]));
        u32(version);
        u32(count);
    }
    // Follows the layout of the version given to the constructor: below 2 the normalised argument
    // is dropped. The id may have at most 255 bytes, because its length is stored in one byte.
    Chunk& entry(const std::string& id, float plain, float normalised = 0.0f) {
        bytes_.push_back(static_cast<std::uint8_t>(id.size()));
        for (char ch : id) bytes_.push_back(static_cast<std::uint8_t>(ch));
        f32(plain);
        if (version_ >= 2) f32(normalised);
        return *this;
    }
    // Public because cases also use it to append the extra block's length after the last entry.
    Chunk& u32(std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
        return *this;
    }
    Chunk& raw(std::initializer_list<std::uint8_t> more) {
        bytes_.insert(bytes_.end(), more);
        return *this;
    }
    // Shortens the finished bytes to imitate a chunk that was cut off; a size above the current
    // one would pad with zeros instead.
    Chunk& cutTo(std::size_t size) {
        bytes_.resize(size);
        return *this;
    }
    std::size_t size() const { return bytes_.size(); }
    // Lets a chain of calls, which ends in a Chunk reference, initialise the Bytes member of a
    // case directly.
    operator Bytes() const { return bytes_; }

private:
    void f32(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof(bits));
        u32(bits);
    }
    Bytes bytes_;
    // Kept because entry() needs it after the header has been written.
    std::uint32_t version_;
};

// Hands the host's bytes over in a buffer of exactly their length.
VstIntPtr load(Instance& fx, const Bytes& bytes) {
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size() + 1]);
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    // An empty chunk goes over as a null pointer with size 0, so the shortest truncation covers
    // that path too.
    return fx.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()),
                       bytes.empty() ? nullptr : copy.get());
}

std::vector<float> cells(Instance& fx) {
    std::vector<float> v(10);
    for (VstInt32 i = 0; i < 10; ++i) v[static_cast<std::size_t>(i)] = fx.get(i);
    return v;
}

// Compares representations rather than values: 0 and -0 count as different, and a NaN equals an
// identical NaN.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

using testhost::noise;

// Runs one stereo block and returns the left output followed by the right, so one comparison
// covers both channels. The block length comes from inL, so inR must be just as long.
std::vector<float> render(Instance& fx, std::vector<float> inL, std::vector<float> inR) {
    std::vector<float> outL(inL.size()), outR(inR.size());
    fx.processStereo(inL.data(), inR.data(), outL.data(), outR.data(),
                     static_cast<VstInt32>(inL.size()));
    outL.insert(outL.end(), outR.begin(), outR.end());
    return outL;
}

// Leaves a reverb tail in the engine.
void excite(Instance& fx) { render(fx, noise(1024, 1), noise(1024, 2)); }

// A silent block comes out silent only if the engine was reset before it.
bool tailWasCleared(Instance& fx) {
    const std::vector<float> out = render(fx, std::vector<float>(256), std::vector<float>(256));
    for (float v : out)
        if (v != 0.0f) return false;
    return true;
}

// Moves every parameter away from its default; the model first, since it moves bits and rate.
void changeEverything(Instance& fx) {
    const VstInt32 order[10] = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9};
    // Listed by parameter index, not in the order they are set. The model value 2/7 selects choice
    // 2 of 8, the SP-1200.
    const float values[10] = {0.123f, 2.0f / 7.0f, 0.9137f, 0.071f,  0.777f,
                              0.6f,   0.4321f,     0.015f,  0.3077f, 0.555f};
    for (VstInt32 i : order) fx.set(i, values[i]);
}

}  // namespace

TEST(HostStateChunk, AFreshInstanceSavesTheDocumentedBytes) {
    Instance fx;
    // Pins the format byte for byte, so a change of layout, id, parameter order or default shows
    // up here.
    EXPECT_EQ(fx.chunk(), kFreshChunk);
    // A bank request (index 1) gets the same bytes as a program request.
    void* data = nullptr;
    ASSERT_EQ(fx.dispatch(effGetChunk, 1, 0, &data), static_cast<VstIntPtr>(kFreshChunk.size()));
    EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(data),
                    static_cast<std::uint8_t*>(data) + kFreshChunk.size()),
              kFreshChunk);

    // Loading an instance's own state must change no bit. The stored plain values are rounded
    // floats, such as a volume slightly off 0, so this relies on the reader preferring the
    // normalised value when the pair agrees.
    const std::vector<float> before = cells(fx);
    EXPECT_EQ(load(fx, kFreshChunk), 1);
    EXPECT_TRUE(sameBits(cells(fx), before));
    EXPECT_EQ(fx.chunk(), kFreshChunk);
}

TEST(HostStateChunk, ReaderCases) {
    struct Expect {
        VstInt32 index;
        float normalised;
    };
    struct Case {
        const char* what;
        Bytes chunk;
        // What the host gets back: 1 for a chunk read to its end, 0 otherwise.
        VstIntPtr answer;
        // May be filled even when the answer is 0, because entries read before the cut still
        // apply.
        std::vector<Expect> changed;  // every other cell keeps its default
        bool reset;                   // an accepted chunk resets the engine before the next block
    };
    // Spelled out as a float because the cells are compared exactly, without a tolerance.
    const float rate20 = 0.399002522f;  // (20 - 4) / 40.1 in floats
    // The expected values follow from the ranges: volume -12 in -24..6 is 12/30 = 0.4, tone 50 in
    // -100..100 is 150/200 = 0.75, bits 10 in 4..16 is 6/12 = 0.5. Size 2 of six choices is 0.4,
    // but 0.45 also rounds to choice 2 (2.25), so it agrees and is kept as stored. The cut case
    // keeps the header (12), vol (12), tone (13) and mix (12), then 7 of verb's 13 bytes, which
    // ends inside its plain value.
    const Case cases[] = {
        {"eleven bytes", Bytes(kFreshChunk.begin(), kFreshChunk.begin() + 11), 0, {}, false},
        {"wrong magic", Chunk(2, 0, "MPCQ"), 0, {}, false},
        {"lower-case magic", Chunk(2, 1, "mpcp").entry("vol", -12.0f, 0.4f), 0, {}, false},
        {"empty and valid", Chunk(2, 0), 1, {}, true},
        {"version 1 restores plain values",
         Chunk(1, 5)
             .entry("vol", -12.0f)
             .entry("model", 2.0f)
             .entry("tone", 50.0f)
             .entry("bits", 10.0f)
             .entry("rate", 20.0f)
             .u32(0),
         1,
         {{0, 0.4f}, {1, 2.0f / 7.0f}, {2, 0.75f}, {8, 0.5f}, {9, rate20}},
         true},
        {"version 0 reads like version 1",
         Chunk(0, 1).entry("mix", 25.0f).u32(0),
         1,
         {{6, 0.25f}},
         true},
        {"normalised -1", Chunk(2, 1).entry("vol", -12.0f, -1.0f).u32(0), 1, {{0, 0.4f}}, true},
        {"normalised 1.5", Chunk(2, 1).entry("vol", -12.0f, 1.5f).u32(0), 1, {{0, 0.4f}}, true},
        {"normalised NaN", Chunk(2, 1).entry("vol", -12.0f, kNaN).u32(0), 1, {{0, 0.4f}}, true},
        {"disagreeing pair", Chunk(2, 1).entry("vol", -12.0f, 0.8f).u32(0), 1, {{0, 0.4f}}, true},
        {"agreeing within tolerance keeps normalised",
         Chunk(2, 1).entry("vol", -12.0f, 0.40004f).u32(0),
         1,
         {{0, 0.40004f}},
         true},
        {"just outside tolerance uses plain",
         Chunk(2, 1).entry("vol", -12.0f, 0.4001f).u32(0),
         1,
         {{0, 0.4f}},
         true},
        {"room plain 2 normalised 0.4",
         Chunk(2, 1).entry("size", 2.0f, 0.4f).u32(0),
         1,
         {{5, 0.4f}},
         true},
        {"room plain 2 normalised 0.45",
         Chunk(2, 1).entry("size", 2.0f, 0.45f).u32(0),
         1,
         {{5, 0.45f}},
         true},
        {"unknown ids skipped",
         Chunk(2, 5)
             .entry("xyz", 1.0f, 1.0f)
             .entry("volume", 6.0f, 1.0f)
             .entry("vo", 6.0f, 1.0f)
             .entry("", 6.0f, 1.0f)
             .entry("mix", 50.0f, 0.5f)
             .u32(0),
         1,
         {{6, 0.5f}},
         true},
        {"an id of 255 bytes",
         Chunk(2, 2).entry(std::string(255, 'v'), 1.0f, 1.0f).entry("mix", 50.0f, 0.5f).u32(0),
         1,
         {{6, 0.5f}},
         true},
        {"the last of several entries wins",
         Chunk(2, 2).entry("mix", 50.0f, 0.5f).entry("mix", 20.0f, 0.2f).u32(0),
         1,
         {{6, 0.2f}},
         true},
        {"cut inside the fourth entry",
         Chunk(2, 4)
             .entry("vol", -12.0f, 0.4f)
             .entry("tone", 50.0f, 0.75f)
             .entry("mix", 50.0f, 0.5f)
             .entry("verb", 80.0f, 0.8f)
             .cutTo(12 + 12 + 13 + 12 + 7),
         0,
         {{0, 0.4f}, {2, 0.75f}, {6, 0.5f}},
         false},
        {"extra length 0", Chunk(2, 1).entry("mix", 50.0f, 0.5f).u32(0), 1, {{6, 0.5f}}, true},
        {"extra block present",
         Chunk(2, 1).entry("mix", 50.0f, 0.5f).u32(3).raw({1, 2, 3}),
         1,
         {{6, 0.5f}},
         true},
        {"extra length past the end",
         Chunk(2, 1).entry("mix", 50.0f, 0.5f).u32(100).raw({1, 2, 3}),
         1,
         {{6, 0.5f}},
         true},
        {"extra length near 2^32",
         Chunk(2, 1).entry("mix", 50.0f, 0.5f).u32(0xFFFFFFFFu).raw({1}),
         1,
         {{6, 0.5f}},
         true},
        {"extra length cut short",
         Chunk(2, 1).entry("mix", 50.0f, 0.5f).raw({0, 0}),
         1,
         {{6, 0.5f}},
         true},
        {"no extra length at all", Chunk(2, 1).entry("mix", 50.0f, 0.5f), 1, {{6, 0.5f}}, true},
        {"count larger than the entries",
         Chunk(2, 3).entry("mix", 50.0f, 0.5f).entry("tone", 50.0f, 0.75f).u32(0),
         0,
         {{6, 0.5f}, {2, 0.75f}},
         false},
        {"count smaller than the entries",
         Chunk(2, 1).entry("mix", 50.0f, 0.5f).entry("tone", 50.0f, 0.75f).u32(0),
         1,
         {{6, 0.5f}},
         true},
        {"huge count", Chunk(2, 0xFFFFFFFFu).entry("mix", 50.0f, 0.5f), 0, {{6, 0.5f}}, false},
        {"version 3 reads like version 2",
         Chunk(3, 1).entry("vol", -12.0f, 0.40004f).u32(0),
         1,
         {{0, 0.40004f}},
         true},
        {"version 2^32-1 reads like version 2",
         Chunk(0xFFFFFFFFu, 1).entry("vol", -12.0f, 0.40004f).u32(0),
         1,
         {{0, 0.40004f}},
         true},
        {"plain NaN with normalised NaN is skipped",
         Chunk(2, 2).entry("vol", kNaN, kNaN).entry("mix", 50.0f, 0.5f).u32(0),
         1,
         {{6, 0.5f}},
         true},
        {"plain NaN with normalised 1.5 is skipped",
         Chunk(2, 1).entry("tone", kNaN, 1.5f).u32(0),
         1,
         {},
         true},
        {"plain NaN in version 1 is skipped", Chunk(1, 1).entry("verb", kNaN).u32(0), 1, {}, true},
        {"plain NaN with a usable normalised value",
         Chunk(2, 1).entry("tone", kNaN, 0.75f).u32(0),
         1,
         {},
         true},
        {"plain infinity clamps",
         Chunk(2, 2)
             .entry("vol", std::numeric_limits<float>::infinity(), kNaN)
             .entry("tone", -std::numeric_limits<float>::infinity(), -1.0f)
             .u32(0),
         1,
         {{0, 1.0f}, {2, 0.0f}},
         true},
        {"model with other bits and rate keeps the stored ones",
         Chunk(2, 3)
             .entry("model", 1.0f, 1.0f / 7.0f)
             .entry("bits", 10.0f, 0.5f)
             .entry("rate", 20.0f, rate20)
             .u32(0),
         1,
         {{1, 1.0f / 7.0f}, {8, 0.5f}, {9, rate20}},
         true},
        {"model alone takes the model's bits and rate",
         Chunk(2, 1).entry("model", 7.0f, 1.0f).u32(0),
         1,
         {{1, 1.0f}, {8, 0.333333343f}, {9, 0.174563602f}},
         true},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance fx;
        // Selects a program other than the first, so the check at the end can tell an unchanged
        // program number from one set back to 0.
        fx.dispatch(effSetProgram, 0, 3);
        excite(fx);
        // Start from the defaults: a chunk leaves parameters it does not name alone.
        ASSERT_EQ(load(fx, kFreshChunk), 1);
        // Loading the defaults reset the engine, so a new tail is needed; without it, the cases
        // that expect no reset would find silence.
        excite(fx);

        EXPECT_EQ(load(fx, c.chunk), c.answer);
        // Starting from the defaults also proves that parameters the case does not list were left
        // alone.
        std::vector<float> expected(kDefaults, kDefaults + 10);
        for (const Expect& e : c.changed)
            expected[static_cast<std::size_t>(e.index)] = e.normalised;
        const std::vector<float> got = cells(fx);
        for (std::size_t i = 0; i < 10; ++i) {
            EXPECT_FALSE(std::isnan(got[i])) << "parameter " << i;
            EXPECT_EQ(got[i], expected[i]) << "parameter " << i;
        }
        EXPECT_EQ(fx.dispatch(effGetProgram), 3) << "a chunk carries no program number";
        // Has to come after the load with no other rendering in between, since it judges the first
        // block that follows. A refused chunk must leave the tail ringing even if some of its
        // values were applied.
        EXPECT_EQ(tailWasCleared(fx), c.reset);
    }
}

TEST(HostStateChunk, EveryTruncationOfAValidChunkIsHandled) {
    Instance source;
    // Every value differs from its default, so a restored parameter can be told from an untouched
    // one below.
    changeEverything(source);
    const Bytes full = source.chunk();
    const std::vector<float> saved = cells(source);
    // The size depends on the ids and the extra block, not on the values, so both chunks must be
    // equally long.
    ASSERT_EQ(full.size(), kFreshChunk.size());

    // Where each entry ends, by index: 12 + the lengths of the entries before.
    std::size_t entryEnd[10];
    std::size_t p = 12;
    for (std::size_t i = 0; i < 10; ++i) {
        // One length byte, the id and two 4-byte floats. The first entry, "vol", therefore ends at
        // 12 + 1 + 3 + 8 = 24.
        p += 1u + full[p] + 8u;
        entryEnd[i] = p;
    }
    // Only the extra block's length field may follow the last entry, which shows that the walk
    // stayed in step with the layout.
    ASSERT_EQ(entryEnd[9] + 4, full.size());

    // Runs from no bytes at all up to the complete chunk, with a new instance each time so that no
    // value carries over from the previous length.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        SCOPED_TRACE(testing::Message() << n << " bytes");
        Instance fx;
        excite(fx);
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        // Once all entries are there, the extra length is optional.
        const bool accepted = n >= entryEnd[9];
        // Chunks cut within the four bytes of the extra length still count as complete.
        EXPECT_EQ(load(fx, cut), accepted ? 1 : 0);
        EXPECT_EQ(tailWasCleared(fx), accepted);
        const std::vector<float> got = cells(fx);
        for (std::size_t i = 0; i < 10; ++i) {
            ASSERT_FALSE(std::isnan(got[i]));
            if (n >= entryEnd[i]) {
                // An entry that arrived whole is applied even if the chunk as a whole was refused.
                EXPECT_EQ(got[i], saved[i]) << "parameter " << i;
            } else if (i >= 8 && n >= entryEnd[1]) {
                // Bits and rate follow the saved model (SP-1200) until their own entries arrive.
                EXPECT_EQ(got[i], i == 8 ? 0.666666687f : 0.549625993f) << "parameter " << i;
            } else {
                // Reached for entries that are missing or cut anywhere inside, including between
                // their plain and normalised values.
                EXPECT_EQ(got[i], kDefaults[i]) << "parameter " << i;
            }
        }
    }
}

TEST(HostStateChunk, SaveLoadSaveIsExact) {
    Instance source;
    changeEverything(source);
    const Bytes first = source.chunk();
    // Saving must not alter the state it saves.
    EXPECT_EQ(source.chunk(), first) << "saving twice";

    Instance restored;
    restored.dispatch(effSetProgram, 0, 17);  // another model, so the coupling runs on load
    ASSERT_EQ(load(restored, first), 1);
    // Holds to the last bit only because the normalised floats are stored as they are; recomputing
    // them from the plain values could round differently. It also shows that the bits and rate
    // entries, which come after the model, override what the model sets.
    EXPECT_TRUE(sameBits(cells(restored), cells(source)));
    EXPECT_EQ(restored.chunk(), first);
}

TEST(HostStateChunk, ARestoredInstanceSoundsLikeTheOriginal) {
    Instance original;
    // The starting program differs from that of the restored instance, so anything the sound took
    // from it beyond the ten parameters and the extra block would show up as a difference.
    original.dispatch(effSetProgram, 0, 4);
    changeEverything(original);
    original.set(6, 0.8f);  // some dry signal as well
    excite(original);
    const Bytes saved = original.chunk();

    Instance restored;
    // Gives the second engine a history of its own, so the comparison does not depend on loading
    // into an unused instance.
    excite(restored);
    ASSERT_EQ(load(restored, saved), 1);
    // Both are switched off and on alike before comparing. The original still holds the tail from
    // its excitation, whereas the load has already reset the other one, and the chunk does not
    // carry audio.
    for (Instance* fx : {&original, &restored}) {
        fx->dispatch(effMainsChanged, 0, 0);
        fx->dispatch(effMainsChanged, 0, 1);
    }
    // The seeds run from 10 to 17 on the left and 20 to 27 on the right, so no block repeats an
    // input. Engine state carries over between blocks, which lets a small difference surface
    // later.
    for (unsigned block = 0; block < 8; ++block) {
        SCOPED_TRACE(block);
        const std::vector<float> inL = noise(512, 10 + block), inR = noise(512, 20 + block);
        const std::vector<float> a = render(original, inL, inR), b = render(restored, inL, inR);
        // Stops at the first differing block, since later ones would start from states that have
        // already diverged.
        ASSERT_TRUE(sameBits(a, b));
    }
}
