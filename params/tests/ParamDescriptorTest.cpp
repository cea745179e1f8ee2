// The two value scales and the default value texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "params/ParamDescriptor.h"

using mpc::ParamDescriptor;
using mpc::ParamKind;

namespace {

// Sets only the range and the curve; everything else, such as the kind and the decimals, keeps the
// descriptor's defaults unless a test overrides it.
ParamDescriptor continuous(float lo, float hi, float skew = 1.0f, bool log = false) {
    ParamDescriptor d;
    d.minValue = lo;
    d.maxValue = hi;
    d.skew = skew;
    d.logScale = log;
    return d;
}

ParamDescriptor ofKind(ParamKind kind, float lo, float hi) {
    ParamDescriptor d = continuous(lo, hi);
    d.kind = kind;
    return d;
}

// The span is 30, so 0 sits at 24/30 = 0.8 and -12 at 12/30 = 0.4.
const ParamDescriptor kVolume = continuous(-24.0f, 6.0f);
// Eight choices give indices 0 to 7, so 0.5 lands on 3.5, a tie that shows which way rounding
// goes.
const ParamDescriptor kModel =
    mpc::makeChoiceParam("model", "Model", {"a", "b", "c", "d", "e", "f", "g", "h"}, 0);
const ParamDescriptor kRoom =
    mpc::makeChoiceParam("size", "Room", {"a", "b", "c", "d", "e", "f"}, 1);

}  // namespace

TEST(ParamMapping, VolumeRoundTripCarriesTheFusedMultiplyAdd) {
    // The float nearest 0.8 is about 0.800000012; times 30 that is 24.00000036, and taking 24 away
    // leaves 3.58e-07. Rounding the product to float first would give exactly 24, since floats
    // there lie about 1.9e-06 apart, and the result would be 0.
    const float n = kVolume.toNormalised(0.0f);
    EXPECT_EQ(n, 0.8f);
    // One rounding, not two: the plain value is a hair above zero.
    EXPECT_EQ(kVolume.toPlain(n), 3.5762787e-07f);
    // The upper end has to survive both directions bit for bit, so there is no tolerance here.
    const ParamDescriptor rate = continuous(4.0f, 44.1f);
    EXPECT_EQ(rate.toNormalised(44.1f), 1.0f);
    EXPECT_EQ(rate.toPlain(1.0f), 44.1f);
}

TEST(ParamMapping, TableOfPlainValues) {
    // 0.25 of this range is 2.5 and must give 3; rounding halves to even would give 2.
    const ParamDescriptor integer = ofKind(ParamKind::Integer, 0.0f, 10.0f);
    const ParamDescriptor toggle = ofKind(ParamKind::Toggle, 0.0f, 1.0f);
    // An empty list has the range 0 to 0, so whatever the position, the plain value is 0.
    const ParamDescriptor empty = mpc::makeChoiceParam("x", "X", {}, 0);
    const ParamDescriptor one = mpc::makeChoiceParam("x", "X", {"only"}, 0);
    const ParamDescriptor degenerate = continuous(3.0f, 3.0f);
    // Rounding applies even when both limits are equal: 2.5 becomes 3, although 3 lies outside the
    // range.
    const ParamDescriptor degenerateInt = ofKind(ParamKind::Integer, 2.5f, 2.5f);
    // Halfway on a log scale is the geometric mean, sqrt(20 * 20000) = 632.4555.
    const ParamDescriptor log = continuous(20.0f, 20000.0f, 1.0f, true);
    // A logarithmic scale cannot reach zero, so the flag is ignored here and 0.5 gives the linear
    // 10000.
    const ParamDescriptor logWithZero = continuous(0.0f, 20000.0f, 1.0f, true);
    // Skew 2 takes the square root on the way to plain, 0.25 to 0.5, and squares on the way back.
    const ParamDescriptor skewed = continuous(0.0f, 1.0f, 2.0f);
    // The limits may run downwards: 10 + 0.25 * (10 - 30 + 0) is 10 - 5 = 5.
    const ParamDescriptor reversed = continuous(10.0f, -10.0f);
    // Cases refer to the descriptors instead of copying them, so those must outlive the table. A
    // tolerance of 0 demands an exact match.
    struct Case {
        const char* what;
        const ParamDescriptor& d;
        float normalised;
        float plain;
        float tolerance;
    } cases[] = {
        {"volume above range clamps", kVolume, 1.7f, 6.0f, 0},
        {"volume below range clamps", kVolume, -0.3f, -24.0f, 0},
        {"volume infinity clamps", kVolume, std::numeric_limits<float>::infinity(), 6.0f, 0},
        {"choice 0.5 rounds 3.5 away from zero", kModel, 0.5f, 4.0f, 0},
        {"choice 0", kModel, 0.0f, 0.0f, 0},
        {"choice 1", kModel, 1.0f, 7.0f, 0},
        {"six choices, 0.2", kRoom, 0.2f, 1.0f, 0},
        {"six choices, 0.5", kRoom, 0.5f, 3.0f, 0},
        {"no choices", empty, 0.7f, 0.0f, 0},
        {"one choice", one, 0.7f, 0.0f, 0},
        {"toggle at 0.5", toggle, 0.5f, 1.0f, 0},
        {"toggle below 0.5", toggle, 0.49f, 0.0f, 0},
        {"integer rounds", integer, 0.34f, 3.0f, 0},
        {"integer half rounds away from zero", integer, 0.25f, 3.0f, 0},
        {"degenerate range", degenerate, 0.6f, 3.0f, 0},
        {"degenerate integer range rounds", degenerateInt, 0.6f, 3.0f, 0},
        {"log: geometric mean", log, 0.5f, 632.4555f, 0.01f},
        {"log with a zero end is linear", logWithZero, 0.5f, 10000.0f, 0},
        {"skew 2", skewed, 0.25f, 0.5f, 1e-7f},
        {"reversed range", reversed, 0.25f, 5.0f, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.d.toPlain(c.normalised), c.plain, c.tolerance) << c.what;
}

TEST(ParamMapping, TableOfNormalisedValues) {
    // Rounding belongs to toPlain alone: 3.4 stays at 0.34 here, and only the way back would make
    // it 3.
    const ParamDescriptor integer = ofKind(ParamKind::Integer, 0.0f, 10.0f);
    // Unlike the integer kind, a toggle is snapped in this direction too: 0.2 becomes 0, and 0.5
    // already counts as on.
    const ParamDescriptor toggle = ofKind(ParamKind::Toggle, 0.0f, 1.0f);
    const ParamDescriptor log = continuous(20.0f, 20000.0f, 1.0f, true);
    const ParamDescriptor skewed = continuous(0.0f, 1.0f, 2.0f);
    // Clamping has to respect the direction: 50 lies beyond the limit of 10, which is the start of
    // this range, so it gives 0 and not 1.
    const ParamDescriptor reversed = continuous(10.0f, -10.0f);
    const ParamDescriptor empty = mpc::makeChoiceParam("x", "X", {}, 0);
    struct Case {
        const char* what;
        const ParamDescriptor& d;
        float plain;
        float normalised;
        float tolerance;
    } cases[] = {
        {"volume 10 dB clamps to 1", kVolume, 10.0f, 1.0f, 0},
        {"volume -100 dB clamps to 0", kVolume, -100.0f, 0.0f, 0},
        {"volume -12 dB", kVolume, -12.0f, 0.4f, 0},
        {"choice index 7", kModel, 7.0f, 1.0f, 0},
        {"fractional choice index stays fractional", kRoom, 2.5f, 0.5f, 0},
        {"choice index beyond the list clamps", kRoom, 9.0f, 1.0f, 0},
        {"no choices", empty, 3.0f, 0.0f, 0},
        {"integer is not quantised", integer, 3.4f, 0.34f, 1e-7f},
        {"toggle at 0.5", toggle, 0.5f, 1.0f, 0},
        {"toggle below 0.5", toggle, 0.2f, 0.0f, 0},
        {"log", log, 632.4555f, 0.5f, 1e-6f},
        {"skew 2", skewed, 0.5f, 0.25f, 0},
        {"reversed range", reversed, 5.0f, 0.25f, 0},
        {"reversed range limits", reversed, 50.0f, 0.0f, 0},
        {"infinity clamps", kVolume, std::numeric_limits<float>::infinity(), 1.0f, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.d.toNormalised(c.plain), c.normalised, c.tolerance) << c.what;
}

TEST(ParamMapping, SteppedKindsRoundTripToTheNearestAllowedValue) {
    // Steps of 0.25 are exact in binary, so the ties such as 2.5 are really hit; the loop also
    // runs past both ends of 0 to 7.
    for (float p = -1.0f; p <= 8.0f; p += 0.25f) {
        // std::round takes halves away from zero, as toPlain must: 2.5 expects 3, while -1 expects
        // 0 and 8 expects 7 after clamping.
        const float expected = std::fmin(7.0f, std::fmax(0.0f, std::round(p)));
        EXPECT_EQ(kModel.toPlain(kModel.toNormalised(p)), expected) << p;
    }
    // Steps of 0.37 are inexact, but each p is compared only with itself. The tolerance is about
    // two float steps at magnitude 16 to 24.
    for (float p = -24.0f; p <= 6.0f; p += 0.37f)
        EXPECT_NEAR(kVolume.toPlain(kVolume.toNormalised(p)), p, 4e-6f) << p;
}

TEST(ParamMapping, MakeChoiceParamFillsEveryField) {
    EXPECT_EQ(kRoom.kind, ParamKind::Choice);
    EXPECT_EQ(kRoom.id, "size");
    EXPECT_EQ(kRoom.name, "Room");
    EXPECT_EQ(kRoom.unit, "");
    EXPECT_EQ(kRoom.minValue, 0.0f);
    // The maximum is the last index, not the number of choices: six entries end at 5.
    EXPECT_EQ(kRoom.maxValue, 5.0f);
    EXPECT_EQ(kRoom.defaultValue, 1.0f);
    EXPECT_EQ(kRoom.skew, 1.0f);
    EXPECT_FALSE(kRoom.logScale);
    EXPECT_EQ(kRoom.decimals, 2);
    EXPECT_TRUE(kRoom.automatable);
    EXPECT_EQ(kRoom.toNormalised(kRoom.defaultValue), 0.2f);
    EXPECT_EQ(kRoom.toPlain(0.2f), 1.0f);
    // An empty list must not produce a maximum of -1.
    EXPECT_EQ(mpc::makeChoiceParam("x", "X", {}, 0).maxValue, 0.0f);
}

TEST(ParamText, DefaultTextsByKind) {
    // A value that rounds to zero loses its minus sign: -0.04 reads 0.0, while -0.06 still reads
    // -0.1.
    ParamDescriptor oneDecimal = continuous(-24.0f, 6.0f);
    oneDecimal.decimals = 1;
    ParamDescriptor noDecimals = continuous(-100.0f, 100.0f);
    noDecimals.decimals = 0;
    // Decimals are left alone here, so the two-place texts also pin the default.
    const ParamDescriptor twoDecimals = continuous(-1.0f, 1.0f);
    // A negative count gives six places, as printf does when its precision is negative.
    ParamDescriptor negativeDecimals = continuous(-1.0f, 1.0f);
    negativeDecimals.decimals = -1;
    const ParamDescriptor integer = ofKind(ParamKind::Integer, -10.0f, 10.0f);
    const ParamDescriptor toggle = ofKind(ParamKind::Toggle, 0.0f, 1.0f);
    const ParamDescriptor empty = mpc::makeChoiceParam("x", "X", {}, 0);
    // The index is rounded, then clamped: 1.5 picks entry 2, -3 the first and 40 the last.
    const ParamDescriptor rooms =
        mpc::makeChoiceParam("size", "Room", {"Closet", "Basement", "Studio"}, 1);
    struct Case {
        const ParamDescriptor& d;
        float plain;
        const char* text;
    } cases[] = {
        {oneDecimal, 3.5762787e-07f, "0.0"},
        {oneDecimal, -0.04f, "0.0"},
        {oneDecimal, -0.06f, "-0.1"},
        {noDecimals, -0.4f, "0"},
        {noDecimals, -25.0f, "-25"},
        {twoDecimals, -0.004f, "0.00"},
        {twoDecimals, -0.05f, "-0.05"},
        {negativeDecimals, 0.5f, "0.500000"},
        {integer, 2.5f, "3"},
        {integer, -2.5f, "-3"},
        {toggle, 0.5f, "On"},
        {toggle, 0.49f, "Off"},
        {rooms, 1.0f, "Basement"},
        {rooms, 1.5f, "Studio"},
        {rooms, -3.0f, "Closet"},
        {rooms, 40.0f, "Studio"},
        {empty, 0.0f, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.d.formatValue(c.plain), c.text) << c.plain;
}
