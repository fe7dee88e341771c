// UTF-8 helpers: white-space trimming and excerpts cut at a character boundary.
#include "support/text/text.h"

#include <gtest/gtest.h>

namespace dorvex {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  a b \t\r\n", "a b"},
        {"\u00A0\u2000x\u200A\u3000", "x"},
        {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
        {"\u0085x\u2028", "x"},
        {"   ", ""},
        {"", ""},
        {"\xff x \xff", "\xff x \xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Text, Utf8Validity) {
    struct Case {
        std::string s;
        bool ok;
    } cases[] = {
        {"Ñandú 😀", true},
        {"", true},
        {"\xff", false},
        {"\xc3", false},
        {"\xc0\xaf", false},
        {"\xed\xa0\x80", false},
        {"\xf4\x90\x80\x80", false},
        {"a\x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.s), c.ok) << c.s;
}

TEST(Text, PrefixNeverSplitsACharacter) {
    std::string exact(500, 'a');
    EXPECT_EQ(utf8_prefix(exact, 500).size(), 500u);
    // A two-byte character at bytes 500 and 501 (1-based) is left out whole.
    std::string split = std::string(499, 'a') + "ñ" + "tail";
    EXPECT_EQ(utf8_prefix(split, 500), std::string(499, 'a'));
    std::string fits = std::string(498, 'a') + "ñ" + "tail";
    EXPECT_EQ(utf8_prefix(fits, 500), std::string(498, 'a') + "ñ");
    std::string four = std::string(498, 'a') + "😀";
    EXPECT_EQ(utf8_prefix(four, 500), std::string(498, 'a'));
    EXPECT_EQ(utf8_prefix("abc", 500), "abc");
}

}  // namespace
}  // namespace dorvex
