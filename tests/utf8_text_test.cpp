// Excerpts, trimming and validation of UTF-8 text.
#include <gtest/gtest.h>

#include "support/text/utf8_text.h"

namespace dorvex {
namespace {

TEST(Utf8Text, PrefixNeverEndsInsideACharacter) {
    std::string s = std::string(799, 'a') + "\xc3\xb1" + std::string(199, 'b');  // 1,000 bytes
    // The two-byte character fills bytes 799 and 800, so a limit of 800 would split it and the cut
    // falls back to 799; 801 takes it whole.
    EXPECT_EQ(utf8_prefix(s, 800).size(), 799u);
    EXPECT_EQ(utf8_prefix(s, 801).size(), 801u);
    EXPECT_EQ(utf8_prefix(s, 5000).size(), 1000u);
    std::string four = "ab\xf0\x9f\x98\x80";
    // The four-byte character starts at index 2, so a limit of 5 drops all of it.
    EXPECT_EQ(utf8_prefix(four, 5), "ab");
    EXPECT_EQ(utf8_prefix(four, 6), four);
    EXPECT_EQ(utf8_prefix("", 3), "");
}

TEST(Utf8Text, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_unicode_space(" \t\r\n P_01 \n"), "P_01");
    // The literals are split because a hex escape would otherwise swallow the following "a".
    EXPECT_EQ(trim_unicode_space("\xc2\xa0" "a b" "\xe3\x80\x80" "\xe2\x80\x89"), "a b");
    EXPECT_EQ(trim_unicode_space("\xe2\x80\x8b" "x"), "\xe2\x80\x8b" "x");  // U+200B is not White_Space
    EXPECT_EQ(trim_unicode_space("  \n "), "");
    // Invalid bytes are not white space, so they stop the trimming and stay.
    EXPECT_EQ(trim_unicode_space("\xff x \xff"), "\xff x \xff");
}

TEST(Utf8Text, DescribesTheFirstInvalidSequence) {
    EXPECT_EQ(utf8_error("plain \xc3\xb1 \xf0\x9f\x98\x80"), std::nullopt);
    EXPECT_EQ(utf8_error("ab\xff"), "invalid utf-8 sequence of 1 bytes from index 2");
    EXPECT_EQ(utf8_error("a\xc0\x80"), "invalid utf-8 sequence of 1 bytes from index 1");
    // ED A0 would begin a surrogate, which UTF-8 forbids, so only ED is counted.
    EXPECT_EQ(utf8_error("a\xed\xa0\x80"), "invalid utf-8 sequence of 1 bytes from index 1");
    EXPECT_EQ(utf8_error("a\xe2\x82x"), "invalid utf-8 sequence of 2 bytes from index 1");
    // The same two bytes as above, but the text ends before anything contradicts them.
    EXPECT_EQ(utf8_error("abc\xe2\x82"), "incomplete utf-8 byte sequence from index 3");
}

}  // namespace
}  // namespace dorvex
