// Value texts a host shows, and values a user types, through the built library.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "VstHost.h"

using testhost::Instance;

namespace {

const float kDefaults[10] = {0.8f, 0.0f, 0.375f, 0.3f, 0.3f, 0.2f, 1.0f, 0.65f, 1.0f, 1.0f};

std::string display(Instance& fx, VstInt32 index) { return fx.text(effGetParamDisplay, index); }

VstIntPtr type(Instance& fx, VstInt32 index, const char* text) {
    return fx.dispatch(effString2Parameter, index, 0, const_cast<char*>(text));
}

}  // namespace

TEST(HostParamText, DisplaysFollowThePlainValue) {
    constexpr float kDefault = -1.0f;  // leave the parameter as constructed
    struct Case {
        VstInt32 index;
        float normalised;
        const char* shown;
    } cases[] = {
        // Every default, including the volume whose plain value is 3.6e-7, not 0.
        {0, kDefault, "0.0"},
        {1, kDefault, "Clean"},
        {2, kDefault, "-25"},
        {3, kDefault, "30"},
        {4, kDefault, "30"},
        {5, kDefault, "Basement"},
        {6, kDefault, "100"},
        {7, kDefault, "65"},
        {8, kDefault, "16"},
        {9, kDefault, "44.1"},
        // Signed zeros lose their sign; anything that prints a non-zero digit keeps it.
        {0, 0.7999f, "0.0"},  // -0.003 dB
        {0, 0.799f, "0.0"},   // -0.03 dB
        {0, 0.798f, "-0.1"},  // -0.06 dB
        {2, 0.499f, "0"},     // tone -0.2
        {2, 0.4975f, "0"},    // tone just above -0.5
        {2, 0.497f, "-1"},    // tone -0.6
        {3, 0.001f, "0"},
        // Range ends and rounding of the choices.
        {0, 0.0f, "-24.0"},
        {0, 1.0f, "6.0"},
        {2, 0.0f, "-100"},
        {2, 1.0f, "100"},
        {1, 0.5f, "MPC3000"},  // 3.5 rounds away from zero
        {1, 1.0f, "8-Bit"},
        {5, 0.0f, "Closet"},
        {5, 1.0f, "Cathedral"},
        {5, 0.29f, "Basement"},
        {5, 0.31f, "Studio"},
        {8, 0.0f, "4"},
        {9, 0.0f, "4.0"},
        {6, 0.5f, "50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "parameter " << c.index << " at " << c.normalised);
        Instance fx;
        if (c.normalised != kDefault) fx.set(c.index, c.normalised);
        EXPECT_EQ(display(fx, c.index), c.shown);
    }
}

TEST(HostParamText, TypedValuesAreReadAsPlainValues) {
    struct Case {
        VstInt32 index;
        const char* typed;
        VstIntPtr answer;
        float normalised;  // afterwards
        const char* shown;
    } cases[] = {
        // Choices: whole names only, exact case, nothing trimmed, no numbers.
        {5, "Hall", 1, 0.6f, "Hall"},
        {5, "Closet", 1, 0.0f, "Closet"},
        {5, "hall", 0, 0.2f, "Basement"},
        {5, "Hall ", 0, 0.2f, "Basement"},
        {5, " Hall", 0, 0.2f, "Basement"},
        {5, "3", 0, 0.2f, "Basement"},
        {5, "", 0, 0.2f, "Basement"},
        {1, "8-Bit", 1, 1.0f, "8-Bit"},
        {1, "8", 0, 0.0f, "Clean"},
        // Numbers: leading blanks skipped, trailing units ignored, clamped to the range.
        {0, "  -6 dB", 1, 0.6f, "-6.0"},
        {0, "-6", 1, 0.6f, "-6.0"},
        {0, "dB", 0, 0.8f, "0.0"},
        {0, "", 0, 0.8f, "0.0"},
        {0, "   ", 0, 0.8f, "0.0"},
        {0, "-", 0, 0.8f, "0.0"},
        {0, "100", 1, 1.0f, "6.0"},
        {0, "-100", 1, 0.0f, "-24.0"},
        {0, "-0", 1, 0.8f, "0.0"},
        {6, "1e1", 1, 0.1f, "10"},
        {6, "50%", 1, 0.5f, "50"},
        {2, "0x10", 1, 0.58f, "16"},
        {0, "inf", 1, 1.0f, "6.0"},
        {0, "-inf", 1, 0.0f, "-24.0"},
        {0, "INFINITY", 1, 1.0f, "6.0"},
        // Not a number has no value to set.
        {0, "nan", 0, 0.8f, "0.0"},
        {0, "-NaN", 0, 0.8f, "0.0"},
        {6, "nan(0x1)", 0, 1.0f, "100"},
        {8, "12", 1, 0.6666667f, "12"},
        {9, "22", 1, 0.448877811f, "22.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "parameter " << c.index << " typed \"" << c.typed << "\"");
        Instance fx;
        EXPECT_EQ(type(fx, c.index, c.typed), c.answer);
        EXPECT_EQ(fx.get(c.index), c.normalised);
        EXPECT_EQ(display(fx, c.index), c.shown);
        // Only an accepted model moves other parameters (bits and rate).
        for (VstInt32 other = 0; other < 10; ++other) {
            if (other == c.index || (c.index == 1 && c.answer == 1 && other >= 8)) continue;
            EXPECT_EQ(fx.get(other), kDefaults[other]) << "parameter " << other;
        }
    }
}

TEST(HostParamText, ATypedModelMovesBitsAndRate) {
    Instance fx;
    ASSERT_EQ(type(fx, 1, "SP-1200"), 1);
    EXPECT_EQ(display(fx, 8), "12");
    EXPECT_EQ(display(fx, 9), "26.0");
    const auto reports = fx.recorder.callsWith(audioMasterAutomate);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].index, 8);
    EXPECT_EQ(reports[1].index, 9);
}

TEST(HostParamText, EveryDisplayTypedBackLandsWithinOneDisplayStep) {
    struct Range {
        float min, max;
        float step;  // one unit of the last printed digit, or one choice
    } ranges[10] = {{-24, 6, 0.1f}, {0, 7, 1},   {-100, 100, 1}, {0, 100, 1}, {0, 100, 1},
                    {0, 5, 1},      {0, 100, 1}, {0, 100, 1},    {4, 16, 1},  {4, 44.1f, 0.1f}};
    for (VstInt32 index = 0; index < 10; ++index) {
        const Range& r = ranges[index];
        for (int k = 0; k <= 200; ++k) {
            const float n = static_cast<float>(k) / 200.0f;
            SCOPED_TRACE(testing::Message() << "parameter " << index << " at " << n);
            Instance fx;
            fx.set(index, n);
            const std::string shown = display(fx, index);
            Instance typed;
            ASSERT_EQ(type(typed, index, shown.c_str()), 1) << shown;
            const float back = typed.get(index);
            // Printing rounds to the nearest step, so half a step plus float slack.
            EXPECT_LE(std::fabs(back - n) * (r.max - r.min),
                      0.5f * r.step + 1e-4f * (r.max - r.min))
                << shown;
            EXPECT_EQ(display(typed, index), shown);
            EXPECT_FALSE(std::isnan(back));
        }
    }
}
