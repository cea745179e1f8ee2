// What reaches the terminal: escapes for everything that could act on it or
// is not UTF-8, the one form of a message, and columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Terminal.h"

namespace {

TEST(Terminal, PrintableEscapesControlsAndBytesThatAreNotUtf8) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"", ""},
        {"Room=Hall -6 dB", "Room=Hall -6 dB"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},             // would retitle the window
        {"\x7f", "\\x7F"},
        {"\xc2\x85", "\\xC2\\x85"},                              // C1 control, U+0085
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e"},
        {"\xc2\xa0", "\xc2\xa0"},                                // first code point after C1
        {"\x80", "\\x80"},                                       // a continuation alone
        {"\xe2\x82", "\\xE2\\x82"},                              // cut short at the end
        {"\xe2\x82x", "\\xE2\\x82x"},                            // cut short mid-text
        {"\xc0\xaf", "\\xC0\\xAF"},                              // overlong '/'
        {"\xe0\x80\xaf", "\\xE0\\x80\\xAF"},                     // overlong, three bytes
        {"\xf0\x80\x80\xaf", "\\xF0\\x80\\x80\\xAF"},            // overlong, four bytes
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},            // beyond U+10FFFF
        {"\xf8\x88\x80\x80\x80", "\\xF8\\x88\\x80\\x80\\x80"},   // no such lead byte
        {"\xff", "\\xFF"},
        {"\\x41", "\\x41"},                                      // a backslash stays as it is
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(host::printable(c.text), c.shown);
        // Text already made printable can be passed through again unchanged.
        EXPECT_EQ(host::printable(c.shown), c.shown);
    }
}

TEST(Terminal, MessageIsOneEscapedLineAfterWhatStandardOutputHolds) {
    testing::internal::CaptureStderr();
    host::message("in\x1b[2J.wav: cut\nshort");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "palekiln-host: in\\x1B[2J.wav: cut\\nshort\n");
}

TEST(Terminal, ColumnsAlignNumbersRightAndTextLeftWithTheLastUnpadded) {
    const std::vector<std::vector<std::string>> rows = {
        {"#", "Name", "Value"}, {"9", "Volume", "-6.0"}, {"10", "Room", "Hall"}};
    const std::vector<std::string> lines = {
        "   #  Name    Value",
        "   9  Volume  -6.0",
        "  10  Room    Hall",
    };
    EXPECT_EQ(host::layOutColumns(rows, "  "), lines);
}

}  // namespace
