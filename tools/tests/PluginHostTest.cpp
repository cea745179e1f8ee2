// The host's plug-in wrapper against the real plug-in, in this process:
// name lookups, typed values, and presets that must apply whole or not at all.
#include <gtest/gtest.h>

#include <cstring>

#include "Error.h"
#include "PluginHost.h"
#include "Preset.h"

using host::PluginHost;

namespace {

// Reads the values in index order, so the result serves both as a snapshot for exact comparison
// and as the contents of a parameter-list preset.
std::vector<float> values(PluginHost& p) {
    std::vector<float> v;
    for (std::int32_t i = 0; i < p.numParams(); ++i) v.push_back(p.paramValue(i));
    return v;
}

// Returns 0 when f finishes normally. Only UserError becomes a code; another exception passes
// through and fails the test.
int errorCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const host::UserError& e) {
        return e.code;
    }
    return 0;
}

}  // namespace

// Names match in full but without regard to case, so "Crate" alone is refused. The number 20 is
// accepted and 21 is not, and 99999999999, too large for 32 bits, must be refused rather than
// wrapped to some valid index.
TEST(PluginHost, ResolvesProgramsByNumberAndName) {
    PluginHost p(PALEKILN_PLUGIN_PATH);
    struct Case {
        const char* text;
        std::int32_t index;  // -1: refused
    } cases[] = {
        {"0", 0},          {"20", 20}, {"Crate Diggin'", 3}, {"crate diggin'", 3},
        {"Pale Kiln", 12}, {"21", -1}, {"99999999999", -1},  {"Crate", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        if (c.index >= 0) {
            EXPECT_EQ(p.resolveProgram(c.text), c.index) << c.text;
        } else {
            EXPECT_EQ(errorCode([&] { p.resolveProgram(c.text); }), host::kExitParameter) << c.text;
        }
    }
}

// Parameter names ignore case but listed values do not: room=Cathedral works and Room=hall is
// refused. A missing equals sign or an empty name is a usage error, while an unknown parameter or
// a bad value is a parameter error.
TEST(PluginHost, SetsParametersFromTypedText) {
    struct Case {
        const char* assignment;
        // Must name a real parameter even in refused rows, since its index is looked up first;
        // that is why the Loudness row says Volume.
        const char* parameter;
        const char* shows;  // nullptr: refused with `code`
        int code;
    } cases[] = {
        {"Room=Hall", "Room", "Hall", 0},
        {"room=Cathedral", "Room", "Cathedral", 0},
        {"Volume=-6", "Volume", "-6.0", 0},
        {"Volume=  -6 dB", "Volume", "-6.0", 0},
        {"Model=8-Bit", "Model", "8-Bit", 0},
        {"Room=hall", "Room", nullptr, host::kExitParameter},
        {"Room=3", "Room", nullptr, host::kExitParameter},
        {"Volume=loud", "Volume", nullptr, host::kExitParameter},
        {"Volume=nan", "Volume", nullptr, host::kExitParameter},
        {"Loudness=3", "Volume", nullptr, host::kExitParameter},
        {"Volume", "Volume", nullptr, host::kExitUsage},
        {"=3", "Volume", nullptr, host::kExitUsage},
    };
    for (const auto& c : cases) {
        // A new instance for each row keeps one assignment from affecting the next row's snapshot.
        PluginHost p(PALEKILN_PLUGIN_PATH);
        const std::int32_t index = p.findParam(c.parameter);
        // Stops the test here, because a negative index would otherwise go on to paramDisplay.
        ASSERT_GE(index, 0);
        const std::vector<float> before = values(p);
        const int code = errorCode([&] { p.setFromText(c.assignment); });
        EXPECT_EQ(code, c.code) << c.assignment;
        if (c.shows)
            EXPECT_EQ(p.paramDisplay(index), c.shows) << c.assignment;
        else
            EXPECT_EQ(values(p), before) << c.assignment;
    }
}

TEST(PluginHost, RefusedPresetsLeaveEveryParameterAsItWas) {
    // The source is moved away from its starting values so that its chunk differs from what a new
    // instance holds. A chunk of unchanged values could be applied in part without the snapshots
    // showing it.
    PluginHost source(PALEKILN_PLUGIN_PATH);
    source.setFromText("Volume=-20");
    source.setFromText("Model=MPC60");
    source.setFromText("Tone=40");
    source.setFromText("Verb=90");
    const std::vector<std::uint8_t> chunk = source.chunk(true);
    // Cut inside the fourth entry: the plug-in applies three entries, then refuses.
    const std::vector<std::uint8_t> cut(chunk.begin(), chunk.begin() + 56);

    // Using the plug-in's own id gets the other cases past the identity check, so each is refused
    // for the fault it is named after.
    const auto id = source.effect()->uniqueID;
    struct Case {
        const char* what;
        host::Preset preset;
    };
    // The data is wrapped in a well-formed preset and parsed outside errorCode, so the refusal has
    // to come from loadPreset and not from the parser.
    auto program = [&](std::int32_t pluginId, const std::vector<std::uint8_t>& data) {
        return host::parsePreset(host::writeProgramChunk(pluginId, 1400, "x", data), "p.fxp");
    };
    // The count and the list agree with each other, so the only mismatch is with the plug-in's own
    // number of parameters.
    auto params = [&](std::int32_t count) {
        host::Preset p;
        p.kind = host::PresetKind::ProgramParams;
        p.pluginId = id;
        p.count = count;
        p.params.assign(std::size_t(count), 0.0f);
        return p;
    };
    const Case cases[] = {
        {"chunk refused part way", program(id, cut)},
        {"garbage chunk", program(id, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})},
        {"empty chunk", program(id, {})},
        {"another plug-in's preset", program(0x41424344, chunk)},
        {"parameter list of the wrong length", params(3)},
    };
    for (const Case& c : cases) {
        PluginHost p(PALEKILN_PLUGIN_PATH);
        // Gives the snapshot a typed setting, so a refused load that fell back to the starting
        // values would be noticed too.
        p.setFromText("Swirl=12");
        const std::vector<float> before = values(p);
        EXPECT_EQ(errorCode([&] { p.loadPreset(c.preset, "p.fxp"); }), host::kExitPreset) << c.what;
        EXPECT_EQ(values(p), before) << c.what;
    }
}

TEST(PluginHost, AppliesChunkAndParameterListPresets) {
    PluginHost source(PALEKILN_PLUGIN_PATH);
    source.selectProgram(9);
    // Set after the program is selected, so the expected values include an edit on top of the
    // program.
    source.setFromText("Drive=77");
    const std::vector<float> expected = values(source);

    PluginHost fromChunk(PALEKILN_PLUGIN_PATH);
    fromChunk.loadPreset(host::parsePreset(host::writeProgramChunk(source.effect()->uniqueID, 1400,
                                                                   "x", source.chunk(true)),
                                           "p.fxp"),
                         "p.fxp");
    EXPECT_EQ(values(fromChunk), expected);

    host::Preset list;
    list.kind = host::PresetKind::ProgramParams;
    list.pluginId = source.effect()->uniqueID;
    // The count must equal the plug-in's number of parameters, and the values must be in index
    // order, which is how values() collects them.
    list.count = source.numParams();
    list.params = expected;
    PluginHost fromList(PALEKILN_PLUGIN_PATH);
    fromList.loadPreset(list, "p.fxp");
    EXPECT_EQ(values(fromList), expected);
}
