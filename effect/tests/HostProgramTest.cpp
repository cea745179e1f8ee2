// Factory programs as a host lists and selects them, through the built library.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "VstHost.h"

using testhost::Instance;

namespace {

// Name and the texts the ten parameters show once the program is selected.
struct ProgramRow {
    const char* name;
    // Texts are rounded to each parameter's decimals, so a stored rate of 26.04 appears as "26.0".
    const char* shown[10];
};

// clang-format off
const ProgramRow kPrograms[21] = {
    //                        vol    model        tone   verb  drive  room         mix    swirl  bits  rate
    {"Midnight Jazz",        {"0.0", "MPC3000",   "-45", "45", "15", "Hall",      "100", "35", "16", "44.1"}},
    {"Basement Crunch",      {"0.0", "8-Bit",     "-45", "45", "55", "Basement",  "100", "65", "8",  "10.4"}},
    {"92 Flava",             {"0.0", "MPC60",     "-15", "20", "45", "Basement",  "100", "15", "12", "40.0"}},
    {"Crate Diggin'",        {"0.0", "S950",      "-35", "30", "30", "Studio",    "100", "35", "12", "32.0"}},
    {"Dusty Horns",          {"0.0", "SP-1200",   "-35", "55", "40", "Church",    "100", "70", "12", "26.0"}},
    {"12-Bit Soul",          {"0.0", "MPC60",     "-25", "40", "25", "Hall",      "100", "40", "12", "40.0"}},
    {"SP Grit",              {"0.0", "SP-1200",   "-35", "15", "45", "Closet",    "100", "0",  "12", "26.0"}},
    {"Dirty Vinyl",          {"0.0", "S950",      "-50", "25", "55", "Closet",    "100", "45", "12", "22.0"}},
    {"Tunnel Vision",        {"0.0", "SP-1200",   "-65", "60", "35", "Church",    "100", "55", "12", "26.0"}},
    {"Ghost Chops",          {"0.0", "MPC2000XL", "45",  "65", "15", "Cathedral", "100", "60", "16", "44.1"}},
    {"Golden Era",           {"0.0", "SP-1200",   "-30", "45", "35", "Hall",      "100", "50", "12", "26.0"}},
    {"Straight Off Wax",     {"0.0", "MPC3000",   "-10", "15", "20", "Studio",    "100", "20", "16", "44.1"}},
    {"Pale Kiln",            {"0.0", "SP-1200",   "-25", "30", "30", "Studio",    "100", "20", "12", "26.0"}},
    {"MPC60 Basement",       {"0.0", "MPC60",     "-40", "45", "25", "Basement",  "100", "25", "12", "40.0"}},
    {"S950 Room",            {"0.0", "S950",      "-30", "40", "25", "Studio",    "100", "30", "12", "32.0"}},
    {"Thin & Wet",           {"0.0", "MPC60",     "35",  "50", "20", "Hall",      "100", "40", "12", "40.0"}},
    {"Big Hall Horn",        {"0.0", "MPC3000",   "-15", "55", "20", "Hall",      "100", "35", "16", "44.1"}},
    {"8-Bit Smash",          {"0.0", "8-Bit",     "-30", "20", "60", "Closet",    "100", "0",  "8",  "11.0"}},
    {"Seasick Tape",         {"0.0", "ASR-10",    "-35", "40", "40", "Studio",    "100", "90", "16", "44.1"}},
    {"Cathedral Horn",       {"0.0", "MPC2000XL", "-30", "50", "35", "Cathedral", "100", "55", "16", "44.1"}},
    {"Clean Room",           {"0.0", "Clean",     "0",   "35", "0",  "Studio",    "100", "0",  "16", "44.1"}},
};
// clang-format on

const float kDefaults[10] = {0.8f, 0.0f, 0.375f, 0.3f, 0.3f, 0.2f, 1.0f, 0.65f, 1.0f, 1.0f};

// Expects 0 for every index, valid or not, so a test must look at the state to learn whether the
// selection took effect.
void select(Instance& fx, VstIntPtr program) {
    EXPECT_EQ(fx.dispatch(effSetProgram, 0, program), 0);
}

std::vector<float> cells(Instance& fx) {
    std::vector<float> v(10);
    for (VstInt32 i = 0; i < 10; ++i) v[static_cast<std::size_t>(i)] = fx.get(i);
    return v;
}

// Equal, or neighbours in float order: the decimals here are rounded by one ulp at most.
bool withinOneUlp(float a, float b) {
    if (a == b) return true;
    // nextafter moves a by one representable step towards b, so it equals b only when the two are
    // adjacent.
    return std::nextafter(a, b) == b;
}

std::vector<float> render(Instance& fx, float level, VstInt32 frames) {
    std::vector<float> in(static_cast<std::size_t>(frames)), outL(in.size()), outR(in.size());
    unsigned s = 12345u;
    for (float& v : in) {
        s = s * 1664525u + 1013904223u;
        v = level * (static_cast<float>(s >> 8) / 16777216.0f - 0.5f);
    }
    fx.processStereo(in.data(), in.data(), outL.data(), outR.data(), frames);
    outL.insert(outL.end(), outR.begin(), outR.end());
    return outL;
}

// A silent block comes out silent only if the engine was reset before it.
bool tailWasCleared(Instance& fx) {
    // This check itself runs 256 frames through the engine, so it changes the state it looks at
    // and belongs after any other comparison.
    for (float v : render(fx, 0.0f, 256))
        if (v != 0.0f) return false;
    return true;
}

// One parameter change as the host was told of it.
struct Report {
    VstInt32 index;
    float normalised;
};

// Collects every automation call since the recorder was last cleared, in order, and checks that
// the unused value argument is 0.
std::vector<Report> automationReports(Instance& fx) {
    std::vector<Report> out;
    for (const auto& call : fx.recorder.callsWith(audioMasterAutomate)) {
        EXPECT_EQ(call.value, 0);
        out.push_back({call.index, call.opt});
    }
    return out;
}

}  // namespace

TEST(HostProgram, NamesAreListedByIndex) {
    Instance fx;
    for (VstInt32 i = 0; i < 21; ++i) {
        char name[64];
        // Fills the buffer with non-zero bytes, so the string comparison passes only if the
        // library writes its own terminator.
        std::memset(name, 0x5A, sizeof(name));
        EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, i, 0, name), 1);
        EXPECT_STREQ(name, kPrograms[i].name);
        // A null buffer still gets 1 for a valid index, so a host can ask whether a program exists
        // without taking its name.
        EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, i, 0, nullptr), 1);
    }
    // The indices just past the end, below zero and at the integer limits must return 0 and leave
    // the caller's buffer as it was.
    for (VstInt32 bad : {21, 22, -1, INT_MIN, INT_MAX}) {
        char name[8] = "xxxxxxx";
        EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, bad, 0, name), 0) << bad;
        EXPECT_STREQ(name, "xxxxxxx");
    }
    EXPECT_EQ(fx.effect->numPrograms, 21);
}

TEST(HostProgram, EachSelectionShowsItsValuesAndBecomesCurrent) {
    for (VstInt32 p = 0; p < 21; ++p) {
        SCOPED_TRACE(kPrograms[p].name);
        Instance fx;
        select(fx, 20 - p);  // from some other program, so nothing is left over by chance
        select(fx, p);
        EXPECT_EQ(fx.dispatch(effGetProgram), p);
        EXPECT_EQ(fx.text(effGetProgramName), kPrograms[p].name);
        for (VstInt32 i = 0; i < 10; ++i)
            EXPECT_EQ(fx.text(effGetParamDisplay, i), kPrograms[p].shown[i]) << "parameter " << i;
    }
}

// Expected cells are (value - min) / (max - min), or index / (count - 1) for choices. For program
// 0, volume is 24 / 30 = 0.8, model 4 / 7 and tone 55 / 200 = 0.275; for program 1, rate is 6.4 /
// 40.1, about 0.159601.
TEST(HostProgram, SelectionsLandOnTheExactNormalisedValues) {
    struct Case {
        VstInt32 program;
        float normalised[10];
    } cases[] = {
        {0, {0.8f, 0.5714286f, 0.275f, 0.45f, 0.15f, 0.6f, 1.0f, 0.35f, 1.0f, 1.0f}},
        {1, {0.8f, 1.0f, 0.275f, 0.45f, 0.55f, 0.2f, 1.0f, 0.65f, 0.3333333f, 0.159601f}},
        {17, {0.8f, 1.0f, 0.35f, 0.2f, 0.6f, 0.0f, 1.0f, 0.0f, 0.3333333f, 0.1745636f}},
        {20, {0.8f, 0.0f, 0.5f, 0.35f, 0.0f, 0.4f, 1.0f, 0.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kPrograms[c.program].name);
        Instance fx;
        select(fx, c.program);
        const std::vector<float> got = cells(fx);
        for (std::size_t i = 0; i < 10; ++i)
            EXPECT_TRUE(withinOneUlp(got[i], c.normalised[i]))
                << "parameter " << i << ": " << got[i] << " vs " << c.normalised[i];
    }
}

TEST(HostProgram, IndicesOutsideTheListChangeNothing) {
    for (VstIntPtr bad : {VstIntPtr{-1}, VstIntPtr{21}, VstIntPtr{22}, VstIntPtr{1000},
                          VstIntPtr{INT_MAX}, VstIntPtr{INT_MIN}}) {
        SCOPED_TRACE(bad);
        Instance fx;
        select(fx, 3);
        // Moves the volume off the program's value, so that quietly applying program 3 again would
        // show up in the chunk.
        fx.set(0, 0.3f);
        render(fx, 1.0f, 1024);  // consumes the selection's reset and leaves a tail
        const std::vector<std::uint8_t> before = fx.chunk();
        // Selecting program 3 reports a model change, which must not be counted against the bad
        // selection.
        fx.recorder.clear();

        select(fx, bad);
        EXPECT_EQ(fx.dispatch(effGetProgram), 3);
        EXPECT_EQ(fx.chunk(), before);
        // Sound still ringing on shows that the rejected index did not reset the engine either.
        EXPECT_FALSE(tailWasCleared(fx));
        EXPECT_TRUE(fx.recorder.callsWith(audioMasterAutomate).empty());
    }
}

TEST(HostProgram, ReselectingTheCurrentProgramAppliesItAgain) {
    Instance fx;
    select(fx, 3);
    const std::vector<float> applied = cells(fx);
    // Edits two parameters and leaves a reverb tail, so the second selection has both values to
    // restore and sound to clear.
    fx.set(0, 0.3f);
    fx.set(9, 0.0f);
    render(fx, 1.0f, 1024);

    select(fx, 3);
    // Compared exactly, because applying the same program twice must give the same floats.
    EXPECT_EQ(cells(fx), applied);
    EXPECT_TRUE(tailWasCleared(fx));
}

// A new instance names program 0 as current yet holds the parameters' own defaults. The two
// differ: the default room cell is 1 / 5 = 0.2, while program 0 would give 3 / 5 = 0.6.
TEST(HostProgram, ConstructionAppliesNoProgram) {
    Instance fx;
    EXPECT_EQ(fx.dispatch(effGetProgram), 0);
    EXPECT_EQ(fx.text(effGetProgramName), "Midnight Jazz");
    EXPECT_EQ(cells(fx), std::vector<float>(kDefaults, kDefaults + 10));
}

// Setting the model, by value, program or typed name, reports bits (8) and then rate (9), but only
// when the rounded model index differs from the last one applied. That record starts at -1, so
// even a first write of model 0 reports.
TEST(HostProgram, AModelChangeReportsBitsAndRateToTheHost) {
    enum class Action { SetModel, Program, TypeModel };
    struct Step {
        Action action;
        float normalised;   // SetModel
        VstIntPtr program;  // Program
        const char* typed;  // TypeModel
        std::vector<Report> reports;
    };
    // Normalised forms of the model's own settings: 12 bits is 8 / 12 and 40 kHz is 36 / 40.1.
    // Below, 8 bits is 4 / 12 and 11 kHz is 7 / 40.1.
    const Report mpc60[2] = {{8, 0.6666667f}, {9, 0.897755623f}};
    const Report eightBit[2] = {{8, 0.333333343f}, {9, 0.174563602f}};
    const Report full[2] = {{8, 1.0f}, {9, 1.0f}};
    // Takes the array by reference to keep its length of two in the type.
    auto both = [](const Report(&r)[2]) { return std::vector<Report>{r[0], r[1]}; };

    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"MPC60 twice",
         {{Action::SetModel, 1.0f / 7.0f, 0, nullptr, both(mpc60)},
          {Action::SetModel, 1.0f / 7.0f, 0, nullptr, {}}}},
        {"a value rounding to the same model",
         {{Action::SetModel, 1.0f / 7.0f, 0, nullptr, both(mpc60)},
          {Action::SetModel, 0.2f, 0, nullptr, {}}}},
        {"the first write of Clean still couples",
         {{Action::SetModel, 0.0f, 0, nullptr, both(full)},
          {Action::SetModel, 0.05f, 0, nullptr, {}}}},
        {"Basement Crunch reports the model's own values",
         {{Action::Program, 0, 1, nullptr, both(eightBit)}}},
        {"two programs on one model",
         {{Action::Program, 0, 2, nullptr, both(mpc60)},
          {Action::Program, 0, 5, nullptr, {}},
          {Action::Program, 0, 17, nullptr, both(eightBit)}}},
        {"typed model names",
         {{Action::TypeModel, 0, 0, "8-Bit", both(eightBit)},
          {Action::TypeModel, 0, 0, "8-Bit", {}},
          {Action::TypeModel, 0, 0, "MPC60", both(mpc60)}}},
        {"Clean Room right after construction",
         {{Action::Program, 0, 20, nullptr, both(full)}, {Action::SetModel, 0.0f, 0, nullptr, {}}}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One instance serves all steps of a case, since each step depends on the model applied
        // before it, while a new case starts with none applied.
        Instance fx;
        for (std::size_t s = 0; s < c.steps.size(); ++s) {
            SCOPED_TRACE(testing::Message() << "step " << s);
            const Step& step = c.steps[s];
            // Leaves only this step's calls to compare, so an empty expected list means the step
            // reported nothing.
            fx.recorder.clear();
            switch (step.action) {
                case Action::SetModel:
                    fx.set(1, step.normalised);
                    break;
                case Action::Program:
                    select(fx, step.program);
                    break;
                case Action::TypeModel:
                    fx.dispatch(effString2Parameter, 1, 0, const_cast<char*>(step.typed));
                    break;
            }
            const std::vector<Report> got = automationReports(fx);
            // Stops here on a mismatch, as the loop below indexes the expected list by the size of
            // the received one.
            ASSERT_EQ(got.size(), step.reports.size());
            for (std::size_t r = 0; r < got.size(); ++r) {
                EXPECT_EQ(got[r].index, step.reports[r].index);
                EXPECT_TRUE(withinOneUlp(got[r].normalised, step.reports[r].normalised))
                    << got[r].normalised << " vs " << step.reports[r].normalised;
            }
        }
    }
}

// The model's coupled values are reported while the program is being applied, and the program's
// own bits and rate have the last word. The host's reported rate and the final cell therefore
// differ.
TEST(HostProgram, BasementCrunchEndsOnItsOwnBitsAndRate) {
    Instance fx;
    select(fx, 1);
    // The host heard 8-Bit's 11 kHz, but the program's own 10.4 kHz stays.
    EXPECT_EQ(fx.text(effGetParamDisplay, 8), "8");
    EXPECT_EQ(fx.text(effGetParamDisplay, 9), "10.4");
    EXPECT_TRUE(withinOneUlp(fx.get(9), 0.159601f));
    const std::vector<Report> reports = automationReports(fx);
    // Must hold before reports[1] is read.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].index, 9);
    // This is 7 / 40.1, the model's 11 kHz, where the cell itself ends at 6.4 / 40.1.
    EXPECT_TRUE(withinOneUlp(reports[1].normalised, 0.174563602f));
}
